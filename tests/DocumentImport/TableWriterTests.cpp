// Tables: the choice between pipe and HTML tables, padding, cell contents and inline HTML.
#include "DocumentImport/HTMLInline.hpp"
#include "DocumentImport/MarkdownWriter.hpp"
#include "ImportBuilders.hpp"

#include <gtest/gtest.h>
#include <limits>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Each expected string is the output for a document holding just this one block, so it includes
// the final newline, and an empty string means the block was dropped.
std::string write(ImportBlock block, std::string_view assets = "") {
    return MarkdownWriter::markdown(doc({std::move(block)}), assets);
}

} // namespace

// The widest row sets the column count. The empty middle row vanishes, the row holding a|b is
// filled up to two cells, and the pipe inside it is escaped so that it does not start a new
// column.
TEST(TableWriter, PipeTablesPadShortRowsAndDropEmptyOnes) {
    EXPECT_EQ(write(table({{cell("h1"), cell("h2")}, {}, {cell("a|b")}})),
              "| h1 | h2 |\n| --- | --- |\n| a\\|b |  |\n");
    EXPECT_EQ(write(table({{}, {}})), "") << "a table of empty rows is not written";
    // A cell without blocks still holds its column, unlike a row without cells. The single row
    // becomes the header, with the separator line after it. The space before x is trimmed, but the
    // one before the break stays.
    EXPECT_EQ(write(table({{ImportCell{}, cell({para({text(" x "), br(), text("y", Flags::bold)})})}})),
              "|  | x <br>**y** |\n| --- | --- |\n");
    EXPECT_EQ(write(table({{cell("n")}, {cell({para({text("see"), footnote(1)})})}})),
              "| n |\n| --- |\n| see[^1] |\n")
        << "a footnote in a pipe cell stays a Markdown reference";
}

TEST(TableWriter, OneComplexCellMakesTheWholeTableHTML) {
    // Pipe tables cannot express spans, so a single colspan turns every row into HTML, including
    // the plain row with a and b. First-row cells are written as th, later ones as td.
    EXPECT_EQ(write(table({{cell({para("wide")}, 2)}, {cell("a"), cell("b")}})),
              "<table>\n<tr><th colspan=\"2\">wide</th></tr>\n<tr><td>a</td><td>b</td></tr>\n</table>\n");
    // A rowspan alone is enough to force HTML, and a column span of 1 is left out of the tag.
    EXPECT_EQ(write(table({{cell({para("t")}, 1, 3)}})),
              "<table>\n<tr><th rowspan=\"3\">t</th></tr>\n</table>\n");

    // Both lists hold the same two items, so the expected strings differ only in the markers.
    const auto list = [](bool ordered) {
        auto items = std::vector<ImportListItem>{item({para("a")}), item({para("b")})};
        return ordered ? numbered(1, items) : bullets(items);
    };
    EXPECT_EQ(write(table({{cell("h")}, {cell({list(false)})}})),
              "<table>\n<tr><th>h</th></tr>\n<tr><td>• a<br>• b</td></tr>\n</table>\n");
    // Numbered items flattened into a cell keep their numbers, from the list's start.
    EXPECT_EQ(write(table({{cell({list(true)})}})), "<table>\n<tr><th>1. a<br>2. b</th></tr>\n</table>\n");
    // Starting at 9 takes the numbering across a change in digit count, from 9 to 10.
    EXPECT_EQ(write(table({{cell({numbered(9, {item({para("a")}), item({para("b")})})})}})),
              "<table>\n<tr><th>9. a<br>10. b</th></tr>\n</table>\n");
    // Adding one to the largest 64-bit value would be signed overflow, which is undefined in C++.
    // The number therefore stays at the maximum, and both items show it.
    EXPECT_EQ(write(table({{cell({numbered(std::numeric_limits<std::int64_t>::max(),
                                           {item({para("a")}), item({para("b")})})})}})),
              "<table>\n<tr><th>9223372036854775807. a<br>9223372036854775807. b</th></tr>\n</table>\n");
    // No span is involved here: the second paragraph alone makes the cell too complex for a pipe
    // table, and a br separates the two.
    EXPECT_EQ(write(table({{cell({para("x"), para("y")})}})), "<table>\n<tr><th>x<br>y</th></tr>\n</table>\n")
        << "two paragraphs in one cell";
}

TEST(TableWriter, HTMLCellsEscapeTextAndRenderEveryBlockKind) {
    // The nested table has rows of unequal length. Flattened into the outer cell, its cells are
    // joined by a slash and its rows by br, giving n1 / n2 and then n3, with no filling for the
    // short row.
    ImportTable nested;
    nested.rows = {{cell("n1"), cell("n2")}, {cell("n3")}};
    // The blocks are joined by br in their given order. The rule leaves no trace, not even an
    // extra br. Code keeps its line ends as br inside the code tag, including the last one, and
    // the heading is reduced to its text.
    const auto html =
        write(table({{cell({para("<b> & \"q\""), ImportBlock::code("c", "if a<b {\n}\n"),
                            ImportBlock::math("x|y"), ImportBlock::rule(), ImportBlock::table(nested),
                            ImportBlock::quote({para("quoted")}), ImportBlock::heading(2, {text("H")})},
                           2)}}));
    EXPECT_EQ(
        html,
        "<table>\n<tr><th colspan=\"2\">&lt;b&gt; &amp; &quot;q&quot;<br><code>if a&lt;b {<br>}<br></code>"
        "<br>$x|y$<br>n1 / n2<br>n3<br>quoted<br>H</th></tr>\n</table>\n");
}

TEST(TableWriter, InlineHTMLSharesAnchorsAndNestsTags) {
    // The target holds an ampersand and quotes, which must be escaped inside the href attribute or
    // the quote would end it early.
    const std::optional<std::string> t = "https://x.example/?a=1&b=\"2\"";
    struct Case {
        const char* name;
        ImportInlines inlines;
        std::string html;
    };
    const Case cases[] = {
        {"one anchor for one target",
         {text("a", {}, t), text("b", Flags::bold, t), text(" plain")},
         "<a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">a<strong>b</strong></a> plain"},
        {"a new target closes the anchor",
         {text("a", {}, "u1"), text("b", {}, "u2")},
         "<a href=\"u1\">a</a><a href=\"u2\">b</a>"},
        {"bold outside italic, code innermost",
         {text("x", Flags::bold | Flags::italic | Flags::code)},
         "<strong><em><code>x</code></em></strong>"},
        {"footnote as a superscript number", {text("n"), footnote(3)}, "n<sup>3</sup>"},
        {"asset image path is percent-encoded",
         {assetImage("图 1.png", "a\"b")},
         "<img src=\"Note.assets/%E5%9B%BE%201.png\" alt=\"a&quot;b\">"},
        {"remote image kept as stored",
         {urlImage("http://x/a b.png")},
         "<img src=\"http://x/a b.png\" alt=\"\">"},
        {"line break and formula", {text("a"), br(), math("x<1")}, "a<br>$x&lt;1$"},
    };
    // The assets folder is passed in every case but shows only in the asset image's path, where
    // the space becomes %20 and the Chinese character its three UTF-8 bytes. The remote address
    // keeps its space.
    for (const auto& c : cases)
        EXPECT_EQ(HTMLInline::render(c.inlines, "Note.assets"), c.html) << c.name;
}
