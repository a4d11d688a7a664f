// The "==" highlight pairs of one inline container (heading, paragraph, table cell, link,
// emphasis, strong emphasis or strikethrough). The parser knows no highlight syntax, so the
// flanking rules of emphasis are applied here to the two-character delimiter; a highlight may
// reach across the container's other inline elements, and "==" inside a wiki link never counts.
#pragma once

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"

#include <cstdint>
#include <vector>

namespace quillet::HighlightSyntax {

struct Mark {
    std::int64_t offset = 0; // UTF-16 offset, within its text run, of the pair's first "="
    bool isOpening = false;
    friend bool operator==(const Mark&, const Mark&) = default;
};

// One list per non-empty text run of the container (a run is a maximal sequence of consecutive
// text nodes), in order, each sorted by offset. Marks come in pairs: every opening mark has its
// closing mark in the same or a later list.
std::vector<std::vector<Mark>> marks(const MarkdownNode& container);

} // namespace quillet::HighlightSyntax
