// The organizing sheets against the real model over a temporary library: all tags, the folder
// editor, renaming a document, importing links and packing prompts. The clipboard and the
// browser are a double; the folder editor's count waits on the model's hand-moved clock.
#include "DocumentImport/ImportError.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "ViewTestSupport.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/LinkImportSheet/LinkImportSheet.hpp"
#include "Views/PromptSheet/PromptSheet.hpp"
#include "Views/Sheets/AllTagsSheet.hpp"
#include "Views/Sheets/CollectionEditorSheet.hpp"
#include "Views/Sheets/RenameSheet.hpp"
#include "Views/TagViews/EmojiIconButton.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <mutex>

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the clipboard in memory and records the opened URLs. Tests share one instance with the
// sheet through a shared_ptr, so they can set the clipboard beforehand and read afterwards what
// the sheet did.
class FakeServices final : public SystemServices {
public:
    QString clipboardText() override { return clipboard; }
    void setClipboardText(const QString& text) override {
        clipboard = text;
        ++copies;
    }
    void openURL(const QUrl& url) override { opened.push_back(url); }
    QString clipboard;
    // Counts calls to setClipboardText only; a test that fills clipboard directly does not raise
    // it.
    int copies = 0;
    std::vector<QUrl> opened;
};

// Adds tag helpers to the base fixture. Tests write their library first, then launch a model over
// it, and call write() after a change before they read the summary.
class SheetTest : public ChineseViewTest {
protected:
    void write() {
        settle();
        runReloads();
    }
    // A missing name is recorded as a failure, but the test goes on with a default summary, so
    // later checks may fail as a consequence.
    TagSummary tag(const std::string& name) {
        for (const auto& t : model->summary().tags)
            if (t.name == name) return t;
        ADD_FAILURE() << "no tag " << name;
        return {};
    }
    // Tags the notes from `from` up to but not including `to`, so tagNotes("five", 0, 5) tags
    // notes 0 to 4. The notes must already be in the library.
    void tagNotes(const std::string& name, int from, int to) {
        std::vector<std::int64_t> ids;
        for (int n = from; n < to; ++n)
            ids.push_back(idOf("notes/note-" + std::to_string(n) + ".md"));
        model->addTag(name, ids);
    }
};

// --- all tags ------------------------------------------------------------------------------------

