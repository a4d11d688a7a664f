// The source map of one live render, next to its HTML: every top-level block, every editable
// text container and every inline formatting run, each with a half-open range of document
// offsets (UTF-16 code units of the whole document text). The HTML builder only appends
// containers and inlines, in the order it closes them, so both lists are grouped by block in
// document order; the live renderer appends the blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet {

struct LiveLayout {
    struct Range {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        std::int64_t length() const { return upperBound - lowerBound; }
        bool isEmpty() const { return lowerBound == upperBound; }
        // Both ends included: the caret at either end of a range is in it.
        bool holds(std::int64_t offset) const { return lowerBound <= offset && offset <= upperBound; }
        friend bool operator==(const Range&, const Range&) = default;
    };

    enum class BlockKind : std::uint8_t { paragraph, heading, list, quote, code, table, atom };
    // The kind as the page's block objects name it ("k").
    static constexpr const char* pageName(BlockKind kind) {
        constexpr const char* names[] = {"p", "h", "list", "quote", "code", "table", "atom"};
        return names[static_cast<int>(kind)];
    }

    struct Block {
        Range range;
        BlockKind kind = BlockKind::paragraph;
        friend bool operator==(const Block&, const Block&) = default;
    };

    // What a container is; two kinds are equal when their cases and payloads are equal.
    struct ContainerKind {
        enum class Case : std::uint8_t { heading, cell, paragraph, listItem, code };
        Case kind = Case::paragraph;
        std::int64_t level = 0;  // heading: 1 to 6
        std::int64_t row = 0;    // cell: 0 is the table's head row
        std::int64_t column = 0; // cell

        static ContainerKind heading(std::int64_t level) { return {Case::heading, level, 0, 0}; }
        static ContainerKind cell(std::int64_t row, std::int64_t column) {
            return {Case::cell, 0, row, column};
        }
        static ContainerKind paragraph() { return {Case::paragraph, 0, 0, 0}; }
        static ContainerKind listItem() { return {Case::listItem, 0, 0, 0}; }
        static ContainerKind code() { return {Case::code, 0, 0, 0}; }
        friend bool operator==(const ContainerKind&, const ContainerKind&) = default;
    };

    struct Container {
        ContainerKind kind;
        Range range;            // the container's editable text; start not after end
        std::int64_t block = 0; // index of the top-level block that holds it
        bool inQuote = false;
        std::int64_t listDepth = 0; // enclosing list items
        friend bool operator==(const Container&, const Container&) = default;
    };

    // One formatting run: `outer` includes its markers, `content` is the text between them.
    struct Inline {
        Range outer;
        Range content;
        friend bool operator==(const Inline&, const Inline&) = default;
    };

    std::vector<Block> blocks;
    std::vector<Container> containers;
    std::vector<Inline> inlines;
    friend bool operator==(const LiveLayout&, const LiveLayout&) = default;

    // The first block whose range holds the offset, both ends included: where one block ends
    // and the next begins, the earlier one.
    std::optional<std::size_t> block(std::int64_t offset) const;
    // The last container whose range holds the offset, both ends included: of two that touch
    // or nest, the later one in the list.
    std::optional<std::size_t> container(std::int64_t offset) const;
};

} // namespace quillet
