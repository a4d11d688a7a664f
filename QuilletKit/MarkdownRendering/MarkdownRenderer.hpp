// The one entry point from a whole Markdown document to an HTML fragment: front matter is
// split off, math is taken out, footnote definitions are protected, the rest is parsed and
// the HTML builder writes it. Stateless; any text renders, on any thread, several at once
// (the highlighter and the math renderer serialise their own engines).
#pragma once

#include "MarkdownRendering/LiveRendering.hpp"
#include "MarkdownRendering/RenderOptions.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class LiveRenderCache;
class MarkdownNode;

class MarkdownRenderer {
public:
    MarkdownRenderer() = delete;

    static RenderedDocument render(std::string_view text, const RenderOptions& options);

    // The document block by block with its source map, for the live editor. Blocks found in
    // the cache are not rendered again; without a cache every block is. Runs on the caller's
    // thread; never fails.
    static LiveRendering renderLive(std::string_view text, const RenderOptions& options,
                                    LiveRenderCache* cache = nullptr);

    // The block kind a top-level node renders as when the builder sets none.
    static LiveLayout::BlockKind kind(const MarkdownNode& node);
    // The container tags (div, details, table, lists and the like) left open after sanitized
    // HTML, given those open before it; lower-case names, innermost last.
    static std::vector<std::string> openContainers(std::string_view html, std::vector<std::string> stack);
};

} // namespace quillet
