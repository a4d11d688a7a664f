// The builder's live-mode operations. Each forwards to the render's `LiveContext`, which holds
// the position table and the layout; without a context (a plain render) each returns its
// empty result and changes nothing.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/LiveContext.hpp"

#include <algorithm>

namespace quillet {

std::optional<std::pair<std::int64_t, std::int64_t>>
HTMLBuilder::contentBounds(const MarkdownNode& node) const {
    if (!live) return std::nullopt;
    return live->contentBounds(node);
}

std::pair<std::int64_t, std::int64_t> HTMLBuilder::emptyPosition(const MarkdownNode& node,
                                                                 const Regex& marker) const {
    if (!live) return {0, 0};
    return live->emptyPosition(node, marker);
}

void HTMLBuilder::recordInline(const MarkdownNode& node) {
    if (!live) return;
    live->recordInline(node, map ? &*map : nullptr);
}

void HTMLBuilder::advanceCursor(const MarkdownNode& node) {
    if (!live) return;
    live->advanceCursor(node, map ? &*map : nullptr);
}

std::string HTMLBuilder::finishContainer(const ContainerMap& containerMap,
                                         const LiveLayout::ContainerKind& kind,
                                         std::optional<std::int64_t> depth) {
    if (!live) return {};
    live->layout.containers.push_back(LiveLayout::Container{
        kind,
        {containerMap.start, std::max(containerMap.start, containerMap.end)},
        live->blockIndex,
        quoteDepth > 0,
        depth.value_or(listDepth),
    });
    return containerMap.attributes(live->blockStart);
}

} // namespace quillet
