// Inline rendering: style nesting, shared markers, flanking-safe emphasis, code spans, leaves
// and the escaping of literal text.
#include "DocumentImport/MarkdownWriter.hpp"
#include "ImportBuilders.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

using Cell = MarkdownWriter::Writer::Cell;

// Calls the inline step directly, so the expected strings have no final LF and no block around
// them. An empty asset folder leaves an image with its bare name.
std::string render(const ImportInlines& inlines, std::string assets = "", Cell cell = Cell::outside) {
    return MarkdownWriter::Writer{std::move(assets)}.render(inlines, cell);
}

const Flags B = Flags::bold;
const Flags I = Flags::italic;

} // namespace

// Emphasis is written with markers where a CommonMark reader would accept them and with HTML tags
// where it would not. That depends on the characters on both sides of the marker, so each case
// sets its neighbours on purpose.
TEST(InlineRendering, StylesNestAndShareMarkers) {
    struct Case {
        const char* name;
        ImportInlines inlines;
        std::string written;
    };
    // The two addresses differ so that adjacent links must stay apart, while neighbouring runs
    // with the same address join in one pair of brackets.
    const std::optional<std::string> l1 = "https://a.example/x", l2 = "https://b.example/";
    // One character of 81 bytes: a letter carrying skin-tone modifiers, which are symbols.
    std::string toned = "a";
    // Each modifier takes four bytes in UTF-8, so the length is 1 + 20 * 4 = 81. The run must come
    // out as it does after the plain letter of "foo", which requires the whole character to be
    // considered and not just its last bytes.
    for (int k = 0; k < 20; ++k)
        toned += "\U0001F3FB";
    // In "foo**(bar)**" the opening marker has a letter before it and punctuation after it, so
    // CommonMark does not let it open emphasis and tags are used; after "foo " the same run may
    // keep its markers. A closing marker may not follow a space, so "a " is written as "**a** "
    // with the space outside. Escaping looks across runs: "x<" followed by "b>&amp" and ";" forms
    // a tag and an entity that no single run contains. Breaks at the edge of a style move outside
    // its markers for the same reason as spaces.
    const Case cases[] = {
        {"bold run with italic inside", {text("a", B), text("b", B | I), text("c", B)}, "**a*b*c**"},
        {"space moves outside", {text("a ", B), text("b")}, "**a** b"},
        {"spaces only are not wrapped", {text("x"), text("  ", B), text("y")}, "x  y"},
        {"space on both sides", {text("x"), text(" a ", B), text("y")}, "x **a** y"},
        {"punctuation after a letter", {text("foo"), text("(bar)", B)}, "foo<strong>(bar)</strong>"},
        {"punctuation after a space", {text("foo "), text("(bar)", B)}, "foo **(bar)**"},
        {"punctuation after a long letter",
         {text(toned), text("(bar)", B)},
         toned + "<strong>(bar)</strong>"},
        {"marker character before", {text("a*"), text("b", I)}, "a\\*<em>b</em>"},
        {"punctuation before a letter", {text("(x)", I), text("y")}, "<em>(x)</em>y"},
        {"CJK neighbours", {text("中文"), text("加粗", B), text("。")}, "中文**加粗**。"},
        {"CJK punctuation inside",
         {text("中"), text("「引」", B), text("文")},
         "中<strong>「引」</strong>文"},
        {"strike and highlight",
         {text("old", Flags::strikethrough), text(" "), text("hi", Flags::highlight)},
         "~~old~~ ==hi=="},
        {"tags always",
         {text("x"), text("2", Flags::superscript), text("u", Flags::underline), text("i", Flags::subscript)},
         "x<sup>2</sup><u>u</u><sub>i</sub>"},
        {"two links side by side",
         {text("a", {}, l1), text("b", {}, l2)},
         "[a](https://a.example/x)[b](https://b.example/)"},
        {"one link across emphasis",
         {text("a ", {}, l1), text("b", B, l1)},
         "[a **b**](https://a.example/x)"},
        {"link target escaping", {text("t", {}, "http://x/a b(c)<d>")}, "[t](http://x/a%20b%28c%29%3Cd%3E)"},
        {"bold code", {text("x", B | Flags::code)}, "**`x`**"},
        {"link around code", {text("f()", Flags::code, l1)}, "[`f()`](https://a.example/x)"},
        {"line break outside a table", {text("a"), br(), text("b")}, "a\\\nb"},
        // Faults a parser exposed: each of these read back as something else.
        {"tilde inside italic", {text("a "), text("b ~", I), text(" c")}, "a <em>b \\~</em> c"},
        {"tilde after bold", {text("b +", B), text("~c")}, "**b +**\\~c"},
        {"second italic in a bold run opened by italic",
         {text("ab", B | I), text("c9", B), text("de", B | I)},
         "***ab*c9<em>de</em>**"},
        {"one italic inside bold keeps markers", {text("a", B), text("b", B | I), text("c", B)}, "**a*b*c**"},
        {"exclamation mark before a link",
         {text("wow!"), text("site", {}, l1)},
         "wow\\![site](https://a.example/x)"},
        {"neighbouring texts escape as one", {text("x<"), text("b>&amp"), text(";")}, "x\\<b>\\&amp;"},
        {"line break ending a bold run stands outside it",
         {text("Name:", B), br(B), text("Alice")},
         "**Name:**\\\nAlice"},
        {"line breaks at both ends of a strikethrough",
         {text("a"), br(Flags::strikethrough), text("b", Flags::strikethrough), br(Flags::strikethrough),
          text("c")},
         "a\\\n~~b~~\\\nc"},
        {"line break ending bold link text",
         {text("http://a.example/x", B, l1), br(B, l1), text("next")},
         "[**http://a.example/x**](https://a.example/x)\\\nnext"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render(c.inlines), c.written) << c.name;
}

// The fence is longer than the backtick run inside, and a space is added on both sides when the
// code starts or ends with a backtick. A reader strips one space from each side if both are
// present and the code is not all spaces. Hence " padded " is written with two spaces on each
// side, and two spaces alone need no extra ones.
TEST(InlineRendering, CodeSpansFenceAroundBackticksAndPipes) {
    const std::pair<ImportInlines, std::string> cases[] = {
        {{text("a`b", Flags::code)}, "``a`b``"},
        {{text("`start", Flags::code)}, "`` `start ``"},
        {{text("end`", Flags::code)}, "`` end` ``"},
        {{text("two\nlines", Flags::code)}, "`two lines`"},
        {{text("a", Flags::code), text("b", Flags::code | B)}, "`a`**`b`**"},
        {{text("x*y_z", Flags::code)}, "`x*y_z`"},
        {{text(" padded ", Flags::code)}, "`  padded  `"},
        {{text("  ", Flags::code)}, "`  `"},
    };
    for (const auto& [inlines, written] : cases)
        EXPECT_EQ(render(inlines), written) << written;
    // A table row is split into cells before code spans are read, so a bar inside code needs its
    // backslash too. The table reader removes it again.
    EXPECT_EQ(render({text("a|b", Flags::code)}, "", Cell::inTable), "`a\\|b`");
}

TEST(InlineRendering, LeavesForImagesFormulasAndFootnotes) {
    // The angle brackets let the asset name keep its space. The alt text is escaped like ordinary
    // text, or its stars would turn into emphasis.
    EXPECT_EQ(render({assetImage("photo 1.png", "a *b*")}, "Note.assets"),
              "![a \\*b\\*](<Note.assets/photo 1.png>)");
    EXPECT_EQ(render({assetImage("p.png")}), "![](<p.png>)");
    // A web address is percent-encoded instead: the space becomes %20 and the parentheses, which
    // could end the destination early, become %28 and %29. The line feed in the alt text becomes a
    // space.
    EXPECT_EQ(render({urlImage("http://x/a b(1).png", "line\nbreak")}),
              "![line break](http://x/a%20b%281%29.png)");
    // The TeX is trimmed so that no space stands next to the dollar signs.
    EXPECT_EQ(render({text("e "), math(" \tx^2 ")}), "e $x^2$");
    EXPECT_EQ(render({text("a"), math("   ")}), "a") << "an empty formula writes nothing";
    // A bare bar would end the table cell, so it is written as \vert. The space after it keeps the
    // command apart from the next letter, since \vertx would be another command.
    EXPECT_EQ(render({math("|x|")}, "", Cell::inTable), "$\\vert x\\vert $");
    EXPECT_EQ(render({text("see"), footnote(12)}), "see[^12]");
}

// A character is escaped only where its neighbours would give it a meaning, which keeps ordinary
// text readable in the note.
TEST(InlineRendering, LiteralTextIsEscapedByItsNeighbours) {
    // An underscore between letters cannot open emphasis, so snake_case stays and _private does
    // not. "<" matters before a letter, "/", "!" or "?", which leaves "1 < 2" alone, and "&"
    // matters when a complete entity follows, which leaves AT&T alone. A no-break space becomes a
    // plain one unless a combining accent follows, because the accent belongs to it. CR LF counts
    // as one line end and gives one space. The NUL sample passes its length of 5, as the string
    // would otherwise end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"snake_case", "snake_case"},
        {"_private", "\\_private"},
        {"word_", "word\\_"},
        {"变量_名", "变量_名"},
        {"a~b", "a\\~b"},
        {"a~~b", "a\\~\\~b"},
        {"a=b == c", "a=b \\=\\= c"},
        {"x<y", "x\\<y"},
        {"1 < 2", "1 < 2"},
        {"</tag> <!-- <?x", "\\</tag> \\<!-- \\<?x"},
        {"&amp; &#169; & x; AT&T &;", "\\&amp; \\&#169; & x; AT&T &;"},
        {"* [link] `code` $5 \\", "\\* \\[link\\] \\`code\\` \\$5 \\\\"},
        {"a\u00a0b", "a b"},
        {"a\u00a0\u0301b", "a\u00a0\u0301b"},
        {"fish & chips; 导入 &", "fish & chips; 导入 &"},
        {"x &amp;\u00a0y &#1", "x \\&amp; y &#1"},
        {"笔记 plain, \u00e9t\u00e9.", "笔记 plain, \u00e9t\u00e9."},
        {"one\ntwo", "one two"},
        // Every line end and control character is a space: a raw one would end the paragraph
        // or reach the note as a byte no reader shows.
        {"cr\r\nlf", "cr lf"},
        {"a\rb\u0085c\u2028d\u2029e\vf\fg", "a b c d e f g"},
        {"esc\x1B[0m del\x7F c1\u0080.", "esc \\[0m del  c1 ."},
        {std::string("nul\0x", 5), "nulx"},
        {"a|b", "a|b"},
        {"#tag > 1. -x", "#tag > 1. -x"},
    };
    for (const auto& [literal, written] : cases)
        EXPECT_EQ(MarkdownWriter::Writer::escape(literal, Cell::outside), written) << literal;
    // A table row has to stay on one line, so a line end becomes <br> here and not a space, and
    // the bar is escaped.
    EXPECT_EQ(MarkdownWriter::Writer::escape("a|b\nc", Cell::inTable), "a\\|b<br>c");
    // The literal is split before the d because a hex escape takes in all the hex digits that
    // follow, and \x1Bd would be read as one number too large for a char. CR LF gives a single
    // <br>, and the control character is still a space.
    EXPECT_EQ(MarkdownWriter::Writer::escape("a\r\nb\u2028c\x1B"
                                             "d",
                                             Cell::inTable),
              "a<br>b<br>c d");
}
