// The edit script uses Myers' divide-and-conquer form (the "middle snake"): it finds a script
// of the same minimal length as the greedy form, in memory linear in the input, so a large
// rewrite of a long document cannot exhaust memory. Lines are compared as small integers:
// each distinct canonical form gets one number up front. Before the search, lines that occur
// only on one side are set aside as removed or inserted: no common subsequence can hold them,
// so the script stays a shortest one, while the search only has to walk the lines both sides
// share (changed lines are mostly unique, which makes a small change cheap in a long text).
#include "MarkdownText/TextDiff.hpp"

#include "MarkdownText/TextDiffComparison.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

namespace quillet {
namespace {

// Distinct keys numbered from 0 in order of arrival, in one open-addressing table (the lines of
// a long document would otherwise cost one allocation each).
class KeyNumbers {
public:
    explicit KeyNumbers(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, -1);
    }

    int number(std::string_view key) {
        const std::size_t hash = std::hash<std::string_view>()(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const int id = slots_[slot];
            if (id < 0) {
                slots_[slot] = static_cast<int>(keys_.size());
                keys_.push_back(key);
                hashes_.push_back(hash);
                return slots_[slot];
            }
            if (hashes_[static_cast<std::size_t>(id)] == hash && keys_[static_cast<std::size_t>(id)] == key)
                return id;
        }
    }
    int count() const { return static_cast<int>(keys_.size()); }

private:
    std::vector<int> slots_;
    std::vector<std::string_view> keys_;
    std::vector<std::size_t> hashes_;
};

// Numbers the lines of both lists so that canonically equivalent lines share a number. A line
// already in NFC (nearly every line) is its own key; only the others are normalised.
int numberLines(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines,
                std::vector<int>& oldIds, std::vector<int>& newIds) {
    KeyNumbers numbers(oldLines.size() + newLines.size());
    std::deque<std::string> normalised; // keys that are not the lines themselves
    auto number = [&](std::string_view line) {
        if (unicode::isNFC(line)) return numbers.number(line);
        return numbers.number(normalised.emplace_back(unicode::nfc(line)));
    };
    oldIds.reserve(oldLines.size());
    newIds.reserve(newLines.size());
    for (std::string_view line : oldLines)
        oldIds.push_back(number(line));
    for (std::string_view line : newLines)
        newIds.push_back(number(line));
    return numbers.count();
}

// The script that removes the flagged old lines and inserts the flagged new ones, in order.
TextDiff::EditScript scriptOfFlags(const std::vector<bool>& removed, const std::vector<bool>& inserted) {
    TextDiff::EditScript script;
    for (std::size_t i = 0; i < removed.size(); ++i)
        if (removed[i]) script.removed.push_back(i);
    for (std::size_t j = 0; j < inserted.size(); ++j)
        if (inserted[j]) script.inserted.push_back(j);
    return script;
}

class Myers {
public:
    Myers(const std::vector<int>& a, const std::vector<int>& b)
        : a_(a), b_(b), removed_(a.size(), false), inserted_(b.size(), false) {}

    TextDiff::EditScript run() {
        compare(0, static_cast<std::ptrdiff_t>(a_.size()), 0, static_cast<std::ptrdiff_t>(b_.size()));
        return scriptOfFlags(removed_, inserted_);
    }

private:
    using Index = std::ptrdiff_t;

