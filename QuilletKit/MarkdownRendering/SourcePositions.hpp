// The position table of one live render. Three kinds of position meet here: the parser's
// source location (line and column from 1, the column in UTF-8 bytes), the body offset (UTF-16
// index into the text that was parsed) and the document offset (UTF-16 index into the whole
// document as written, front matter and formulas included). Only document offsets leave the
// renderer. Immutable once built, so the builder and all its copies may share one instance;
// every conversion is total and never fails.
#pragma once

#include "MarkdownRendering/Math/MathSpan.hpp"
#include "MarkdownRendering/Syntax/MarkdownNode.hpp"
#include "MarkdownRendering/UnitRuns.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

class SourcePositions {
public:
    // Which side of a range an offset stands for; matters only inside a formula's placeholder,
    // which maps as one indivisible unit.
    enum class Bound { start, end };
    // How a line feed of the body may match the visible text: inline code shows its line
    // breaks as spaces.
    enum class LineFeeds { asWritten, asSpaces };

    // One visible unit's body range.
    using UnitRange = UnitRuns::Range;

    // `body` is the parsed text (UTF-8); `bodyStart` the document offset at which it begins;
    // `replacements` the formulas that math extraction replaced, ascending.
    SourcePositions(std::string_view body, std::int64_t bodyStart, std::vector<MathReplacement> replacements);
    // The same over a body already in UTF-16 (the document's own units, where the parsed text is
    // the body unchanged), read where it lies: it must outlive the table.
    struct Borrowing {};
    SourcePositions(Borrowing, std::u16string_view body, std::int64_t bodyStart,
                    std::vector<MathReplacement> replacements);
    // The table may point into itself: it is neither copied nor moved.
    SourcePositions(const SourcePositions&) = delete;
    SourcePositions& operator=(const SourcePositions&) = delete;

    std::u16string_view body() const { return body_; }
    std::int64_t bodyStart() const { return bodyStart_; }
    // Body offset of the first unit of every line: 0, then one past every line feed and every
    // carriage return not followed by one.
    const std::vector<std::int64_t>& lineStarts() const { return lineStarts_; }
    // Per line: every unit of the line (its line feed excluded) is below 0x80.
    const std::vector<bool>& asciiLines() const { return asciiLines_; }
    const std::vector<MathReplacement>& replacements() const { return replacements_; }

    // Clamped: a line before the first gives 0, a line after the last the body length, a
    // column past the end of its line the offset of the line's end; a column inside a
    // multi-byte character gives the offset after that character.
    std::int64_t bodyOffset(SourceLocation location) const;

    // The document offset of a body offset. An offset strictly inside a formula's placeholder
    // maps to the formula's first source unit as a start and past its last one as an end.
    std::int64_t original(std::int64_t offset, Bound bound) const;
    // What `original` adds to every body offset from `from` to `to` (both included) when it
    // adds the same to all of them, as it does away from formulas; none otherwise.
    std::optional<std::int64_t> shift(std::int64_t from, std::int64_t to) const;

    // Matches the text an element shows against the body from `from`, stopping before `limit`:
    // one body range per visible unit, in order. Body units that cannot be matched count as
    // markup; escapes and character references map to their whole source. None when the
    // visible text cannot be found in that stretch.
    std::optional<UnitRuns> align(std::u16string_view visible, std::int64_t from, std::int64_t limit,
                                  LineFeeds lineFeeds) const;
    // The same for visible text that is all ASCII, whose bytes are its units: matched where it
    // lies, with no UTF-16 copy.
    std::optional<UnitRuns> alignASCII(std::string_view visible, std::int64_t from, std::int64_t limit,
                                       LineFeeds lineFeeds) const;

private:
    struct EntityMatch {
        std::int64_t end;   // body offset just after the ";"
        std::int64_t count; // visible units the reference stands for
    };
    template <typename Char>
    std::optional<UnitRuns> alignUnits(std::basic_string_view<Char> visible, std::int64_t from,
                                       std::int64_t limit, LineFeeds lineFeeds) const;
    template <typename Char>
    std::optional<EntityMatch> entity(std::int64_t at, std::int64_t limit,
                                      std::basic_string_view<Char> visible, std::size_t index) const;

    void findLines();

    std::u16string ownBody_; // the body converted here, unless it is borrowed
    std::u16string_view body_;
    std::int64_t bodyStart_ = 0;
    std::vector<std::int64_t> lineStarts_;
    std::vector<bool> asciiLines_;
    std::vector<MathReplacement> replacements_;
};

} // namespace quillet
