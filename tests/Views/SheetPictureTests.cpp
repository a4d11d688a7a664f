// Pictures of the organizing sheets in the states a reviewer wants to see, drawn by a real X
// server with the CJK and emoji fonts when run under xvfb (ctest's "...PicturesUnderX"), saved
// into the test output folder. Each picture also checks the one text it is taken for.
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "ViewTestSupport.hpp"
#include "Views/LinkImportSheet/LinkImportSheet.hpp"
#include "Views/PromptSheet/PromptSheet.hpp"
#include "Views/Sheets/AllTagsSheet.hpp"
#include "Views/Sheets/CollectionEditorSheet.hpp"
#include "Views/Sheets/NameIconSheet.hpp"
#include "Views/Sheets/RenameSheet.hpp"
#include "Views/TagViews/EmojiPicker.hpp"
#include "Views/TagViews/TagEditor.hpp"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace quillet::testing {
namespace {

// Builds one library of notes and tags, opens the organizing sheets on it one after another and
// writes them as PNG files, checking texts and counts along the way. The sheets share one model,
// so what an earlier step leaves in it is what a later sheet starts from. A sheet is constructed,
// brought into the wanted state and passed to save(), which also measures it for clipping. Changes
// to the library are followed by write() before their results are read. The fake services supply
// two addresses as clipboard text and ignore whatever is copied or opened.
class NoServices final : public SystemServices {
public:
    QString clipboardText() override { return "https://example.com/a https://example.org/b"; }
    void setClipboardText(const QString&) override {}
    void openURL(const QUrl&) override {}
};

class SheetPictureTest : public ChineseViewTest {
protected:
    // Showing the widget and waiting for exposure come first, because the picture and the clipping
    // checks both need the final layout. Without QUILLET_TEST_OUTPUT the picture goes to the
    // test's home folder. A failed wait or save is recorded but does not end the test, so the
    // later sheets are still drawn.
    void save(QWidget& widget, const QString& name) {
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget)) << name.toStdString();
        QApplication::processEvents();
        const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
        const QString path =
            QString::fromStdString(folder ? std::string(folder) : home) + "/" + name + ".png";
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
        expectNothingClipped(widget, name);
    }
    // What a larger text scale (QT_SCALE_FACTOR=1.25) used to break: a fixed-size sheet whose
    // content needs more room than it has, a button narrower than its text, buttons in a row
    // touching each other.
    static void expectNothingClipped(QWidget& sheet, const QString& name) {
        if (QLayout* layout = sheet.layout()) {
            // The layout's total minimum includes its margins, so it compares directly with the
            // sheet's own size. A sheet without a layout has only its buttons checked.
            const QSize needed = layout->totalMinimumSize();
            EXPECT_LE(needed.width(), sheet.width()) << name.toStdString();
            EXPECT_LE(needed.height(), sheet.height()) << name.toStdString();
        }
        QList<QPushButton*> buttons;
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->isVisibleTo(&sheet)) buttons << button;
        for (QPushButton* button : buttons) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << name.toStdString() << ": “" << button->text().toStdString() << "” is cut";
            for (QPushButton* other : buttons) {
                // geometry() is relative to the parent, so positions can be compared only between
                // buttons of the same parent.
                if (other == button || other->parentWidget() != button->parentWidget()) continue;
                // The segments of a picker are drawn joined.
                if (button->isCheckable() && other->isCheckable()) continue;
                const QRect a = button->geometry(), b = other->geometry();
                // Vertical overlap counts as one row, and the left-edge test takes a pair once,
                // from its left button. QRect's right() is left + width - 1, hence the extra 1
                // below: a button at x 10 with width 80 has right() 89, so a neighbour at 94
                // leaves 94 - 89 - 1 = 4 pixels, the least allowed.
                const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
                if (sameRow && a.left() < b.left()) {
                    EXPECT_GE(b.left() - a.right() - 1, 4)
                        << name.toStdString() << ": “" << button->text().toStdString() << "” touches “"
                        << other->text().toStdString() << "”";
                }
            }
        }
    }
    // Call it after changing the model or the database and before reading the summary again.
    void write() {
        settle();
        runReloads();
    }
    TagSummary tag(const std::string& name) {
        // Returns a copy from the current summary. An unknown name gives a default TagSummary and
        // no failure here, so a misspelled name can only show in a later check.
        for (const auto& t : model->summary().tags)
            if (t.name == name) return t;
        return {};
    }
};

