// The state of one live render, shared by reference among every copy of its HTML builder: the
// position table, the top-level block being written and the layout that grows block by block.
// It also carries the live-mode operations over the syntax tree that the builder forwards to
// when it holds a context (in a plain render the builder does nothing). Every
// position written into the HTML is relative to the block's start, so a block's HTML stays
// valid when edits elsewhere move it.
#pragma once

#include "MarkdownRendering/ContainerMap.hpp"
#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/SourcePositions.hpp"
#include "MarkdownRendering/Syntax/MarkdownNode.hpp"
#include "Platform/Regex.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace quillet {

class LiveContext {
public:
    explicit LiveContext(std::shared_ptr<const SourcePositions> positions);

    std::shared_ptr<const SourcePositions> positions;
    std::int64_t blockStart = 0; // document offset of the first line of the block being written
    std::int64_t blockLine = 1;  // document line (from 1) of that first line
    std::int64_t blockIndex = 0; // index of the block in the render's list of blocks
    std::optional<LiveLayout::BlockKind> blockKind;
    LiveLayout layout;

    // ` contenteditable="false" data-src="S,E"`: an uneditable unit with its document range.
    std::string atomAttributes(std::int64_t lowerBound, std::int64_t upperBound) const;
    // The same for a node's source range, trailing white space excluded; a node without a range
    // is marked uneditable only.
    std::string atomAttributes(const MarkdownNode& node) const;

    // Body offsets of the start of the node's first child with a source range and the end of
    // its last one; none when no child has a range.
    std::optional<std::pair<std::int64_t, std::int64_t>> contentBounds(const MarkdownNode& node) const;

    // Where the content of an empty container begins: after the marker matched at the start of
    // the node's first line. A node without a range (a cell added to fill a short row) stands
    // at the end of its parent's range; (0, 0) when that has none either.
    std::pair<std::int64_t, std::int64_t> emptyPosition(const MarkdownNode& node, const Regex& marker) const;

    // Records an emphasis, strong, strikethrough or link run into the layout and moves the
    // map's cursor past the node. A run without content records nothing.
    void recordInline(const MarkdownNode& node, ContainerMap* map);

    // Moves the map's cursor past the node's source (image, inline HTML).
    void advanceCursor(const MarkdownNode& node, ContainerMap* map) const;

    // The markers that `emptyPosition` is given for headings, list items and table cells.
    static const Regex& headingMarker();
    static const Regex& listItemMarker();
    static const Regex& tableCellMarker();
};

} // namespace quillet
