/*
 * Builds one text from a document's title, summary and the beginning of its prose, parted by
 * Chinese full stops. The body is walked line by line, skipping fenced blocks, and the visitor
 * ends the walk once the excerpt has enough characters.
 */
#include "LibraryCore/Queries/SemanticText.hpp"

#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

// Strips any leading run of these characters, so "## - Plan" gives "Plan"; a line made only of
// them gives an empty view.
std::string_view withoutMarkers(std::string_view line) {
    const std::size_t start = line.find_first_not_of("#*>-+ ");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

std::string excerpt(std::string_view body) {
    std::string out;
    std::size_t characters = 0;
    SemanticText::forEachProseLine(body, [&](std::string_view text) {
        if (!out.empty()) {
            out += ' ';
            ++characters;
        }
        out += text;
        characters += unicode::graphemeCount(text);
        // The line that passes the limit is already appended whole, so the final cut trims the
        // excess without splitting a character.
        return characters <= SemanticText::excerptLength;
    });
    return std::string(unicode::prefixGraphemes(out, SemanticText::excerptLength));
}

} // namespace

void SemanticText::forEachProseLine(std::string_view body,
                                    const std::function<bool(std::string_view)>& visit) {
    bool inFence = false;
    for (const std::string_view piece : SplitPieces(body, '\n')) {
        const std::string_view line = unicode::trimmed(piece);
        if (line.starts_with("```") || line.starts_with("~~~")) {
            inFence = !inFence;
            continue;
        }
        // The rule line is tested before markers are stripped, as stripping would leave it empty
        // yet still visited.
        if (inFence || line.empty() || line == "---") continue;
        if (!visit(withoutMarkers(line))) return;
    }
}

std::string SemanticText::make(std::string_view title, std::string_view summary, std::string_view body) {
    std::string out(title);
    if (!summary.empty()) out.append("。").append(summary);
    out.append("。").append(excerpt(body));
    return out;
}

} // namespace quillet
