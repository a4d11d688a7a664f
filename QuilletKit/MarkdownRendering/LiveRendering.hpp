// The result of one live render: the document cut into its top-level blocks, each with its own
// HTML fragment that the page can replace by itself, the source map of the whole render, the
// outline and whether math or diagrams were written. Every offset is a UTF-16 code-unit offset
// into the whole document text, front matter included; every range is half-open.
#pragma once

#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/RenderOptions.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quillet {

// One top-level block. Its HTML holds only positions relative to the block (data-src,
// data-map, data-line), so the same source renders to the same HTML wherever it stands, heading
// ids apart; `range` and `line` travel beside it.
struct LiveBlock {
    std::string html;
    // From the start of the block's first line to the end of its last non-blank character.
    LiveLayout::Range range;
    std::int64_t line = 1; // of the first line, from 1, front-matter lines counted
    LiveLayout::BlockKind kind = LiveLayout::BlockKind::paragraph;
    friend bool operator==(const LiveBlock&, const LiveBlock&) = default;
};

struct LiveRendering {
    std::vector<LiveBlock> blocks;
    // `layout.blocks[i]` has the range and kind of `blocks[i]`.
    LiveLayout layout;
    std::vector<OutlineItem> outline;
    bool hasMath = false;
    bool hasMermaid = false;
    friend bool operator==(const LiveRendering&, const LiveRendering&) = default;
};

} // namespace quillet