TEST(AllTagsRules, FiltersAnywhereInTheNameAndMergesIntoTheMostUsed) {
    // The list holds two ties on purpose of the rules below: ids 2 and 3 both have 12 documents,
    // ids 1 and 5 both have 3, and only id 1 is pinned.
    const std::vector<TagSummary> tags = {{1, "pinned", TagColor::none, {}, true, 3},
                                          {2, "Foo", TagColor::none, {}, false, 12},
                                          {3, "bar", TagColor::none, {}, false, 12},
                                          {4, "food", TagColor::none, {}, false, 5},
                                          {5, "loose", TagColor::none, {}, false, 3}};
    auto ids = [](const std::vector<TagSummary>& shown) {
        std::vector<std::int64_t> out;
        for (const auto& t : shown)
            out.push_back(t.id);
        return out;
    };
    // A filter of nothing but white space is no filter, so the list comes back whole and in its
    // order.
    EXPECT_EQ(ids(AllTagsSheet::shownTags(tags, " \t ")), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // Case is ignored: "FO" finds both "Foo" and "food". The next line finds "loose" as well,
    // because the match may start inside the name.
    EXPECT_EQ(ids(AllTagsSheet::shownTags(tags, "FO")), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(ids(AllTagsSheet::shownTags(tags, "oo")), (std::vector<std::int64_t>{2, 4, 5}));
    EXPECT_TRUE(AllTagsSheet::shownTags(tags, "zz").empty());

    using Merge = AllTagsSheet::Merge;
    // The target is the tag with the highest count, and the rest follow in list order. For 5, 12
    // and 12 documents, id 2 stands before id 3 and wins the tie, which leaves 3 and 4 to be
    // merged into it.
    EXPECT_EQ(AllTagsSheet::mergePlan(tags, {4, 2, 3}), (Merge{2, {3, 4}}))
        << "5/12/12: the first 12 in list order";
    EXPECT_EQ(AllTagsSheet::mergePlan(tags, {5, 1}), (Merge{1, {5}})) << "a tie keeps the pinned one";
    EXPECT_EQ(AllTagsSheet::mergePlan(tags, {4, 99}), (Merge{4, {}})) << "a vanished id is skipped";
    // With no known id left there is no target either, so there is no plan at all, unlike the line
    // above, where tag 4 remains as a target with nothing to merge.
    EXPECT_FALSE(AllTagsSheet::mergePlan(tags, {99}));
    EXPECT_EQ(AllTagsSheet::mergeTitle(3), "合并 3 个标签");
}

TEST_F(SheetTest, AllTagsMergesTheSelectionEvenWhatTheFilterHidesAndStaysOpen) {
    numberedLibrary(30);
    launch(makeModel());
    // The ranges are disjoint and cover all 30 notes: 5, 12, 12 and 1. The merged tag must
    // therefore end with 5 + 12 + 12 = 29.
    tagNotes("five", 0, 5);
    tagNotes("twelve-a", 5, 17);
    tagNotes("twelve-b", 17, 29);
    tagNotes("other", 29, 30);
    write();
    AllTagsSheet sheet(*model);
    sheet.show();
    EXPECT_TRUE(sheet.emptyState()->isHidden());
    ASSERT_EQ(sheet.shownIDs().size(), 4u);
    // Select the three by clicking rows, then hide one of them with the filter.
    sheet.list()->clearSelection();
    // Rows are told apart by the tag id in Qt::UserRole, so the loop does not depend on the order
    // in which the list shows them.
    for (int row = 0; row < sheet.list()->count(); ++row) {
        const auto id = sheet.list()->item(row)->data(Qt::UserRole).toLongLong();
        if (id != tag("other").id) sheet.list()->item(row)->setSelected(true);
    }
    EXPECT_FALSE(sheet.mergeButton()->isHidden());
    // The filter leaves the two "twelve" rows and hides "five", yet the button must go on counting
    // three: the selection is kept by tag and not by visible row.
    sheet.filterField()->setText("TWELVE");
    ASSERT_EQ(sheet.shownIDs().size(), 2u);
    EXPECT_EQ(sheet.mergeButton()->text(), "合并 3 个标签");
    EXPECT_EQ(sheet.mergeButton()->toolTip(), "都并入数量最多的那个");
    sheet.mergeButton()->click();
    // The selection shrinks to the target as soon as the button is clicked, before write() brings
    // in the new summary. A second click could therefore not merge again.
    EXPECT_EQ(sheet.selection(), (std::set<std::int64_t>{tag("twelve-a").id}));
    EXPECT_TRUE(sheet.mergeButton()->isHidden()); // one selected: no merge
    write();
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_EQ(model->summary().tags.size(), 2u);
    EXPECT_EQ(tag("twelve-a").count, 29);
    // The library has two tags by now, but the filter still holds "TWELVE", so "other" is not
    // among the rows.
    EXPECT_EQ(sheet.shownIDs(), std::vector<std::int64_t>{tag("twelve-a").id});

    // A double click lists the tag's documents, ends the search and closes.
    model->setSearchText("note");
    sheet.filterField()->clear();
    // Calls the sheet's open() directly in place of a double click. The search text set above must
    // be gone afterwards, or it would narrow the tag's documents.
    sheet.open(tag("other").id);
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::tag(tag("other").id));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST_F(SheetTest, AllTagsShowsItsEmptyStateOnlyForALibraryWithoutTags) {
    numberedLibrary(1);
    launch(makeModel());
    // The sheet is built while the library has no tags and stays the same object through the test,
    // so the later checks show that it updates itself.
    AllTagsSheet empty(*model);
    EXPECT_FALSE(empty.emptyState()->isHidden());
    EXPECT_EQ(empty.emptyState()->titleLabel()->text(), "还没有标签");
    model->addTag("x", {idOf("notes/note-0.md")});
    write();
    EXPECT_TRUE(empty.emptyState()->isHidden()); // follows the summary
    empty.filterField()->setText("nothing");
    EXPECT_TRUE(empty.shownIDs().empty());
    EXPECT_TRUE(empty.emptyState()->isHidden()); // a filter that matches nothing is no empty library
}

// --- the folder editor ---------------------------------------------------------------------------

CollectionEditorState smartState() {
    // A new smart folder without conditions. No collectionID is set, which is why the sheet offers
    // to create a folder and not to save one.
    CollectionEditorState state;
    state.name = "新智能文件夹";
    state.isSmart = true;
    return state;
}

TEST_F(SheetTest, TheCountFollowsTheConditionsAfterTheDelay) {
    numberedLibrary(6);
    {
        // The rows are changed before the model is launched, and the scope closes this connection
        // first. Of six notes, note 5 leaves the first tier and note 1 gets a star.
        Database writer(databasePath());
        writer.run("UPDATE documents SET tier = 2 WHERE path LIKE '%/note-5.md'");
        writer.run("UPDATE documents SET starred = 1 WHERE path LIKE '%/note-1.md'");
    }
    launch(makeModel());
    CollectionEditorSheet sheet(*model, smartState());
    EXPECT_EQ(sheet.saveButton()->text(), "创建");
    EXPECT_EQ(sheet.size(), QSize(520, 600));
    settle();
    // The count is an optional: empty means that nothing has been counted yet, which differs from
    // a count of 0.
    EXPECT_FALSE(sheet.matchCount());
    timers->advance(std::chrono::milliseconds(199));
    settle();
    EXPECT_FALSE(sheet.matchCount()) << "the count waits 0.2 s";
    timers->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount().has_value(); }));
    // Six notes less the one moved to tier 2 give 5.
    EXPECT_EQ(*sheet.matchCount(), 5) << "no condition counts the primary documents";
    EXPECT_FALSE(sheet.countLabel()->isHidden());
    EXPECT_EQ(sheet.countLabel()->text(), "现在有 5 篇符合条件");

    // A name edit does not count again; a condition does.
    sheet.nameField()->setText("收藏");
    // No sleep is waiting, so the name edit did not start the delay; the toggle below starts
    // exactly one.
    EXPECT_EQ(timers->waitingSleeps(), 0);
    sheet.starredToggle()->setChecked(true);
    EXPECT_EQ(timers->waitingSleeps(), 1);
    timers->advance(std::chrono::milliseconds(200));
    // Note 1 is the only starred document, so the count falls from 5 to 1.
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount() == 1; }));
    // Nothing matching shows 0, not an empty line.
    sheet.unreadToggle()->setChecked(true);
    sheet.changedToggle()->setChecked(true);
    // Both toggles were changed before the clock moved, so one advance of 200 ms is enough for the
    // two of them.
    timers->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount() == 0; }));
    EXPECT_EQ(sheet.countLabel()->text(), "现在有 0 篇符合条件");
}

