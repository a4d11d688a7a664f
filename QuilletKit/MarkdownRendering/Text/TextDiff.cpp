// The edit script uses Myers' divide-and-conquer form (the "middle snake"): it finds a script
// of the same minimal length as the greedy form, in memory linear in the input, so a large
// rewrite of a long document cannot exhaust memory. Lines are compared as small integers:
// each distinct canonical form gets one number up front.
#include "MarkdownRendering/Text/TextDiff.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace quillet {
namespace {

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Numbers the lines of both lists so that canonically equivalent lines share a number.
void numberLines(const std::vector<std::string>& oldLines, const std::vector<std::string>& newLines,
                 std::vector<int>& oldIds, std::vector<int>& newIds) {
    // One table serves both lists; equal numbers mean equal lines only because of that.
    std::unordered_map<std::string, int> ids;
    auto number = [&ids](const std::string& line) {
        // ASCII text is already in NFC, so the common case skips normalisation.
        std::string key = isASCII(line) ? line : unicode::nfc(line);
        // A new key takes the current table size as its number, while a known key keeps its own:
        // lines a, b, a get 0, 1, 0.
        return ids.emplace(std::move(key), static_cast<int>(ids.size())).first->second;
    };
    oldIds.reserve(oldLines.size());
    newIds.reserve(newLines.size());
    for (const auto& line : oldLines)
        oldIds.push_back(number(line));
    for (const auto& line : newLines)
        newIds.push_back(number(line));
}

// Keeps references to both number lists, so they must outlive it. `compare` only sets flags in
// `removed_` and `inserted_`, and `run` reads them off afterwards, which gives ascending offsets
// whatever order the recursion marked them in.
class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b)
        : a_(a), b_(b), removed_(a.size(), false), inserted_(b.size(), false) {}

    TextDiff::EditScript run() {
        compare(0, static_cast<std::ptrdiff_t>(a_.size()), 0, static_cast<std::ptrdiff_t>(b_.size()));
        TextDiff::EditScript script;
        for (std::size_t i = 0; i < removed_.size(); ++i)
            if (removed_[i]) script.removed.push_back(i);
        for (std::size_t j = 0; j < inserted_.size(); ++j)
            if (inserted_[j]) script.inserted.push_back(j);
        return script;
    }

