// The parsed form of one Markdown text: the typed syntax tree over cmark-gfm. Parsing uses
// the one setting every render relies on: source positions on, smart punctuation off,
// invalid UTF-8 replaced, and exactly the "table", "strikethrough" and "tasklist"
// extensions (bare addresses and raw HTML are left to the renderer's own passes).
// A document owns all its nodes; node references stay valid while the document lives,
// also after it is moved.
#pragma once

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace quillet {

class MarkdownDocument {
public:
    // Containers below the document nest at most this deep; a deeper one (only ever seen in
    // hostile input, a few hundred kilobytes of ">" or "- ") leaves its content to its
    // nearest kept ancestor. Walks over the tree recurse, and their stack stays bounded.
    static constexpr std::size_t maximumDepth = 128;

    // Never fails: any text parses.
    static MarkdownDocument parse(std::string_view text);

    const MarkdownNode& root() const { return nodes_[0]; }
    std::size_t nodeCount() const { return count_; }

private:
    friend class MarkdownTreeBuilder;
    MarkdownDocument() = default;

    std::unique_ptr<MarkdownNode[]> nodes_;
    std::size_t count_ = 0;
};

} // namespace quillet
