// Plain text (Markdown detection, paragraphs) and delimited text (quoting, row limit).
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/TextReader.hpp"
#include "ImportBuilders.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

using Rows = std::vector<std::vector<std::string>>;

// One signal is not enough: a heading alone stays prose, while a heading plus a link passes. An
// opening and a closing fence count as two. A capital X in a task box, headings of four marks and
// a hash without a following space do not count.
TEST(TextReaderPlain, MarkdownNeedsTwoSignalsWithinFourHundredLines) {
    const std::pair<std::string, bool> cases[] = {
        {"# Title\nJust prose.\n", false},
        {"# Title\nSee [docs](https://x.example).\n", true},
        {"```\ncode\n```\n", true},
        {"- [X] capital\n- [X] twice\n", false},
        {"- [x] small\n- [ ] open\n", true},
        {"#### deep\n#### deeper\n", false},
        {"#tag\n#other\n", false},
        {"  ## indented\n\t### tabbed\n", true},
        {"| --- |\n|---|\n", true},
        {std::string(400, '\n') + "# a\n# b\n", true}, // empty lines are not counted
        {"# a\n" +
             [] {
                 // With the first heading, these 399 lines fill the limit of 400. The second
                 // heading is then the 401st line and is not looked at, which leaves one signal.
                 std::string s;
                 for (int i = 0; i < 399; ++i)
                     s += "line\n";
                 return s;
             }() +
             "# b\n",
         false},
    };
    // The messages are cut to 40 bytes because two of the inputs run to hundreds of lines.
    for (const auto& [text, markdown] : cases)
        EXPECT_EQ(TextReader::looksLikeMarkdown(text), markdown) << text.substr(0, 40);
}

// A result carries either verbatim Markdown or blocks, and blank input gives neither.
TEST(TextReaderPlain, MarkdownPassesThroughAndProseBecomesParagraphs) {
    // The heading and the link are the two signals needed. The text is kept as it is, except that
    // CR LF and a lone CR both become LF.
    auto markdown = TextReader::plain("# T\r\n[a](b)\rend");
    EXPECT_TRUE(markdown.blocks.empty());
    EXPECT_EQ(markdown.verbatim, std::optional<std::string>("# T\n[a](b)\nend"));

    // Lines are trimmed and joined by breaks until a blank line ends the paragraph. A line holding
    // only a space counts as blank, and trimming also covers the ideographic space and the
    // no-break space around four.
    auto prose = TextReader::plain("  one\r\n\ttwo \nthree\n\n \n\u3000four\u00a0");
    EXPECT_FALSE(prose.verbatim);
    EXPECT_EQ(prose.blocks, (std::vector<ImportBlock>{
                                para({text("one"), br(), text("two"), br(), text("three")}), para("four")}));
    // Breaks come out as a backslash at the line end, so the three lines stay one paragraph when
    // the Markdown is read again.
    EXPECT_EQ(MarkdownWriter::markdown(prose, ""), "one\\\ntwo\\\nthree\n\nfour\n");

    auto blank = TextReader::plain("  \n\r\n\t\n");
    EXPECT_TRUE(blank.blocks.empty());
    EXPECT_FALSE(blank.verbatim);
}