private:
    using Index = std::ptrdiff_t;

    // Works on half-open ranges, and elements left unmarked are the ones both sides keep. Trimming
    // the common start and end also sets up what `middleSnake` requires: non-empty ranges that
    // differ at both ends.
    void compare(Index aLo, Index aHi, Index bLo, Index bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo])
            ++aLo, ++bLo;
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1])
            --aHi, --bHi;
        // With one side used up, whatever remains on the other is purely inserted or removed.
        if (aLo == aHi) {
            for (Index j = bLo; j < bHi; ++j)
                inserted_[j] = true;
            return;
        }
        if (bLo == bHi) {
            for (Index i = aLo; i < aHi; ++i)
                removed_[i] = true;
            return;
        }
        Index x = 0, y = 0;
        // Nothing in common means a full replacement. For 1 2 3 against 1 4 3, trimming leaves 2
        // against 4, so 2 is removed and 4 inserted.
        if (!middleSnake(aLo, aHi, bLo, bHi, x, y)) {
            for (Index i = aLo; i < aHi; ++i)
                removed_[i] = true;
            for (Index j = bLo; j < bHi; ++j)
                inserted_[j] = true;
            return;
        }
        // The split point ends the first half and starts the second, so no element is handled
        // twice. For 1 2 against 2 3 the split is (2, 1): the first half removes the 1 and keeps
        // the 2, the second inserts the 3.
        compare(aLo, x, bLo, y);
        compare(x, aHi, y, bHi);
    }

    // Runs the forward and the reverse search until their furthest paths overlap on one
    // diagonal; the overlap point splits the problem into two with half the edit distance
    // each. The ranges must be non-empty and differ in their first and last elements.
    // Returns false when the ranges share nothing.
    bool middleSnake(Index aLo, Index aHi, Index bLo, Index bHi, Index& splitA, Index& splitB) {
        const Index n = aHi - aLo;
        const Index m = bHi - bLo;
        // Each search covers half of the worst case of n + m edits, rounded up: 3 against 2
        // elements allows 3 rounds.
        const Index maxD = (n + m + 1) / 2;
        // Diagonal k is x - y and can be negative; adding `offset` makes it an index. The highest
        // slot read is k + 1 = maxD, at 2 * maxD, which the length leaves room for.
        const Index offset = maxD;
        const Index length = 2 * maxD + 2;
        // -1 marks a diagonal that has not been reached yet.
        std::vector<Index> forward(length, -1), reverse(length, -1);
        // A seed on diagonal 1, so that round 0 takes the first branch below and starts at x = 0.
        forward[offset + 1] = 0;
        reverse[offset + 1] = 0;
        const Index delta = n - m;
        // Round d reaches only diagonals of d's parity. With an odd `delta` the two searches sit
        // on opposite parities within a round, so the forward search meets the reverse paths of
        // the round before; with an even one the reverse search meets forward paths of the same
        // round.
        const bool checkOnForward = (delta % 2) != 0;
        // These narrow the range of diagonals once a path has left the grid, so later rounds skip
        // the ones beyond that edge.
        Index k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (Index d = 0; d < maxD; ++d) {
            for (Index k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const Index k1Offset = offset + k1;
                // Coming from k + 1 keeps x and is an insertion; coming from k - 1 advances x and
                // is a removal. The one that gets further wins, and a tie goes to the removal.
                Index x1 = (k1 == -d || (k1 != d && forward[k1Offset - 1] < forward[k1Offset + 1]))
                               ? forward[k1Offset + 1]
                               : forward[k1Offset - 1] + 1;
                Index y1 = x1 - k1;
                // Matching elements cost no edit, so the path follows them as far as they go.
                while (x1 < n && y1 < m && a_[aLo + x1] == b_[bLo + y1])
                    ++x1, ++y1;
                forward[k1Offset] = x1;
                if (x1 > n) {
                    k1end += 2; // ran off the right edge
                } else if (y1 > m) {
                    k1start += 2; // ran off the bottom edge
                } else if (checkOnForward) {
                    // The same diagonal in the reverse search's own numbering, which counts from
                    // the far corner: with `delta` 1, forward diagonal 1 is reverse diagonal 0.
                    const Index k2Offset = offset + delta - k1;
                    // The converted diagonal can lie outside the table. Reverse x counts from the
                    // end, so n minus it is the position from the start that the forward path has
                    // to reach.
                    if (k2Offset >= 0 && k2Offset < length && reverse[k2Offset] != -1 &&
                        x1 >= n - reverse[k2Offset]) {
                        splitA = aLo + x1;
                        splitB = bLo + y1;
                        return true;
                    }
                }
            }
            // The same search from the far ends: x2 and y2 count the elements used up from the
            // back.
            for (Index k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const Index k2Offset = offset + k2;
                Index x2 = (k2 == -d || (k2 != d && reverse[k2Offset - 1] < reverse[k2Offset + 1]))
                               ? reverse[k2Offset + 1]
                               : reverse[k2Offset - 1] + 1;
                Index y2 = x2 - k2;
                while (x2 < n && y2 < m && a_[aHi - 1 - x2] == b_[bHi - 1 - y2])
                    ++x2, ++y2;
                reverse[k2Offset] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!checkOnForward) {
                    const Index k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < length && forward[k1Offset] != -1) {
                        const Index x1 = forward[k1Offset];
                        // This is x - k once more, with k recovered from the index. The forward
                        // point is the split here too, as in the other branch.
                        const Index y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2) {
                            splitA = aLo + x1;
                            splitB = bLo + y1;
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const std::vector<int>& a_;
    const std::vector<int>& b_;
    std::vector<bool> removed_;
    std::vector<bool> inserted_;
};

} // namespace

// A line feed ends a line rather than separating two, so "a" and "a\n" both give one line,
// "a\n\nb" gives three and empty text none.
std::vector<std::string> TextDiff::splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only the CR is dropped; the LF then ends the line on the next turn. A CR elsewhere stays
        // part of its line.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue; // CR LF reads as LF
        if (c == '\n') {
            lines.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is emptied before the next line
            // is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

TextDiff::EditScript TextDiff::editScript(const std::vector<std::string>& oldLines,
                                          const std::vector<std::string>& newLines) {
    std::vector<int> oldIds, newIds;
    numberLines(oldLines, newLines, oldIds, newIds);
    // The number lists are locals that live until `run` has returned, as `Myers` needs.
    return Myers(oldIds, newIds).run();
}

namespace {

// Consecutive offsets become one range; the offsets come in ascending order.
std::vector<TextDiff::CharacterRange> rangesOf(const std::vector<std::size_t>& offsets) {
    std::vector<TextDiff::CharacterRange> ranges;
    for (std::size_t offset : offsets) {
        // The upper bound is exclusive, so offsets 2, 3, 7 become 2 to 4 and 7 to 8.
        if (!ranges.empty() && ranges.back().upperBound == offset)
            ++ranges.back().upperBound;
        else
            ranges.push_back({offset, offset + 1});
    }
    return ranges;
}

std::vector<std::string> characters(std::string_view line) {
    std::vector<std::string> result;
    for (std::string_view cluster : unicode::graphemes(line))
        result.emplace_back(cluster);
    return result;
}

} // namespace

// Runs the line diff over grapheme clusters, so the ranges count clusters, not bytes. Nullopt
// means the pair is too long or too different to mark within the line.
std::optional<TextDiff::ChangedRanges> TextDiff::changedRanges(std::string_view oldLine,
                                                               std::string_view newLine) {
    constexpr std::size_t characterLimit = 800;
    // Counting first keeps a pair of long lines from being split into clusters at all.
    const std::size_t oldCount = unicode::graphemeCount(oldLine);
    const std::size_t newCount = unicode::graphemeCount(newLine);
    if (oldCount + newCount > characterLimit) return std::nullopt;
    const EditScript script = editScript(characters(oldLine), characters(newLine));
    // Gives up when more than half of the clusters on both sides changed. "cat" and "cut" have 2
    // changes out of 6 and pass; "cat" and "dog" have 6, above the limit of 3.
    if (script.removed.size() + script.inserted.size() > (oldCount + newCount) / 2) return std::nullopt;
    return ChangedRanges{rangesOf(script.removed), rangesOf(script.inserted)};
}

std::vector<DiffLine> TextDiff::lines(std::string_view oldText, std::string_view newText) {
    const std::vector<std::string> oldLines = splitLines(oldText);
    const std::vector<std::string> newLines = splitLines(newText);
    const EditScript script = editScript(oldLines, newLines);
    std::vector<bool> removed(oldLines.size(), false), inserted(newLines.size(), false);
    for (std::size_t i : script.removed)
        removed[i] = true;
    for (std::size_t j : script.inserted)
        inserted[j] = true;

    std::vector<DiffLine> result;
    result.reserve(oldLines.size() + script.inserted.size());
    std::size_t i = 0, j = 0;
    // Walks both lists together. Unmarked lines pair up in order, and removals come out before
    // additions at the same place: a, b against a, c gives same a, removed b, added c.
    for (;;) {
        while (i < oldLines.size() && removed[i]) {
            result.push_back({DiffLine::Kind::removed, oldLines[i], static_cast<int>(i + 1), std::nullopt});
            ++i;
        }
        // Tested after the removals, so old lines deleted at the end are still reported.
        if (j >= newLines.size()) break;
        if (inserted[j]) {
            result.push_back({DiffLine::Kind::added, newLines[j], std::nullopt, static_cast<int>(j + 1)});
            ++j;
        } else {
            // `i` is in range because both sides have equally many unmarked lines. The text is the
            // old side's, which can differ in bytes from a canonically equivalent new line.
            result.push_back(
                {DiffLine::Kind::same, oldLines[i], static_cast<int>(i + 1), static_cast<int>(j + 1)});
            ++i;
            ++j;
        }
    }
    return result;
}

} // namespace quillet
