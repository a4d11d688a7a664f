// The source editor on the real editor controller: typing reaches the controller without
// reloading the view, and a text the controller takes over from disk reaches the view.
#include "ViewTestSupport.hpp"
#include "Views/Editor/EditorControllerBinding.hpp"
#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/Editor/MarkdownTextView.hpp"

#include <QTest>
#include <fstream>
#include <gtest/gtest.h>

namespace quillet {
namespace {

class EditorBindingTest : public testing::ChineseViewTest {};

TEST_F(EditorBindingTest, TextFlowsToTheControllerAndBackOnlyWhenItsRevisionMoves) {
    const std::string path = writeNote("notes/a.md", "# A\n\nfirst\n");
    DocumentRecord record;
    record.id = 1;
    record.path = path;
    auto loaded = EditorController::read(path);
    ASSERT_TRUE(loaded);
    auto controller = std::make_shared<EditorController>(record, *loaded, nullptr, timers);
    // Answers each save at once with a ready result and writes nothing, so the file changes only
    // where the test changes it.
    controller->saver = [](const EditorController::SaveRequest&) {
        return QtFuture::makeReadyFuture(EditorController::SaveResult{std::string("saved"), false, {}});
    };
    std::unique_ptr<MarkdownEditor> editor(EditorControllerBinding::makeEditor(controller, 1.0));
    auto* view = editor->textView();
    EXPECT_EQ(view->toPlainText(), "# A\n\nfirst\n");
    // The binding has set this callback on the controller; it must be gone again once the editor
    // is destroyed, as the controller lives on.
    ASSERT_TRUE(controller->visibleTop);

    // The temporary stream closes at the end of the statement, so the new text is on disk before
    // the controller is told.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "# A\n\nsecond\n";
    auto changed = controller->externalFileChanged();
    testing::settle();
    EXPECT_EQ(controller->text(), "# A\n\nsecond\n");
    EXPECT_EQ(view->toPlainText(), "# A\n\nsecond\n");
    // Equal revisions mean the view has caught up with the controller. After typing they must
    // match again, or the view would count its own text as news.
    EXPECT_EQ(editor->shownRevision(), controller->revision());

    // Puts the cursor behind the last newline, so the typed x becomes a line of its own.
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    QTest::keyClicks(view, "x");
    EXPECT_EQ(controller->text(), "# A\n\nsecond\nx");
    EXPECT_EQ(editor->shownRevision(), controller->revision());
    editor.reset();
    EXPECT_FALSE(controller->visibleTop);
}

} // namespace
} // namespace quillet
