// The line prefixes and the line commands of the source editor, as marked text in and out
// (see MarkedText.hpp); "none" where a command does not apply.
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;
using testing::u16;
using Prefix = MarkdownEditing::LinePrefix;
using Style = MarkdownEditing::BlockStyle;

// Checks the source editor's line handling from the bottom up: first the parser that splits a
// line's prefix into parts and the splitter that finds lines, then the commands for return,
// indenting, block styles and task boxes. The command tests pass marked text through run, which
// applies the returned edit and marks its selection; a command that declines shows up as "none".
// Nothing is rendered on this path, as the commands work from text and selection alone. The prefix
// and line tests, and those that toggle a box by line number, compare return values directly.
TEST(LinePrefixes, TheSixPartsOfALinePrefix) {
    // The parts come in the order they stand on the line: indent, quote markers, list marker, the
    // space after it, task box, heading marker. A list marker may end the line, as in "1.", but
    // otherwise needs a space, which is why "-x" has no prefix. A box likewise needs white space
    // or the line's end behind it. Seven hashes and ten digits are over the limit and count as
    // text.
    struct Case {
        const char* line;
        Prefix expected;
        // The sum of the parts in UTF-16 units, which is also where the content starts: 2 + 0 + 1
        // + 1 + 4 = 8 for the first row.
        std::int64_t length;
    } cases[] = {
        {"  - [x] text", {u"  ", u"", u"-", u" ", u"[x] ", {}}, 8},
        {"> 12) text", {u"", u"> ", u"12)", u" ", {}, {}}, 6},
        {"## text", {u"", u"", {}, u"", {}, u"## "}, 3},
        {"1.", {u"", u"", u"1.", u"", {}, {}}, 2},
        {"-x", {}, 0},
        {"**bold**", {}, 0},
        {"---", {}, 0},
        {"- - -", {u"", u"", u"-", u" ", {}, {}}, 2},
        {"#word", {}, 0},
        {"####### seven", {}, 0},
        {">> ## h", {u"", u">> ", {}, u"", {}, u"## "}, 6},
        {"- [x]", {u"", u"", u"-", u" ", u"[x]", {}}, 5},
        {"- [x]y", {u"", u"", u"-", u" ", {}, {}}, 2},
        {"\t* [ ]\tb", {u"\t", u"", u"*", u" ", u"[ ]\t", {}}, 7},
        {"1234567890. ten digits", {}, 0},
    };
    for (const Case& c : cases) {
        const Prefix prefix = MarkdownEditing::parsePrefix(u16(c.line));
        EXPECT_EQ(prefix, c.expected) << c.line;
        EXPECT_EQ(prefix.length(), c.length) << c.line;
    }
}