    void compare(Index aLo, Index aHi, Index bLo, Index bHi) {
        while (aLo < aHi && bLo < bHi && a_[aLo] == b_[bLo])
            ++aLo, ++bLo;
        while (aLo < aHi && bLo < bHi && a_[aHi - 1] == b_[bHi - 1])
            --aHi, --bHi;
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
        if (!middleSnake(aLo, aHi, bLo, bHi, x, y)) {
            for (Index i = aLo; i < aHi; ++i)
                removed_[i] = true;
            for (Index j = bLo; j < bHi; ++j)
                inserted_[j] = true;
            return;
        }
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
        const Index maxD = (n + m + 1) / 2;
        const Index offset = maxD;
        const Index length = 2 * maxD + 2;
        std::vector<Index> forward(length, -1), reverse(length, -1);
        forward[offset + 1] = 0;
        reverse[offset + 1] = 0;
        const Index delta = n - m;
        const bool checkOnForward = (delta % 2) != 0;
        Index k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (Index d = 0; d < maxD; ++d) {
            for (Index k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const Index k1Offset = offset + k1;
                Index x1 = (k1 == -d || (k1 != d && forward[k1Offset - 1] < forward[k1Offset + 1]))
                               ? forward[k1Offset + 1]
                               : forward[k1Offset - 1] + 1;
                Index y1 = x1 - k1;
                while (x1 < n && y1 < m && a_[aLo + x1] == b_[bLo + y1])
                    ++x1, ++y1;
                forward[k1Offset] = x1;
                if (x1 > n) {
                    k1end += 2; // ran off the right edge
                } else if (y1 > m) {
                    k1start += 2; // ran off the bottom edge
                } else if (checkOnForward) {
                    const Index k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < length && reverse[k2Offset] != -1 &&
                        x1 >= n - reverse[k2Offset]) {
                        splitA = aLo + x1;
                        splitB = bLo + y1;
                        return true;
                    }
                }
            }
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

std::vector<std::string> TextDiff::splitLines(std::string_view text) {
    const std::vector<std::string_view> lines = textdiff::lineViews(text);
    return std::vector<std::string>(lines.begin(), lines.end());
}

namespace {

// The shortest script between two numbered lists: lines without an equal on the other side are
// removed or inserted outright, the rest go to the search.
TextDiff::EditScript shortestScript(const std::vector<int>& a, const std::vector<int>& b, int distinct) {
    std::vector<bool> inA(static_cast<std::size_t>(distinct), false),
        inB(static_cast<std::size_t>(distinct), false);
    for (int id : a)
        inA[static_cast<std::size_t>(id)] = true;
    for (int id : b)
        inB[static_cast<std::size_t>(id)] = true;
    std::vector<bool> removed(a.size(), false), inserted(b.size(), false);
    std::vector<int> keptA, keptB;
    std::vector<std::size_t> whereA, whereB; // the kept lines' indexes in the full lists
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!inB[static_cast<std::size_t>(a[i])]) {
            removed[i] = true;
        } else {
            keptA.push_back(a[i]);
            whereA.push_back(i);
        }
    }
    for (std::size_t j = 0; j < b.size(); ++j) {
        if (!inA[static_cast<std::size_t>(b[j])]) {
            inserted[j] = true;
        } else {
            keptB.push_back(b[j]);
            whereB.push_back(j);
        }
    }
    const TextDiff::EditScript kept = Myers(keptA, keptB).run();
    for (std::size_t i : kept.removed)
        removed[whereA[i]] = true;
    for (std::size_t j : kept.inserted)
        inserted[whereB[j]] = true;
    return scriptOfFlags(removed, inserted);
}

TextDiff::EditScript scriptOf(const std::vector<std::string_view>& oldLines,
                              const std::vector<std::string_view>& newLines) {
    std::vector<int> oldIds, newIds;
    const int distinct = numberLines(oldLines, newLines, oldIds, newIds);
    return shortestScript(oldIds, newIds, distinct);
}

std::vector<std::string_view> views(const std::vector<std::string>& lines) {
    return std::vector<std::string_view>(lines.begin(), lines.end());
}

} // namespace

TextDiff::EditScript TextDiff::editScript(const std::vector<std::string>& oldLines,
                                          const std::vector<std::string>& newLines) {
    return scriptOf(views(oldLines), views(newLines));
}

namespace textdiff {

// CR LF reads as LF, the text is cut at every LF, an empty last piece is dropped; a lone CR
// stays part of its line.
std::vector<std::string_view> lineViews(std::string_view text) {
    std::vector<std::string_view> lines = split(text, '\n');
    const std::size_t endedByFeed = lines.size() - 1; // all but the last piece
    if (lines.back().empty()) lines.pop_back();
    for (std::size_t index = 0; index < endedByFeed; ++index)
        if (lines[index].ends_with('\r')) lines[index].remove_suffix(1);
    return lines;
}

Comparison compare(std::string_view oldText, std::string_view newText) {
    Comparison comparison{lineViews(oldText), lineViews(newText), {}};
    const auto& oldLines = comparison.oldLines;
    const auto& newLines = comparison.newLines;
    const TextDiff::EditScript script = scriptOf(oldLines, newLines);
    std::vector<bool> removed(oldLines.size(), false), inserted(newLines.size(), false);
    for (std::size_t i : script.removed)
        removed[i] = true;
    for (std::size_t j : script.inserted)
        inserted[j] = true;
    auto& entries = comparison.entries;
    entries.reserve(oldLines.size() + script.inserted.size());
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < oldLines.size() && removed[i])
            entries.push_back({DiffLine::Kind::removed, i++, j});
        if (j >= newLines.size()) break;
        if (inserted[j])
            entries.push_back({DiffLine::Kind::added, i, j++});
        else
            entries.push_back({DiffLine::Kind::same, i++, j++});
    }
    return comparison;
}

DiffLine Comparison::line(std::size_t index) const {
    const Entry& entry = entries[index];
    const auto oldNumber = static_cast<int>(entry.oldIndex + 1);
    const auto newNumber = static_cast<int>(entry.newIndex + 1);
    switch (entry.kind) {
    case DiffLine::Kind::removed:
        return {entry.kind, std::string(oldLines[entry.oldIndex]), oldNumber, std::nullopt};
    case DiffLine::Kind::added:
        return {entry.kind, std::string(newLines[entry.newIndex]), std::nullopt, newNumber};
    case DiffLine::Kind::same:
        break;
    }
    return {entry.kind, std::string(oldLines[entry.oldIndex]), oldNumber, newNumber};
}

} // namespace textdiff

namespace {

// Consecutive offsets become one range; the offsets come in ascending order.
std::vector<TextDiff::CharacterRange> rangesOf(const std::vector<std::size_t>& offsets) {
    std::vector<TextDiff::CharacterRange> ranges;
    for (std::size_t offset : offsets) {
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

std::optional<TextDiff::ChangedRanges> TextDiff::changedRanges(std::string_view oldLine,
                                                               std::string_view newLine) {
    constexpr std::size_t characterLimit = 800;
    // Counting first keeps a pair of long lines from being split into clusters at all.
    const std::size_t oldCount = unicode::graphemeCount(oldLine);
    const std::size_t newCount = unicode::graphemeCount(newLine);
    if (oldCount + newCount > characterLimit) return std::nullopt;
    const EditScript script = editScript(characters(oldLine), characters(newLine));
    if (script.removed.size() + script.inserted.size() > (oldCount + newCount) / 2) return std::nullopt;
    return ChangedRanges{rangesOf(script.removed), rangesOf(script.inserted)};
}

std::vector<DiffLine> TextDiff::lines(std::string_view oldText, std::string_view newText) {
    const textdiff::Comparison comparison = textdiff::compare(oldText, newText);
    std::vector<DiffLine> result;
    result.reserve(comparison.entries.size());
    for (std::size_t index = 0; index < comparison.entries.size(); ++index)
        result.push_back(comparison.line(index));
    return result;
}

} // namespace quillet