TEST_F(SheetTest, TextCountsStopAt500AndBlankTextHidesTheMatchPicker) {
    std::vector<std::pair<std::string, std::string>> notes;
    // The 510 notes are ten more than the limit, so a capped count and a full one give different
    // numbers: 500 with text, 510 without.
    for (int n = 0; n < 510; ++n)
        notes.push_back({"notes/n" + std::to_string(n) + ".md", "# N\n\nalpha beta\n"});
    writeLibrary(notes);
    launch(makeModel());
    CollectionEditorSheet sheet(*model, smartState());
    // The sheet has to be shown here, because isVisible() is false for a child of a hidden window
    // whatever its own state is.
    sheet.show();
    EXPECT_FALSE(sheet.meaningPicker()->isVisible());
    sheet.textField()->setText("alpha");
    EXPECT_TRUE(sheet.meaningPicker()->isVisible());
    timers->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount() == 500; }));
    EXPECT_EQ(sheet.countLabel()->text(), "现在有 500 篇符合条件");

    // "按意思" stays chosen while the text is blank; spaces are no text.
    sheet.meaningPicker()->setCurrentIndex(1);
    // The string mixes plain spaces with U+3000, the ideographic space, so both have to be treated
    // as blank. The picker disappears, but the choice it made stays in the query.
    sheet.textField()->setText(" \u3000 ");
    EXPECT_FALSE(sheet.meaningPicker()->isVisible());
    EXPECT_TRUE(sheet.state().query.matchesMeaning);
    timers->advance(std::chrono::milliseconds(200));
    // Blank text makes this an ordinary count again, without the limit of 500.
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount() == 510; }));
}

TEST_F(SheetTest, MembershipRowsFollowTheSummaryAndKeepWhatTheyDoNotShow) {
    auto& m = makeModel(); // no library: rows come from the summary alone, and nothing counts
    LibrarySummary summary;
    // There are 45 tags because the sheet has rows for only the first 40, so tag 44 exists but
    // cannot be shown.
    for (int i = 1; i <= 45; ++i)
        summary.tags.push_back({i, "t" + std::to_string(i), TagColor::none, {}, false, 1});
    summary.sources = {{DocumentSource::obsidian, 3}, {DocumentSource::codeRepo, 0}};
    // This project has no root. It is enough to show the project section but gives no row in it.
    summary.projects = {{std::nullopt, "其他", 2}};
    m.setSummary(summary);
    CollectionEditorState state = smartState();
    state.query.tagIDs = {44, 2};                       // 44 has no row
    state.query.sources = {DocumentSource::claudeCode}; // no documents: no row
    state.query.projectRoots = {"/gone"};               // no such project
    CollectionEditorSheet sheet(m, state);
    // One second is well past the 200 ms delay, so the missing count comes from the model having
    // no library and not from too short a wait.
    timers->advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(sheet.matchCount());
    EXPECT_TRUE(sheet.countLabel()->isHidden());

    auto tags = sheet.tagToggles();
    ASSERT_EQ(tags.size(), 40u);
    EXPECT_TRUE(sheet.noTagsLabel()->isHidden());
    // The second row is tag 2, which the state holds, so it starts out checked.
    EXPECT_TRUE(tags[1]->isChecked());
    // Obsidian alone gets a row: the code repository source has 0 documents, and the Claude Code
    // source held by the state is not in the summary.
    ASSERT_EQ(sheet.sourceToggles().size(), 1u);
    EXPECT_EQ(sheet.sourceToggles()[0]->text(), "Obsidian 库");
    EXPECT_EQ(sheet.kindToggles().size(), 8u);
    EXPECT_EQ(sheet.kindToggles()[4]->text(), "规格 / 方案");
    EXPECT_FALSE(sheet.projectSection()->isHidden()); // shown for any project, rows only for roots
    EXPECT_TRUE(sheet.projectToggles().empty());

    // Off and on again moves a member to the end; held members without rows stay.
    tags[1]->setChecked(false);
    tags[0]->setChecked(true);
    tags[1]->setChecked(true);
    // The list starts as 44, 2. Unchecking tag 2 leaves 44, checking tag 1 gives 44, 1, and
    // checking tag 2 again gives 44, 1, 2. Tag 44 has no row and is never touched.
    EXPECT_EQ(sheet.state().query.tagIDs, (std::vector<std::int64_t>{44, 1, 2}));
    sheet.sourceToggles()[0]->setChecked(true);
    // The source without a row keeps its place and the newly checked one is added after it, as
    // with the tags.
    EXPECT_EQ(sheet.state().query.sources,
              (std::vector{DocumentSource::claudeCode, DocumentSource::obsidian}));
    EXPECT_EQ(sheet.state().query.projectRoots, std::vector<std::string>{"/gone"});
    std::vector<int> list = {1, 2, 1};
    // Adding a member first takes out the copies already there and then appends it: 1, 2, 1
    // becomes 2, 1. This keeps duplicates out of the list.
    CollectionEditorSheet::setMember(list, 1, true);
    EXPECT_EQ(list, (std::vector<int>{2, 1}));

    // The summary is emptied while the sheet is open. The toggles are asked for again below, since
    // the list in `tags` describes the rows of the old summary.
    m.setSummary({});
    EXPECT_TRUE(sheet.tagToggles().empty());
    EXPECT_FALSE(sheet.noTagsLabel()->isHidden());
    EXPECT_TRUE(sheet.projectSection()->isHidden());
}

