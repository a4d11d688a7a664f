// One node of the Markdown syntax tree: an immutable value built once from the parser's
// nodes by `MarkdownDocument::parse` and never changed afterwards. Every renderer pass
// (HTML, source map, outline, link extraction) reads the same tree; none re-parses.
// Source ranges are the parser's: lines and columns count from 1, columns in UTF-8 bytes,
// and the upper bound is exclusive (one past the node's last byte on its last line).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct SourceLocation {
    int line = 0;
    int column = 0;
    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
    friend auto operator<=>(const SourceLocation&, const SourceLocation&) = default;
};

struct SourceRange {
    SourceLocation lowerBound;
    SourceLocation upperBound;
    friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

enum class MarkdownNodeKind : std::uint8_t {
    // Blocks.
    document,
    blockQuote,
    orderedList,
    unorderedList,
    listItem,
    codeBlock,
    htmlBlock,
    customBlock,
    paragraph,
    heading,
    thematicBreak,
    table,
    tableHead, // the head row itself: its children are cells
    tableBody, // its children are rows
    tableRow,
    tableCell,
    // Inlines.
    text,
    softBreak,
    lineBreak,
    inlineCode,
    inlineHTML,
    customInline,
    emphasis,
    strong,
    strikethrough,
    link,
    image,
};

const char* markdownNodeKindName(MarkdownNodeKind kind);

enum class ColumnAlignment : std::uint8_t { left, center, right };

enum class ListDelimiter : std::uint8_t { none, period, parenthesis };

class MarkdownNode {
public:
    MarkdownNode() = default;
    MarkdownNode(const MarkdownNode&) = delete;
    MarkdownNode& operator=(const MarkdownNode&) = delete;

    MarkdownNodeKind kind() const { return kind_; }
    bool isBlock() const { return kind_ < MarkdownNodeKind::text; }
    bool isInline() const { return !isBlock(); }
    // Absent for nodes the parser gave no position (some inlines built by extensions).
    const std::optional<SourceRange>& range() const { return range_; }

    const MarkdownNode* parent() const { return parent_; }
    const MarkdownNode* firstChild() const { return firstChild_; }
    const MarkdownNode* lastChild() const { return lastChild_; }
    const MarkdownNode* nextSibling() const { return next_; }
    const MarkdownNode* previousSibling() const { return previous_; }
    std::size_t childCount() const { return childCount_; }
    bool hasChildren() const { return firstChild_ != nullptr; }

    class ChildIterator {
    public:
        using value_type = MarkdownNode;
        using difference_type = std::ptrdiff_t;
        ChildIterator() = default;
        explicit ChildIterator(const MarkdownNode* node) : node_(node) {}
        const MarkdownNode& operator*() const { return *node_; }
        const MarkdownNode* operator->() const { return node_; }
        ChildIterator& operator++() {
            node_ = node_->next_;
            return *this;
        }
        ChildIterator operator++(int) {
            ChildIterator before = *this;
            node_ = node_->next_;
            return before;
        }
        friend bool operator==(const ChildIterator&, const ChildIterator&) = default;

    private:
        const MarkdownNode* node_ = nullptr;
    };
    struct Children {
        const MarkdownNode* first;
        ChildIterator begin() const { return ChildIterator(first); }
        ChildIterator end() const { return ChildIterator(); }
    };
    Children children() const { return Children{firstChild_}; }

    // Text, inline code, inline HTML, HTML block, code block: the node's literal text as the
    // parser decoded it (a code block's text ends with its last line feed). Empty otherwise.
    std::string_view literal() const { return literal_; }

    // Heading: 1 to 6.
    int headingLevel() const { return number_; }

    // Code block: the info string after the opening fence (empty for indented code), and
    // whether the block is fenced.
    std::string_view infoString() const { return secondary_; }
    bool isFenced() const { return flag_; }

    // Ordered list: its start number. Lists: the parser's tightness and the ordered delimiter.
    int listStart() const { return number_; }
    bool isTightInParser() const { return flag_; }
    ListDelimiter listDelimiter() const { return delimiter_; }

    // List item: its task checkbox (absent for an ordinary item).
    std::optional<bool> checkbox() const { return hasCheckbox_ ? std::optional<bool>(flag_) : std::nullopt; }

    // Link and image: destination and title as written (entities and escapes decoded).
    std::string_view destination() const { return secondary_; }
    std::string_view title() const { return literal_; }

    // Table: one alignment per column (absent: no alignment given). Empty for other kinds.
    const std::vector<std::optional<ColumnAlignment>>& columnAlignments() const {
        return alignments_ ? *alignments_ : noColumnAlignments();
    }

    // The text a reader sees: text and code as written, raw HTML as is, a soft break as one
    // space, a hard break as a line feed; containers concatenate their children.
    std::string plainText() const;
    void appendPlainText(std::string& out) const;
    // A leaf's own part of the plain text (text, code and raw HTML as written, a soft break's
    // space, a hard break's line feed); none for any other node, whose children give its part.
    std::optional<std::string_view> ownPlainText() const;

private:
    friend class MarkdownTreeBuilder;
    friend class InlinePositionRepair;

    MarkdownNodeKind kind_ = MarkdownNodeKind::document;
    bool flag_ = false;
    bool hasCheckbox_ = false;
    ListDelimiter delimiter_ = ListDelimiter::none;
    int number_ = 0;
    std::optional<SourceRange> range_;
    MarkdownNode* parent_ = nullptr;
    MarkdownNode* firstChild_ = nullptr;
    MarkdownNode* lastChild_ = nullptr;
    MarkdownNode* next_ = nullptr;
    MarkdownNode* previous_ = nullptr;
    std::size_t childCount_ = 0;
    // Views of text the owning document keeps.
    std::string_view literal_;
    std::string_view secondary_;
    // A table's alignments, kept by the owning document. Nothing here owns memory, so a
    // node needs no destructor run: a document lets go of its nodes without visiting them.
    const std::vector<std::optional<ColumnAlignment>>* alignments_ = nullptr;

    static const std::vector<std::optional<ColumnAlignment>>& noColumnAlignments();
};

} // namespace quillet
