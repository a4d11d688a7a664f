/*
 * Checks which "==" pairs are recognised as highlights in parsed Markdown. Each text is parsed,
 * and one container node is handed to the scanner, which returns a list of marks for every text
 * run directly inside it. A mark is the offset of its "==" within that run, in UTF-16 units, plus
 * whether it opens or closes. The tables cover pairs within one run, pairs spread over several
 * runs, and containers inside others.
 */
#include "MarkdownRendering/HighlightSyntax.hpp"
#include "MarkdownRendering/Syntax/MarkdownDocument.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet {
namespace {

using HighlightSyntax::Mark;
using Marks = std::vector<std::vector<Mark>>;

constexpr bool opening = true;
constexpr bool closing = false;

// The marks of the first block of the text (a paragraph or heading).
Marks marksOfFirstBlock(const std::string& markdown) {
    // Kept in a local variable because the block below is a pointer into its tree; the marks are
    // returned by value.
    MarkdownDocument document = MarkdownDocument::parse(markdown);
    const MarkdownNode* block = document.root().firstChild();
    // No block gives an empty outer list, as does a block without text runs. A run without
    // highlights gives {{}} instead.
    if (!block) return {};
    return HighlightSyntax::marks(*block);
}

TEST(HighlightSyntax, PairsInOneRun) {
    struct Case {
        const char* markdown;
        Marks expected;
        const char* fault;
    };
    // In the last row the emoji takes two units and "[[a]]" five, so the first pair opens at 7.
    // The second link fills 13 to 20 and its "==" is ignored, so the next pair opens at 22.
    const std::vector<Case> cases{
        {"==a==", {{{0, opening}, {3, closing}}}, "the basic pair"},
        {"== a ==", {{}}, "a pair followed or preceded by a space neither opens nor closes"},
        {"==a", {{}}, "an opener without partner stays text"},
        {"===a===", {{}}, "runs of three are text"},
        {"=a=", {{}}, "single signs are text"},
        {"==a ==b==", {{{4, opening}, {7, closing}}}, "a later opener replaces an unmatched one"},
        {"x ==a==y", {{{2, opening}, {5, closing}}}, "a closer between two letters closes"},
        {"(==a==)", {{{1, opening}, {4, closing}}}, "punctuation outside, letters inside"},
        {"a==(b)==c", {{}}, "letter before punctuation cannot open; punctuation before letter cannot close"},
        {"==a== ==b==", {{{0, opening}, {3, closing}, {6, opening}, {9, closing}}}, "two highlights"},
        {"\xF0\x9F\x98\x80==(a)==", {{}}, "an emoji is a letter"},
        {"\xE4\xB8\xAD==(a)==", {{}}, "a Chinese character is a letter"},
        {"==(a)==\xEF\xBC\x8C", {{{0, opening}, {5, closing}}}, "a full-width comma is punctuation"},
        {"==[[No==te]]==", {{{0, opening}, {12, closing}}}, "a pair inside a wiki link is ignored"},
        {"[[a==b]]", {{}}, "only pairs outside links count"},
        {"\xF0\x9F\x98\x80[[a]]==b== [[c==d]] ==e==",
         {{{7, opening}, {10, closing}, {22, opening}, {25, closing}}},
         "link ranges in UTF-16 units after a character outside the BMP and after earlier links"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marksOfFirstBlock(c.markdown), c.expected) << c.markdown << ": " << c.fault;
}

TEST(HighlightSyntax, PairsAcrossInlineElements) {
    struct Case {
        const char* markdown;
        Marks expected;
        const char* fault;
    };
    // An opener is remembered from run to run, but offsets start again at 0 in each. In the first
    // row the closer is at 2 in " c==", and the "b" inside the emphasis adds no list.
    const std::vector<Case> cases{
        {"==a *b* c==", {{{0, opening}}, {{2, closing}}}, "a highlight reaches across an emphasis"},
        {"==a`c`==", {{{0, opening}}, {{0, closing}}}, "inline code counts as punctuation"},
        {"==a\n==.", {{}, {}}, "a soft break counts as space, so the pair after it cannot close"},
        {"==a  \n==.", {{}, {}}, "a hard break counts as space too"},
        {"`only code`", {}, "no text run, no list"},
        {"*x* plain", {{}}, "one list per text run, empty without highlights"},
        {"# ==h==", {{{0, opening}, {3, closing}}}, "headings are containers too"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marksOfFirstBlock(c.markdown), c.expected) << c.markdown << ": " << c.fault;
}

TEST(HighlightSyntax, NestedContainersAreScannedOnTheirOwn) {
    MarkdownDocument document = MarkdownDocument::parse("x *==a==* y");
    const MarkdownNode& paragraph = *document.root().firstChild();
    const MarkdownNode* emphasis = paragraph.firstChild()->nextSibling();
    ASSERT_EQ(emphasis->kind(), MarkdownNodeKind::emphasis);
    EXPECT_EQ(HighlightSyntax::marks(*emphasis), (Marks{{{0, opening}, {3, closing}}}));
    // The paragraph's own runs are "x " and " y", hence two empty lists; the pair belongs to the
    // emphasis alone.
    EXPECT_EQ(HighlightSyntax::marks(paragraph), (Marks{{}, {}}));
}

} // namespace
} // namespace quillet