TEST_F(SheetTest, AFailedCountHidesTheLineAndAPlainFolderNeverCounts) {
    numberedLibrary(2);
    launch(makeModel());
    int asked = 0;
    bool fail = false;
    // Replaces the sheet's own count. It captures `asked` and `fail` by reference, so the test can
    // see how often it ran and change the outcome of the next call.
    auto counter = [&](const std::shared_ptr<LibraryService>&, SmartQuery) {
        ++asked;
        QPromise<Outcome<std::int64_t>> promise;
        // The future is returned already finished. Without finish() the promise would be destroyed
        // incomplete, and Qt would cancel the future.
        promise.start();
        promise.addResult(fail ? Outcome<std::int64_t>::failure("数据库出错")
                               : Outcome<std::int64_t>::success(7));
        promise.finish();
        return promise.future();
    };
    CollectionEditorSheet sheet(*model, smartState(), nullptr, counter);
    timers->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return sheet.matchCount() == 7; }));
    EXPECT_FALSE(sheet.countLabel()->isHidden());
    fail = true;
    sheet.unreadToggle()->setChecked(true);
    timers->advance(std::chrono::milliseconds(200));
    // The failure takes away the earlier 7, so the line does not go on showing a number that
    // belongs to other conditions.
    ASSERT_TRUE(waitUntil([&] { return !sheet.matchCount(); }));
    EXPECT_TRUE(sheet.countLabel()->isHidden());
    EXPECT_EQ(asked, 2);

    CollectionEditorState plain;
    plain.name = "新文件夹";
    // A state with a collection id edits an existing folder, which is what turns the button text
    // into "保存" below.
    plain.collectionID = 4;
    CollectionEditorSheet folder(*model, plain, nullptr, counter);
    timers->advance(std::chrono::seconds(1));
    settle();
    // Still the two calls made by the smart folder sheet: the plain folder asked for nothing
    // although its delay would long be over.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(folder.countLabel()->isHidden());
    EXPECT_EQ(folder.size(), QSize(520, 260));
    EXPECT_EQ(folder.saveButton()->text(), "保存");
    // A plain folder has no conditions, so the text field is not created. Code that serves both
    // kinds of sheet has to check for null.
    EXPECT_EQ(folder.textField(), nullptr);
}

TEST_F(SheetTest, SavingABlankNameStoresTheDefaultAndOneEmoji) {
    numberedLibrary(3);
    launch(makeModel());
    // Must come first: it puts the editor state into the model, and the next line dereferences
    // that state to build the sheet.
    model->newCollection(AppModel::CollectionKind::smart, {});
    CollectionEditorSheet sheet(*model, *model->collectionEditor());
    sheet.nameField()->setText("  \t");
    // Two emoji go in and only the first is stored, as the check on saved.emoji shows.
    sheet.emojiButton()->setEmoji("🍎🍌");
    sheet.kindToggles()[6]->setChecked(true);
    sheet.saveButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // Accepted is reported right after the click, but the folder is in the summary only once the
    // write and the reload have run.
    write();
    ASSERT_EQ(model->summary().collections.size(), 1u);
    const auto& saved = model->summary().collections.front();
    EXPECT_EQ(saved.name, "未命名文件夹");
    EXPECT_EQ(saved.emoji, std::optional<std::string>("🍎"));
    ASSERT_TRUE(saved.query);
    EXPECT_EQ(saved.query->kinds, std::vector{DocumentKind::note});
    // Saving a new folder also selects it in the sidebar, under the id that the library gave it.
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::collection(saved.id));
}

// Sheets close while their loads, counts and re-packs are still out: nothing reaches them later.
TEST_F(SheetTest, ASheetClosedBeforeItsWorkReturnsHearsNothing) {
    writeLibrary({{"notes/Plan.md", "# Plan\n"}, {"notes/a.md", "[[Plan]]\n"}});
    launch(makeModel());
    const auto record =
        *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/Plan.md"); });
    // Each round builds three sheets, starts their work and destroys them before the results are
    // taken in. A callback that still used a destroyed sheet would have five chances to show
    // itself.
    for (int round = 0; round < 5; ++round) {
        auto folder = std::make_unique<CollectionEditorSheet>(*model, smartState());
        auto rename = std::make_unique<RenameSheet>(*model, record);
        auto prompt =
            std::make_unique<PromptSheet>(*model, AppModel::PromptRequest{QUuid::createUuid(), {record.id}},
                                          std::make_shared<FakeServices>());
        prompt->setQuestion("还在打包");
        // A folder sheet left open beside them shows that the same work does come back.
        CollectionEditorSheet kept(*model, smartState());
        timers->advance(std::chrono::milliseconds(200)); // the counts start, then their sheets go
        folder.reset();
        rename.reset();
        prompt.reset();
        settle();
        ASSERT_TRUE(waitUntil([&] { return kept.matchCount().has_value(); })) << "round " << round;
        // The library has two documents and the folder has no condition, so a result of 2 is
        // complete and belongs to this sheet.
        EXPECT_EQ(*kept.matchCount(), 2);
    }
    timers->advance(std::chrono::seconds(1));
    settle();
    // The model still answers after the late results were dropped.
    CollectionEditorSheet after(*model, smartState());
    timers->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return after.matchCount().has_value(); }));
    EXPECT_EQ(*after.matchCount(), 2);
}

// --- rename --------------------------------------------------------------------------------------

