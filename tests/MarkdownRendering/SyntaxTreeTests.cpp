// The typed tree keeps what the renderer passes rely on: the kinds and their order, the
// source ranges (1-based lines, byte columns, exclusive end), and the parse settings
// (extensions on, smart punctuation off, no parser autolinks).
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownRendering/Syntax/MarkdownWalker.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillet {
namespace {

// "kind(child child ...)" in pre-order, for comparing shapes at a glance.
std::string shape(const MarkdownNode& node) {
    std::string out = markdownNodeKindName(node.kind());
    if (!node.hasChildren()) return out;
    out += '(';
    bool first = true;
    for (const MarkdownNode& child : node.children()) {
        if (!first) out += ' ';
        first = false;
        out += shape(child);
    }
    return out + ')';
}

TEST(SyntaxTree, ShapesOfTheKindsTheRendererWalks) {
    struct Case {
        const char* markdown;
        const char* shape;
    } cases[] = {
        {"", "document"},
        {"# Title\n", "document(heading(text))"},
        {"a *b* **c** ~~d~~ `e`\n", "document(paragraph(text emphasis(text) text strong(text) text "
                                    "strikethrough(text) text inlineCode))"},
        {"> quote\n", "document(blockQuote(paragraph(text)))"},
        {"- [x] done\n- plain\n",
         "document(unorderedList(listItem(paragraph(text)) listItem(paragraph(text))))"},
        {"3. three\n", "document(orderedList(listItem(paragraph(text))))"},
        {"| a | b |\n|---|--:|\n| 1 | 2 |\n| 3 | 4 |\n",
         "document(table(tableHead(tableCell(text) tableCell(text)) "
         "tableBody(tableRow(tableCell(text) tableCell(text)) tableRow(tableCell(text) tableCell(text)))))"},
        {"| a |\n|---|\n", "document(table(tableHead(tableCell(text)) tableBody))"},
        {"```js\nx\n```\n\n    indented\n\n***\n", "document(codeBlock codeBlock thematicBreak)"},
        {"<div>\nraw\n</div>\n\nx <b>y</b>\n",
         "document(htmlBlock paragraph(text inlineHTML text inlineHTML))"},
        {"[a](u \"t\") ![i](p)\nnext  \nline\n",
         "document(paragraph(link(text) text image(text) softBreak text lineBreak text))"},
        // No parser autolinks, no tag filtering: both are the renderer's own passes.
        {"see https://example.com and www.example.com\n", "document(paragraph(text))"},
    };
    for (const auto& c : cases) {
        MarkdownDocument document = MarkdownDocument::parse(c.markdown);
        EXPECT_EQ(shape(document.root()), c.shape) << c.markdown;
    }
}

TEST(SyntaxTree, NodeDataAndPlainText) {
    MarkdownDocument document = MarkdownDocument::parse(
        "## Hello \"world\" -- `x`\n\n- [x] done\n- [ ] open\n- none\n\n7) seven\n\n"
        "```Swift {linenos}\nlet a = 1\n```\n\n[t](/a%20b \"T\")\n\n| l | c | r | n |\n|:--|:-:|--:|---|\n");
    const MarkdownNode& root = document.root();
    const MarkdownNode* heading = root.firstChild();
    EXPECT_EQ(heading->headingLevel(), 2);
    // Smart punctuation off: quotes and dashes stay as typed.
    EXPECT_EQ(heading->plainText(), "Hello \"world\" -- x");

    const MarkdownNode* list = heading->nextSibling();
    std::vector<std::optional<bool>> boxes;
    for (const MarkdownNode& item : list->children())
        boxes.push_back(item.checkbox());
    EXPECT_EQ(boxes, (std::vector<std::optional<bool>>{true, false, std::nullopt}));

    const MarkdownNode* ordered = list->nextSibling();
    EXPECT_EQ(ordered->kind(), MarkdownNodeKind::orderedList);
    EXPECT_EQ(ordered->listStart(), 7);
    EXPECT_EQ(ordered->listDelimiter(), ListDelimiter::parenthesis);

    const MarkdownNode* code = ordered->nextSibling();
    EXPECT_TRUE(code->isFenced());
    EXPECT_EQ(code->infoString(), "Swift {linenos}");
    EXPECT_EQ(code->literal(), "let a = 1\n");

    const MarkdownNode* link = code->nextSibling()->firstChild();
    EXPECT_EQ(link->destination(), "/a%20b");
    EXPECT_EQ(link->title(), "T");

    const MarkdownNode* table = code->nextSibling()->nextSibling();
    using A = ColumnAlignment;
    EXPECT_EQ(table->columnAlignments(),
              (std::vector<std::optional<A>>{A::left, A::center, A::right, std::nullopt}));
}

TEST(SyntaxTree, SourceRangesAreOneBasedByteColumnsWithExclusiveEnd) {
    MarkdownDocument document = MarkdownDocument::parse("# 标题\n\npara *em*\nmore\n");
    const MarkdownNode* heading = document.root().firstChild();
    ASSERT_TRUE(heading->range());
    EXPECT_EQ(*heading->range(), (SourceRange{{1, 1}, {1, 9}})); // "# " plus six bytes of 标题
    const MarkdownNode* paragraph = heading->nextSibling();
    EXPECT_EQ(*paragraph->range(), (SourceRange{{3, 1}, {4, 5}}));
    const MarkdownNode* emphasis = paragraph->firstChild()->nextSibling();
    ASSERT_EQ(emphasis->kind(), MarkdownNodeKind::emphasis);
    EXPECT_EQ(*emphasis->range(), (SourceRange{{3, 6}, {3, 10}}));
    for (const MarkdownNode& child : paragraph->children())
        EXPECT_EQ(child.parent(), paragraph);
}

TEST(SyntaxTree, WalkersVisitInDocumentOrderAndSurviveDeepNesting) {
    struct Collector : MarkdownWalker {
        std::vector<std::string> texts;
        void visitText(const MarkdownNode& node) override { texts.push_back(node.literal()); }
        void visitInlineCode(const MarkdownNode&) override { texts.push_back("<code>"); }
    } collector;
    MarkdownDocument document = MarkdownDocument::parse("a\n\n> b *c* `d`\n\n- e\n");
    collector.visit(document.root());
    EXPECT_EQ(collector.texts, (std::vector<std::string>{"a", "b ", "c", " ", "<code>", "e"}));

    std::size_t headings = 0;
    forEachNode(document.root(), [&](const MarkdownNode& node) {
        headings += node.kind() == MarkdownNodeKind::blockQuote;
        return node.kind() != MarkdownNodeKind::blockQuote; // skips the quote's content
    });
    EXPECT_EQ(headings, 1u);

    // Hostile nesting: the tree keeps a bounded depth and all the text.
    MarkdownDocument deep = MarkdownDocument::parse(std::string(10000, '>') + " x\n");
    std::size_t quotes = 0, depth = 0;
    for (const MarkdownNode* node = &deep.root(); node; node = node->firstChild())
        ++depth;
    forEachNode(deep.root(), [&](const MarkdownNode& node) {
        quotes += node.kind() == MarkdownNodeKind::blockQuote;
        return true;
    });
    EXPECT_EQ(quotes, MarkdownDocument::maximumDepth);
    EXPECT_LE(depth, MarkdownDocument::maximumDepth + 3); // document, quotes, paragraph, text
    EXPECT_EQ(deep.root().plainText(), "x");
}

} // namespace
} // namespace quillet
