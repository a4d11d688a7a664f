/*
 * Cuts a note down to the lines an embed shows. `extract` drops the front matter, splits the body
 * into lines and passes both to one of two searches, by heading or by block id. Each search takes
 * the first match, joins its run of lines again with line feeds, and falls back to the whole body.
 */
#include "MarkdownText/EmbedSection.hpp"

#include "MarkdownText/FrontMatter.hpp"
#include "MarkdownText/HeadingSlugger.hpp"
#include "Platform/Joined.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <vector>

namespace quillet::EmbedSection {
namespace {

// 1 to 6 "#" at the very start followed by a space; fenced code is not looked at.
int headingLevel(std::string_view line) {
    // A line of "#" alone gives npos, which `min` turns into the line's size, so the next test
    // rejects it.
    const std::size_t run = std::min(line.find_first_not_of('#'), line.size());
    if (run < 1 || run > 6 || run >= line.size() || line[run] != ' ') return 0;
    return static_cast<int>(run);
}

std::string headingSection(const std::vector<std::string_view>& lines, const std::string& body,
                           const std::string& heading) {
    // Comparing slugs makes the match ignore case and dropped punctuation: "My Note!" finds "## my
    // note".
    const std::string key = HeadingSlugger::baseSlug(heading);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int level = headingLevel(lines[i]);
        if (level == 0 || HeadingSlugger::baseSlug(lines[i].substr(static_cast<std::size_t>(level))) != key)
            continue;
        std::size_t end = i + 1;
        while (end < lines.size()) {
            const int next = headingLevel(lines[end]);
            // Deeper headings stay in: a level 2 section runs through "###" lines and stops at
            // "##" or "#".
            if (next != 0 && next <= level) break;
            ++end;
        }
        return joined(std::span(lines).subspan(i, end - i), "\n");
    }
    return body;
}

std::string blockSection(const std::vector<std::string_view>& lines, const std::string& body,
                         const std::string& blockID) {
    const std::string suffix = " ^" + blockID;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // The size test comes first because the subtraction would wrap around on a shorter line.
        if (line.size() < suffix.size() || line.substr(line.size() - suffix.size()) != suffix) continue;
        std::size_t first = i;
        while (first > 0 && !unicode::trimmedSpacesAndTabs(lines[first - 1]).empty())
            --first;
        return joined(std::span(lines).subspan(first, i + 1 - first), "\n");
    }
    return body;
}

} // namespace

std::string extract(std::string_view noteText, const std::optional<std::string>& heading,
                    const std::optional<std::string>& blockID) {
    const std::string body = FrontMatter::split(noteText).body;
    const auto lines = split(body, '\n');
    if (heading) return headingSection(lines, body, *heading);
    if (blockID) return blockSection(lines, body, *blockID);
    return body;
}

} // namespace quillet::EmbedSection