class RenameSheetTest : public SheetTest {
protected:
    // a.md links to the plan twice and b.md once. That makes 3 links in 2 documents, and the tests
    // below need both numbers: the sheet counts links, the notice counts documents.
    void start() {
        writeLibrary({{"notes/Plan.md", "# Plan\n"},
                      {"notes/a.md", "# A\n\nsee [[Plan]] and [[Plan]]\n"},
                      {"notes/b.md", "# B\n\n[[Plan]]\n"}});
        launch(makeModel());
        record = *model->service()->queries(
            [&](LibraryQueries& q) { return q.document(home + "/notes/Plan.md"); });
    }
    // Builds the sheet from the current `record`. After a rename the record has to be read again
    // before the next call, or the sheet would start from the old path.
    std::unique_ptr<RenameSheet> open() {
        auto sheet = std::make_unique<RenameSheet>(*model, record);
        sheet->show();
        return sheet;
    }
    // Asks the file system itself, so "plan.md" and "Plan.md" are two names only where the file
    // system tells case apart. The case-only test depends on that.
    bool exists(const std::string& name) { return fs::exists(home + "/notes/" + name); }
    std::vector<std::string> filesInNotes() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home + "/notes"))
            names.push_back(entry.path().filename());
        // directory_iterator gives entries in no fixed order, so the names are sorted before they
        // are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    DocumentRecord record;
};

TEST_F(RenameSheetTest, TheFieldDropsTheExtensionAndTheLineCountsIncomingLinks) {
    EXPECT_EQ(RenameSheet::editableName("Plan.md"), "Plan");
    // Only the last extension is dropped, so a dot inside the name stays; a name without an
    // extension comes back as it is.
    EXPECT_EQ(RenameSheet::editableName("notes.old.md"), "notes.old");
    EXPECT_EQ(RenameSheet::editableName("README"), "README");
    start();
    auto sheet = open();
    EXPECT_EQ(sheet->nameField()->text(), "Plan");
    // The line starts with this general text and changes to the number of links once the count has
    // arrived.
    EXPECT_EQ(sheet->explanationLabel()->text(), "改的是磁盘上的文件名，扩展名保持不变。");
    ASSERT_TRUE(waitUntil([&] { return sheet->backlinkCount() == 3; }));
    EXPECT_EQ(sheet->explanationLabel()->text(),
              "有 3 处链接指向这篇文档，会一起改成新名字（改之前逐篇核对内容）。");

    sheet->nameField()->setText(" \t");
    EXPECT_FALSE(sheet->renameButton()->isEnabled());
    // Return must respect the same rule as the disabled button: a blank name neither renames nor
    // closes the sheet.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    sheet->nameField()->setText("Plan");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return); // unchanged: nothing renamed, no notice
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // Gives a rename started by mistake the time to finish, so the two checks below would notice
    // it.
    settle();
    EXPECT_TRUE(exists("Plan.md"));
    EXPECT_FALSE(model->notice());
}

TEST_F(RenameSheetTest, RenamesAsTypedWithTheOwnExtensionAndLinksFollow) {
    start();
    struct Case {
        const char* typed;
        const char* file;
    };
    // Reads the linking note from disk on each call, since the links have to change in the file
    // and not just in the library.
    const auto linkingText = [&] {
        std::ifstream linking(home + "/notes/b.md");
        return std::string((std::istreambuf_iterator<char>(linking)), {});
    };
    // The cases build on each other: the second renames the file that the first one left behind.
    // In the first, "/" and ":" both turn into "-", so "a/b:c" is stored as a-b-c.md.
    for (const Case& c : {Case{"a/b:c", "a-b-c.md"}, Case{"Plan.md", "Plan.md.md"}}) {
        auto sheet = open();
        sheet->nameField()->setText(c.typed);
        sheet->renameButton()->click();
        ASSERT_TRUE(waitUntil([&] { return exists(c.file); })) << c.typed;
        write();
        // The document now has another path, so the record is looked up again for the next round.
        record = *model->service()->queries(
            [&](LibraryQueries& q) { return q.document(home + "/notes/" + c.file); });
        if (std::string(c.file) == "a-b-c.md") {
            EXPECT_NE(linkingText().find("[[a-b-c]]"), std::string::npos) << linkingText();
        }
    }
    // The extension typed as well is doubled: the service always appends the document's own.
    EXPECT_EQ(filesInNotes(), (std::vector<std::string>{"Plan.md.md", "a.md", "b.md"}));
}

TEST_F(RenameSheetTest, ACaseOnlyRenameIsNoClashButAnotherFileOfThatNameIs) {
    start();
    {
        auto sheet = open();
        sheet->nameField()->setText("plan");
        sheet->renameButton()->click();
        // Both halves are needed: the new spelling must be there and the old one gone, or a copy
        // would pass as a rename.
        ASSERT_TRUE(waitUntil([&] { return exists("plan.md") && !exists("Plan.md"); }));
        write();
        // Two documents were rewritten, though they held three links between them.
        EXPECT_EQ(model->notice(), std::optional<std::string>("已改名，并更新了 2 篇文档里指向它的链接。"));
    }
    // Now a Plan.md beside the plan.md: renaming it to "plan" must keep both.
    writeNote("notes/Plan.md", "# Other plan\n");
    // The file was written behind the model's back, so a scan has to find it before it has a
    // record that can be renamed.
    model->sync(ScanMode::changesOnly);
    ASSERT_TRUE(waitUntil([&] { return idOf("notes/Plan.md") > 0; }));
    record =
        *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/Plan.md"); });
    // The first rename left its notice in the model. Unless it is cleared, the wait below would
    // end at once on the old text.
    model->setNotice(std::nullopt);
    auto sheet = open();
    sheet->nameField()->setText("plan");
    sheet->renameButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "同一个文件夹里已经有叫“plan”的文档了。");
    // The refused rename must leave both files in place, neither overwritten by the other.
    EXPECT_TRUE(exists("Plan.md"));
    EXPECT_TRUE(exists("plan.md"));
}

