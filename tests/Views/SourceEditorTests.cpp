// The source editor: list-aware keys as single undo steps, link completion, the formatting
// actions, the text column's insets, placing a line at the top, and input-method composition.
#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/Editor/MarkdownStyler.hpp"
#include "Views/Editor/MarkdownTextView.hpp"

#include <QAbstractItemView>
#include <QCompleter>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace quillet {
namespace {

// The 43 names outnumber the 30 rows the link list shows, so the cut can be tested. "Meeting
// notes" and "memo" both start with "me", but "mee" fits just the first.
QStringList meetingNames() {
    QStringList names{"Meeting notes", "memo", "Roadmap"};
    for (int i = 0; i < 40; ++i)
        names << QString("Note %1").arg(i, 2, 10, QChar('0'));
    return names;
}

// Sets up a shown 800 by 600 view. The name lookup is installed before the text, and the caret is
// set last because its position refers to that text.
struct Fixture {
    MarkdownTextView view;
    Fixture(const QString& text, int caret) {
        view.resize(800, 600);
        view.show();
        // Names that start with the fragment come before names that merely contain it, ignoring
        // case. An empty fragment is a prefix of any string, so right after "[[" all 43 names come
        // back and the view has to shorten the list.
        view.linkNames = [](const QString& fragment) {
            QStringList starting, containing;
            for (const auto& name : meetingNames()) {
                if (name.startsWith(fragment, Qt::CaseInsensitive))
                    starting << name;
                else if (name.contains(fragment, Qt::CaseInsensitive))
                    containing << name;
            }
            return starting + containing;
        };
        view.setMarkdown(text);
        setCaret(caret);
    }
    // A negative anchor means no selection. The anchor is set first and the caret is then moved
    // with KeepAnchor, so setCaret(6, 2) on "a word b" selects "word" with the caret at its end.
    void setCaret(int position, int anchor = -1) {
        QTextCursor cursor(view.document());
        cursor.setPosition(anchor < 0 ? position : anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }
    QString text() const { return view.toPlainText(); }
    // Finds the row by its text, so a test doesn't depend on the order of the list. Return goes to
    // the popup, not the view, because the popup is what takes the choice. A name that isn't
    // listed leaves the current row as it was, and Return is still pressed.
    void choose(const QString& name) {
        auto* popup = view.completer()->popup();
        auto* model = popup->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name) popup->setCurrentIndex(model->index(row, 0));
        QTest::keyClick(popup, Qt::Key_Return);
    }
};

TEST(SourceEditorTest, ReturnContinuesAListAsOneUndoStep) {
    Fixture fixture("- a", 3);
    // The line break and the new "- " have to go in as a single edit: one undo must take back
    // both, and one redo must restore both.
    QTest::keyClick(&fixture.view, Qt::Key_Return);
    EXPECT_EQ(fixture.text(), "- a\n- ");
    fixture.view.undo();
    EXPECT_EQ(fixture.text(), "- a");
    fixture.view.redo();
    EXPECT_EQ(fixture.text(), "- a\n- ");
}

TEST(SourceEditorTest, TypedTextIsUndoneWithTheLookItGaveTheLine) {
    // Typing "# " turns the line into a heading (a new paragraph format); one undo takes the
    // typing back, and nothing is left to undo but the look.
    Fixture fixture("", 0);
    QTest::keyClicks(&fixture.view, "# Title");
    EXPECT_EQ(fixture.text(), "# Title");
    // How many undo steps the typing makes is left open, so the steps are counted and the same
    // number is redone later. The limit of 10 ends the loop if undo stops removing text.
    int undos = 0;
    while (!fixture.text().isEmpty() && undos < 10) {
        const QString before = fixture.text();
        fixture.view.undo();
        EXPECT_NE(fixture.text(), before) << "an undo that only took back the look";
        ++undos;
    }
    EXPECT_EQ(fixture.text(), "");
    // One more undo on the empty text must not bring any text back. The line height shows that the
    // look went with the typing: 28 for the empty line, and 40 once the heading has been redone.
    fixture.view.undo();
    EXPECT_EQ(fixture.text(), "");
    EXPECT_EQ(fixture.view.document()->begin().blockFormat().lineHeight(), 28);
    for (int i = 0; i < undos; ++i)
        fixture.view.redo();
    EXPECT_EQ(fixture.text(), "# Title");
    EXPECT_EQ(fixture.view.document()->begin().blockFormat().lineHeight(), 40);
}

TEST(SourceEditorTest, TwoBracketsOpenTheListWithTheFirstThirtyNames) {
    Fixture fixture("", 0);
    QTest::keyClick(&fixture.view, '[');
    EXPECT_FALSE(fixture.view.isCompleting());
    QTest::keyClick(&fixture.view, '[');
    ASSERT_TRUE(fixture.view.isCompleting());
    EXPECT_EQ(fixture.view.completer()->popup()->model()->rowCount(), 30);
    // The list opens with no row chosen; the user has to move to a name first.
    EXPECT_FALSE(fixture.view.completer()->popup()->currentIndex().isValid());
}

TEST(SourceEditorTest, ChoosingANameClosesTheLinkOnce) {
    struct Case {
        const char* after; // the text after the caret
        const char* expected;
        int expectedCaret;
    };
    // Both cases end in the same text but with different carets. With nothing after the caret the
    // closing brackets are inserted and the caret ends behind them: 2 + 13 + 2 = 17. With "]]"
    // already there no second pair is added, and the caret stays in front of it at 2 + 13 = 15.
    for (const Case& c : {Case{"", "[[Meeting notes]]", 17}, Case{"]]", "[[Meeting notes]]", 15}}) {
        Fixture fixture(c.after, 0);
        QTest::keyClicks(&fixture.view, "[[mee");
        ASSERT_TRUE(fixture.view.isCompleting()) << c.after;
        EXPECT_EQ(fixture.view.completer()->popup()->model()->index(0, 0).data().toString(), "Meeting notes");
        fixture.choose("Meeting notes");
        EXPECT_EQ(fixture.text(), c.expected) << c.after;
        EXPECT_EQ(fixture.view.textCursor().position(), c.expectedCaret) << c.after;
    }
}

TEST(SourceEditorTest, EscapeInsertsNothing) {
    Fixture fixture("x ", 2);
    QTest::keyClicks(&fixture.view, "[[");
    ASSERT_TRUE(fixture.view.isCompleting());
    auto* popup = fixture.view.completer()->popup();
    // A row is made current first, so that Escape is tried with a name ready to be inserted.
    popup->setCurrentIndex(popup->model()->index(1, 0));
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(fixture.view.isCompleting());
    EXPECT_EQ(fixture.text(), "x [[");
}

TEST(SourceEditorTest, NoListInsideAClosedLinkItsLabelOrHeading) {
    // The first two texts put the caret in the label or heading part of an open link. In the third
    // the link is already closed, and the single bracket typed after "x" doesn't make a pair.
    for (const char* text : {"[[note|", "[[note#", "[[a]] x"}) {
        Fixture fixture(text, static_cast<int>(QString(text).size()));
        QTest::keyClick(&fixture.view, '[');
        EXPECT_FALSE(fixture.view.isCompleting()) << text;
    }
    // A closed link earlier in the line must not block a new one. Position 7 is right behind the
    // lone "[", so the typed bracket completes the pair.
    Fixture second("[[a]] [", 7);
    QTest::keyClick(&second.view, '[');
    EXPECT_TRUE(second.view.isCompleting());
}

TEST(SourceEditorTest, StrongActionWrapsAndUnwraps) {
    Fixture fixture("a word b", 6);
    fixture.setCaret(6, 2);
    // The action is called by its name through the meta-object, so the compiler won't notice if
    // formatStrong is renamed or stops being invokable.
    QMetaObject::invokeMethod(&fixture.view, "formatStrong");
    EXPECT_EQ(fixture.text(), "a **word** b");
    // Nothing is selected again between the two calls, so the selection left by the first must be
    // enough for the second to find and remove the marks.
    QMetaObject::invokeMethod(&fixture.view, "formatStrong");
    EXPECT_EQ(fixture.text(), "a word b");
}

TEST(SourceEditorTest, InsetsKeepACentredColumn) {
    struct Case {
        double width, zoom;
        int horizontal, vertical;
    };
    // At width 1000 the column is 1000 - 2 * 148 = 704 wide. Zoom 1.25 scales it to 880, which
    // leaves 60 on each side, and scales the vertical inset from 36 to 45. A width of 600 can't
    // hold 704, so 32 remains on each side.
    for (const Case& c : {Case{1000, 1, 148, 36}, Case{600, 1, 32, 36}, Case{1000, 1.25, 60, 45}}) {
        EXPECT_EQ(MarkdownTextView::insets(c.width, c.zoom), std::make_pair(c.horizontal, c.vertical));
        MarkdownTextView view(c.zoom);
        view.resize(static_cast<int>(c.width), 400);
        view.show();
        // The insets the shown view applies must agree with the static calculation.
        EXPECT_EQ(view.currentInsets(), std::make_pair(c.horizontal, c.vertical));
        // Text wraps inside the column, not at the view's whole width.
        view.setMarkdown(QString(400, u'字'));
        EXPECT_LE(view.document()->textWidth(), view.viewport()->width());
        EXPECT_GT(view.document()->begin().layout()->lineCount(), 1);
    }
}

TEST(SourceEditorTest, PlacingALineAtTheTop) {
    QString text;
    for (int i = 1; i <= 300; ++i)
        text += QString("line %1\n").arg(i);
    struct Case {
        std::int64_t line;
        double offset;
        int scroll;
    };
    for (const Case& c : {Case{1, 36, 0}, Case{1, 0, 36}}) {
        Fixture fixture(text, 0);
        fixture.view.setPendingPlacement(TopPlacement{c.line, c.offset});
        fixture.view.applyPendingPlacement();
        // Applying a placement uses it up, so it can't move the view a second time.
        EXPECT_FALSE(fixture.view.pendingPlacement());
        EXPECT_EQ(fixture.view.verticalScrollBar()->value(), c.scroll) << c.offset;
    }
    // A line beyond the end puts the caret at the end.
    Fixture shortText("a\nb\n", 0);
    shortText.view.setPendingPlacement(TopPlacement{500, 0});
    shortText.view.applyPendingPlacement();
    // "a\nb\n" has four characters, so its end is position 4. The text is far shorter than the
    // view, which leaves nothing to scroll.
    EXPECT_EQ(shortText.view.textCursor().position(), 4);
    EXPECT_EQ(shortText.view.verticalScrollBar()->value(), 0);
}

TEST(SourceEditorTest, CompositionRestylesNothingUntilItCommitsThenOnce) {
    Fixture fixture("# Title\npara\n", 13);
    // Position 12 is the end of "para"; 13 would be the empty line after it.
    fixture.setCaret(12);
    auto* styler = fixture.view.styler();
    // Cleared after the setup, so that the count covers just the composition.
    styler->restyledLines = 0;
    // Qt keeps text that is still being composed in the block's layout, outside the document. The
    // plain text therefore stays the same and no line needs a new style yet.
    QInputMethodEvent composing("中文", {});
    QApplication::sendEvent(&fixture.view, &composing);
    EXPECT_EQ(styler->restyledLines, 0);
    EXPECT_EQ(fixture.text(), "# Title\npara\n");
    QInputMethodEvent commit;
    commit.setCommitString("中文");
    QApplication::sendEvent(&fixture.view, &commit);
    EXPECT_EQ(fixture.text(), "# Title\npara中文\n");
    // The committed line and the empty line after it, each once.
    EXPECT_EQ(styler->restyledLines, 2);
}

} // namespace
} // namespace quillet
