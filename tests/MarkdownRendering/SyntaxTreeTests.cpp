// The typed tree keeps what the renderer passes rely on: the kinds and their order, the
// source ranges (1-based lines, byte columns, exclusive end), and the parse settings
// (extensions on, smart punctuation off, no parser autolinks).
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"
#include "MarkdownRendering/Syntax/MarkdownWalker.hpp"
#include "MarkdownRendering/Syntax/ParserArena.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The parser counts a paragraph's inline columns in its content, where continuation lines
// have lost their indentation and container markers, skips the line a backslash break ends,
// and gives code spans their content's range only; the tree carries the source positions.
TEST(SyntaxTree, InlineRangesArePositionsInTheSource) {
    struct Case {
        const char* markdown;
        MarkdownNodeKind kind;
        int occurrence; // of that kind, in document order
        SourceRange range;
        const char* fault;
    };
    using K = MarkdownNodeKind;
    const Case cases[] = {
        {"ab\n  cd", K::text, 1, {{2, 3}, {2, 5}}, "continuation indentation"},
        {"a\\\nb", K::text, 1, {{2, 1}, {2, 2}}, "line after a backslash break"},
        {"x\n  a\\\n  b *c*\n  d", K::emphasis, 0, {{3, 5}, {3, 8}}, "after a backslash break, indented"},
        {"x\n  a\\\n  b *c*\n  d", K::text, 4, {{4, 3}, {4, 4}}, "lines after a backslash break"},
        {"a `b` c", K::inlineCode, 0, {{1, 3}, {1, 6}}, "code span with its backticks"},
        {"a ``b`` c", K::inlineCode, 0, {{1, 3}, {1, 8}}, "double backticks"},
        {"a `b\n  c` d", K::inlineCode, 0, {{1, 3}, {2, 5}}, "code span over two lines"},
        {"a `b\n  c` d", K::text, 1, {{2, 5}, {2, 7}}, "text after a code span over two lines"},
        {"a <span\n  class=\"x\"> b", K::inlineHTML, 0, {{1, 3}, {2, 13}}, "raw HTML over two lines"},
        {"a <span\n  class=\"x\"> b", K::text, 1, {{2, 13}, {2, 15}}, "text after raw HTML"},
        {"> a\n>    b *c*", K::emphasis, 0, {{2, 8}, {2, 11}}, "quote marker and extra spaces"},
        {"> - a\n>   b *c*\nlazy *d*", K::emphasis, 0, {{2, 7}, {2, 10}}, "quote and list item"},
        {"> - a\n>   b *c*\nlazy *d*", K::emphasis, 1, {{3, 6}, {3, 9}}, "lazy continuation line"},
        {"10.  a\n      b *c*", K::emphasis, 0, {{2, 9}, {2, 12}}, "wide marker, deeper continuation"},
        {"x\n\t\ty *z*", K::emphasis, 0, {{2, 5}, {2, 8}}, "tabs before a continuation line"},
        {"Title\n  more *x*\n===", K::emphasis, 0, {{2, 8}, {2, 11}}, "two-line setext heading"},
        {"[a]: /u\n  foo *b*", K::emphasis, 0, {{2, 7}, {2, 10}}, "after a link reference definition"},
        {"[a]: /u\n  foo *b*", K::paragraph, 0, {{2, 3}, {2, 10}}, "paragraph after a definition"},
        {"[a](b \"t\nu\") *x*\ny", K::emphasis, 0, {{2, 5}, {2, 8}}, "link title over two lines"},
        {"[a](b \"t\nu\") *x*\ny", K::text, 3, {{3, 1}, {3, 2}}, "line after a link title"},
        {"| `a` |\n|---|", K::inlineCode, 0, {{1, 3}, {1, 6}}, "code span in a table cell"},
        {"## `a` b", K::inlineCode, 0, {{1, 4}, {1, 7}}, "code span in a heading"},
    };
    for (const auto& c : cases) {
        MarkdownDocument document = MarkdownDocument::parse(c.markdown);
        std::optional<SourceRange> found;
        int seen = 0;
        forEachNode(document.root(), [&](const MarkdownNode& node) {
            if (node.kind() == c.kind && seen++ == c.occurrence) found = node.range();
            return true;
        });
        ASSERT_TRUE(found) << c.markdown;
        EXPECT_EQ(*found, c.range) << c.markdown << ": " << c.fault << " got " << found->lowerBound.line
                                   << ":" << found->lowerBound.column << "-" << found->upperBound.line << ":"
                                   << found->upperBound.column;
    }
}