// --- link import ---------------------------------------------------------------------------------

std::vector<std::string> texts(const std::vector<QUrl>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls)
        out.push_back(url.toString().toStdString());
    return out;
}

TEST(LinkImportRules, FindsWebLinksAnywhereOncePerPage) {
    struct Case {
        // Names the case in the failure message, so a broken rule can be told from the output.
        const char* fault;
        QString text;
        std::vector<std::string> links;
    };
    const std::vector<Case> cases = {
        {"two on one line",
         "见 https://a.example/x 和 http://b.example/y",
         {"https://a.example/x", "http://b.example/y"}},
        {"the same page twice by its normalized form",
         "https://a.example/x#top https://A.example/x?utm_source=z",
         {"https://a.example/x#top"}},
        {"other schemes are ignored", "ftp://f.example/a mailto:me@x.example file:///tmp/a.md", {}},
        {"closing punctuation is not part of a link",
         "看这个 https://a.example/x。（https://b.example/y）“https://c.example/z”",
         {"https://a.example/x", "https://b.example/y", "https://c.example/z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(LinkImportSheet::links(c.text)), c.links) << c.fault;
    // The number appears from two links on; none and one give the same plain title.
    EXPECT_EQ(LinkImportSheet::importTitle(0), "导入");
    EXPECT_EQ(LinkImportSheet::importTitle(1), "导入");
    EXPECT_EQ(LinkImportSheet::importTitle(2), "导入 2 个");

    const QString clip = "https://a.example/1\nhttps://b.example/2";
    // A line break is put between the old text and the links only where one is missing, so "a" and
    // "a\n" give the same result.
    EXPECT_EQ(LinkImportSheet::pasted("a", clip), "a\nhttps://a.example/1\nhttps://b.example/2");
    EXPECT_EQ(LinkImportSheet::pasted("a\n", clip), "a\nhttps://a.example/1\nhttps://b.example/2");
    EXPECT_EQ(LinkImportSheet::pasted("", clip), "https://a.example/1\nhttps://b.example/2");
    // Both links are already in the text, in the other order and on one line, so nothing is added.
    // In the next case one is there and only the other is appended.
    EXPECT_EQ(LinkImportSheet::pasted("x https://b.example/2 https://a.example/1", clip),
              "x https://b.example/2 https://a.example/1");
    EXPECT_EQ(LinkImportSheet::pasted("https://a.example/1", clip),
              "https://a.example/1\nhttps://b.example/2");

    // Without a sidebar item the batch has no target; with one, it carries that item along
    // unchanged.
    EXPECT_FALSE(LinkImportSheet::batch("https://a.example", std::nullopt).target);
    const auto filed = LinkImportSheet::batch("https://a.example", SidebarItem::tag(3));
    EXPECT_EQ(filed.target, SidebarItem::tag(3));
    EXPECT_TRUE(filed.files.empty());
    EXPECT_TRUE(filed.keys.empty());
}

TEST_F(SheetTest, LinkImportPastesNewLinksAndQueuesOneBatch) {
    // The stub holds this by shared_ptr and may run on other threads, so the list has its own
    // mutex and lives as long as the stub does.
    auto clipped = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    importTools.clip = [clipped](const Url& link, const WebFetcher&, const ImportTools::RenderPage&,
                                 std::chrono::system_clock::time_point) -> WebClip {
        std::lock_guard lock(clipped->first);
        // The link is noted before the throw. The error then ends the import of that link, so no
        // page has to be fetched and no document made.
        clipped->second.push_back(link.string());
        throw ImportError(ImportError::Code::notFound);
    };
    numberedLibrary(1);
    launch(makeModel());
    auto services = std::make_shared<FakeServices>();
    LinkImportSheet without(*model, services);
    EXPECT_TRUE(without.pasteButton()->isHidden()); // nothing on the clipboard
    EXPECT_FALSE(without.importButton()->isEnabled());

    // Filled before the second sheet is built, whose paste button then shows. The closing "。" must
    // not end up in the second link.
    services->clipboard = "读这个：https://a.example/1 还有 https://b.example/2。";
    LinkImportSheet sheet(*model, services);
    sheet.show();
    EXPECT_FALSE(sheet.pasteButton()->isHidden());
    sheet.textBox()->setPlainText("a");
    sheet.pasteButton()->click();
    EXPECT_EQ(sheet.textBox()->toPlainText(), "a\nhttps://a.example/1\nhttps://b.example/2");
    // The typed "a" is no link, so the title counts only the two pasted ones.
    EXPECT_EQ(sheet.importButton()->text(), "导入 2 个");
    sheet.pasteButton()->click(); // nothing new
    EXPECT_EQ(sheet.textBox()->toPlainText(), "a\nhttps://a.example/1\nhttps://b.example/2");
    sheet.importButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The lock is taken anew for each poll and let go in between, so the import threads can add
    // their links while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(clipped->first);
        return clipped->second.size() == 2;
    }));
    std::lock_guard lock(clipped->first);
    // The links of a batch are clipped side by side, so in no fixed order.
    auto seen = clipped->second;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"https://a.example/1", "https://b.example/2"}));
}

