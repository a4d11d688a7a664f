// Backspace and forward delete in the rendered page, as marked text in and out (see
// MarkedText.hpp). At a caret Backspace removes the unit before it and forward delete the unit
// after it, as the page reports them; with a selection both remove the selection.
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;

using enum LiveEditing::Deletion;

// Runs one deletion on marked text and returns the outcome as marked text, so a case compares text
// and caret in one string.
std::string deleting(const char* before, LiveEditing::Deletion direction) {
    return LiveCase::run(before, [&](const MarkedText& marked, const LiveLayout& layout) {
        LiveEditing::Range range = marked.selection;
        // A caret is turned into the one-unit range that the key would remove. In "ab‸c" the caret
        // is at 2, so Backspace covers {1, 1}, the b. Backward cases need at least one unit before
        // the caret, or the range would start at -1. A single unit is enough here because no caret
        // case stands next to a surrogate pair.
        if (range.length == 0)
            range = direction == backward ? LiveEditing::Range{range.location - 1, 1}
                                          : LiveEditing::Range{range.location, 1};
        return std::optional(LiveEditing::deleteRange(range, direction, marked.text, layout));
    });
}

// The third field is printed when a case fails and names the rule that broke.
struct DeleteCase {
    const char* before;
    const char* after;
    const char* fault;
};

// The unit before the caret belongs to the markup here, yet the whole construct reacts. In "##
// ‸Title" the range covers only the blank, and all of "## " goes; in "A\n\n‸B" it covers one line
// break, and both go. Table cells, code and the first container leave the text as it is.
TEST(LiveDeletion, BackspaceAtTheStartOfAContainer) {
    const DeleteCase cases[] = {
        {"## ‸Title", "‸Title", "a heading becomes a paragraph"},
        {"text\n- ‸item", "text\n\n‸item", "an item after a paragraph line leaves the list"},
        {"text\n- ‸item\n- next", "text\n\n‸item\n\n- next", "and is set apart from the next item"},
        {"- top\n  - ‸sub", "- top\n- ‸sub", "a nested item moves out one level"},
        {"> - ‸a", "> ‸a", "an item in a quote leaves the list, not the quote"},
        {"p\n\n> ‸a\n> b", "p\n\n‸a\nb", "a quoted paragraph leaves the quote"},
        {"> # H\n> ‸a\n> # I", "> # H\n\n‸a\n\n> # I", "between quoted lines it is set apart on both sides"},
        {"A\n\n‸B", "A‸B", "a paragraph joins the one before"},
        {"A\n\n- ‸", "A\n\n‸", "an empty item"},
        {"| a |\n|---|\n| b |\n\n‸P", "| a |\n|---|\n| b‸ |\n\nP", "after a table: to its last cell"},
        {"\n‸P", "\n‸P", "the first container of the document"},
        {"| a |\n|---|\n| ‸b |", "| a |\n|---|\n| ‸b |", "a table cell"},
        {"```\n‸ab\n```", "```\n‸ab\n```", "code"},
        {"ab‸c", "a‸c", "inside text: one unit"},

    };
    for (const DeleteCase& c : cases)
        EXPECT_EQ(deleting(c.before, backward), c.after) << c.fault;
}

// At the end of A the range covers the first line break, but the blank line and the list marker "-
// " go with it, giving "Ab". A table cannot be joined to a paragraph, so nothing changes.
TEST(LiveDeletion, ForwardDeleteAtTheEndOfAContainer) {
    const DeleteCase cases[] = {
        {"A‸\n\n- b", "A‸b", "the next container's text joins this one"},
        {"A‸\n", "A‸\n", "the last container"},
        {"A‸\n\n| a |\n|---|\n| b |", "A‸\n\n| a |\n|---|\n| b |", "a table follows"},
        {"a‸bc", "a‸c", "inside text: one unit"},
    };
    for (const DeleteCase& c : cases)
        EXPECT_EQ(deleting(c.before, forward), c.after) << c.fault;
}

// A top-level paragraph selected whole disappears with one neighbouring gap, and ◊ marks the caret
// that is left outside any text. In lists, quotes and cells the container stays and ‸ stands
// inside it. For "| c | d |" only the letters go, while pipes and blanks remain.
TEST(LiveDeletion, DeletingASelection) {
    const DeleteCase cases[] = {
        {"A\n\n⟦x⟧\n\nB", "A◊\n\nB", "a whole middle paragraph goes with the gap before it"},
        {"⟦x⟧\n\nB", "◊B", "a whole first paragraph goes with the gap after it"},
        {"⟦x⟧", "◊", "the only paragraph"},
        {"- ⟦x⟧\n- y", "- ‸\n- y", "in a list item only the text goes"},
        {"> ⟦x⟧", "> ‸", "in a quote only the text goes"},
        {"a ⟦**bo⟧ld**", "a **‸ld**", "the markers of a partly selected run stay"},
        {"a⟦😀⟧c", "a‸c", "a surrogate pair"},
        {"a⟦b **c**⟧", "a‸", "a run selected whole goes with its markers"},
        {"| a | b |\n|---|---|\n| ⟦c | d |⟧", "| a | b |\n|---|---|\n| ‸ |  |", "the table keeps its pipes"},
        {"| a |\n|---|\n⟦| b |⟧", "| a |\n|---|\n| ‸ |",
         "a selection of only structure apart from the cell text"},
    };
    for (const DeleteCase& c : cases)
        EXPECT_EQ(deleting(c.before, backward), c.after) << c.fault;
}

// The text comes back unchanged and the selection shrinks to a caret at its start.
TEST(LiveDeletion, ADeletionWhoseRangesAllVanishLeavesTheCaretAtTheSelection) {
    // Only the delimiter row of a table: nothing of it may go, and the caret stays put.
    EXPECT_EQ(deleting("| a |\n⟦|---|⟧\n| b |", backward), "| a |\n‸|---|\n| b |");
}

} // namespace
} // namespace quillet