// Ranges are location and length without the terminator. A carriage return and line feed count as
// one terminator, so offset 3, between the two, still belongs to the first line. After a final
// line feed there is an empty last line, and an offset past the end is taken as the end.
TEST(LinePrefixes, OneLineSplitterForEveryTerminator) {
    struct Case {
        std::u16string text;
        std::int64_t at;
        MarkdownEditing::Range line;
    } cases[] = {
        {u"ab\ncd", 4, {3, 2}},     {u"ab\rcd", 4, {3, 2}},     {u"ab\r\ncd", 5, {4, 2}},
        {u"ab\r\ncd", 3, {0, 2}},   {u"ab\u0085cd", 3, {3, 2}}, {u"ab\u2028cd", 1, {0, 2}},
        {u"ab\u2029cd", 5, {3, 2}}, {u"ab\n", 3, {3, 0}},       {u"ab", 9, {0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MarkdownEditing::lineRange(c.at, c.text), c.line) << c.at;
    // Lines count from one. The second starts at 3, behind both units of the terminator.
    EXPECT_EQ(MarkdownEditing::startOfLine(2, u"a\r\nb\u2028c"), 3);
    EXPECT_EQ(MarkdownEditing::startOfLine(3, u"a\r\nb\u2028c"), 5);
    // A line number past the last gives the length of the text.
    EXPECT_EQ(MarkdownEditing::startOfLine(9, u"a\nb"), 3);
}

// Fixes the command's signature to text and selection, which selects the overload of LiveCase::run
// that works without a layout.
std::string run(const char* marked,
                const std::function<std::optional<MarkdownEditing::Edit>(const MarkedText&)>& command) {
    return LiveCase::run(marked, command);
}

std::string returnKey(const char* marked) {
    return run(marked, [](const MarkedText& m) { return MarkdownEditing::newline(m.text, m.selection); });
}

// Return on an item with content copies its prefix, with the number raised and the box opened. On
// an empty item it takes the prefix away or, when nested, swaps it for the parent's. Directly
// below text, leaving also adds a line feed, since Markdown would otherwise join the next words to
// the paragraph above. "none" covers the places where the command does not act, among them a caret
// still inside the prefix.
TEST(LineCommands, ReturnContinuesOrLeavesListsAndQuotes) {
    struct Case {
        const char* before;
        const char* after;
        const char* fault;
    } cases[] = {
        {"- [x] a‸", "- [x] a\n- [ ] ‸", "a new task is open"},
        {"9. a‸", "9. a\n10. ‸", "numbers count on"},
        {"7) a‸", "7) a\n8) ‸", "with their own delimiter"},
        {"> q‸", "> q\n> ‸", "a quote goes on"},
        {"p\n> ‸", "p\n\n‸", "an empty quote line below text leaves a blank line"},
        {"> ‸", "‸", "an empty quote line at the top"},
        {"  > ‸", "  ‸", "the indent stays"},
        {"- a\n- ‸", "- a\n\n‸", "an empty item below a line"},
        {"- ‸", "‸", "an empty item on the first line"},
        {"x\n\n- ‸", "x\n\n‸", "an empty item below a blank line"},
        {"- a\n  - ‸", "- a\n- ‸", "an empty nested item moves out"},
        {"- a\n    - [x] ‸", "- a\n- [ ] ‸", "and keeps an open box"},
        {"-‸ ", "none", "inside the bullet's prefix"},
        {"#‸# ", "none", "inside a heading marker"},
        {"## x‸", "none", "a heading line"},
        {"plain‸", "none", "a plain line"},
        {"- a‸   b", "- a\n- ‸b", "spaces after the caret go"},
        {"- ⟦a⟧", "none", "a selection"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(returnKey(c.before), c.after) << c.fault;
}

// Moving in aligns the item with the content of the sibling above, so the step is the marker's
// width: two for a dash, three for "1.". Moving out goes to the indent of the nearest shallower
// item, not by a fixed step, so 8 becomes 4 in the nested row. An item already at the margin still
// gives an edit that leaves the text as it was, which differs from the "none" of a line without a
// bullet.
TEST(LineCommands, TabAndShiftTabMoveListItems) {
    using enum MarkdownEditing::Indent;
    struct Case {
        const char* before;
        MarkdownEditing::Indent direction;
        const char* after;
        const char* fault;
    } cases[] = {
        {"- ‸a", in, "  - ‸a", "a first item: one bullet width"},
        {"x\n\n1. ‸a", in, "x\n\n   1. ‸a", "a first item after a blank line"},
        {"1. a\n1. ‸b", in, "1. a\n   1. ‸b", "under the previous sibling's content"},
        {"- a\nx\n- ‸b", in, "- a\nx\n  - ‸b", "a line without a bullet between does not stop it"},
        {"- a\n\n- ‸b", in, "- a\n\n  - ‸b", "a blank line stops the sibling search"},
        {"- ‸a", out, "- ‸a", "an unindented item: consumed, unchanged"},
        {"- a\n    - b\n        - ‸c", out, "- a\n    - b\n    - ‸c", "to the nearest shallower item"},
        {"⟦- a\n- b\n⟧", in, "⟦  - a\n  - b⟧\n", "a selection stays on the rewritten lines"},
        {"plain‸", in, "none", "no bullet"},
        {"plain‸", out, "none", "no bullet"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.before,
                      [&](const MarkedText& m) {
                          return MarkdownEditing::indent(m.text, m.selection, c.direction);
                      }),
                  c.after)
            << c.fault;
}

// The style is removed when all the selected lines already have it; otherwise each line's old
// prefix is replaced and its indent kept. Numbers are assigned anew, so an old 5 becomes 1. A
// caret inside the old prefix has no matching place in the new line and moves to the start of the
// content.
TEST(LineCommands, BlockStylesReplacePrefixes) {
    struct Case {
        const char* before;
        Style style;
        const char* after;
        const char* fault;
    } cases[] = {
        {"⟦- a\n- b\n- c⟧", Style::bulleted(), "⟦a\nb\nc⟧", "applied twice the style goes"},
        {"⟦a\n\n- c⟧", Style::bulleted(), "⟦- a\n- \n- c⟧", "a mix is bulleted, blank lines too"},
        {"⟦5. a\nb\n- c⟧", Style::numbered(), "⟦1. a\n2. b\n3. c⟧", "numbered from one"},
        {"x‸", Style::heading(7), "###### x‸", "seven is six"},
        {"## x‸", Style::heading(2), "x‸", "the same heading level is removed"},
        {"## x‸", Style::heading(1), "# x‸", "another level replaces it"},
        {"  > ‸q", Style::checklist(), "  - [ ] ‸q", "the indent survives"},
        {"- [x] ‸a", Style::quote(), "> ‸a", "a quote"},
        {"#‸# a", Style::body(), "‸a", "a caret inside the old prefix"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.before,
                      [&](const MarkedText& m) {
                          // This command has no declining case here, so its edit is wrapped to fit
                          // the optional that run expects.
                          return std::optional(MarkdownEditing::setBlock(c.style, m.text, m.selection));
                      }),
                  c.after)
            << c.fault;
}

// One open box among the selected lines is enough to check them all; they are cleared when none is
// open. A capital X counts as checked and is written back in lower case when the box is set.
TEST(LineCommands, TaskBoxes) {
    auto toggle = [](const char* marked) {
        return run(marked,
                   [](const MarkedText& m) { return MarkdownEditing::toggleTasks(m.text, m.selection); });
    };
    EXPECT_EQ(toggle("⟦- [x] a\n- [ ] b\n- [X] c⟧"), "⟦- [x] a\n- [x] b\n- [x] c⟧") << "a mix checks all";
    EXPECT_EQ(toggle("⟦- [x] a\n- [X] c⟧"), "⟦- [ ] a\n- [ ] c⟧") << "all checked uncheck";
    EXPECT_EQ(toggle("- [ ] a‸"), "- [x] a‸");
    EXPECT_EQ(toggle("- a‸"), "none");

    // This variant takes a line number counted from one and returns the whole new text instead of
    // an edit.
    EXPECT_EQ(MarkdownEditing::toggleTask(u"a\n- [ ] b", 2), u"a\n- [x] b");
    // The two-unit terminator counts as one line break and is kept as it was.
    EXPECT_EQ(MarkdownEditing::toggleTask(u"a\r\n- [X] b", 2), u"a\r\n- [ ] b");
    EXPECT_EQ(MarkdownEditing::toggleTask(u"- [ ] b", 1), u"- [x] b");
    EXPECT_EQ(MarkdownEditing::toggleTask(u"a\n- [ ] b", 3), std::nullopt) << "past the last line";
    EXPECT_EQ(MarkdownEditing::toggleTask(u"a\n- b", 2), std::nullopt) << "no box";
}

} // namespace
} // namespace quillet