TEST(SyntaxTree, WalkersVisitInDocumentOrderAndSurviveDeepNesting) {
    struct Collector : MarkdownWalker {
        std::vector<std::string> texts;
        void visitText(const MarkdownNode& node) override { texts.emplace_back(node.literal()); }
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

// Nodes and their text live in blocks that a document hands on to the next parse when it goes
// away: a moved document must keep its own, a reused block must carry nothing of the old
// text, and a document may go away on another thread than the one that parsed it.
TEST(SyntaxTree, DocumentsKeepTheirTextThroughMovesAndBlockReuse) {
    // More nodes and text than one block holds, a literal longer than a block, and a table
    // whose column alignments the document keeps apart from its nodes.
    std::string big = "| a | b | c |\n|:--|:-:|---|\n| 1 | 2 | 3 |\n\n";
    const std::vector<std::optional<ColumnAlignment>> alignments{ColumnAlignment::left,
                                                                 ColumnAlignment::center, std::nullopt};
    for (int i = 0; i < 3000; ++i)
        big += "- item " + std::to_string(i) + " `code " + std::to_string(i) + "`\n";
    const std::string longCode = "```\n" + std::string(100000, 'x') + "\n```\n";
    const std::string expected = MarkdownDocument::parse(big + longCode).root().plainText();

    MarkdownDocument kept = MarkdownDocument::parse(big + longCode);
    for (int round = 0; round < 3; ++round) {
        MarkdownDocument other = MarkdownDocument::parse("# other " + std::to_string(round) + "\n\n" + big);
        MarkdownDocument moved = std::move(kept);
        kept = MarkdownDocument::parse("short");
        kept = std::move(moved); // the short one's blocks go back while the big one stays whole
        EXPECT_EQ(kept.root().plainText(), expected) << round;
        EXPECT_EQ(kept.root().firstChild()->columnAlignments(), alignments) << round;
    }
    std::thread([document = std::move(kept), &alignments]() mutable {
        MarkdownDocument there = std::move(document);
        EXPECT_EQ(there.root().lastChild()->literal().size(), 100001u);
        EXPECT_EQ(there.root().firstChild()->columnAlignments(), alignments);
    }).join();
    MarkdownDocument after = MarkdownDocument::parse(big + longCode);
    EXPECT_EQ(after.root().plainText(), expected);
}

// The ranges of every block in pre-order: what a page without carets reads of positions.
void collectBlockRanges(const MarkdownNode& node, std::vector<std::optional<SourceRange>>& ranges) {
    if (!node.isBlock()) return;
    ranges.push_back(node.range());
    for (const MarkdownNode& child : node.children())
        collectBlockRanges(child, ranges);
}

// The page without carets leaves the inline positions as the parser gave them, but every
// block starts where the editor's tree says: also a paragraph whose first lines were link
// reference definitions, which the parser dropped from its content while keeping its start.
TEST(SyntaxTree, APageWithoutCaretsPlacesEveryBlockAsTheEditorsTreeDoes) {
    const std::string texts[] = {
        "[a]: /u\n[b]: /v\ntext\nmore\n",
        "> [a]: /u\n> text\n> more\n",
        "- [a]: /u\n  text\n  more\n- b\n",
        "1. x\n\n   [a]: /u\n   text `co\n   de` more\n",
        "# H\n\n| a |\n|---|\n| [a]: /u |\n\ntext  \nnext\\\nlast\n",
        "[a]:\n/u\n'title'\npara\nline\n\n[b]: /v\n",
        "\t[a]: /u\ncode?\n\n  [a]: /u\n  lazy\nline\n",
    };
    for (const std::string& text : texts) {
        std::vector<std::optional<SourceRange>> editor, page;
        collectBlockRanges(MarkdownDocument::parse(text).root(), editor);
        collectBlockRanges(MarkdownDocument::parse(text, false).root(), page);
        EXPECT_EQ(page, editor) << text;
    }
    // The first text's paragraph starts on its third line, not where the parser put it.
    const MarkdownDocument document = MarkdownDocument::parse(texts[0], false);
    EXPECT_EQ(document.root().firstChild()->range()->lowerBound.line, 3);
}

// A line of more than 2,000 pipes turns tables off for the whole text (the table extension costs
// the square of a row's cells); a text whose many pipes lie on short lines keeps its tables,
// however many pipes it holds in all, and so does one whose long run of pipes a line feed cuts.
TEST(SyntaxTree, OnlyALineOfTooManyPipesTurnsTablesOff) {
    std::string rows = "| a | b |\n|---|---|\n";
    for (int i = 0; i < 1000; ++i)
        rows += "| " + std::to_string(i) + " | x |\n";
    const std::string pipes2000(2000, '|'), pipes2001(2001, '|');
    struct Case {
        std::string text;
        bool table;
        const char* fault;
    } cases[] = {
        {rows, true, "3,006 pipes on short lines"},
        {rows + "\n" + pipes2000 + "\n", true, "a line of exactly 2,000 pipes"},
        {rows + "\n" + pipes2001 + "\n", false, "a line of 2,001 pipes after the table"},
        {pipes2001 + "\n\n" + rows, false, "a line of 2,001 pipes before the table"},
        {rows + "\n" + pipes2000 + "\n|\n", true, "2,001 pipes that a line feed cuts"},
        {rows + "\n" + pipes2000 + "x|\n", false, "2,001 pipes on one line with text between"},
    };
    for (const auto& c : cases) {
        const MarkdownDocument document = MarkdownDocument::parse(c.text, false);
        bool table = false;
        for (const MarkdownNode& child : document.root().children())
            table = table || child.kind() == MarkdownNodeKind::table;
        EXPECT_EQ(table, c.table) << c.fault;
    }
}

// The parser's own tree goes with its memory once the typed tree is built: the typed tree
// holds copies of every text, so parses that reuse that memory change nothing in it.
TEST(SyntaxTree, ADocumentKeepsNothingOfTheParsersMemory) {
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "para *" + std::to_string(i) + "* [link](/u" + std::to_string(i) + " \"t\") `c`\n\n";
    auto lastLink = [](const MarkdownDocument& document) {
        for (const MarkdownNode& child : document.root().lastChild()->children())
            if (child.kind() == MarkdownNodeKind::link) return std::string(child.destination());
        return std::string();
    };
    const MarkdownDocument document = MarkdownDocument::parse(text);
    EXPECT_EQ(ParserArena::current().heldBytes(), 0u);
    const std::string plain = document.root().plainText();
    EXPECT_EQ(lastLink(document), "/u1999");
    for (int round = 0; round < 3; ++round)
        MarkdownDocument::parse(std::string(text.size(), static_cast<char>('x' + round)));
    EXPECT_EQ(document.root().plainText(), plain);
    EXPECT_EQ(lastLink(document), "/u1999");
}

// Ill-formed UTF-8 reaches the tree as U+FFFD, one for each sequence the parser's own check
// rejects, wherever it lies in the text: the renderer asks for that check only when a quick
// pass over the text finds something ill-formed, so a sequence that pass missed would come out
// unreplaced. ASCII before and after moves the sequence across word boundaries and the end.
TEST(SyntaxTree, IllFormedUTF8BecomesReplacementCharacters) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* bytes;
        std::size_t size;
        const char* fault;
    } cases[] = {
        {"\x80", 1, "a trailing byte without a lead"},
        {"\xC0\xAF", 2, "an overlong two-byte form"},
        {"\xE0\x80\xAF", 3, "an overlong three-byte form"},
        {"\xED\xA0\x80", 3, "a surrogate"},
        {"\xF0\x80\x80\xAF", 4, "an overlong four-byte form"},
        {"\xF4\x90\x80\x80", 4, "past U+10FFFF"},
        {"\xF5\x80\x80\x80", 4, "a lead past F4"},
        {"\xF8", 1, "a byte that never leads"},
        {"\xC3", 1, "a two-byte lead without its trailing byte"},
        {"\xE4\xB8", 2, "a three-byte lead with one trailing byte"},
        {"\xE4\x41\x80", 3, "a three-byte lead followed by ASCII"},
        {"\xF0\x9F\x98", 3, "a four-byte lead with two trailing bytes"},
        {"\0", 1, "a NUL"},
    };
    for (const Case& c : cases) {
        const std::string bad(c.bytes, c.size);
        // What follows the sequence when the parser has replaced it.
        const std::string rest = c.bytes == std::string_view("\xE4\x41\x80") ? "A" + replacement : "";
        for (std::size_t before = 0; before < 10; ++before) {
            for (std::size_t after : {0, 1, 3, 9}) {
                const std::string lead(before, 'a');
                const std::string tail = after == 0 ? "" : "\xE6\x96\x87" + std::string(after - 1, 'b');
                const std::string text = lead + "\xE4\xB8\xAD" + bad + tail;
                const std::string expected = lead + "\xE4\xB8\xAD" + replacement + rest + tail;
                EXPECT_EQ(MarkdownDocument::parse(text).root().plainText(), expected)
                    << c.fault << ", " << before << " bytes before, " << after << " after";
            }
        }
    }
    // The same among ASCII alone, which the quick pass reads sixteen bytes at a time: a NUL or an
    // ill-formed byte at every offset of two blocks.
    for (const std::string_view bad : {std::string_view("\0", 1), std::string_view("\x80")}) {
        for (std::size_t at = 0; at < 40; ++at) {
            std::string text(40, 'a');
            text.replace(at, 1, bad);
            std::string expected(40, 'a');
            expected.replace(at, 1, replacement);
            EXPECT_EQ(MarkdownDocument::parse(text).root().plainText(), expected)
                << "byte " << static_cast<int>(static_cast<unsigned char>(bad[0])) << " at " << at;
        }
    }
    const std::string wellFormed = "a\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF";
    EXPECT_EQ(MarkdownDocument::parse(wellFormed).root().plainText(), wellFormed);
}

} // namespace
} // namespace quillet
