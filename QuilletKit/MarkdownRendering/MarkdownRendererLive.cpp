// The live render's block kinds and raw-HTML container tags; the render itself is the live
// renderer's (LiveRenderer.cpp): the document cut into its top-level blocks, each rendered on
// its own (or taken from the cache) with positions relative to the block, and the source map
// of them all. Raw HTML that opens a container (a div, a table, a list) and closes it blocks
// later becomes one uneditable block together with everything between.
#include "MarkdownRendering/LiveRenderer.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/Syntax/MarkdownNode.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>

namespace quillet {

using BlockKind = LiveLayout::BlockKind;

BlockKind MarkdownRenderer::kind(const MarkdownNode& node) {
    switch (node.kind()) {
    case MarkdownNodeKind::heading:
        return BlockKind::heading;
    case MarkdownNodeKind::orderedList:
    case MarkdownNodeKind::unorderedList:
        return BlockKind::list;
    case MarkdownNodeKind::blockQuote:
        return BlockKind::quote;
    case MarkdownNodeKind::codeBlock:
        return BlockKind::code;
    case MarkdownNodeKind::table:
        return BlockKind::table;
    case MarkdownNodeKind::paragraph:
        return BlockKind::paragraph;
    default:
        return BlockKind::atom;
    }
}

std::vector<std::string> MarkdownRenderer::openContainers(std::string_view html,
                                                          std::vector<std::string> stack) {
    static const Regex tagPattern(R"(<(\/?)([A-Za-z][A-Za-z0-9-]*)[^>]*?(\/?)>)");
    static constexpr std::array<std::string_view, 17> tracked = {
        "div",    "details", "blockquote", "section", "article", "aside", "header",  "footer", "nav",
        "figure", "center",  "table",      "ul",      "ol",      "dl",    "picture", "main"};
    if (html.find('<') == std::string_view::npos) return stack;
    for (const Regex::Match& match : tagPattern.allMatches(html)) {
        const std::string name = unicode::asciiLowercased(match.group(html, 2));
        if (std::find(tracked.begin(), tracked.end(), name) == tracked.end()) continue;
        if (!match.group(html, 1).empty()) {
            auto open = std::find(stack.rbegin(), stack.rend(), name);
            if (open != stack.rend()) stack.erase(std::next(open).base(), stack.end());
        } else if (match.group(html, 3).empty()) {
            stack.push_back(name);
        }
    }
    return stack;
}

LiveRendering MarkdownRenderer::renderLive(std::string_view text, const RenderOptions& options,
                                           LiveRenderCache* cache) {
    LiveRenderer renderer(options);
    renderer.renderKeeping(unicode::toUTF16(text), text, cache);
    return renderer.takeRendering();
}

} // namespace quillet
