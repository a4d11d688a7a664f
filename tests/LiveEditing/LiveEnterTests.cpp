// Enter, Shift-Enter, Tab and Shift-Tab in the rendered page, as marked text in and out (see
// MarkedText.hpp).
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;

// The third field says which rule a row stands for and is printed when it fails.
struct KeyCase {
    const char* before;
    const char* after;
    const char* fault;
};

// The answer is wrapped in an optional because the runner also serves intents that may decline, as
// Tab does.
std::string enter(const char* before) {
    return LiveCase::run(before, [](const MarkedText& marked, const LiveLayout& layout) {
        return std::optional(LiveEditing::newline(marked.selection, marked.text, layout));
    });
}

std::string shiftEnter(const char* before) {
    return LiveCase::run(before, [](const MarkedText& marked, const LiveLayout& layout) {
        return std::optional(LiveEditing::lineBreak(marked.selection, marked.text, layout));
    });
}

// Passes the optional answer on as it is. An intent that declines reads as "none", which differs
// from an answer that leaves the text alone: "- ‸a" with Shift-Tab comes back unchanged, while Tab
// in a paragraph gives "none".
std::string tab(const char* before, LiveEditing::Indent direction) {
    return LiveCase::run(before, [&](const MarkedText& marked, const LiveLayout& layout) {
        return LiveEditing::indent(marked.selection, direction, marked.text, layout);
    });
}

