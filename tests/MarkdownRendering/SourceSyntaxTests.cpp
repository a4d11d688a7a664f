#include "MarkdownRendering/MarkdownSyntax.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using Block = MarkdownSyntax::Block;
using Kind = MarkdownSyntax::Kind;
using Span = MarkdownSyntax::Span;

} // namespace

void PrintTo(const MarkdownSyntax::Span& span, std::ostream* out) {
    *out << "(" << span.range.location << "," << span.range.length << " kind " << static_cast<int>(span.kind)
         << ")";
}

namespace {

MarkdownSyntax::Parse parseAll(std::string_view text) {
    const std::u16string units = unicode::toUTF16(text);
    return MarkdownSyntax::parse(units, {0, static_cast<std::int64_t>(units.size())});
}

std::vector<Block> blocks(std::string_view text) {
    std::vector<Block> result;
    for (const auto& line : parseAll(text).lines)
        result.push_back(line.block);
    return result;
}

std::vector<int> depths(std::string_view text) {
    std::vector<int> result;
    for (const auto& line : parseAll(text).lines)
        result.push_back(line.listDepth);
    return result;
}

TEST(syntax_scanner, RangeSelectsLinesAndTheFollowingOne) {
    const auto empty = MarkdownSyntax::parse(u"", {0, 0});
    ASSERT_EQ(empty.lines.size(), 1u);
    EXPECT_EQ(empty.lines[0], (MarkdownSyntax::Line{{0, 0}, Block::paragraph(), 0}));
    EXPECT_TRUE(empty.spans.empty());
    EXPECT_FALSE(empty.following);

    // A final line feed leaves an empty last line, which follows a range ending on "b".
    const auto last = MarkdownSyntax::parse(u"a\nb\n", {2, 1});
    ASSERT_EQ(last.lines.size(), 1u);
    EXPECT_EQ(last.lines[0].range, (MarkdownSyntax::Range{2, 1}));
    ASSERT_TRUE(last.following);
    EXPECT_EQ(last.following->range, (MarkdownSyntax::Range{4, 0}));

    // A caret at the end of a line takes that line only; CR LF is one terminator.
    const auto caret = MarkdownSyntax::parse(u"# a\r\nb\nc", {3, 0});
    ASSERT_EQ(caret.lines.size(), 1u);
    EXPECT_EQ(caret.lines[0].block, Block::heading(1));
    ASSERT_TRUE(caret.following);
    EXPECT_EQ(caret.following->range, (MarkdownSyntax::Range{5, 1}));
    EXPECT_EQ(MarkdownSyntax::parse(u"a\u2028b", {2, 1}).lines[0].range, (MarkdownSyntax::Range{2, 1}));
}

TEST(syntax_scanner, Fences) {
    const Block c = Block::code(), p = Block::paragraph();
    const struct {
        const char* text;
        std::vector<Block> blocks;
    } cases[] = {
        {"```js\nx\n```\ny", {c, c, c, p}},
        {"```\nx\n````\ny", {c, c, c, p}},      // a longer run closes
        {"````\nx\n```\ny", {c, c, c, c}},      // a shorter one does not
        {"```\nx\n``\ny", {c, c, c, c}},        // two backticks are no fence
        {"```\nx\n``` z\ny", {c, c, c, c}},     // text after the run does not close
        {"~~~\nx\n```\ny", {c, c, c, c}},       // a tilde fence closes only with tildes
        {"```a`b\nx", {p, p}},                  // a backtick in a backtick fence's info
        {"~~~a`b\nx\n~~~a`b\ny", {c, c, c, c}}, // opens a tilde fence, which it cannot close
        {"    ```\nx", {p, p}},                 // indented four outside a list
    };
    for (const auto& test : cases)
        EXPECT_EQ(blocks(test.text), test.blocks) << test.text;
}

TEST(syntax_scanner, FencesInsideLists) {
    // The item's content column is 2: a fence indented 4 stays in the list, one indented 1
    // leaves it.
    EXPECT_EQ(depths("- a\n    ```\n    x\n    ```\n  b"), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(blocks("- a\n    ```\n    x")[1], Block::code());
    EXPECT_EQ(depths("- a\n ```\nx\n```"), (std::vector<int>{1, 0, 0, 0}));
}

std::string frontMatterWithCloserAfter(int lines) {
    std::string text = "---\n";
    for (int i = 1; i < lines; ++i)
        text += "k: v\n";
    return text + "---\nbody";
}

TEST(syntax_scanner, FrontMatter) {
    const Block f = Block::frontMatter();
    EXPECT_EQ(blocks("---\na: 1\n...\nbody"), (std::vector<Block>{f, f, f, Block::paragraph()}));
    EXPECT_EQ(blocks("\xEF\xBB\xBF---\na: 1\n---").front(), f);
    EXPECT_EQ(blocks(frontMatterWithCloserAfter(200)).back(), Block::paragraph());
    EXPECT_EQ(blocks(frontMatterWithCloserAfter(200)).front(), f);
    // 201 lines after the opening one is too far: there is no front matter, "---" is a rule.
    EXPECT_EQ(blocks(frontMatterWithCloserAfter(201)).front(), Block::rule());
    EXPECT_EQ(blocks("--- x\na\n---\n").front(), Block::paragraph());
    // Front matter lines are never code, whatever they hold.
    EXPECT_EQ(blocks("---\n```\n---\nx").back(), Block::paragraph());
}

TEST(syntax_scanner, BlockKinds) {
    const struct {
        const char* text;
        std::vector<Block> blocks;
        std::vector<int> depths;
    } cases[] = {
        {"1. item", {Block::listItem(0, 3, 1)}, {1}},
        {"1. item\n   - item", {Block::listItem(0, 3, 1), Block::listItem(3, 5, 2)}, {1, 2}},
        {"> - item", {Block::listItem(2, 4, 0)}, {0}},
        {"- [ ] task", {Block::listItem(0, 6, 1)}, {1}},
        {"###### six\n####### seven", {Block::heading(6), Block::paragraph()}, {0, 0}},
        {"* * *", {Block::rule()}, {0}},
        {"a\n\n---", {Block::paragraph(), Block::paragraph(), Block::rule()}, {0, 0, 0}},
        {"| --- | :-: |", {Block::rule()}, {0}},
        {"> quoted", {Block::quote()}, {0}},
        // A lazy continuation keeps the list; after a blank line the same text leaves it.
        {"- item\nlazy\n\nplain",
         {Block::listItem(0, 2, 1), Block::paragraph(), Block::paragraph(), Block::paragraph()},
         {1, 1, 1, 0}},
        // A heading interrupts: no lazy continuation.
        {"- item\n# h", {Block::listItem(0, 2, 1), Block::heading(1)}, {1, 0}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(blocks(test.text), test.blocks) << test.text;
        EXPECT_EQ(depths(test.text), test.depths) << test.text;
    }
}

std::vector<Span> spans(std::string_view text) {
    return parseAll(text).spans;
}

Span span(std::int64_t location, std::int64_t length, Kind kind) {
    return {{location, length}, kind};
}

TEST(syntax_scanner, Spans) {
    const Kind m = Kind::marker;
    const struct {
        const char* text;
        std::vector<Span> spans;
    } cases[] = {
        {"- [x] done", {span(0, 2, m), span(2, 4, m), span(6, 4, Kind::checkedTask)}},
        {"- [ ] open", {span(0, 2, m), span(2, 4, m)}},
        {"<!-- note -->", {span(0, 13, m)}},
        {"# T *e*", {span(0, 2, m), span(4, 1, m), span(5, 1, Kind::emphasis), span(6, 1, m)}},
        {"> q", {span(0, 2, m), span(2, 1, Kind::quote)}},
        {"**bold *both* bold**",
         {span(0, 2, m), span(2, 16, Kind::strong), span(18, 2, m), span(7, 1, m), span(8, 4, Kind::emphasis),
          span(12, 1, m)}},
        // The code match claims its whole text: no emphasis inside.
        {"`a*b*c`", {span(0, 1, m), span(1, 5, Kind::code), span(6, 1, m)}},
        {"\\*not\\*", {span(0, 1, m), span(5, 1, m)}},
        {"snake_case_name", {}},
        // Only unescaped pipes are markers; the escape's backslash comes last, as an inline span.
        {"| a | b \\| c |", {span(0, 1, m), span(4, 1, m), span(13, 1, m), span(8, 1, m)}},
        {"[[Page]] [t](u)",
         {span(0, 2, m), span(2, 4, Kind::link), span(6, 2, m), span(9, 1, m), span(10, 1, Kind::link),
          span(11, 4, Kind::linkTarget)}},
        {"see https://x.org now", {span(4, 13, Kind::link)}},
        {"~~s~~ ==h==",
         {span(0, 2, m), span(2, 1, Kind::strikethrough), span(3, 2, m), span(6, 2, m),
          span(8, 1, Kind::highlight), span(9, 2, m)}},
        {"```js", {span(0, 5, m)}},
        {"---\nx: 1\n---", {}},
        // UTF-16 offsets: the emoji takes two units.
        {"\xF0\x9F\x98\x80 **b**", {span(3, 2, m), span(5, 1, Kind::strong), span(6, 2, m)}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(spans(test.text), test.spans) << test.text;
}

TEST(syntax_scanner, FenceOfALine) {
    EXPECT_EQ(MarkdownSyntax::fence(u"  ````js x"), (MarkdownSyntax::Fence{u'`', 4, u"js x"}));
    EXPECT_EQ(MarkdownSyntax::fence(u"~~~ a`b"), (MarkdownSyntax::Fence{u'~', 3, u" a`b"}));
    EXPECT_FALSE(MarkdownSyntax::fence(u"```a`b"));
    EXPECT_FALSE(MarkdownSyntax::fence(u"``"));
    EXPECT_FALSE(MarkdownSyntax::fence(u"\t```"));
}

} // namespace
} // namespace quillet