// --- prompt sheet --------------------------------------------------------------------------------

TEST(PromptFormRules, PreviewsPartsTitlesAndTheChangesSwitch) {
    // Exactly 1200 characters pass unchanged; one more is cut to 1200 and gets an ellipsis.
    EXPECT_EQ(PromptForm::preview(std::string(1200, 'x')), QString(1200, 'x'));
    EXPECT_EQ(PromptForm::preview(std::string(1201, 'x')), QString(1200, 'x') + "…");
    std::string chinese;
    for (int i = 0; i < 1201; ++i)
        chinese += "字";
    // Each 字 takes three bytes in UTF-8 but one QChar, so the size is 1200 characters plus the
    // ellipsis. Cutting at 1200 bytes would leave only 400 characters and the ellipsis.
    EXPECT_EQ(PromptForm::preview(chinese).size(), 1201); // characters, not bytes
    EXPECT_EQ(PromptForm::partTitle({0, 1, "", 0}, 1), "Prompt");
    // The part index starts at 0 and the title at 1, so index 1 of 3 reads as the second part. A
    // single part gets no number.
    EXPECT_EQ(PromptForm::partTitle({1, 3, "", 0}, 3), "第 2/3 段");
    EXPECT_EQ(PromptForm::footer(1), "复制后粘贴到任意 AI 对话里。");
    EXPECT_EQ(PromptForm::footer(3), "内容较长，分 3 段依次发送。");

    PromptForm form;
    EXPECT_EQ(form.templateID, "context");
    EXPECT_EQ(form.maxTokens, 100000);
    // Loading a document with a diff turns the switch on by itself.
    form.load({{"/a.md", "A", "alpha", "@@ -1 +1 @@\n-old\n+new\n"}});
    EXPECT_TRUE(form.includeDiff);
    // The switch is on here, yet these two templates leave the changes out: the template decides
    // first, and the switch matters only for one that carries changes.
    for (const char* id : {"context", "summary"}) {
        form.templateID = id;
        EXPECT_EQ(form.chunks().front().text.find("自上次查看以来的改动"), std::string::npos) << id;
    }
    form.templateID = "review";
    EXPECT_NE(form.chunks().front().text.find("自上次查看以来的改动"), std::string::npos);
    form.includeDiff = false;
    EXPECT_EQ(form.chunks().front().text.find("自上次查看以来的改动"), std::string::npos);
    // An unknown id falls back to the context template, so a form has a usable template whatever
    // its id says.
    form.templateID = "unknown";
    EXPECT_EQ(form.chosenTemplate().id, "context");
    // Loading again sets the switch anew from the documents: none of them has a diff now, so it
    // goes off.
    form.load({{"/a.md", "A", "alpha", std::nullopt}});
    EXPECT_FALSE(form.includeDiff);
}

class PromptSheetTest : public SheetTest {
protected:
    // Returns the sheet only after its documents are loaded and packed, so tests can read the
    // parts at once. An id without a document is allowed.
    std::unique_ptr<PromptSheet> open(std::vector<std::int64_t> ids) {
        auto sheet = std::make_unique<PromptSheet>(*model, AppModel::PromptRequest{QUuid::createUuid(), ids},
                                                   services);
        sheet->show();
        // ASSERT_TRUE contains a plain return, which does not compile in a function that returns a
        // value. The lambda gives it a void function, and after a failure the sheet is still
        // returned.
        [&] { ASSERT_TRUE(waitUntil([&] { return sheet->isSettled(); })); }();
        return sheet;
    }
    // Needed after each change of template, question, limit or switch: packing finishes later, and
    // until then the sheet may show the old parts.
    void settleSheet(PromptSheet& sheet) {
        ASSERT_TRUE(waitUntil([&] { return sheet.isSettled(); }));
    }
    QStringList titles(PromptSheet& sheet) {
        QStringList shown;
        for (auto* label : sheet.partTitles())
            shown << label->text();
        return shown;
    }
    QStringList buttons(PromptSheet& sheet) {
        QStringList shown;
        for (auto* button : sheet.copyButtons())
            shown << button->text();
        return shown;
    }
    std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
};

TEST_F(PromptSheetTest, NoDocumentsMakeOnePromptAndTheSwitchStaysOffAndDisabled) {
    numberedLibrary(1);
    launch(makeModel());
    // No document has this id, so the sheet opens with an empty set and must still offer one
    // prompt.
    auto sheet = open({424242});
    EXPECT_EQ(sheet->countLabel()->text(), "0 篇文档");
    EXPECT_EQ(titles(*sheet), QStringList{"Prompt"});
    EXPECT_EQ(sheet->footerLabel()->text(), "复制后粘贴到任意 AI 对话里。");
    EXPECT_TRUE(sheet->diffSwitch()->isHidden()); // "作为上下文" carries no changes
    sheet->chooseTemplate("review");
    settleSheet(*sheet);
    // The review template can carry changes, so the switch appears, but with no changed document
    // it stays off, cannot be used and says why in its tooltip.
    EXPECT_FALSE(sheet->diffSwitch()->isHidden());
    EXPECT_FALSE(sheet->diffSwitch()->isEnabled());
    EXPECT_FALSE(sheet->diffSwitch()->isChecked());
    EXPECT_EQ(sheet->diffSwitch()->toolTip(), "这些文档上次查看后没有改动");
    EXPECT_EQ(sheet->introLabel()->text(), QString::fromStdString(PromptTemplate::builtIn()[1].intro));
}

