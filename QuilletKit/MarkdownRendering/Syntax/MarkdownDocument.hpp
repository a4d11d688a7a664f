// The parsed form of one Markdown text: the typed syntax tree over cmark-gfm. Parsing uses
// the one setting every render relies on: source positions on, smart punctuation off,
// invalid UTF-8 replaced, and exactly the "table", "strikethrough" and "tasklist"
// extensions (bare addresses and raw HTML are left to the renderer's own passes).
// A document owns all its nodes and the text they hold; node references and the views of
// their text stay valid while the document lives, also after it is moved. Both live in
// blocks of one size rather than in one array per document: a document that goes away hands
// its blocks to the next parse on the same thread (the thread keeps about as many as the last
// document it let go needed), so rendering again neither allocates nor faults in fresh pages,
// and a large document does not map a new array of tens of megabytes on every render.
#pragma once

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quillet {

class MarkdownDocument {
public:
    // Containers below the document nest at most this deep; a deeper one (only ever seen in
    // hostile input, a few hundred kilobytes of ">" or "- ") leaves its content to its
    // nearest kept ancestor. Walks over the tree recurse, and their stack stays bounded.
    static constexpr std::size_t maximumDepth = 128;

    // Never fails: any text parses. With `inlinePositions` false, the inline nodes keep the
    // parser's own positions (see InlinePositionRepair), which only the live editor reads;
    // blocks are placed exactly either way.
    static MarkdownDocument parse(std::string_view text, bool inlinePositions = true);

    MarkdownDocument(MarkdownDocument&& other) noexcept;
    MarkdownDocument& operator=(MarkdownDocument&& other) noexcept;
    ~MarkdownDocument();

    const MarkdownNode& root() const { return node(0); }
    std::size_t nodeCount() const { return count_; }

    // The unit of storage: nodes and kept text are carved from blocks of this size.
    static constexpr std::size_t blockBytes = 32 * 1024;
    using Block = std::unique_ptr<std::byte[]>;

private:
    friend class MarkdownTreeBuilder;
    MarkdownDocument() = default;
    // The parser's tree converted, positions as the parser gave them.
    static MarkdownDocument convertedParse(std::string_view text);

    static constexpr std::size_t nodesPerBlock = blockBytes / sizeof(MarkdownNode);

    MarkdownNode& node(std::size_t index) const {
        return reinterpret_cast<MarkdownNode*>(
            nodeBlocks_[index / nodesPerBlock].get())[index % nodesPerBlock];
    }
    MarkdownNode& newNode();
    // A copy of `text` kept by the document.
    std::string_view keep(std::string_view text);
    void release();

    std::vector<Block> nodeBlocks_;
    std::size_t count_ = 0;
    std::vector<Block> textBlocks_; // each `blockBytes` long
    std::vector<Block> largeTexts_; // a literal longer than a quarter block, each its own
    // The column alignments of the tables, each where the table's node points to it.
    std::vector<std::unique_ptr<std::vector<std::optional<ColumnAlignment>>>> tableAlignments_;
    std::size_t textFree_ = 0; // bytes left in the last text block
    std::byte* textNext_ = nullptr;
};

} // namespace quillet
