// The bars above the document list and its placeholders: which one shows for the model's
// state, with which texts and buttons, and what their buttons do.
#include "LibraryCore/Store/Database.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LaneHold.hpp"
#include "ViewTestSupport.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/DuplicateBanner.hpp"
#include "Views/DocumentListView/ExcludedScopeBar.hpp"
#include "Views/DocumentListView/PendingTagsBar.hpp"
#include "Views/DocumentListView/SearchModeBar.hpp"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace quillet::testing {
namespace {

using Kind = SidebarItem::Kind;
using Action = ListPlaceholder::Action;

// Only the id, the path and the title are filled in. One such record is enough to make the model's
// list non-empty, which is what the header and placeholder checks depend on.
DocumentRecord record(std::int64_t id) {
    DocumentRecord made;
    made.id = id;
    made.path = "/notes/doc-" + std::to_string(id) + ".md";
    made.title = "doc " + std::to_string(id);
    return made;
}

// The map gives, for each source, how many documents a scan left out. The import buttons take
// their number from it: 300 and 40 for the two cloud sources end up as "收录 340 篇".
ScanReport reportSkipping(std::map<DocumentSource, std::int64_t> skipped) {
    ScanReport report;
    report.outOfScope = std::move(skipped);
    return report;
}

class ListBannerTest : public ChineseViewTest {
protected:
    // The first argument counts every document that has a twin, not the surplus copies. Each group
    // keeps one original, so copies are documents minus groups: duplicates(10, 4) stands for 6
    // copies. The total is set to the same number, as if the library held nothing but duplicates.
    LibrarySummary duplicates(std::int64_t documents, std::int64_t groups) {
        LibrarySummary summary;
        summary.total = documents;
        summary.duplicates = documents;
        summary.duplicateGroups = groups;
        return summary;
    }
};

TEST_F(ListBannerTest, SearchModeProgressShowsOnlyWhileTheMeaningIndexWorks) {
    using Progress = AppModel::IndexProgress;
    // The text is a pure function of mode and counts, so its edge cases need no model. Both
    // numbers are grouped by thousands.
    EXPECT_EQ(SearchModeBar::progressText(SearchMode::semantic, Progress{1200, 34567}),
              "语义索引 1,200 / 34,567");
    EXPECT_EQ(SearchModeBar::progressText(SearchMode::keyword, Progress{1200, 34567}), "");
    // Nothing to index (0 of 0) and everything indexed (50 of 50) both give an empty text. Only
    // unfinished work in the semantic mode is reported.
    EXPECT_EQ(SearchModeBar::progressText(SearchMode::semantic, Progress{0, 0}), "");
    EXPECT_EQ(SearchModeBar::progressText(SearchMode::semantic, Progress{50, 50}), "");

    auto& model = makeModel();
    SearchModeBar bar(model);
    EXPECT_TRUE(bar.keywordButton()->isChecked());
    // The click has to reach the model and come back: the model's mode changes, and the checked
    // button agrees with it.
    bar.meaningButton()->click();
    EXPECT_EQ(model.searchMode(), SearchMode::semantic);
    EXPECT_TRUE(bar.meaningButton()->isChecked());
    // The bar already exists when the progress arrives, so its label must follow the model's
    // change. No events are processed in between, so the update has to happen within the setter
    // call.
    model.setSemanticProgress({3, 10});
    EXPECT_EQ(bar.progressLabel()->text(), "语义索引 3 / 10");
    model.setSearchMode(SearchMode::keyword);
    EXPECT_TRUE(bar.keywordButton()->isChecked());
    // The bar is never shown on screen, so isVisible() would be false in either case. isHidden()
    // tells whether the label itself was hidden.
    EXPECT_TRUE(bar.progressLabel()->isHidden());
    // "更多" saves the search as a smart folder.
    model.setSearchText("  登录 方案 ");
    // The entry is found by its position, so saving must stay first in this menu. Triggering the
    // action works without opening the menu.
    bar.moreButton()->menu()->actions().front()->trigger();
    ASSERT_TRUE(model.collectionEditor());
    // The outer spaces of the search text are dropped for the folder's name, while the one between
    // the two words stays.
    EXPECT_EQ(model.collectionEditor()->name, "登录 方案");
    EXPECT_TRUE(model.collectionEditor()->isSmart);
    EXPECT_TRUE(model.collectionEditor()->clearsSearchOnSave);
}

TEST_F(ListBannerTest, TheDuplicateBannerCountsCopiesAndHoldsItsDismissalAcrossLaunches) {
    {
        // This reference hides the fixture's own model until the block ends. The banner refers to
        // the same model, so both must be gone before the reset below destroys it.
        auto& model = makeModel();
        model.setPhase(AppModel::Phase::library());
        model.setSummary(duplicates(10, 4));
        EXPECT_EQ(DuplicateBanner::title(model.summary()), "发现 6 份重复副本（4 组内容完全相同）");
        EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::duplicates);
        DuplicateBanner banner(model, {});
        EXPECT_TRUE(banner.viewButton()->isVisibleTo(&banner));
        // header() looks only at the model, so closing must record the dismissal there and not
        // just hide this widget.
        banner.closeButton()->click();
        EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::none);
    }
    model.reset();
    // A new model reads the dismissal back: hidden at 6 copies, back at 5 and at 7.
    auto& model = makeModel();
    model.setPhase(AppModel::Phase::library());
    struct Case {
        std::int64_t documents, groups;
        DocumentListView::HeaderBar expected;
    } cases[] = {{10, 4, DocumentListView::HeaderBar::none},
                 {9, 4, DocumentListView::HeaderBar::duplicates},
                 {11, 4, DocumentListView::HeaderBar::duplicates},
                 {0, 0, DocumentListView::HeaderBar::none}};
    // The rows share one model and run in order. 10 - 4 = 6 matches the dismissed count and stays
    // hidden, 9 - 4 = 5 and 11 - 4 = 7 differ and show. The last row has no copies at all, so
    // there is nothing to announce even though 0 was never dismissed.
    for (const Case& c : cases) {
        model.setSummary(duplicates(c.documents, c.groups));
        EXPECT_EQ(DocumentListView::header(model), c.expected) << c.documents;
    }
    // In the duplicates list it shows whatever was dismissed, without "查看" and close; with no
    // copies, not even there.
    model.setSummary(duplicates(10, 4));
    model.setSidebarSelection(SidebarItem::of(Kind::duplicates));
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::duplicates);
    // Built after the selection has moved to the duplicates, because the buttons are checked right
    // after construction. isVisibleTo() asks whether they would show if the banner did, as the
    // banner itself is never shown.
    DuplicateBanner inList(model, {});
    EXPECT_FALSE(inList.viewButton()->isVisibleTo(&inList));
    EXPECT_FALSE(inList.closeButton()->isVisibleTo(&inList));
    model.setSummary(duplicates(0, 0));
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::none);
}

