// The organizing flows through the library window as a user takes them: the sidebar's tag
// menu, the model's sheet requests that the menus and commands raise, the sheets that the window
// shows for them, and what the library holds afterwards. Run under xvfb it also saves a picture
// of the screen at each step into the test output folder.
#include "LibraryCore/Service/LibraryService.hpp"
#include "ViewTestSupport.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarFolderTagRows.hpp"
#include "Views/LibraryView/SidebarView.hpp"
#include "Views/Sheets/AllTagsSheet.hpp"
#include "Views/Sheets/CollectionEditorSheet.hpp"
#include "Views/Sheets/NameIconSheet.hpp"
#include "Views/Sheets/RenameSheet.hpp"
#include "Views/TagViews/EmojiIconButton.hpp"
#include "Views/TagViews/EmojiPicker.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace quillet::testing {
namespace {

// Holds the window for one test, with helpers to wait for the model, look up tags and menu
// actions, and save pictures. A test calls show() after writing its library and before it touches
// the model.
class OrganizingAcceptanceTest : public ChineseViewTest {
protected:
    // The window goes first: its LibraryView was built on a reference to the model, so the page
    // must not outlive what the base class takes down.
    void TearDown() override {
        window.reset();
        ChineseViewTest::TearDown();
    }
    LibraryView& show() {
        auto& created = makeModel();
        launch(created);
        window = std::make_unique<QMainWindow>();
        window->resize(1320, 820);
        // The page gets the window as its parent and then becomes its central widget, so Qt
        // deletes it with the window. The returned reference is good only until window is reset.
        auto* page = new LibraryView(created, window.get());
        window->setCentralWidget(page);
        window->show();
        QApplication::setActiveWindow(window.get());
        runReloads();
        return *page;
    }
    // Called between a change to the model and a read of its summary; without it the checks could
    // still see the old tags and collections.
    void write() {
        settle();
        runReloads();
    }
    // The whole screen, sheets included, as the user sees it.
    void picture(const QString& name) {
        // A window that is visible to Qt may not be on the screen yet, so each one is waited for;
        // otherwise the picture could miss a sheet that has just opened.
        for (QWidget* shown : QApplication::topLevelWidgets()) {
            if (shown->isVisible()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(shown)) << name.toStdString();
            }
        }
        QApplication::processEvents();
        const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
        // Without the environment variable the picture lands in the test's own home folder.
        const QString path =
            QString::fromStdString(folder ? std::string(folder) : home) + "/" + name + ".png";
        // Window id 0 grabs the whole screen rather than one widget. With no primary screen, no
        // picture is saved and the test goes on.
        if (QScreen* screen = QGuiApplication::primaryScreen()) screen->grabWindow(0).save(path);
    }
    // The match is exact, case included. A missing name gives a default TagSummary, which hasTag()
    // tells apart by its id of 0.
    TagSummary tag(const std::string& name) {
        for (const auto& t : model->summary().tags)
            if (t.name == name) return t;
        return {};
    }
    bool hasTag(const std::string& name) { return tag(name).id != 0; }
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    std::unique_ptr<QMainWindow> window;
};

