// Hunks and the unified-diff text, built on the line diff.
#include "MarkdownText/TextDiff.hpp"
#include "MarkdownText/TextDiffComparison.hpp"

#include <algorithm>

namespace quillet {

std::string DiffHunk::header() const {
    return "@@ -" + std::to_string(oldStart) + "," + std::to_string(oldCount) + " +" +
           std::to_string(newStart) + "," + std::to_string(newCount) + " @@";
}

std::vector<DiffHunk> TextDiff::hunks(std::string_view oldText, std::string_view newText, int context) {
    // The comparison holds views into both texts and one entry per diff line; text is copied into
    // records only by the line() calls below, for the lines inside a window.
    const textdiff::Comparison comparison = textdiff::compare(oldText, newText);
    const std::vector<textdiff::Entry>& all = comparison.entries;
    // Positions are signed so that x - span can fall below zero before it is clamped. A negative
    // context counts as 0, and an empty diff makes last -1, so the loop never runs.
    const std::ptrdiff_t span = std::max(context, 0);
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(all.size()) - 1;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> windows;
    for (std::ptrdiff_t x = 0; x <= last; ++x) {
        if (all[static_cast<std::size_t>(x)].kind == DiffLine::Kind::same) continue;
        const std::ptrdiff_t start = std::max<std::ptrdiff_t>(0, x - span);
        const std::ptrdiff_t end = std::min(x + span, last);
        // Windows are inclusive at both ends and join when they overlap or touch. With context 3,
        // changes at entries 10 and 17 give 7 to 13 and 14 to 20, which become one hunk; a change
        // at 18 would start at 15 and open its own.
        if (!windows.empty() && start <= windows.back().second + 1)
            windows.back().second = std::max(windows.back().second, end);
        else
            windows.emplace_back(start, end);
    }

    std::vector<DiffHunk> hunks;
    for (const auto& [start, end] : windows) {
        DiffHunk hunk;
        for (std::ptrdiff_t index = start; index <= end; ++index)
            hunk.lines.push_back(comparison.line(static_cast<std::size_t>(index)));
        std::optional<int> firstOld;
        std::optional<int> firstNew;
        // A common line carries both numbers, so it counts on both sides; an added or removed line
        // counts on one.
        for (const DiffLine& line : hunk.lines) {
            if (line.oldNumber) {
                if (!firstOld) firstOld = line.oldNumber;
                ++hunk.oldCount;
            }
            if (line.newNumber) {
                if (!firstNew) firstNew = line.newNumber;
                ++hunk.newCount;
            }
        }
        // A side with no line in the hunk starts after the last line of it before the hunk:
        // every old line before the window is numbered below the first line of the window.
        const textdiff::Entry& first = all[static_cast<std::size_t>(start)];
        hunk.oldStart =
            firstOld ? *firstOld : static_cast<int>(first.kind == DiffLine::Kind::added ? first.oldIndex : 0);
        // The mirror case, a window of removals only: removing the first line with context 0 gives
        // a new start of 0.
        hunk.newStart = firstNew
                            ? *firstNew
                            : static_cast<int>(first.kind == DiffLine::Kind::removed ? first.newIndex : 0);
        hunks.push_back(std::move(hunk));
    }
    return hunks;
}

// Counts over the full line list, so no context is involved; a replaced line counts once as
// removed and once as added.
TextDiff::Stats TextDiff::stats(std::string_view oldText, std::string_view newText) {
    Stats stats;
    for (const DiffLine& line : lines(oldText, newText)) {
        if (line.kind == DiffLine::Kind::added) ++stats.added;
        if (line.kind == DiffLine::Kind::removed) ++stats.removed;
    }
    return stats;
}

std::string TextDiff::unified(std::string_view oldText, std::string_view newText, std::string_view oldLabel,
                              std::string_view newLabel, int context) {
    const std::vector<DiffHunk> all = hunks(oldText, newText, context);
    // Without hunks the two label lines are left out as well, so callers can test for an empty
    // string.
    if (all.empty()) return {};
    std::string text;
    text.append("--- ").append(oldLabel).append("\n+++ ").append(newLabel).append("\n");
    for (const DiffHunk& hunk : all) {
        text.append(hunk.header()).push_back('\n');
        for (const DiffLine& line : hunk.lines) {
            text.push_back(line.kind == DiffLine::Kind::added     ? '+'
                           : line.kind == DiffLine::Kind::removed ? '-'
                                                                  : ' ');
            text.append(line.text).push_back('\n');
        }
    }
    return text;
}

} // namespace quillet