TEST_F(ListBannerTest, IgnoringDuplicateCopiesEndsInTheDoneAlert) {
    // Two groups of identical files, three of one text and two of the other: 5 documents - 2
    // groups = 3 copies. Every text expected below rests on these numbers.
    writeLibrary({{"a/周报.md", "# 周报\n\n同一份。\n"},
                  {"b/周报.md", "# 周报\n\n同一份。\n"},
                  {"c/周报.md", "# 周报\n\n同一份。\n"},
                  {"a/计划.md", "# 计划\n\n另一份。\n"},
                  {"b/计划.md", "# 计划\n\n另一份。\n"}});
    auto& model = makeModel();
    launch(model);
    runReloads();
    ASSERT_EQ(model.summary().duplicateCopies(), 3);
    // Declared before the list that is given its address, so it is destroyed after it.
    QToolBar toolbar;
    DocumentListView list(model, &toolbar);
    ASSERT_EQ(list.shownHeader(), DocumentListView::HeaderBar::duplicates);
    auto* banner = list.headerBar()->findChild<DuplicateBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleLabel()->text(), "发现 3 份重复副本（2 组内容完全相同）");
    // "移到废纸篓…" asks first, in the list's own confirmation; cancelling changes nothing.
    banner->trashButton()->click();
    // The confirmation can be inspected straight after the click, so it must open without blocking
    // in a nested event loop.
    ASSERT_NE(list.duplicateTrashConfirmation(), nullptr);
    EXPECT_EQ(list.duplicateTrashConfirmation()->text(), "把 3 份重复副本移到废纸篓？");
    // After the rejection the 3 copies must still be there, since the ignore step below reports
    // the same 3.
    list.duplicateTrashConfirmation()->reject();
    banner->ignoreButton()->click();
    // The outcome is not expected to be there when click() returns, so the test waits for the
    // alert before it reads the alert's text and the model's notice.
    ASSERT_TRUE(waitUntil([&] { return list.noticeAlert() != nullptr; }));
    EXPECT_EQ(list.noticeAlert()->text(), "完成");
    EXPECT_EQ(model.notice(), "已不导入 3 份重复副本。它们在“未收录”里，随时可以恢复。");
}

