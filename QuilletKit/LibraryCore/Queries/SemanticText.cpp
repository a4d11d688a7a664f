#include "LibraryCore/Queries/SemanticText.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view withoutMarkers(std::string_view line) {
    const std::size_t start = line.find_first_not_of("#*>-+ ");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

std::string excerpt(std::string_view body) {
    std::string out;
    std::size_t characters = 0;
    bool inFence = false;
    for (std::size_t start = 0; start <= body.size() && characters <= SemanticText::excerptLength;) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = unicode::trimmed(body.substr(start, end - start));
        start = end + 1;
        if (startsWith(line, "```") || startsWith(line, "~~~")) {
            inFence = !inFence;
            continue;
        }
        if (inFence || line.empty() || line == "---") continue;
        const std::string_view text = withoutMarkers(line);
        if (!out.empty()) {
            out += ' ';
            ++characters;
        }
        out += text;
        characters += unicode::graphemeCount(text);
    }
    return std::string(unicode::prefixGraphemes(out, SemanticText::excerptLength));
}

} // namespace

std::string SemanticText::make(std::string_view title, std::string_view summary, std::string_view body) {
    std::string out(title);
    if (!summary.empty()) out.append("。").append(summary);
    out.append("。").append(excerpt(body));
    return out;
}

} // namespace quillet
