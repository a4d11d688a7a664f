// Finds the main content of a web page when no site rule names it: paragraphs are scored by
// length and commas (the Chinese commas and full stop included), their scores credited to the
// parent and grandparent, class and id words (and five Chinese clutter words) push containers
// up or down, and the best container is gathered with its sibling blocks and cleaned.
// The tree given is changed in place (unlikely elements removed, chosen nodes cleaned); the
// result is a new "div" whose children are nodes of that tree. Never fails: a page without a
// qualifying paragraph gives none. All walks keep their own stacks.
#pragma once

#include "DocumentImport/HTML/HTMLNode.hpp"

namespace quillet::ContentExtractor {

// `root` is the page's "body" (or the whole tree when it has none).
HTMLNodePtr extract(const HTMLNodePtr& root);

// The share of the node's non-white-space characters that sit inside "a" elements (an "a"
// inside an "a" counts again), capped at 1; 0 for a node without such characters.
double linkDensity(const HTMLNode& node);

} // namespace quillet::ContentExtractor
