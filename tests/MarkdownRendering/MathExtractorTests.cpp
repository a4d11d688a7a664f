// Which dollar signs make formulas, what the extracted text looks like, and where each
// placeholder and its source stand (UTF-16 offsets, which the live editor relies on).
#include "MarkdownRendering/Math/MathExtractor.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillet {
namespace {

// Placeholders made readable: U+E000 as "⟨", U+E001 as "⟩".
std::string visible(std::string text) {
    // Runs once for each bracket. The search goes on from the position just replaced, and it ends
    // because the replacement does not contain the character being looked for.
    for (auto [from, to] : {std::pair{MathExtractor::opening, std::string_view("⟨")},
                            std::pair{MathExtractor::closing, std::string_view("⟩")}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The flag in MathSpan tells display formulas from inline ones; the TeX is kept exactly as written
// between the dollar signs, spaces and line feeds included.
MathSpan inlineSpan(const char* tex) {
    return MathSpan{tex, false};
}
MathSpan displaySpan(const char* tex) {
    return MathSpan{tex, true};
}

// The number inside a placeholder is the formula's index in spans. A formula over several lines
// leaves its line feeds behind the placeholder, so the text after it stays on its line: the block
// in "$$\na\nb\n$$\nafter" has three inner line feeds, and "after" is still on line five.
TEST(MathExtractor, WhichDollarSignsMakeFormulas) {
    struct Case {
        const char* input;
        const char* extracted;
        std::vector<MathSpan> spans;
        const char* fault;
    } cases[] = {
        {"Price $5 and $10", "Price $5 and $10", {}, "a closing $ after white space and before a number"},
        {"$x$", "⟨0⟩", {inlineSpan("x")}, "the plain inline formula"},
        {"$ x$", "$ x$", {}, "opening $ followed by white space"},
        {"$x $", "$x $", {}, "closing $ after white space"},
        {"\\$x$", "\\$x$", {}, "escaped opener; the second $ is the last character"},
        {"$x$5", "$x$5", {}, "closing $ followed by a number"},
        {"$x$ 5", "⟨0⟩ 5", {inlineSpan("x")}, "a number after a space does not matter"},
        {"`$x$`", "`$x$`", {}, "inside a code span"},
        {"$a`b$", "$a`b$", {}, "a backquote ends the search"},
        {"a $$b$$ c", "a $⟨0⟩$ c", {inlineSpan("b")}, "$$ inside a line is not display math"},
        {"$x$ and $a_1$", "⟨0⟩ and ⟨1⟩", {inlineSpan("x"), inlineSpan("a_1")}, "numbered in order"},
        {"$$x$$", "⟨0⟩", {displaySpan("x")}, "one-line display formula"},
        {"  $$ x $$  ", "⟨0⟩", {displaySpan(" x ")}, "display line with spaces around"},
        {"$$\na\nb\n$$\nafter", "⟨0⟩\n\n\n\nafter", {displaySpan("\na\nb\n")}, "block keeps the line count"},
        {"$$x$$ and more\nnext $y$", "$$x$$ and more\nnext $y$", {}, "display block never closed"},
        {"```\n$x$\n```\n$y$", "```\n$x$\n```\n⟨0⟩", {inlineSpan("y")}, "fenced code keeps its dollars"},
        {"````\n$x$\n```\n$y$", "````\n$x$\n```\n⟨0⟩", {inlineSpan("y")}, "a three-character fence closes"},
        {"~~~\n$x$\n~~~", "~~~\n$x$\n~~~", {}, "tilde fence"},
        {"    $x$", "    ⟨0⟩", {inlineSpan("x")}, "indented lines are scanned too"},
        {"$x$\n", "⟨0⟩\n", {inlineSpan("x")}, "exactly one final line feed"},
        {"no dollars\n", "no dollars\n", {}, "text without $"},
        {"a\n\nb $x$\n$$\ny\n$$",
         "a\n\nb ⟨0⟩\n⟨1⟩\n\n",
         {inlineSpan("x"), displaySpan("\ny\n")},
         "lines before the first formula are kept as written"},
    };
    for (const auto& c : cases) {
        MathExtraction result = MathExtractor::extract(c.input);
        EXPECT_EQ(visible(result.text), c.extracted) << c.fault;
        EXPECT_EQ(result.spans, c.spans) << c.fault;
        // Spans, replacements and sources run in parallel, one entry per formula, so one index
        // serves all three.
        EXPECT_EQ(result.replacements.size(), c.spans.size()) << c.fault;
        EXPECT_EQ(result.sources.size(), c.spans.size()) << c.fault;
        // Without a formula there is no extracted text of its own: the body is parsed as it is.
        const MathExtraction changes = MathExtractor::extractChanges(c.input);
        // An empty text here means that nothing changed, not that the document is empty, so a
        // caller has to go back to the body it passed in.
        EXPECT_EQ(visible(changes.text), c.spans.empty() ? std::string() : visible(result.text)) << c.fault;
        EXPECT_EQ(changes.replacements, result.replacements) << c.fault;
    }
}

// Each replacement pairs the range in the extracted text with the range in the input. In "$ab$ and
// $c$" the first placeholder is three units for four of source, so the second stands at 8 in one
// and 9 in the other. For a block the extracted range includes the kept line feeds: placeholder 3
// plus 2 gives {2, 7} for source {2, 9}.
TEST(MathExtractor, ReplacementsAndSourcesPointAtTheRightText) {
    using R = MathReplacement;
    struct Case {
        const char* input;
        std::vector<R> replacements;
        std::vector<std::string> sources;
        // In the last case the emoji counts two units and the fenced lines count in full, which
        // puts "$xy$" at 18: 4 + 4 + 4 + 4 units of whole lines, then 2.
        const char* fault;
    } cases[] = {
        {"$ab$ and $c$",
         {R{{0, 3}, {0, 4}}, R{{8, 11}, {9, 12}}},
         {"$ab$", "$c$"},
         "the second placeholder starts after the first one in the extracted text"},
        {"p\n$$\na\n$$\nq", {R{{2, 7}, {2, 9}}}, {"$$\na\n$$"}, "a block covers its whole lines"},
        {"  $$ x $$  ", {R{{0, 3}, {0, 11}}}, {"  $$ x $$  "}, "a display line covers its leading spaces"},
        {"中😀 $x$", {R{{4, 7}, {4, 7}}}, {"$x$"}, "offsets count UTF-16 code units"},
        {"$x$\n$y$", {R{{0, 3}, {0, 3}}, R{{4, 7}, {4, 7}}}, {"$x$", "$y$"}, "offsets carry across lines"},
        {"中😀\n```\n$a$\n```\n文 $xy$\n😀\n$y$",
         {R{{18, 21}, {18, 22}}, R{{25, 28}, {26, 29}}},
         {"$xy$", "$y$"},
         "lines without a formula, fenced or not, before and after the first one, count their units"},
    };
    for (const auto& c : cases) {
        MathExtraction result = MathExtractor::extract(c.input);
        EXPECT_EQ(result.replacements, c.replacements) << c.fault;
        // The sources are the input's own text with the delimiters, which lets code and raw HTML
        // show a formula as it was typed.
        EXPECT_EQ(result.sources, c.sources) << c.fault;
    }
}

// Each dollar sign can open a formula, but the next one follows a space and so cannot close it. A
// scan that ran to the end of the line for each opener would repeat that work 50,000 times. The
// test sets no time limit, so a slow scan shows only in how long it runs.
TEST(MathExtractor, ALongLineOfUnmatchedDollarsStaysFast) {
    std::string line;
    for (int i = 0; i < 50000; ++i)
        line += "$a ";
    MathExtraction result = MathExtractor::extract(line); // quadratic scanning would take minutes
    EXPECT_TRUE(result.spans.empty());
    EXPECT_EQ(result.text, line);
}

TEST(MathExtractor, PlaceholderScan) {
    const std::string open(MathExtractor::opening), close(MathExtractor::closing);
    // The candidates in turn are 12, a letter, twenty nines (above the largest 64-bit number), a
    // negative number, and a 3 whose closing bracket is absent.
    std::string text = "a" + open + "12" + close + "b" + open + "x" + close + open + "99999999999999999999" +
                       close + open + "-1" + close + open + "3";
    std::vector<MathPlaceholder> found = MathExtractor::placeholders(text);
    // An assertion that stops the test, because found[0] is read below.
    ASSERT_EQ(found.size(), 1u)
        << "letters, signs, numbers beyond 64 bits and unclosed brackets are no placeholders";
    EXPECT_EQ(found[0].index, 12);
    // These are byte offsets into UTF-8, unlike the UTF-16 offsets of the replacements. Each
    // bracket takes three bytes, so the placeholder runs from 1 to 1 + 3 + 2 + 3 = 9.
    EXPECT_EQ(found[0].range, (TextRange{1, 1 + open.size() + 2 + close.size()}));
    EXPECT_TRUE(MathExtractor::placeholders("plain text").empty());
}

} // namespace
} // namespace quillet