TEST_F(PromptSheetTest, ChangedDocumentsTurnTheSwitchOnAndTurningItOffRepacks) {
    writeLibrary({{"notes/a.md", "# A\n\nfirst\n"}});
    // Marks the present content as the version last seen. It has to happen before the launch and
    // before the second text is written, or there would be nothing to compare that text with.
    Database(databasePath()).run("UPDATE documents SET seen_hash = content_hash"); // seen as it is
    launch(makeModel());
    const auto a = idOf("notes/a.md");
    // Reads the hash from the library each time it is called, so it can be polled until the scan
    // has taken in the new text.
    const auto hash = [&] {
        return model->service()
            ->queries([&](LibraryQueries& q) { return q.document(home + "/notes/a.md"); })
            ->contentHash;
    };
    const auto seen = hash();
    writeNote("notes/a.md", "# A\n\nsecond\n");
    model->sync(ScanMode::changesOnly);
    // The sheet must not open before this, or it would find the document unchanged and have no
    // diff to offer.
    ASSERT_TRUE(waitUntil([&] { return hash() != seen; }));
    auto sheet = open({a});
    ASSERT_TRUE(sheet->form().hasDiffs());
    sheet->chooseTemplate("review");
    settleSheet(*sheet);
    EXPECT_TRUE(sheet->diffSwitch()->isEnabled());
    EXPECT_TRUE(sheet->diffSwitch()->isChecked());
    EXPECT_NE(sheet->parts().front().chunk.text.find("自上次查看以来的改动"), std::string::npos);
    // Turning the switch off has to pack the text again, so the sheet is allowed to settle before
    // its first part is read.
    sheet->diffSwitch()->setChecked(false);
    settleSheet(*sheet);
    EXPECT_EQ(sheet->parts().front().chunk.text.find("自上次查看以来的改动"), std::string::npos);
}

TEST_F(PromptSheetTest, CopiedMarksFollowThePartIndexAndCopyAndOpenTakesPartOne) {
    std::vector<std::pair<std::string, std::string>> notes;
    for (int n = 0; n < 3; ++n) {
        std::string body = "# Big " + std::to_string(n) + "\n\n";
        // 4000 lines make about 123,000 characters per note, 369,000 for the three. They fit into
        // one part at first and need three once the limit is 32000.
        for (int line = 0; line < 4000; ++line)
            body += "some words about the plan " + std::to_string(line) + "\n";
        notes.push_back({"notes/big-" + std::to_string(n) + ".md", body});
    }
    writeLibrary(notes);
    launch(makeModel());
    auto sheet = open({idOf("notes/big-0.md"), idOf("notes/big-1.md"), idOf("notes/big-2.md")});
    EXPECT_EQ(sheet->countLabel()->text(), "3 篇文档");
    EXPECT_EQ(titles(*sheet), QStringList{"Prompt"});
    sheet->setMaxTokens(32000);
    settleSheet(*sheet);
    ASSERT_EQ(titles(*sheet), (QStringList{"第 1/3 段", "第 2/3 段", "第 3/3 段"}));
    EXPECT_EQ(sheet->footerLabel()->text(), "内容较长，分 3 段依次发送。");
    EXPECT_EQ(sheet->limitPicker()->currentText(), "约 3.2 万 token");

    sheet->copyButtons()[1]->click();
    // There is one mark for the whole sheet: copying another part moves it, so the second button
    // goes back to "复制" after the next click.
    EXPECT_EQ(buttons(*sheet), (QStringList{"复制", "已复制", "复制"}));
    EXPECT_EQ(services->clipboard.toStdString(), sheet->parts()[1].chunk.text);
    sheet->copyButtons()[2]->click();
    EXPECT_EQ(buttons(*sheet), (QStringList{"复制", "复制", "已复制"}));
    // Re-packing keeps the mark on the same index; with fewer parts, no part shows it.
    sheet->setQuestion("这些计划一致吗？");
    settleSheet(*sheet);
    EXPECT_EQ(buttons(*sheet), (QStringList{"复制", "复制", "已复制"}));
    EXPECT_NE(sheet->parts().back().chunk.text.find("我的问题：这些计划一致吗？"), std::string::npos);
    // At this limit there is one part and the mark still points at index 2, so no button shows it.
    // Going back to three parts below brings it up again, which proves that it was kept.
    sheet->setMaxTokens(200000);
    settleSheet(*sheet);
    EXPECT_EQ(buttons(*sheet), QStringList{"复制"});
    sheet->setMaxTokens(32000);
    settleSheet(*sheet);
    EXPECT_EQ(buttons(*sheet), (QStringList{"复制", "复制", "已复制"}));

    sheet->openButton()->click();
    // The open button copies the first part whichever was copied last, and the mark moves to index
    // 0 with it.
    EXPECT_EQ(services->clipboard.toStdString(), sheet->parts()[0].chunk.text);
    EXPECT_EQ(buttons(*sheet), (QStringList{"已复制", "复制", "复制"}));
    ASSERT_EQ(services->opened.size(), 1u);
    EXPECT_EQ(services->opened[0].host(), "claude.ai");
    // The menu offers other sites; its third entry opens a different host, and the sheet stays
    // open so that the remaining parts can still be copied.
    sheet->openButton()->menu()->actions()[2]->trigger();
    ASSERT_EQ(services->opened.size(), 2u);
    EXPECT_EQ(services->opened[1].host(), "chat.deepseek.com");
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
} // namespace quillet::testing
