/*
 * Compares two block lists from both ends and sends what lies between. The prefix must match
 * exactly, while the suffix may have moved, provided every pair moved by the same offset and line
 * count. An index in the refreshing set stops either scan.
 */
#include "MarkdownRendering/LivePatch.hpp"

namespace quillet {

LivePatch LivePatch::diff(const std::vector<LiveBlock>& from, const std::vector<LiveBlock>& to,
                          const std::set<std::int64_t>& refreshing) {
    const auto n = static_cast<std::int64_t>(from.size());
    const auto m = static_cast<std::int64_t>(to.size());
    auto refreshed = [&](std::int64_t index) { return refreshing.count(index) > 0; };

    std::int64_t p = 0;
    while (p < n && p < m && !refreshed(p) && from[p] == to[p])
        ++p;

    // The suffix: the same HTML and length, all moved by the shift of its last pair.
    std::int64_t s = 0;
    if (p < n) {
        std::int64_t offsetShift = 0;
        std::int64_t lineShift = 0;
        // Both bounds keep the suffix off the prefix: from A, A to A gives p = 1 and m - p = 0, so
        // s stays 0 and one block is deleted.
        for (std::int64_t j = 0; j < m - p && j < n - p; ++j) {
            const LiveBlock& old = from[n - 1 - j];
            const LiveBlock& now = to[m - 1 - j];
            if (refreshed(n - 1 - j) || old.html != now.html || old.range.length() != now.range.length())
                break;
            const std::int64_t offset = now.range.lowerBound - old.range.lowerBound;
            const std::int64_t line = now.line - old.line;
            if (j == 0) {
                offsetShift = offset;
                lineShift = line;
            } else if (offset != offsetShift || line != lineShift) {
                // The patch carries one shift for all later blocks, so a pair that moved
                // differently must be sent again.
                break;
            }
            s = j + 1;
        }
    }

    LivePatch patch;
    patch.start = p;
    patch.deleteCount = n - p - s;
    patch.blocks.assign(to.begin() + p, to.begin() + (m - s));
    // With s = 0 there is no first suffix block to read, and both deltas stay 0.
    if (s >= 1) {
        patch.offsetDelta = to[m - s].range.lowerBound - from[n - s].range.lowerBound;
        patch.lineDelta = to[m - s].line - from[n - s].line;
    }
    return patch;
}

} // namespace quillet