TEST_F(ListBannerTest, TheExcludedScopeBarAndThePendingTagsBarFollowTheSelection) {
    // An unknown count and a count of zero both leave the bare verb, so the button never offers to
    // import 0 documents. A real count is grouped by thousands.
    EXPECT_EQ(ExcludedScopeBar::importTitle(std::nullopt), "收录");
    EXPECT_EQ(ExcludedScopeBar::importTitle(0), "收录");
    EXPECT_EQ(ExcludedScopeBar::importTitle(1234), "收录 1,234 篇");

    auto& model = makeModel();
    // The configuration is copied, changed and set as a whole, so the rest of it keeps the model's
    // values.
    LibraryConfiguration configuration = model.configuration();
    configuration.filter.excludedSources = {DocumentSource::downloads};
    model.setConfiguration(configuration);
    model.setSidebarSelection(SidebarItem::scope(ImportScopeGroup::downloads));
    // An empty list of an excluded group shows the placeholder, not the bar.
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::none);
    model.setDocuments({record(1)});
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::excludedScope);
    // The report is set before the bar is built, so the button carries the count from its first
    // text on.
    model.setLastReport(reportSkipping({{DocumentSource::downloads, 2500}}));
    ExcludedScopeBar bar(model, ImportScopeGroup::downloads);
    EXPECT_EQ(bar.importButton()->text(), "收录 2,500 篇");
    // Importing takes the source out of the excluded set. The header then has no reason to show,
    // although nothing has changed the selection.
    bar.importButton()->click();
    EXPECT_TRUE(model.configuration().filter.excludedSources.empty());
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::none);

    model.setSidebarSelection(SidebarItem::of(Kind::pendingTags));
    EXPECT_EQ(DocumentListView::header(model), DocumentListView::HeaderBar::pendingTags);
}

// The AI tagger's suggestions, stored as it stores them: pending until confirmed. One of the two
// documents is left out of the library, so the list does not show it; "全部确认" confirms both.
TEST_F(ListBannerTest, ConfirmingAllPendingTagsReachesDocumentsTheListDoesNotShow) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    {
        // The block closes this connection before the model is made, so the rows are in place when
        // the model first reads the database.
        Database writer(databasePath());
        writer.run("INSERT INTO tags (name, pinned, created_at) VALUES ('ai-topic', 0, 0)");
        // The join without a condition pairs each document with each tag, so both documents get a
        // pending suggestion. The tag has to be inserted first: with an empty tags table the join
        // would yield no rows.
        writer.run(
            "INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at)\n"
            "SELECT documents.id, tags.id, 1, 0.75, 1, 0 FROM documents, tags");
        writer.run("UPDATE documents SET tier = 2 WHERE path LIKE '%/b.md'");
    }
    auto& model = makeModel();
    launch(model);
    model.setSidebarSelection(SidebarItem::of(Kind::pendingTags));
    runReloads();
    // This is the premise of the test: one of the two documents must be missing from the list, or
    // confirming the visible ones alone would pass as well.
    ASSERT_EQ(model.documents().size(), 1u);
    QToolBar toolbar;
    DocumentListView list(model, &toolbar);
    ASSERT_EQ(list.shownHeader(), DocumentListView::HeaderBar::pendingTags);
    auto* bar = list.headerBar()->findChild<PendingTagsBar*>();
    ASSERT_NE(bar, nullptr);
    bar->confirmButton()->click();
    // Each call opens a fresh read-only connection, so it counts what has reached the database
    // file and not what the model believes. count(*) without grouping yields one row even when
    // nothing matches, so the result can be dereferenced.
    const auto pending = [&] {
        return *Database(databasePath(), Database::Access::readOnly)
                    .queryOne("SELECT count(*) FROM document_tags WHERE pending = 1", {},
                              [](const Statement::Row& row) { return row.integer(0); });
    };
    // Confirming only the listed document would leave the count at 1, and the wait would fail.
    ASSERT_TRUE(waitUntil([&] { return pending() == 0; }));
}

