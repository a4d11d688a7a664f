// Typing and pasting in the rendered page, as marked text in and out (see MarkedText.hpp), and
// the single edit between two texts.
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;
using testing::u16;

// Checks what typing or pasting does to Markdown when it happens in the rendered page. Each row of
// the typing tests gives marked text, the typed text and the marked result; the helper sends it
// through LiveCase::run, which parses the marks, renders, asks for the insertion and applies the
// edit, so text and caret are compared as one string. The last three tests skip that path and call
// the edit and range helpers directly, with offsets counted in UTF-16 units.
struct TypingCase {
    const char* before;
    const char* typed;
    std::optional<const char*> wrap;
    const char* after;
    const char* fault;
};

// The answer is wrapped in an optional because LiveCase::run expects an intent that may decline;
// an insertion here gives a result in each case, so "none" is not an outcome. The run also
// compares the selection inside the edit with the one in the result, and returns a message instead
// of text when they differ.
std::string typing(const TypingCase& c) {
    return LiveCase::run(c.before, [&](const MarkedText& marked, const LiveLayout& layout) {
        std::optional<std::u16string> wrap;
        // An absent wrap stays absent rather than becoming an empty string, which keeps plain
        // typing distinct from typing with a marker.
        if (c.wrap) wrap = u16(*c.wrap);
        return std::optional(
            LiveEditing::insert(u16(c.typed), marked.selection,
                                marked.phantom ? LiveEditing::Caret::phantom : LiveEditing::Caret::inText,
                                wrap, marked.text, layout));
    });
}

// Later pasted lines take the container's continuation prefix, whose width follows the marker: two
// spaces under a dash, three under "1.". On a blank pasted line the trailing spaces of that prefix
// are dropped, so a quoted list leaves a bare quote sign. A table row has to stay on one line, so
// there the line feed turns into a space.
TEST(LiveTyping, TextGoesWhereTheCaretIsFittedToItsContainer) {
    const TypingCase cases[] = {
        {"ab‸", "c", {}, "abc‸", "plain typing"},
        {"a ‸b", "x", "**", "a **x‸**b", "a wrap closes behind the caret"},
        {"a ‸b", "x", "<u>", "a <u>x‸</u>b", "a tag wrap closes with its closing tag"},
        {"- item‸", "a\nb", {}, "- itema\n  b‸", "pasted lines continue the list item"},
        {"> q‸", "a\nb", {}, "> qa\n> b‸", "pasted lines stay in the quote"},
        {"1. item‸",
         "a\n\nb",
         {},
         "1. itema\n\n   b‸",
         "a pasted blank line stays blank, without trailing spaces"},
        {"> - q‸",
         "a\n\nb",
         {},
         "> - qa\n>\n>   b‸",
         "a pasted blank line in a quoted list keeps only the quote"},
        {"| a | b |\n|---|---|\n| c‸ | d |",
         "a\nb",
         {},
         "| a | b |\n|---|---|\n| ca b‸ | d |",
         "a cell takes pasted lines as one"},
        {"plain‸", "a\nb", {}, "plaina\nb‸", "a top-level paragraph adds no prefix"},
        {"a😀‸", "b", {}, "a😀b‸", "after a surrogate pair"},
    };
    for (const TypingCase& c : cases)
        EXPECT_EQ(typing(c), c.after) << c.fault;
}

// Completing the run inserts two more lines, each with the container's prefix, and leaves the
// caret on the empty middle one. The last three rows are the limits: the run must reach exactly
// three, end its line and begin the line's content.
TEST(LiveTyping, TheThirdBacktickOpensAFencedBlock) {
    const TypingCase cases[] = {
        {"``‸", "`", {}, "```\n‸\n```", "the fence closes itself"},
        {"> ``‸", "`", {}, "> ```\n> ‸\n> ```", "inside a quote both new lines are quoted"},
        {"- ``‸", "`", {}, "- ```\n  ‸\n  ```", "inside a list item both lines are aligned"},
        {"~~‸", "~", {}, "~~~\n‸\n~~~", "tildes too"},
        {"```‸\n\n```", "`", {}, "````‸\n\n```", "a fourth backtick adds nothing more"},
        {"``‸x", "`", {}, "```‸x", "not at the end of the line"},
        {"a `` b `‸", "`", {}, "a `` b ``‸", "a fence must start the line"},
    };
    for (const TypingCase& c : cases)
        EXPECT_EQ(typing(c), c.after) << c.fault;
}

