// Formatting commands and task boxes in the live page, as marked text in and out (see
// MarkedText.hpp); "none" where a command does not apply.
#include "MarkedText.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::LiveCase;
using testing::MarkedText;
using testing::u16;
using Style = LiveEditing::Style;

// The marks in before and after carry the selection along with the text, so one string comparison
// checks both. The fault text is streamed into the failure message and tells a failing row from
// its neighbours in the loop.
struct Case {
    const char* before;
    const char* after;
    const char* fault;
};

// Hands the selection, text and layout that LiveCase::run derives from the marked string to
// LiveEditing::format. The style is captured by reference, which is fine because the lambda runs
// before this function returns.
std::string format(const Style& style, const char* marked) {
    return LiveCase::run(marked, [&style](const MarkedText& m, const LiveLayout& layout) {
        return LiveEditing::format(style, m.selection, m.text, layout);
    });
}

TEST(format_commands, InlineStyles) {
    // These rows are all run with the strong style. In "a⟦ b ⟧c" the selection shrinks to the b
    // and both spaces stay outside, because CommonMark does not read asterisks with a space just
    // inside them as strong.
    const Case cases[] = {
        {"he‸llo", "**⟦hello⟧**", "the word at the caret"},
        {"‸hello", "**⟦hello⟧**", "a caret just before the word"},
        {"hello‸ x", "**⟦hello⟧** x", "a caret just after it"},
        {"a ‸ b", "none", "white space on both sides"},
        {"**he‸llo**", "⟦hello⟧", "the word's run loses its markers"},
        {"⟦a **b** c⟧", "**⟦a b c⟧**", "runs of the style merge into one"},
        {"⟦x *em⟧* y", "**⟦x *em*⟧** y", "a partly selected run is taken whole"},
        {"a⟦ b ⟧c", "a **⟦b⟧** c", "spaces stay outside the markers"},
        {"a⟦  ⟧b", "none", "white space only"},
        {"⟦**⟧a**", "none", "markers only"},
        {"⟦**a**\n\nb⟧", "**⟦a**\n\n**b⟧**", "mixed paragraphs all become strong"},
        {"⟦**a**\n\n**b**⟧", "⟦a\n\nb⟧", "all strong: all lose it"},
        {"- ⟦a\n- b⟧", "- **⟦a**\n- **b⟧**", "markers never go around block structure"},
        {"**a⟦bc⟧d**", "**a**⟦bc⟧**d**", "part of a run is split out of it"},
        {"**ab⟦cd⟧**", "**ab**⟦cd⟧", "a part at the run's end leaves no empty pair"},
        {"__a⟦b⟧__", "__a__⟦b⟧", "a run written with underscores"},
        {"```\nco‸de\n```", "none", "a caret in code"},
        {"x\n\n```\n⟦code⟧\n```", "none", "only code selected"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(Style::of(Style::Case::strong), c.before), c.after) << c.fault;
    // Of the three asterisks on either side, one belongs to the emphasis. Taking it away leaves
    // the two that make the text strong.
    EXPECT_EQ(format(Style::of(Style::Case::emphasis), "***⟦abc⟧***"), "**⟦abc⟧**");
    EXPECT_EQ(format(Style::of(Style::Case::underline), "⟦x⟧"), "<u>⟦x⟧</u>");
    // The tag is recognised in upper case too, so the command removes the pair instead of nesting
    // a second one inside it.
    EXPECT_EQ(format(Style::of(Style::Case::underline), "<U>⟦x⟧</U>"), "⟦x⟧");
    EXPECT_EQ(format(Style::of(Style::Case::code), "a ⟦b⟧"), "a `⟦b⟧`");
    EXPECT_EQ(format(Style::of(Style::Case::highlight), "==⟦h⟧=="), "⟦h⟧");
}

TEST(format_commands, PartOfARunReportsRemoval) {
    const MarkedText marked = MarkedText::parse("**ab⟦cd⟧**");
    const LiveRendering rendering =
        MarkdownRenderer::renderLive(unicode::toUTF8(marked.text), RenderOptions());
    // The selection is given as start and end offsets: two asterisks and "ab" take units 0 to 3,
    // so "cd" lies from 4 to 6. The layout must come from a render of this same text, or its
    // offsets would not fit.
    const auto part =
        LiveEditing::inlineEdit(Style::of(Style::Case::strong), {4, 6}, marked.text, rendering.layout);
    // The edit counts as a removal although "ab" keeps its markers. What decides is that the
    // selected part loses the style.
    EXPECT_TRUE(part.removes);
    // An empty layout knows no strong run, so the same command on plain text adds the style.
    const auto plain = LiveEditing::inlineEdit(Style::of(Style::Case::strong), {0, 2}, u"ab", LiveLayout());
    EXPECT_FALSE(plain.removes);
}

TEST(format_commands, LinksBlocksCodeBlocksAndTasks) {
    const Style link = Style::link(u"u");
    // Unlike the table for inline styles, each row brings its own style, so links, block styles
    // and task toggles can share one loop.
    const struct {
        Style style;
        Case c;
    } cases[] = {
        {link, {"see ⟦text⟧ now", "see [text](u)‸ now", "a selection becomes the label"}},
        {link, {"see te‸xt now", "see [text](u)‸ now", "the word at the caret"}},
        {link, {"a ‸ b", "a [u](u)‸ b", "outside a word the URL is its own label"}},
        {Style::block(MarkdownEditing::BlockStyle::heading(2)), {"ti‸tle", "## ti‸tle", "a paragraph"}},
        {Style::block(MarkdownEditing::BlockStyle::bulleted()), {"# ti‸tle", "- ti‸tle", "a heading"}},
        {Style::block(MarkdownEditing::BlockStyle::heading(1)),
         {"| a |\n|---|\n| b‸ |", "none", "a table cell"}},
        {Style::block(MarkdownEditing::BlockStyle::quote()), {"```\nc‸\n```", "none", "code"}},
        {Style::of(Style::Case::codeBlock), {"- ⟦a\n- b⟧", "```\n⟦a\nb⟧\n```", "list items"}},
        {Style::of(Style::Case::codeBlock), {"```\n⟦code⟧\n```", "⟦code⟧", "selected code: fences go"}},
        {Style::of(Style::Case::codeBlock), {"| a |\n|---|\n| ⟦b⟧ |", "none", "a table cell"}},
        {Style::of(Style::Case::toggleTasks), {"- [ ] a‸", "- [x] a‸", "a box"}},
        {Style::of(Style::Case::toggleTasks), {"plain‸", "none", "no box"}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(format(test.style, test.c.before), test.c.after) << test.c.fault;
}

TEST(format_commands, TaskBoxClicks) {
    // Passes just the caret and the text. The layout is left unnamed because toggling a box does
    // not need it.
    const auto click = [](const char* marked) {
        return LiveCase::run(marked, [](const MarkedText& m, const LiveLayout&) {
            return LiveEditing::toggleTask(m.selection.location, m.text);
        });
    };
    // The click falls at offset 19: two lines of 8 units and then "- [". Only the third box
    // changes, and the caret keeps its place.
    EXPECT_EQ(click("- [ ] a\n- [ ] b\n- [‸ ] c"), "- [ ] a\n- [ ] b\n- [‸x] c");
    EXPECT_EQ(click("- [x] ‸a"), "- [ ] ‸a");
    EXPECT_EQ(click("plain‸"), "none");
}

TEST(format_commands, WordAtAnOffset) {
    const auto word = [](const char* text, const char* before) {
        const std::u16string units = u16(text);
        // The offset is written as the text before it and counted in UTF-16 units. For "我们明天去北"
        // that is 6, inside the word that takes units 5 to 7.
        const auto offset = static_cast<std::int64_t>(u16(before).size());
        const auto found = LiveEditing::word(offset, units);
        if (!found) return std::string("none");
        return unicode::toUTF8(
            units.substr(static_cast<std::size_t>(found->location), static_cast<std::size_t>(found->length)));
    };
    EXPECT_EQ(word("我们明天去北京开会", "我们明天去北"), "北京"); // dictionary segmentation
    EXPECT_EQ(word("one two", "one"), "one");                      // both ends included: the first wins
    // Offset 5 lies inside "second", which starts at 2. The line above adds nothing to the word
    // found.
    EXPECT_EQ(word("a\nsecond line", "a\nsec"), "second");
    // The caret at 3 touches just the space before it, and the word "x" already ended at 1.
    EXPECT_EQ(word("x, ", "x, "), "none");
    EXPECT_EQ(word("", ""), "none");
}

} // namespace
} // namespace quillet