TEST_F(SheetPictureTest, AScreenshotOfEachOrganizingSheet) {
    std::vector<std::pair<std::string, std::string>> notes;
    for (int n = 0; n < 30; ++n)
        notes.push_back(
            {"notes/note-" + std::to_string(n) + ".md", "# 笔记 " + std::to_string(n) + "\n\n正文\n"});
    notes.push_back({"notes/Plan.md", "# 计划\n\n登录方案。\n"});
    notes.push_back({"notes/周报.md", "# 周报\n\n见 [[Plan]] 与 [[Plan]]。\n"});
    writeLibrary(notes);
    launch(makeModel());
    // The upper bound is excluded: ids(0, 5) is note-0 to note-4. The ranges below give foo 5
    // notes, bar and 设计 12 each, and leave note-29 untagged.
    auto ids = [&](int from, int to) {
        std::vector<std::int64_t> out;
        for (int n = from; n < to; ++n)
            out.push_back(idOf("notes/note-" + std::to_string(n) + ".md"));
        return out;
    };
    model->addTag("foo", ids(0, 5));
    model->addTag("bar", ids(5, 17));
    model->addTag("设计", ids(17, 29));
    write();
    model->setTagAppearance(tag("设计"), TagColor::blue, std::optional<std::string>("🎨"));
    model->setTagPinned(tag("设计").id, true);
    write();

    // The tag editor with a manual, a pending AI and a file tag.
    {
        Database writer(databasePath());
        writer.run(
            "INSERT INTO tags (name, pinned, created_at) VALUES ('AI 建议', 0, 0), ('front-matter', 0, 0)");
        // Both rows attach to note-0. The comparison name = 'AI 建议' yields 1 or 0 for pending, so
        // only the AI tag is pending.
        writer.run(
            "INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at) "
            "SELECT ?, id, CASE name WHEN 'AI 建议' THEN 1 ELSE 2 END, 0.4, name = 'AI 建议', 0 FROM tags "
            "WHERE name IN ('AI 建议', 'front-matter')",
            {ids(0, 1)[0]});
    }
    write();
    TagEditor editor(*model);
    editor.resize(300, 140);
    const auto first = ids(0, 1)[0];
    editor.setDocument(*model->service()->queries([&](LibraryQueries& q) { return q.document(first); }),
                       model->service()->queries([&](LibraryQueries& q) { return q.documentTags(first); }));
    // foo, which note-0 got from ids(0, 5), plus the two inserted tags.
    EXPECT_EQ(editor.chips().size(), 3u);
    save(editor, "tag-editor");

    NameIconSheet rename(*model, NameIconSheet::Target::tag(tag("bar")));
    // Differs from the existing foo in case alone, so the hint also shows that names are matched
    // without regard to case.
    rename.nameField()->setText("FOO");
    EXPECT_EQ(rename.hintLabel()->text(), "已经有“foo”了，保存后两个标签会合并成一个。");
    save(rename, "name-icon-sheet-merge");
    rename.close();

    AllTagsSheet all(*model);
    all.setSelection({tag("foo").id, tag("bar").id, tag("设计").id});
    EXPECT_EQ(all.mergeButton()->text(), "合并 3 个标签");
    save(all, "all-tags-sheet");
    all.close();

    // newCollection() fills collectionEditor(), which the next line dereferences, so it has to run
    // first.
    model->newCollection(AppModel::CollectionKind::smart, {});
    CollectionEditorSheet folder(*model, *model->collectionEditor());
    timers->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return folder.matchCount().has_value(); }));
    // The 30 numbered notes, Plan and 周报: a new smart folder without conditions matches the whole
    // library. The label is read only after matchCount() has a value, since the count arrives
    // asynchronously.
    EXPECT_EQ(folder.countLabel()->text(), "现在有 32 篇符合条件");
    save(folder, "smart-folder-editor");
    folder.close();

    auto plan =
        *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/Plan.md"); });
    RenameSheet renameDocument(*model, plan);
    // 周报 links to Plan twice, so 2 means that links are counted, not linking documents.
    ASSERT_TRUE(waitUntil([&] { return renameDocument.backlinkCount() == 2; }));
    save(renameDocument, "rename-sheet");
    renameDocument.close();

    LinkImportSheet links(*model, std::make_shared<NoServices>());
    links.pasteButton()->click();
    EXPECT_EQ(links.importButton()->text(), "导入 2 个");
    save(links, "link-import-sheet");
    links.close();

    PromptSheet prompt(*model, AppModel::PromptRequest{QUuid::createUuid(), ids(0, 3)},
                       std::make_shared<NoServices>());
    ASSERT_TRUE(waitUntil([&] { return prompt.isSettled(); }));
    save(prompt, "prompt-sheet");
    prompt.close();

    QWidget host;
    host.resize(420, 360);
    host.show();
    // pick() is given no widget, so a window of the test is made active before it is called.
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    EmojiPicker::pick([](const QString&) {});
    EXPECT_TRUE(waitUntil([] { return EmojiPicker::palette() && EmojiPicker::palette()->isVisible(); }));
    if (EmojiPicker::palette()) {
        EmojiPicker::palette()->searchField()->setText("");
        const char* folderName = std::getenv("QUILLET_TEST_OUTPUT");
        const QString path =
            QString::fromStdString(folderName ? std::string(folderName) : home) + "/emoji-picker.png";
        // Saved directly and not through save(), so the clipping checks do not run on the palette.
        EXPECT_TRUE(EmojiPicker::palette()->grab().save(path));
        EmojiPicker::active()->cancelOperation();
    }
}

} // namespace
} // namespace quillet::testing
