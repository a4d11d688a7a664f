// The line diff's working form, shared by the line list and the hunks: the lines of both texts
// as views into them, and one entry per diff line naming which line it is. Hunks turn only the
// lines they show into DiffLine records, so a small change in a long text copies little.
#pragma once

#include "MarkdownText/TextDiff.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quillet::textdiff {

struct Entry {
    DiffLine::Kind kind = DiffLine::Kind::same;
    // The line's index in each text; on the side where the line is absent, the number of that
    // side's lines before it.
    std::size_t oldIndex = 0;
    std::size_t newIndex = 0;
};

struct Comparison {
    std::vector<std::string_view> oldLines;
    std::vector<std::string_view> newLines;
    std::vector<Entry> entries; // every line of both texts once, removals before additions

    DiffLine line(std::size_t index) const;
};

// The one line splitter of the diff (TextDiff::splitLines copies what it gives).
std::vector<std::string_view> lineViews(std::string_view text);
// Views into the two texts, which must outlive the result.
Comparison compare(std::string_view oldText, std::string_view newText);

} // namespace quillet::textdiff
