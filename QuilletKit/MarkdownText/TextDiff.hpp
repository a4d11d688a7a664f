// Line-by-line comparison of two versions of a text. Lines are cut at LF (CR LF counts as
// LF), compared by canonical equivalence, and diffed with a shortest edit script (Myers'
// O(ND) algorithm), so every line of both texts appears exactly once, in order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct DiffLine {
    enum class Kind { same, added, removed };

    Kind kind = Kind::same;
    std::string text;             // for a common line, the old version's text
    std::optional<int> oldNumber; // 1-based; absent for an added line
    std::optional<int> newNumber; // 1-based; absent for a removed line

    bool operator==(const DiffLine&) const = default;
};

// A run of consecutive diff lines around one or more changes, context included.
struct DiffHunk {
    int oldStart = 0; // the first old line's number; with no old line, the last one before, or 0
    int oldCount = 0;
    int newStart = 0;
    int newCount = 0;
    std::vector<DiffLine> lines;

    // "@@ -oldStart,oldCount +newStart,newCount @@", counts always written.
    std::string header() const;
    bool operator==(const DiffHunk&) const = default;
};

struct TextDiff {
    // Which lines a shortest edit script removes from the old list (offsets into it) and
    // inserts from the new list (offsets into it), each in ascending order.
    struct EditScript {
        std::vector<std::size_t> removed;
        std::vector<std::size_t> inserted;
    };

    struct Stats {
        int added = 0;
        int removed = 0;
        bool operator==(const Stats&) const = default;
    };

    // A half-open range of character offsets, a character being a grapheme cluster.
    struct CharacterRange {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;
        bool operator==(const CharacterRange&) const = default;
    };

    // The changed characters of a removed line and the added line paired with it.
    struct ChangedRanges {
        std::vector<CharacterRange> oldRanges;
        std::vector<CharacterRange> newRanges;
        bool operator==(const ChangedRanges&) const = default;
    };

    // CR LF becomes LF, the text is cut at every LF, and an empty last piece (from a final
    // line break) is dropped; a lone CR stays part of its line. The empty text has no lines.
    static std::vector<std::string> splitLines(std::string_view text);

    // A shortest edit script from `oldLines` to `newLines`, lines equal when canonically
    // equivalent.
    static EditScript editScript(const std::vector<std::string>& oldLines,
                                 const std::vector<std::string>& newLines);

    // Every line of both texts labelled common, added or removed; within a change the removed
    // lines come before the added ones.
    static std::vector<DiffLine> lines(std::string_view oldText, std::string_view newText);
    // The changes with `context` common lines around each; changes at most twice the context
    // apart share a hunk. Empty when the texts have the same lines.
    static std::vector<DiffHunk> hunks(std::string_view oldText, std::string_view newText, int context);
    // The numbers of added and removed lines of the line diff.
    static Stats stats(std::string_view oldText, std::string_view newText);
    // "--- oldLabel", "+++ newLabel", then each hunk's header and its lines prefixed with "+",
    // "-" or a space; every line ends with a line feed. Empty when there are no hunks.
    static std::string unified(std::string_view oldText, std::string_view newText, std::string_view oldLabel,
                               std::string_view newLabel, int context);

    // The characters a shortest edit script removes from the old line and inserts into the new
    // one, as ranges. None when the two lines hold more than 800 characters together, or when
    // more than half of all their characters change: such a pair is better shown without marks.
    static std::optional<ChangedRanges> changedRanges(std::string_view oldLine, std::string_view newLine);
};

} // namespace quillet
