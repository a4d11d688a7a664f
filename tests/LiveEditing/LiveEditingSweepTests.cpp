// Every intent at every caret and over short selections of documents that mix all block kinds
// and line terminators: each answer must be an edit inside the text with a selection inside the
// edited text. Catches the offset arithmetic that the tables of cases miss.
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using Range = LiveEditing::Range;

// The third document holds a surrogate pair, CR LF breaks and a U+2028 separator, so some offsets
// fall between two units that belong together. The empty one tries the boundary where position 0
// is both start and end.
const char* const documents[] = {
    "# Title\n\nHello **world** and *em* and [a link](x) and `code`.\none\n  two\n\n- a\n- [x] b\n  - c\n    "
    "1. d\n\n> quoted *text*\n>\n> - in a list\n\n```js\nlet x = 1\n\n```\n\n| a | b |\n|---|---|\n| c | d "
    "|\n\n***\n\n<div>\n\nraw\n\n</div>\n\n    indented\n\nlast ^id",
    "---\ntitle: x\n---\n\n## H\n> a\n> b\n\n1. one\n2.\n3. three\n\n~~~\n~~~\n\n|x|\n|-|\n||\n\n**a *b "
    "~~c~~* "
    "d**\n",
    "a😀b\r\n\r\n- 中文\u2028x\n\n\n",
    "",
};

// Checks one answer against the text it was computed for, counting in UTF-16 units. The edit has
// to fit the old text, while the selection has to fit the text as it would be after the edit.
void check(const std::u16string& text, const std::optional<LiveEditing::Result>& result,
           const std::string& what) {
    // An empty answer means the intent does not apply at this place, so there is nothing to
    // measure.
    if (!result) return;
    const auto n = static_cast<std::int64_t>(text.size());
    // Without an edit the text keeps its length, and the selection is measured against that.
    std::int64_t after = n;
    if (result->edit) {
        const LiveEditing::Edit& edit = *result->edit;
        ASSERT_GE(edit.range.location, 0) << what;
        ASSERT_GE(edit.range.length, 0) << what;
        ASSERT_LE(edit.range.end(), n) << what;
        // With 10 units, an edit that replaces 2 by 3 leaves 11. The range is checked first,
        // because a bad one would make this length meaningless.
        after = n - edit.range.length + static_cast<std::int64_t>(edit.replacement.size());
        // The selection is held both in the edit and in the result, and the two must agree.
        EXPECT_EQ(edit.selection, result->selection) << what;
    }
    EXPECT_GE(result->selection.location, 0) << what;
    EXPECT_GE(result->selection.length, 0) << what;
    // Equality is allowed: a caret may stand after the last unit.
    EXPECT_LE(result->selection.end(), after) << what;
}

// No answer is ever applied, so one text and one layout serve all positions of a document. A
// failed check ends only that check and the sweep goes on, which lets one run show several bad
// places.
TEST(LiveEditingSweep, EveryIntentAtEveryPlaceAnswersInsideTheText) {
    for (const char* document : documents) {
        const std::u16string text = unicode::toUTF16(document);
        const LiveLayout layout = MarkdownRenderer::renderLive(document, RenderOptions()).layout;
        const auto n = static_cast<std::int64_t>(text.size());
        for (std::int64_t at = 0; at <= n; ++at) {
            for (std::int64_t length : {0, 1, 3, 9}) {
                // Selections that would run past the end are skipped; for the empty document only
                // the caret at 0 remains.
                if (at + length > n) continue;
                const Range selection{at, length};
                // A label ending in "at 5+3 tab" means the selection starts at unit 5 and is 3
                // long.
                const std::string what = std::string(document).substr(0, 12) + "… at " + std::to_string(at) +
                                         "+" + std::to_string(length);
                check(text,
                      LiveEditing::insert(u"x", selection, LiveEditing::Caret::inText, std::nullopt, text,
                                          layout),
                      what + " type");
                // The one insert in the sweep that passes a fourth argument; the others leave it
                // empty.
                check(text,
                      LiveEditing::insert(u"`", selection, LiveEditing::Caret::inText, u"**", text, layout),
                      what + " wrap");
                // The inserted text contains a line break, so it also meets places that hold a
                // single line, such as headings and table cells.
                check(text,
                      LiveEditing::insert(u"a\nb", selection, LiveEditing::Caret::inText, std::nullopt, text,
                                          layout),
                      what + " paste");
                check(text, LiveEditing::newline(selection, text, layout), what + " enter");
                check(text, LiveEditing::lineBreak(selection, text, layout), what + " shift-enter");
                check(text, LiveEditing::indent(selection, LiveEditing::Indent::in, text, layout),
                      what + " tab");
                check(text, LiveEditing::indent(selection, LiveEditing::Indent::out, text, layout),
                      what + " shift-tab");
                if (length > 0) {
                    check(text,
                          LiveEditing::deleteRange(selection, LiveEditing::Deletion::backward, text, layout),
                          what + " backspace");
                    check(text,
                          LiveEditing::deleteRange(selection, LiveEditing::Deletion::forward, text, layout),
                          what + " delete");
                }
                // A phantom caret is tried only with an empty selection. The two deletions below
                // build the one-unit ranges that the keys would remove at a caret.
                if (length == 0) {
                    check(text,
                          LiveEditing::insert(u"y", selection, LiveEditing::Caret::phantom, std::nullopt,
                                              text, layout),
                          what + " phantom");
                    // At position 0 there is no unit before the caret, and the range would start
                    // at -1. The test against n below does the same for the end.
                    if (at > 0)
                        check(text,
                              LiveEditing::deleteRange({at - 1, 1}, LiveEditing::Deletion::backward, text,
                                                       layout),
                              what + " backspace");
                    if (at < n)
                        check(text,
                              LiveEditing::deleteRange({at, 1}, LiveEditing::Deletion::forward, text, layout),
                              what + " delete");
                }
                // The source editing functions work without a layout and take the text before the
                // selection. Their edits are wrapped in a Result so that the same check serves
                // them.
                if (std::optional<LiveEditing::Edit> edit =
                        MarkdownEditing::indent(text, selection, MarkdownEditing::Indent::in))
                    check(text, LiveEditing::Result(*edit), what + " source tab");
                if (std::optional<LiveEditing::Edit> edit = MarkdownEditing::newline(text, selection))
                    check(text, LiveEditing::Result(*edit), what + " source return");
                check(text,
                      LiveEditing::Result(MarkdownEditing::setBlock(MarkdownEditing::BlockStyle::numbered(),
                                                                    text, selection)),
                      what + " numbered");
                if (std::optional<LiveEditing::Edit> edit = MarkdownEditing::toggleTasks(text, selection))
                    check(text, LiveEditing::Result(*edit), what + " tasks");
            }
        }
    }
}

} // namespace
} // namespace quillet