// In the rows that end in ◊ the text stays exactly as it was and only the caret moves outside the
// block. A split rewrites the text: in "*a **b‸c** d*" the first half closes ** and then *, and
// the second reopens * and then **, so three stars stand on each side of the break.
TEST(LiveEnter, ParagraphsAndHeadings) {
    const KeyCase cases[] = {
        {"---‸", "---◊", "outside every container: the gap after the block"},
        {"A\n‸\nB", "A\n◊\nB", "outside every block: the caret itself"},
        {"Hello‸\n\nNext", "Hello◊\n\nNext", "at the end of a paragraph"},
        {"Hello ^id‸", "Hello ^id◊", "only a block id follows"},
        {"‸Hello", "◊Hello", "at the start of the first paragraph of a block"},
        {"> a\n>\n> ‸b", "> a\n>\n> ‸b", "at the start of a later paragraph of the block: nothing"},
        {"one‸\ntwo", "one\n\n‸two", "a soft line break becomes a paragraph break"},
        {"ab‸ cd", "ab\n\n‸cd", "the space at the cut goes"},
        {"**bo‸ld**", "**bo**\n\n**‸ld**", "a run is closed and reopened"},
        {"*a **b‸c** d*", "*a **b***\n\n***‸c** d*", "nested runs close inside out"},
        {"**‸bold** x", "◊**bold** x", "the start of a run is the start of the paragraph"},
        {"## Title‸", "## Title◊", "at the end of a heading"},
        {"## ‸Title", "◊## Title", "at the start of a heading"},
        {"## Ti‸tle", "## Ti\n\n## ‸tle", "a heading splits into two of its level"},
        {"> ab‸cd", "> ab\n>\n> ‸cd", "a quoted paragraph goes on after a quoted blank line"},
        {"> abcd‸", "> abcd◊", "at the end of the last paragraph of a quote"},
        {"> a‸\n>\n> b", "> a\n>\n> ‸\n> b", "at the end of an earlier paragraph of a quote"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(enter(c.before), c.after) << c.fault;
}

// Enter carries the line's prefix on: quote mark, list marker, the next number, an unticked task
// box or the code indentation. An empty item does the reverse and gives up its marker or one
// level. An empty last code line is removed as the caret leaves the fence, but a block with
// nothing else in it gets another line instead. In a table the column is kept, so from the second
// cell of the last row the caret lands in the second cell of the new one.
TEST(LiveEnter, ListsCodeAndTables) {
    const KeyCase cases[] = {
        {"- a‸", "- a\n- ‸", "the list goes on"},
        {"- [x] a‸", "- [x] a\n- [ ] ‸", "a new task is open"},
        {"1. a‸", "1. a\n2. ‸", "numbers count on"},
        {"> - a‸", "> - a\n> - ‸", "a list inside a quote stays quoted"},
        {"- a\n- ‸", "- a\n\n◊", "an empty last item ends the list"},
        {"- a\n- ‸\n- b", "- a\n- ‸\n- b", "an empty item between two: nothing"},
        {"- a\n  - b\n  - ‸", "- a\n  - b\n- ‸", "an empty nested item moves out"},
        {"- **a‸b**", "- **a**\n- **‸b**", "a run in an item closes and reopens"},
        {"    code‸", "    code\n    ‸", "indented code keeps its indentation"},
        {"```\nco‸de\n```", "```\nco\n‸de\n```", "a line break in fenced code"},
        {"```\ncode\n‸\n```", "```\ncode\n```◊", "an empty last code line leaves the block"},
        {"```\n‸\n```", "```\n\n‸\n```", "the first line of an empty block"},
        {"| a | b |\n|---|---|\n| c‸ | d |\n| e | f |", "| a | b |\n|---|---|\n| c | d |\n| e‸ | f |",
         "to the same column of the next row"},
        {"| a | b |\n|---|---|\n| c | d‸ |", "| a | b |\n|---|---|\n| c | d |\n|  | ‸ |",
         "the last row appends one"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(enter(c.before), c.after) << c.fault;
}

// Removing cd from "abcdef" leaves the caret between b and e, and the split then happens there.
// When the deletion takes a whole top-level paragraph, the caret it leaves is already outside the
// text and no further break is added.
TEST(LiveEnter, WithASelectionTheSelectionGoesFirst) {
    const KeyCase cases[] = {
        {"ab⟦cd⟧ef", "ab\n\n‸ef", "the selected text goes, then the paragraph splits"},
        {"⟦Hello⟧\n\nB", "◊\n\nB", "a paragraph emptied whole"},
        {"- a⟦b⟧", "- a\n- ‸", "then the list goes on"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(enter(c.before), c.after) << c.fault;
}

// In the expected strings "\\\n" is a backslash followed by a line break, which Markdown reads as
// a hard break; a bare line break would only be a soft one. The next line needs its prefix, two
// blanks under "- " or "> " in a quote, to stay in its container. A table row must remain on one
// line, hence <br>.
TEST(LiveEnter, ShiftEnterBreaksTheLine) {
    const KeyCase cases[] = {
        {"ab‸", "ab\\\n‸", "a hard break in a paragraph"},
        {"- a‸", "- a\\\n  ‸", "a list item's next line is aligned"},
        {"> a‸", "> a\\\n> ‸", "a quote's next line is quoted"},
        {"| a |\n|---|\n| c‸ |", "| a |\n|---|\n| c<br>‸ |", "a cell takes an HTML break"},
        {"# H‸", "# H‸", "a heading takes none"},
        {"**a‸b**", "**a\\\n‸b**", "a break inside a run stays inside it"},
        {"```\na‸\n```", "```\na\n‸\n```", "code: as Enter"},
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(shiftEnter(c.before), c.after) << c.fault;
}

// Tab and Shift-Tab nest list items, walk through table cells and shift code. Moving on to another
// cell puts the caret at the end of its text, and a row added by Tab starts with the caret in its
// first cell, unlike Enter, which keeps the column.
TEST(LiveEnter, TabAndShiftTab) {
    using enum MarkdownEditing::Indent;
    // Shift-Tab in code takes away at most four blanks: six become two, and two become none.
    // Blanks that match the fence's own indentation do not count, so under a fence indented by two
    // a line with six keeps two.
    struct Case {
        const char* before;
        // The rows fill this field with in and out from MarkdownEditing::Indent, which compiles
        // only while both names stand for the same enum.
        LiveEditing::Indent direction;
        const char* after;
        const char* fault;
    } cases[] = {
        {"- a\n- ‸b", in, "- a\n  - ‸b", "an item nests under its sibling"},
        {"- a\n  - ‸b", out, "- a\n- ‸b", "and comes out again"},
        {"- ‸a", out, "- ‸a", "an unindented item: the key is consumed, nothing changes"},
        {"| a | b |\n|---|---|\n| c | d‸ |", in, "| a | b |\n|---|---|\n| c | d |\n| ‸ |  |",
         "the last cell appends a row"},
        {"| a | b |\n|---|---|\n| c‸ | d |", in, "| a | b |\n|---|---|\n| c | d‸ |", "to the next cell"},
        {"| a | b |\n|---|---|\n| ‸c | d |", out, "| a | b‸ |\n|---|---|\n| c | d |",
         "the first cell of a row: the end of the row above"},
        {"| ‸a | b |\n|---|---|\n| c | d |", out, "| a‸ | b |\n|---|---|\n| c | d |",
         "the very first cell: its own end"},
        {"```\n⟦ab⟧\n```", in, "```\n    ‸\n```", "code: four spaces over the selection"},
        {"```\n      ab‸\n```", out, "```\n  ab‸\n```", "code: four spaces out"},
        {"```\n  a‸b\n```", out, "```\na‸b\n```", "code: fewer when there are fewer"},
        {"```\nab‸\n```", out, "```\nab‸\n```", "code: none to remove"},
        {"  ```\n      ab‸\n  ```", out, "  ```\n  ab‸\n  ```", "code: spaces after the fence's indentation"},
        {"  ```\n  ‸    ab\n  ```", out, "  ```\n  ‸ab\n  ```",
         "code: the caret stays after the indentation"},
        {"para‸", in, "none", "a paragraph has no Tab"},
        {"# H‸", in, "none", "a heading has no Tab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tab(c.before, c.direction), c.after) << c.fault;
}

} // namespace
} // namespace quillet