TEST_F(ListBannerTest, PlaceholdersFollowTheModelsState) {
    auto& model = makeModel();
    // Searching without hits: the text as typed, the hint of the mode, and the way into
    // "未收录" only with the scope on all documents.
    model.setSearchText("  plan ");
    // No real search runs here. The test ends the pending state by hand, as emptyState() stays
    // empty while a search is pending; the same is done after the change of mode below.
    model.setSearchPending(false);
    auto none = DocumentListView::emptyState(model);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->title, "没有找到“  plan ”");
    EXPECT_EQ(none->description, "换个关键词，或切换到“按意思”找");
    EXPECT_EQ(none->action, Action::none);
    model.setSearchMode(SearchMode::semantic);
    model.setSearchPending(false);
    EXPECT_EQ(DocumentListView::emptyState(model)->description, "换个说法，或切换到“关键词”精确匹配");
    // The count of matches outside the library is what adds the button. 12 is printed as it is,
    // while 1000 gets a plus sign and so reads as "at least".
    model.setUnimportedMatchCount(12);
    EXPECT_EQ(DocumentListView::emptyState(model)->actionTitle, "在未收录中查看 12 篇");
    model.setUnimportedMatchCount(1000);
    EXPECT_EQ(DocumentListView::emptyState(model)->actionTitle, "在未收录中查看 1,000+ 篇");
    // While a search is pending, nothing; with hits, nothing.
    model.setSearchPending(true);
    EXPECT_FALSE(DocumentListView::emptyState(model));
    model.setSearchPending(false);
    model.setSearchResults({{record(1), "", {}}});
    EXPECT_FALSE(DocumentListView::emptyState(model));
    // With the hits gone the placeholder returns, still with the button from the count of 1000,
    // which perform() needs next.
    model.setSearchResults({});
    // The button carries the search into "未收录".
    DocumentListView::perform(model, *DocumentListView::emptyState(model));
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::of(Kind::unimported));
    EXPECT_EQ(model.searchScope(), SearchScope::currentGroup);
    EXPECT_TRUE(model.isSearchPending()); // the search runs again inside it
    EXPECT_FALSE(DocumentListView::emptyState(model));
    model.setSearchPending(false);
    ASSERT_TRUE(DocumentListView::emptyState(model)); // still no hits: no way further in
    EXPECT_EQ(DocumentListView::emptyState(model)->action, Action::none);
    // Ends the search, so the placeholders from here on depend on the selection and not on a
    // query.
    model.setSearchText("");

    // "未收录" itself never shows a placeholder.
    EXPECT_FALSE(DocumentListView::emptyState(model));

    // A group that is not imported: "收录 340 篇" after a scan skipped them, "收录" before.
    LibraryConfiguration configuration = model.configuration();
    // Only one of the group's sources is excluded, yet the empty group already counts as not
    // imported. The later button adds up both cloud sources: 300 + 40 = 340.
    configuration.filter.excludedSources = {DocumentSource::iCloudDrive};
    model.setConfiguration(configuration);
    model.setSidebarSelection(SidebarItem::scope(ImportScopeGroup::cloud));
    EXPECT_EQ(DocumentListView::emptyState(model)->title, "未收录");
    EXPECT_EQ(DocumentListView::emptyState(model)->actionTitle, "收录");
    model.setLastReport(
        reportSkipping({{DocumentSource::iCloudDrive, 300}, {DocumentSource::cloudStorage, 40}}));
    EXPECT_EQ(DocumentListView::emptyState(model)->actionTitle, "收录 340 篇");
    // Partly imported with documents: they show.
    model.setDocuments({record(1)});
    EXPECT_FALSE(DocumentListView::emptyState(model));

    // An empty selection: scanning, then its hint.
    model.setSidebarSelection(SidebarItem::of(Kind::recent));
    // A running scan takes precedence over the selection's own hint. Once the progress is cleared,
    // the same selection falls back to "这里还没有文档".
    model.setScanProgress(ScanProgress{});
    auto scanning = DocumentListView::emptyState(model);
    EXPECT_EQ(scanning->title, "正在扫描…");
    EXPECT_EQ(scanning->description, "找到的文档会陆续出现在这里");
    model.setScanProgress(std::nullopt);
    auto empty = DocumentListView::emptyState(model);
    EXPECT_EQ(empty->title, "这里还没有文档");
    EXPECT_EQ(empty->description, "最近 7 天里改动过的文档会出现在这里");
}

