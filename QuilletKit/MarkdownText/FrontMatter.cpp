/*
 * Separates a leading metadata block from the rest of a document and reads its title. `locate`
 * does the work: it recognises the opening fence, collects lines up to the closing one, then asks
 * the YAML or TOML test about the first meaningful line. Any failed step returns the whole text as
 * the body with an offset of 0. `split` gives the same answer with an owned body, and `title`
 * works on the extracted block alone.
 */
#include "MarkdownText/FrontMatter.hpp"

#include "Platform/Joined.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <vector>

namespace quillet::FrontMatter {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// "\r" is trimmed too, so fences match in text with CRLF line ends. Leading space stays, so an
// indented "---" is not a fence.
std::string_view trimmedAtEnd(std::string_view line) {
    const std::size_t end = line.find_last_not_of(" \t\r");
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

bool isBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

bool isYAMLEntry(std::string_view line) {
    // A key (word character or quote first) whose first ":" ends the line or precedes white space.
    static const Regex key(R"(^[\p{L}\p{M}\p{Nd}\p{Pc}"'][^:]*:(?:\s|$))");
    return key.search(line) || line.substr(0, 2) == "- ";
}

bool isTOMLEntry(std::string_view line) {
    static const Regex assignment(R"(^\s*[A-Za-z0-9_."'\-]+\s*=)");
    return assignment.search(line) || line.substr(0, 1) == "[";
}

bool looksLikeMetadata(const std::vector<std::string_view>& lines, std::string_view fence) {
    for (std::string_view line : lines) {
        if (isBlank(line) || line.substr(0, 1) == "#") continue;
        return fence == "+++" ? isTOMLEntry(line) : isYAMLEntry(line);
    }
    // A block that is empty or holds only blank lines and "#" comments is accepted.
    return true;
}

} // namespace

Located locate(std::string_view text) {
    // The body here is the original text, byte order mark included.
    const Located none{std::nullopt, text, 0};
    std::string_view s = text;
    if (s.substr(0, byteOrderMark.size()) == byteOrderMark) s.remove_prefix(byteOrderMark.size());

    std::string_view fence;
    if (s.substr(0, 3) == "---")
        fence = "---";
    else if (s.substr(0, 3) == "+++")
        fence = "+++";
    else
        return none;

    std::size_t lineEnd = s.find('\n');
    // The whole line must be the fence; "----" passes the prefix test above but fails here.
    if (lineEnd == std::string_view::npos || trimmedAtEnd(s.substr(0, lineEnd)) != fence) return none;

    std::vector<std::string_view> collected;
    std::size_t start = lineEnd + 1;
    for (int read = 0; read < maximumLines; ++read) {
        lineEnd = s.find('\n', start);
        const bool last = lineEnd == std::string_view::npos;
        std::string_view line = s.substr(start, last ? std::string_view::npos : lineEnd - start);
        const std::string_view trimmed = trimmedAtEnd(line);
        if (trimmed == fence || (fence == "---" && trimmed == "...")) {
            // The first closing fence settles the matter; a rejected block is not extended to a
            // later one.
            if (!looksLikeMetadata(collected, fence)) return none;
            // The 2 stands for the fences: "---\ntitle: A\n---\nBody" collects one line, so the
            // body starts 3 lines down. A closing fence without a line feed leaves an empty body.
            return Located{joined(collected, "\n"), last ? std::string_view() : s.substr(lineEnd + 1),
                           static_cast<int64_t>(collected.size()) + 2};
        }
        // Only the "\r" is removed; other trailing white space stays in the collected line.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        collected.push_back(line);
        if (last) return none;
        start = lineEnd + 1;
    }
    return none;
}

Split split(std::string_view text) {
    Located located = locate(text);
    return Split{std::move(located.frontMatter), std::string(located.body), located.bodyLineOffset};
}

std::optional<std::string> title(std::string_view frontMatter) {
    static const Regex pattern(R"(\A\s*title\s*[:=]\s*(.+?)\s*\z)");
    for (const std::string_view line : SplitPieces(frontMatter, '\n', EmptyPieces::dropped)) {
        const auto match = pattern.firstMatch(line);
        if (!match) continue;
        std::string_view value = match->group(line, 1);
        // The lazy group can still hold white space alone ("title: "); that value is empty.
        if (unicode::trimmed(value).empty()) value = {};
        // A lone quote is both first and last character, so a second one is needed before a pair
        // is stripped. `"My note"` gives My note, while `""` becomes empty and returns none.
        if (unicode::graphemeCount(value) > 1 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first title line decides even when it is empty; later ones are not tried.
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace quillet::FrontMatter
