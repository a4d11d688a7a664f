// The smallest change that brings the page from one live render's blocks to the next: one run
// of old blocks replaced by new ones, and how far the unchanged blocks after that run moved in
// the source. Applying it: remove `deleteCount` blocks at `start`, insert `blocks` there, and
// move every later block by `offsetDelta` in its range and `lineDelta` in its line.
#pragma once

#include "MarkdownRendering/LiveRendering.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace quillet {

struct LivePatch {
    std::int64_t start = 0;       // index in the old list of the first block replaced
    std::int64_t deleteCount = 0; // old blocks removed from `start` on
    std::vector<LiveBlock> blocks;
    std::int64_t offsetDelta = 0; // UTF-16 units the blocks after the run moved
    std::int64_t lineDelta = 0;   // lines they moved
    friend bool operator==(const LivePatch&, const LivePatch&) = default;

    // Nothing to remove, insert or move (`start` does not count).
    bool isEmpty() const { return deleteCount == 0 && blocks.empty() && offsetDelta == 0 && lineDelta == 0; }

    // `refreshing`: indices of old blocks that must be sent again even when unchanged.
    static LivePatch diff(const std::vector<LiveBlock>& from, const std::vector<LiveBlock>& to,
                          const std::set<std::int64_t>& refreshing = {});
};

} // namespace quillet