// Between a change of the selection and its first list load, an empty list is not known to
// be empty: it says it is loading, and says "这里还没有文档" only once the load found nothing.
TEST_F(ListBannerTest, AListStillLoadingIsNotCalledEmpty) {
    writeLibrary({{"notes/a.md", "# A\n\ntext\n"}});
    // A change time of 0 puts the document far outside the last 7 days. The library then holds a
    // document while the recent list is truly empty.
    Database(databasePath()).run("UPDATE documents SET changed_at = 0");
    auto& model = makeModel();
    launch(model);
    ASSERT_EQ(model.documents().size(), 1u);
    model.setSidebarSelection(SidebarItem::of(Kind::recent));
    settle();
    ASSERT_TRUE(model.documents().empty());
    EXPECT_EQ(DocumentListView::emptyState(model)->title, "这里还没有文档");

    {
        // Occupies the pool's threads so that the list load started below cannot finish, which
        // keeps the loading state in place long enough to be checked. The wait matters: one free
        // thread could still run the load.
        LaneHold hold(BackgroundCall::pool());
        ASSERT_TRUE(waitUntil([&] { return hold.holdsEveryThread(); }));
        model.setSidebarSelection(SidebarItem::of(Kind::starred));
        auto loading = DocumentListView::emptyState(model);
        ASSERT_TRUE(loading);
        EXPECT_EQ(loading->title, "正在载入…");
        EXPECT_EQ(loading->action, Action::none);
    }
    // The hold was released at the end of the block, so the load can now finish and find no
    // starred document.
    settle();
    EXPECT_EQ(DocumentListView::emptyState(model)->title, "这里还没有文档");
    EXPECT_EQ(DocumentListView::emptyState(model)->description, "在文档上点星标即可收藏");
}

TEST_F(ListBannerTest, EmptyHintsFollowTheSelection) {
    auto& model = makeModel();
    LibrarySummary summary;
    // What makes a collection smart is that its query is set, even an empty one: 8 has a
    // SmartQuery, 7 has none. Id 9 is left out on purpose, and the cases below expect the plain
    // folder's hint for it.
    summary.collections = {{7, "计划", std::nullopt, std::nullopt, 0},
                           {8, "最近", std::nullopt, SmartQuery{}, 0}};
    model.setSummary(summary);
    // An empty second value means that no hint is expected. That holds for all documents and for
    // having no selection.
    const std::pair<std::optional<SidebarItem>, std::optional<QString>> cases[] = {
        {SidebarItem::of(Kind::starred), "在文档上点星标即可收藏"},
        {SidebarItem::collection(8), "没有符合条件的文档，可以右键这个智能文件夹修改条件"},
        {SidebarItem::collection(7), "把文档拖到侧栏的这个文件夹上，或在右键菜单里“添加到文件夹”"},
        {SidebarItem::collection(9), "把文档拖到侧栏的这个文件夹上，或在右键菜单里“添加到文件夹”"},
        {SidebarItem::of(Kind::all), std::nullopt},
        {std::nullopt, std::nullopt}};
    for (const auto& [selection, hint] : cases) {
        model.setSidebarSelection(selection);
        EXPECT_EQ(DocumentListView::emptyHint(model), hint) << (selection ? int(selection->kind()) : -1);
    }
}

TEST_F(ListBannerTest, TheListShowsThePlaceholderAndActsOnItsButton) {
    auto& model = makeModel();
    LibraryConfiguration configuration = model.configuration();
    configuration.filter.excludedSources = {DocumentSource::downloads};
    model.setConfiguration(configuration);
    QToolBar toolbar;
    DocumentListView list(model, &toolbar);
    // The list already exists, so it must put up its placeholder in response to the change, before
    // any events are processed.
    model.setSidebarSelection(SidebarItem::scope(ImportScopeGroup::downloads));
    ASSERT_NE(list.placeholder(), nullptr);
    EXPECT_EQ(list.placeholder()->titleLabel()->text(), "未收录");
    auto* button = list.placeholder()->findChild<QPushButton*>("placeholderAction");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "收录");
    button->click();
    EXPECT_TRUE(model.configuration().filter.excludedSources.empty());
    // The placeholder for the new state is expected only after the event loop has run. It is then
    // fetched again from the list, as pointers taken before the click may no longer be valid.
    QCoreApplication::processEvents();
    ASSERT_NE(list.placeholder(), nullptr);
    EXPECT_EQ(list.placeholder()->titleLabel()->text(), "这里还没有文档");
    model.setDocuments({record(1)});
    EXPECT_EQ(list.placeholder(), nullptr);
}

} // namespace
} // namespace quillet::testing
