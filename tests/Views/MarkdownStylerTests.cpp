// The source editor's styling: contexts carried from line to line, the lines an edit restyles,
// list indents and spacing, inline code sizes in headings and the deep heading's colour.
#include "Views/Editor/MarkdownStyler.hpp"
#include "Views/Editor/MarkdownTextView.hpp"

#include <QApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace quillet {
namespace {

// The styler keeps each line's context as an integer in the block's user state. Reading it back
// shows what a line hands on to the next one, such as "text" or "code".
std::string contextOf(const QTextDocument& document, int block) {
    return MarkdownStyler::context(document.findBlockByNumber(block).userState());
}

// Looks in the layout's formats, where highlighting is kept apart from the document's own
// character formats. The position counts from the start of the document but the ranges from the
// start of their block, hence the subtraction. A range covers its start and not its end; with no
// match a default format is returned.
QTextCharFormat formatAt(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    for (const auto& range : block.layout()->formats())
        if (range.start <= position - block.position() &&
            position - block.position() < range.start + range.length)
            return range.format;
    return {};
}

TEST(MarkdownStylerTest, AFenceRestylesTheLinesUpToTheNextFenceAndBack) {
    QString text;
    for (int i = 0; i < 10; ++i)
        text += "para\n";
    text += "``\n"; // line 10
    for (int i = 0; i < 9; ++i)
        text += "x\n"; // lines 11 to 19
    text += "```\n";   // line 20
    for (int i = 0; i < 9; ++i)
        text += "y\n";
    MarkdownTextView view;
    view.setMarkdown(text);
    const QTextDocument& document = *view.document();
    EXPECT_EQ(contextOf(document, 15), "text");
    EXPECT_EQ(contextOf(document, 25), "code"); // the lone fence opens a block to the end

    const int fenceEnd = view.document()->findBlockByNumber(10).position() + 2;
    QTextCursor cursor(view.document());
    cursor.setPosition(fenceEnd);
    view.setTextCursor(cursor);
    // Reset after loading and placing the cursor, so that the counter covers the edit alone.
    view.styler()->restyledLines = 0;
    view.insertPlainText("`");
    QCoreApplication::processEvents(); // the paragraph formats follow the edit
    for (int line = 11; line <= 19; ++line)
        EXPECT_EQ(contextOf(document, line), "code") << line;
    EXPECT_EQ(contextOf(document, 25), "text");
    EXPECT_GE(view.styler()->restyledLines, 10);
    EXPECT_EQ(view.document()->findBlockByNumber(15).blockFormat().lineHeight(), 21);

    view.textCursor().deletePreviousChar();
    QCoreApplication::processEvents();
    for (int line = 11; line <= 19; ++line)
        EXPECT_EQ(contextOf(document, line), "text") << line;
    EXPECT_EQ(contextOf(document, 25), "code");
    EXPECT_EQ(view.document()->findBlockByNumber(15).blockFormat().lineHeight(), 28);
}

TEST(MarkdownStylerTest, TypingInAParagraphRestylesThatLineAndNoFurther) {
    QString text;
    for (int i = 0; i < 200; ++i)
        text += "Some words of a paragraph\n";
    MarkdownTextView view;
    view.setMarkdown(text);
    QTextCursor cursor(view.document());
    cursor.setPosition(view.document()->findBlockByNumber(100).position() + 4);
    view.setTextCursor(cursor);
    view.styler()->restyledLines = 0;
    view.insertPlainText("x");
    EXPECT_GE(view.styler()->restyledLines, 1);
    // The context at the end of the line stays the same, so the restyling must stop there. Running
    // on to the end of the document would count about 100 lines.
    EXPECT_LE(view.styler()->restyledLines, 2);
}

TEST(MarkdownStylerTest, ListItemsHangTheirContentAndSpaceFromEachOther) {
    struct Case {
        const char* text;
        int block;
        double headIndent;
        double spacing;
    };
    // Each level adds 25.6, so the nested item sits at 2 x 25.6 = 51.2. The gap of 5 comes only
    // after another item, not after a paragraph.
    for (const Case& c : {
             Case{"para\n- a\n- b", 1, 25.6, 0}, // after a paragraph
             Case{"para\n- a\n- b", 2, 25.6, 5}, // after an item
             Case{"- a\n  - b", 1, 51.2, 5},     // one level deeper
             Case{"para", 0, 0, 0},
         }) {
        MarkdownTextView view;
        view.setMarkdown(c.text);
        const QTextBlockFormat format = view.document()->findBlockByNumber(c.block).blockFormat();
        EXPECT_NEAR(format.leftMargin(), c.headIndent, 0.01) << c.text << " line " << c.block;
        // The negative first-line indent cancels the left margin: the marker's line starts at the
        // edge, while wrapped lines align with the content.
        EXPECT_NEAR(format.textIndent(), -c.headIndent, 0.01) << c.text << " line " << c.block;
        EXPECT_EQ(format.topMargin(), c.spacing) << c.text << " line " << c.block;
    }
}

TEST(MarkdownStylerTest, ListLayoutStartsTheContentOneStepIn) {
    MarkdownTextView view;
    auto* styler = view.styler();
    // "100. x": the wide number is set smaller so it fits the step.
    const auto ordered = styler->listLayout(u"100. x", 0, 5, 1);
    ASSERT_TRUE(ordered.marker);
    EXPECT_LT(ordered.marker->second, 16);
    // A task box is set at 11.
    const auto task = styler->listLayout(u"- [ ] x", 0, 6, 1);
    ASSERT_TRUE(task.marker);
    EXPECT_EQ(task.marker->second, 11);
    // Behind a tab or a quote: the plain width of indent and marker, no kerns.
    const auto tabbed = styler->listLayout(u"\t- x", 1, 3, 2);
    EXPECT_TRUE(tabbed.kerns.empty());
    EXPECT_GT(tabbed.headIndent, 0);
}

TEST(MarkdownStylerTest, HeadingsSizeTheirInlineCodeAndColourTheSixthLevel) {
    MarkdownTextView view;
    view.setMarkdown("## Head `code` **bold**\n###### Six\n##### Five");
    const QTextDocument& document = *view.document();
    // Position 10 is the "o" of "code" and 18 the "o" of "bold", counting the Markdown signs. In
    // the same heading the code is set at 20 and the bold text at 23.2.
    const QTextCharFormat code = formatAt(document, 10);
    EXPECT_EQ(MarkdownStyler::pixelSize(code.font()), 20);
    EXPECT_TRUE(QFontInfo(code.font()).fixedPitch());
    const QTextCharFormat bold = formatAt(document, 18);
    EXPECT_NEAR(MarkdownStyler::pixelSize(bold.font()), 23.2, 0.01);
    EXPECT_EQ(bold.fontWeight(), QFont::Bold);
    const QPalette palette = QApplication::palette();
    // Eight characters in lies past the signs in both lines: the "i" of "Six" behind seven
    // characters and the "v" of "Five" behind six. Only the sixth level takes the secondary
    // colour.
    const int six = document.findBlockByNumber(1).position() + 8;
    const int five = document.findBlockByNumber(2).position() + 8;
    EXPECT_EQ(formatAt(document, six).foreground().color(), MarkdownStyler::secondaryColor(palette));
    EXPECT_EQ(formatAt(document, five).foreground().color(), MarkdownStyler::textColor(palette));
}

} // namespace
} // namespace quillet