TEST(TextReaderDelimited, QuotingFollowsTheFieldRules) {
    struct Case {
        const char* name;
        std::string text;
        std::string separator;
        Rows rows;
    };
    // A quote opens a quoted field only at the field's start, and only there do separators and
    // line ends become content. Once the quote has closed, further text is appended, so "abc"def
    // gives abcdef. A quote followed by a combining accent forms one character with it, so it
    // opens nothing and the comma after b still splits.
    const Case cases[] = {
        {"quoted comma and doubled quotes",
         "a,\"b,c\",\"say \"\"hi\"\"\"\n",
         ",",
         {{"a", "b,c", "say \"hi\""}}},
        {"LF and CR LF inside quotes", "\"x\ny\",\"p\r\nq\"\r\nz", ",", {{"x\ny", "p\r\nq"}, {"z"}}},
        {"quote inside an unquoted field", "ab\"c,d", ",", {{"ab\"c", "d"}}},
        {"text after a closing quote joins", "\"abc\"def,g", ",", {{"abcdef", "g"}}},
        {"quote at the very end", "\"a\"", ",", {{"a"}}},
        {"unclosed quote runs to the end", "\"a,b\nc", ",", {{"a,b\nc"}}},
        {"empty line in the middle", "a\n\nb\n", ",", {{"a"}, {""}, {"b"}}},
        {"lone CR ends a row", "a\rb", ",", {{"a"}, {"b"}}},
        {"TSV keeps commas", "a,b\tc\n", "\t", {{"a,b", "c"}}},
        {"Chinese text", "名字,城市\n张三,\"北京,上海\"", ",", {{"名字", "城市"}, {"张三", "北京,上海"}}},
        {"a combining mark makes a quote ordinary", "\"\u0301a,b", ",", {{"\"\u0301a", "b"}}},
        {"final line end adds no row", "a,b\n", ",", {{"a", "b"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextReader::parseDelimited(c.text, c.separator), c.rows) << c.name;
}

TEST(TextReaderDelimited, FieldsBecomeCellsAndTrailingEmptyRowsGo) {
    // The text parses to six rows. The last two, one of three empty fields and one of a single
    // empty field, are removed from the end, which leaves four.
    auto d = TextReader::delimited("h1,h2\n\"two\nlines\",\"cr\r\nlf\"\n,x\nshort\n,,\n\n", ",");
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_TRUE(d.warnings.empty());
    const auto& rows = d.blocks[0].as<ImportBlock::Table>()->table.rows;
    ASSERT_EQ(rows.size(), 4u);
    // A bare LF inside a field becomes a line break, while CR LF in the next cell stays in the
    // text unchanged.
    EXPECT_EQ(rows[1][0], cell({para({text("two"), br(), text("lines")})}));
    EXPECT_EQ(rows[1][1], cell({para({text("cr\r\nlf")})}));
    EXPECT_EQ(rows[2][0], ImportCell{}) << "an empty field is a cell without blocks";
    EXPECT_EQ(rows[3].size(), 1u) << "short rows are not filled up";

    // When every row is empty, no table block is made at all, just as for empty text.
    EXPECT_TRUE(TextReader::delimited(",,\n\n", ",").blocks.empty());
    EXPECT_TRUE(TextReader::delimited("", ",").blocks.empty());
}

TEST(TextReaderDelimited, AtMostTwoThousandRowsAfterTheFirst) {
    // Data rows come first, then rows of two empty fields, so the empty ones are always trailing.
    const auto csv = [](int rows, int trailingEmpty) {
        std::string s;
        for (int i = 0; i < rows; ++i)
            s += "r" + std::to_string(i) + ",x\n";
        for (int i = 0; i < trailingEmpty; ++i)
            s += ",\n";
        return s;
    };
    // Callers must pass a document whose first block is a table, since neither the index nor the
    // cast is checked here.
    const auto rowCount = [](const ImportedDocument& d) {
        return d.blocks[0].as<ImportBlock::Table>()->table.rows.size();
    };
    auto full = TextReader::delimited(csv(2001, 5), ",");
    EXPECT_EQ(rowCount(full), 2001u);
    EXPECT_TRUE(full.warnings.empty()) << "trailing empty rows do not count towards the limit";

    // 2002 rows are a first row plus 2001 others. One is cut, leaving 1 + 2000, and the warning
    // counts only the rows after the first.
    auto cut = TextReader::delimited(csv(2002, 0), ",");
    EXPECT_EQ(rowCount(cut), 2001u);
    EXPECT_EQ(cut.warnings, std::vector<std::string>{"表格有 2001 行，只导入了前 2000 行"});

    // The three empty rows are gone before counting, so the warning says 5000 - 1 = 4999.
    auto large = TextReader::delimited(csv(5000, 3), ",");
    EXPECT_EQ(large.warnings, std::vector<std::string>{"表格有 4999 行，只导入了前 2000 行"});
}