TEST_F(OrganizingAcceptanceTest, AScreenshotOfEachOrganizingFlowInTheLibraryWindow) {
    std::vector<std::pair<std::string, std::string>> notes;
    // These 30 notes and the three below make 33 documents, the number that the smart folder shows
    // before it has a condition.
    for (int n = 0; n < 30; ++n)
        notes.push_back({"notes/note-" + std::to_string(n) + ".md", "# 笔记 " + std::to_string(n) + "\n"});
    notes.push_back({"notes/Plan.md", "# 计划\n"});
    notes.push_back({"notes/周报.md", "# 周报\n\n见 [[Plan]]。\n"});
    notes.push_back({"notes/复盘.md", "# 复盘\n\n[[Plan]] 里的第二步。\n"});
    writeLibrary(notes);
    auto& page = show();
    // The range is half open: ids(0, 5) gives the five notes 0 to 4. It looks ids up in the
    // library, so it works only after show().
    auto ids = [&](int from, int to) {
        std::vector<std::int64_t> out;
        for (int n = from; n < to; ++n)
            out.push_back(idOf("notes/note-" + std::to_string(n) + ".md"));
        return out;
    };
    // The three ranges do not overlap, so foo, bar and baz start with 5, 12 and 12 notes, and
    // merging foo with bar gives exactly 5 + 12.
    model->addTag("foo", ids(0, 5));
    model->addTag("bar", ids(5, 17));
    model->addTag("baz", ids(17, 29));
    write();

    // 1. Renaming "bar" to "FOO" from the sidebar's tag menu warns, and saving merges.
    {
        std::unique_ptr<QMenu> menu(
            page.sidebar()->contextMenu({SidebarItem::tag(tag("bar").id)}, window.get()));
        action(menu.get(), "编辑名称与图标…")->trigger();
        NameIconSheet* sheet = page.sidebar()->folderTagRows()->nameIconSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->nameField()->setText("FOO");
        // "FOO" differs from the existing tag only in case, and the hint names that tag in its
        // stored spelling.
        EXPECT_EQ(sheet->hintLabel()->text(), "已经有“foo”了，保存后两个标签会合并成一个。");
        picture("accept-1-rename-tag-merge-warning");
        sheet->saveButton()->click();
        write();
        EXPECT_FALSE(hasTag("bar"));
        // The lookup is case-sensitive, so this also shows that the merged tag kept the name "foo"
        // and did not take the typed "FOO".
        EXPECT_EQ(tag("foo").count, 17);
    }
    // 2. The all-tags sheet with 5/12/12 selected offers to merge three (here after the merge
    //    above: foo 17, baz 12, plus a fresh 5).
    model->addTag("qux", ids(25, 30));
    write();
    model->setShowingAllTags(true);
    settle();
    {
        auto* sheet = qobject_cast<AllTagsSheet*>(page.allTagsSheet());
        ASSERT_NE(sheet, nullptr);
        // The selection is only looked at. Done closes the sheet without merging, so foo still has
        // its 17 notes for step 3 and baz still exists for step 5.
        sheet->setSelection({tag("foo").id, tag("baz").id, tag("qux").id});
        EXPECT_EQ(sheet->mergeButton()->text(), "合并 3 个标签");
        picture("accept-2-all-tags-merge-three");
        sheet->doneButton()->click();
        settle();
        EXPECT_FALSE(model->isShowingAllTags());
    }
    // 3. A new smart folder counts 0.2 s after a change, and a blank name saves as the default.
    model->newCollection(AppModel::CollectionKind::smart, {});
    settle();
    {
        auto* sheet = qobject_cast<CollectionEditorSheet*>(page.collectionEditorSheet());
        ASSERT_NE(sheet, nullptr);
        // The clock is moved by hand, so the count cannot start before this line; its result then
        // arrives on its own time and has to be waited for.
        timers->advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(waitUntil([&] { return sheet->matchCount() == 33; }));
        sheet->tagToggles().front()->setChecked(true); // foo
        // Stops one millisecond short of the delay: the old 33 must still stand, and the next
        // millisecond lets the new count of 17 start.
        timers->advance(std::chrono::milliseconds(199));
        settle();
        EXPECT_EQ(sheet->matchCount(), 33);
        timers->advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil([&] { return sheet->matchCount() == 17; }));
        EXPECT_EQ(sheet->countLabel()->text(), "现在有 17 篇符合条件");
        // Two spaces count as blank, so the folder is stored under the default name checked below.
        sheet->nameField()->setText("  ");
        picture("accept-3-smart-folder-count");
        sheet->saveButton()->click();
        write();
        ASSERT_EQ(model->summary().collections.size(), 1u);
        EXPECT_EQ(model->summary().collections.front().name, "未命名文件夹");
        EXPECT_FALSE(model->collectionEditor());
    }
    // 4. Renaming Plan.md rewrites the links that point to it and says so.
    auto plan =
        *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/Plan.md"); });
    model->setRenameTarget(plan);
    settle();
    {
        auto* sheet = qobject_cast<RenameSheet*>(page.renameSheet());
        ASSERT_NE(sheet, nullptr);
        // The two links come from 周报.md and 复盘.md, one in each, so the later notice also speaks of
        // 2 documents.
        ASSERT_TRUE(waitUntil([&] { return sheet->backlinkCount() == 2; }));
        sheet->nameField()->setText("发布计划");
        picture("accept-4-rename-document");
        sheet->renameButton()->click();
        // The notice appears when the rename is over, so it serves as the signal to wait for
        // before anything else is checked.
        ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
        EXPECT_EQ(*model->notice(), "已改名，并更新了 2 篇文档里指向它的链接。");
        EXPECT_FALSE(model->renameTarget());
        picture("accept-4b-rename-notice");
    }
    // 5. The emoji popup sets a tag's emoji.
    {
        std::unique_ptr<QMenu> menu(
            page.sidebar()->contextMenu({SidebarItem::tag(tag("baz").id)}, window.get()));
        action(menu.get(), "编辑名称与图标…")->trigger();
        NameIconSheet* sheet = page.sidebar()->folderTagRows()->nameIconSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QApplication::setActiveWindow(sheet);
        sheet->emojiButton()->click();
        // The palette is reached through a static accessor that may give null, so the wait tests
        // the pointer before it asks for visibility.
        ASSERT_TRUE(waitUntil([] { return EmojiPicker::palette() && EmojiPicker::palette()->isVisible(); }));
        EmojiPicker::palette()->searchField()->setText("rocket");
        // QLineEdit::setText does not emit textEdited, which Qt keeps for typing by the user, so
        // the signal is sent by hand.
        Q_EMIT EmojiPicker::palette()->searchField()->textEdited("rocket");
        picture("accept-5-emoji-popup");
        QListWidget* grid = EmojiPicker::palette()->grid();
        QListWidgetItem* rocket = nullptr;
        // The search can hide rows and leave them in the list, so hidden rows are passed over; the
        // loop ends at the first visible rocket.
        for (int row = 0; row < grid->count() && !rocket; ++row)
            if (!grid->isRowHidden(row) && grid->item(row)->text() == "🚀") rocket = grid->item(row);
        ASSERT_NE(rocket, nullptr);
        // Emitting the signal stands in for a mouse click on the item, so the test needs no screen
        // position for it.
        Q_EMIT grid->itemClicked(rocket);
        EXPECT_TRUE(waitUntil([&] { return sheet->emojiButton()->emoji() == "🚀"; }))
            << sheet->emojiButton()->emoji().toStdString();
        sheet->saveButton()->click();
        write();
        EXPECT_EQ(tag("baz").emoji, std::optional<std::string>("🚀"));
        picture("accept-5b-sidebar-with-emoji");
    }
}

} // namespace
} // namespace quillet::testing
