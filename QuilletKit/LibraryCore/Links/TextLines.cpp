/*
 * Rebuilds text from pieces, either line by line around fenced code or range by range within one
 * string. The fence tracker holds the only state, a single character, so it needs every line in
 * order and a fresh object for each text.
 */
#include "LibraryCore/Links/TextLines.hpp"

#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"

#include <algorithm>

namespace quillet {

namespace {} // namespace

std::string TextLines::mapOutsideCode(std::string_view text, const LineTransform& transform) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    Fences fences;
    std::size_t index = 0;
    for (const std::string_view line : SplitPieces(text, '\n')) {
        // Written before each line but the first, so no newline is added at the end.
        if (index > 0) out += '\n';
        if (fences.isCode(unicode::trimmedSpacesAndTabs(line)))
            out += line;
        else
            out += transform(index, line);
        ++index;
    }
    return out;
}

bool TextLines::Fences::isCode(std::string_view trimmedLine) {
    const auto opensWith = [&](char c) { return trimmedLine.starts_with(std::string(3, c)); };
    if (open_ != 0) {
        // The closing line is still code. Inside a "```" block, "~~~" closes nothing.
        if (opensWith(open_)) open_ = 0;
        return true;
    }
    for (const char c : {'`', '~'})
        if (opensWith(c)) {
            open_ = c;
            return true;
        }
    return false;
}

std::string TextLines::replacing(std::string_view text, std::vector<Replacement> replacements,
                                 std::size_t* applied) {
    if (applied) *applied = 0;
    if (replacements.empty()) return std::string(text);
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    std::string out;
    out.reserve(text.size() + 16 * replacements.size());
    std::size_t cursor = 0;
    for (const Replacement& replacement : replacements) {
        // After a replacement of 3 bytes at 2 the cursor is 5: one starting at 4 is skipped, one
        // at 5 is made.
        if (replacement.location < cursor || replacement.location > text.size()) continue;
        out.append(text.substr(cursor, replacement.location - cursor));
        out += replacement.text;
        // Cut to the text's end, which keeps the final substr in range.
        cursor = std::min(text.size(), replacement.location + replacement.length);
        if (applied) ++*applied;
    }
    out.append(text.substr(cursor));
    return out;
}

} // namespace quillet