// The phantom mark sits at the end of the block before the gap, not on the blank line, so the
// insertion has to bring its own separators and count those already there. In the first row two
// line feeds follow offset 1, so two line feeds and x are enough; after the heading just one
// follows, so another is added behind the x.
TEST(LiveTyping, TypingIntoAPhantomCaretMakesAParagraph) {
    const TypingCase cases[] = {
        {"A◊\n\nB", "x", {}, "A\n\nx‸\n\nB", "between two paragraphs: no extra line feed"},
        {"# H◊\nB", "x", {}, "# H\n\nx‸\n\nB", "a blank line is made after the text"},
        {"◊A", "x", {}, "x‸\n\nA", "before the first block"},
        {"◊", "x", {}, "x‸", "an empty document"},
        {"A◊", "x", "**", "A\n\n**x‸**", "after the last block, wrapped"},
    };
    for (const TypingCase& c : cases)
        EXPECT_EQ(typing(c), c.after) << c.fault;
}

// A result carries one edit with one range, so when structure survives between two deleted
// stretches the replacement has to write it back. In the first row the selection covers offsets 6
// to 16, and the fence and blank line inside it come back after the X. The edit may also reach
// past the selection: with x selected between strong markers, the two stars on each side go too.
TEST(LiveTyping, TypingOverASelectionKeepsStructureAndMarkers) {
    const TypingCase cases[] = {
        {"```\nco⟦de\n```\n\npa⟧ra",
         "X",
         {},
         "```\ncoX‸\n```\n\nra",
         "only code and paragraph text go; the fence and the blank line stay"},
        {"⟦a **bo⟧ld** b", "X", {}, "X‸**ld** b", "the opening marker of a partly selected run stays"},
        {"**⟦x⟧**", "y", {}, "y‸", "a run whose whole text goes loses its markers"},
        {"*a **⟦b⟧** c*", "y", {}, "*a y‸ c*", "only the inner run goes"},
        {"| a | b |\n|---|---|\n| ⟦c | d⟧ |",
         "x",
         {},
         "| a | b |\n|---|---|\n| x‸ |  |",
         "pipes between cells stay"},
    };
    for (const TypingCase& c : cases)
        EXPECT_EQ(typing(c), c.after) << c.fault;
}

// The edit is what remains after the shared start and the shared end are set aside, with the start
// measured first; that is why a fourth a lands at offset 3. The two emoji in the first row share
// their high surrogate, so a comparison by unit alone would replace half a pair at offset 2; the
// range has to widen to {1, 2}.
TEST(LiveTyping, AnEditBetweenTwoTexts) {
    using Edit = LiveEditing::Edit;
    struct Case {
        std::u16string from;
        std::u16string to;
        Edit expected;
        const char* fault;
    } cases[] = {
        {u"a\U0001F600b", u"a\U0001F601b", {{1, 2}, u"\U0001F601", {}}, "a changed emoji is replaced whole"},
        {u"same", u"same", {{4, 0}, u"", {}}, "equal texts: an empty edit at the end"},
        {u"", u"new", {{0, 0}, u"new", {}}, "from an empty text"},
        {u"abc", u"", {{0, 3}, u"", {}}, "to an empty text"},
        {u"aaa", u"aaaa", {{3, 0}, u"a", {}}, "a repeated unit is added at the end"},
        {u"x\U0001F600", u"x\U0001F600\U0001F600", {{3, 0}, u"\U0001F600", {}}, "an emoji appended"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveEditing::edit(c.from, c.to, {}), c.expected) << c.fault;
}

// The pairs in these lists are start and end offsets, unlike the location and length of an editing
// range.
TEST(LiveTyping, RangeListsMergeAndCut) {
    using List = LiveEditing::RangeList;
    // Touching counts as overlapping: 2 to 5 meets 0 to 2 and 5 to 6, and the three become 0 to 6.
    EXPECT_EQ(LiveEditing::unionRange({{0, 2}, {5, 6}, {8, 9}}, {2, 5}), (List{{0, 6}, {8, 9}}));
    EXPECT_EQ(LiveEditing::unionRange({{0, 2}}, {3, 3}), (List{{0, 2}})) << "an empty range changes nothing";
    EXPECT_EQ(LiveEditing::unionRange({{4, 6}}, {0, 1}), (List{{0, 1}, {4, 6}}));
    // The first argument is what gets cut out of the list. The hole splits 0 to 6 in two, and the
    // empty range at 7 is kept.
    EXPECT_EQ(LiveEditing::subtract({2, 4}, {{0, 6}, {7, 7}, {8, 9}}),
              (List{{0, 2}, {4, 6}, {7, 7}, {8, 9}}));
    EXPECT_EQ(LiveEditing::subtract({0, 9}, {{2, 4}}), (List{}));
}

TEST(LiveTyping, AGapIsTheEndOfTheBlockHoldingTheOffset) {
    const LiveRendering rendering = MarkdownRenderer::renderLive("A\n\n---\n\nB", RenderOptions());
    // Offset 4 is inside the rule, which covers offsets 3 to 5, so the gap after it starts at 6.
    EXPECT_EQ(LiveEditing::gap(4, rendering.layout), 6);
    // Offset 2 is on the blank line, in no block, and comes back unchanged.
    EXPECT_EQ(LiveEditing::gap(2, rendering.layout), 2);
}

} // namespace
} // namespace quillet
