// Held project folders: the banner's announcement and acceptance, the sheet's checkboxes and
// its height, and the overview of what stays outside the library with the sidebar's source
// groups.
#include "LibraryCore/Service/LibraryService.hpp"
#include "ViewTestSupport.hpp"
#include "Views/DocumentListView/BannerCard.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/DocumentListView/HeldProjectsBanner.hpp"
#include "Views/DocumentListView/HeldProjectsSheet.hpp"
#include "Views/DocumentListView/UnimportedSections.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarView.hpp"

#include <QCheckBox>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>

namespace quillet::testing {
namespace {

using Kind = SidebarItem::Kind;

// The name is the last component of root, so "/srv/shared/wiki" gets the name "wiki". Nothing is
// read from disk, so the folder need not exist.
HeldProject held(const std::string& root, std::int64_t count, std::vector<std::string> titles = {}) {
    return {root, std::filesystem::path(root).filename().string(), count, std::move(titles)};
}

// The report carries nothing but the skipped counts. An empty map still says that a scan has
// counted and skipped nothing, which is not the same as having no report.
ScanReport reportSkipping(std::map<DocumentSource, std::int64_t> skipped) {
    ScanReport report;
    report.outOfScope = std::move(skipped);
    return report;
}

class HeldProjectsTest : public ChineseViewTest {};

// The sheet is built straight from a list of folders, with no scan. The button's number follows
// the checked boxes, and the list's height follows its content up to a limit.
TEST_F(HeldProjectsTest, TheSheetCountsCheckedFoldersAndFitsItsRows) {
    // With nothing to import the title drops the number instead of showing "0 篇"; larger numbers
    // are grouped by thousands.
    EXPECT_EQ(HeldProjectsSheet::acceptTitle(0), "收录");
    EXPECT_EQ(HeldProjectsSheet::acceptTitle(1234), "收录 1,234 篇");
    auto& model = makeModel();
    // One folder lies under the test's home and one outside it, so that both ways of writing a
    // path appear below.
    const std::vector<HeldProject> two{held(home + "/code/旧项目", 120, {"设计", "计划", "周报"}),
                                       held("/srv/shared/wiki", 30)};
    HeldProjectsSheet sheet(model, two);
    EXPECT_EQ(sheet.width(), HeldProjectsSheet::sheetWidth);
    // Both boxes start out checked: 120 + 30 = 150 before any click.
    EXPECT_EQ(sheet.acceptButton()->text(), "收录 150 篇");
    sheet.checkBox(0)->click();
    sheet.checkBox(1)->click();
    // With both boxes cleared the sum is 0, so the title loses its number and the button is
    // disabled: an empty choice cannot be accepted.
    EXPECT_EQ(sheet.acceptButton()->text(), "收录");
    EXPECT_FALSE(sheet.acceptButton()->isEnabled());
    sheet.checkBox(1)->click();
    // Only the second folder is checked again, so the number must be its own 30 and not the
    // earlier total.
    EXPECT_EQ(sheet.acceptButton()->text(), "收录 30 篇");
    // Folder paths under the home folder start with "~", others are whole.
    QStringList tips;
    // A tooltip marks the labels to collect, and their accessible name is what gets compared.
    for (QWidget* label : sheet.listArea()->widget()->findChildren<QWidget*>())
        if (!label->toolTip().isEmpty()) tips << label->accessibleName();
    EXPECT_TRUE(tips.contains("~/code/旧项目"));
    EXPECT_TRUE(tips.contains("/srv/shared/wiki"));
    // The sample titles of a folder are joined with "、" into one label.
    EXPECT_TRUE(tips.contains("设计、计划、周报"));

    // Fewer than five folders: exactly as tall as the rows; from five on, the limit.
    const int rows = sheet.listArea()->widget()->sizeHint().height();
    EXPECT_EQ(sheet.listArea()->height(), rows);
    // Keeps the equality above meaningful: the two rows stay below the limit, so the height really
    // comes from the rows.
    EXPECT_LT(rows, HeldProjectsSheet::listMaximum);
    std::vector<HeldProject> many;
    for (int n = 0; n < 8; ++n)
        many.push_back(held("/p/" + std::to_string(n), n + 1, {"一", "二"}));
    HeldProjectsSheet tall(model, many);
    EXPECT_EQ(tall.listArea()->height(), HeldProjectsSheet::listMaximum);
    // The eight folders need more room than the limit gives, so the height above is a cap and the
    // remaining rows are reached by scrolling.
    EXPECT_GT(tall.listArea()->widget()->sizeHint().height(), HeldProjectsSheet::listMaximum);
}

// Follows two folders through the whole round: the scan holds them, the banner opens the sheet,
// the sheet imports them, the banner offers to undo that, and a second sheet is put off.
TEST_F(HeldProjectsTest, TheBannerLeadsToTheSheetAndAnAcceptanceCanBeUndone) {
    // Two large project folders (100 documents or more) appear after the library exists: both
    // are held.
    numberedLibrary(1);
    auto& model = makeModel();
    launch(model);
    // Both counts are above the 100 named above, and they differ, so the total of 250 expected
    // later can only come from adding both.
    for (auto [folder, count] : {std::pair{"code/alpha", 120}, std::pair{"code/beta", 130}}) {
        // The HEAD file under .git makes each folder look like a Git repository, so its documents
        // are counted as one project.
        writeNote(std::string(folder) + "/.git/HEAD", "ref: refs/heads/main\n");
        for (int n = 0; n < count; ++n)
            writeNote(std::string(folder) + "/docs/n" + std::to_string(n) + ".md", "# n\n");
    }
    model.sync(ScanMode::full);
    // The clock of the test's timers is moved on with each check, so delayed work comes due
    // without real waiting. Two held projects are not enough by themselves: the scan must also
    // have ended, or the steps below would run against a library that is still changing.
    ASSERT_TRUE(waitUntil(
        [&] {
            timers->advance(std::chrono::seconds(3));
            return model.summary().heldProjects.size() == 2 && !model.scanProgress();
        },
        60000))
        << "the scan holds new large projects";
    runReloads();

    QMainWindow window;
    // The window owns the page, so the page and its list go away with it at the end of the test,
    // and nothing here deletes them.
    auto* page = new LibraryView(model, &window);
    window.setCentralWidget(page);
    window.show();
    DocumentListView* list = page->list();
    ASSERT_EQ(list->shownHeader(), DocumentListView::HeaderBar::heldProjects);
    auto* banner = list->headerBar()->findChild<HeldProjectsBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleLabel()->text(), "发现有 2 个大文件夹可能也是你需要的");
    EXPECT_EQ(banner->actionButton()->text(), "查看");
    banner->actionButton()->click();
    // The click asks for the sheet through the model; the page is polled for it because it need
    // not exist when click() returns.
    ASSERT_TRUE(waitUntil([&] { return page->heldProjectsSheet() != nullptr; }));
    HeldProjectsSheet* sheet = page->heldProjectsSheet();
    EXPECT_EQ(sheet->windowTitle(), "收录这些文件夹？");
    // All folders are checked at first here too: 120 + 130 = 250.
    EXPECT_EQ(sheet->acceptButton()->text(), "收录 250 篇");
    sheet->acceptButton()->click();
    // The request flag is cleared within the click, while the import itself finishes later and has
    // to be waited for.
    EXPECT_FALSE(model.isConfirmingHeldProjects());
    ASSERT_TRUE(waitUntil([&] { return model.recentlyAccepted().has_value(); }));
    runReloads();
    // The banner is looked up again because the header may have been rebuilt for its new state;
    // the earlier pointer must not be used after the import.
    banner = list->headerBar()->findChild<HeldProjectsBanner*>();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->titleLabel()->text(), "已收录 250 篇");
    EXPECT_EQ(banner->actionButton()->text(), "撤回");
    banner->actionButton()->click();
    // The undo offer ends with the click. The folders return to the held list only through later
    // reloads, so the wait below runs them on each check.
    EXPECT_FALSE(model.recentlyAccepted());
    ASSERT_TRUE(waitUntil([&] {
        runReloads();
        return model.summary().heldProjects.size() == 2;
    }));

    // "以后再说" dismisses: the banner stays away while the same folders are held.
    model.setConfirmingHeldProjects(true);
    // Setting the flag alone opens the sheet, so the sheet depends on the model's request and not
    // on the banner's button.
    ASSERT_TRUE(waitUntil([&] { return page->heldProjectsSheet() != nullptr; }));
    page->heldProjectsSheet()->laterButton()->click();
    EXPECT_FALSE(model.isConfirmingHeldProjects());
    // Gives the list a chance to change its header before it is read.
    QCoreApplication::processEvents();
    EXPECT_NE(list->shownHeader(), DocumentListView::HeaderBar::heldProjects);
}

// The sections are first computed from a model filled by hand, then drawn in a view whose buttons
// change that model.
TEST_F(HeldProjectsTest, TheOverviewListsWhatStaysOutside) {
    auto& model = makeModel();
    // Everything imported, nothing held: nothing at all.
    model.setLastReport(reportSkipping({}));
    EXPECT_TRUE(UnimportedSections::sections(model).empty());

    LibrarySummary summary;
    // One count lies below and one above a thousand, to show the grouping in "1,234".
    summary.heldProjects = {{"/code/旧项目", "旧项目", 42, {}}, {"/code/大", "大", 1234, {}}};
    summary.ignored = 5;
    model.setSummary(summary);
    LibraryConfiguration configuration = model.configuration();
    configuration.filter.excludedSources = {DocumentSource::iCloudDrive, DocumentSource::cloudStorage,
                                            DocumentSource::downloads};
    model.setConfiguration(configuration);
    // The cloud group skipped documents; downloads skipped none, so it is not listed.
    model.setLastReport(
        reportSkipping({{DocumentSource::iCloudDrive, 7}, {DocumentSource::cloudStorage, 2}}));
    auto sections = UnimportedSections::sections(model);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "已扫描，不显示");
    // Two held folders and one row for the ignored documents make three.
    ASSERT_EQ(sections[0].rows.size(), 3u); // no dependencies row at 0
    EXPECT_EQ(sections[0].rows[0].title, "旧项目");
    EXPECT_EQ(sections[0].rows[0].detail, "待确认 · 42 篇");
    EXPECT_EQ(sections[0].rows[1].detail, "待确认 · 1,234 篇");
    EXPECT_EQ(sections[0].rows[2].title, "你移除的与重复副本");
    EXPECT_EQ(sections[0].rows[2].detail, "5 篇");
    EXPECT_EQ(sections[1].title, "没勾选的来源");
    ASSERT_EQ(sections[1].rows.size(), 1u);
    // Both cloud sources share one row, which adds up their skipped documents: 7 + 2 = 9.
    EXPECT_EQ(sections[1].rows[0].detail, "9 篇");

    // The view draws the rows; "收录" on the cloud row imports both sources and the row goes.
    UnimportedSections view(model);
    auto rows = view.rows();
    // Three rows from the first section and one from the second.
    ASSERT_EQ(rows.size(), 4u);
    // The cloud row comes last because its section does. The pointer is good only until the click,
    // which removes the row.
    UnimportedRow* cloud = rows.back();
    EXPECT_EQ(cloud->detail(), "9 篇");
    cloud->actionButton()->click();
    // One click brings in both sources of the group; downloads stays excluded although no row
    // shows it.
    EXPECT_EQ(model.configuration().filter.excludedSources,
              std::set<DocumentSource>{DocumentSource::downloads});
    QCoreApplication::processEvents();
    // Processing events does not by itself guarantee that widgets given to deleteLater() are gone,
    // so their deletion is forced here; otherwise the old rows could still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.rows().size(), 3u);
    // "查看" on a held folder asks for the sheet; on the removed documents, shows their list.
    view.rows().front()->actionButton()->click();
    EXPECT_TRUE(model.isConfirmingHeldProjects());
    view.rows().back()->actionButton()->click();
    EXPECT_EQ(model.sidebarSelection(), SidebarItem::of(Kind::ignored));
}

// The same excluded set is read before and after a scan report, then changed through the sidebar's
// context menu.
TEST_F(HeldProjectsTest, ScopeRowsFollowPresenceAndTheirMenuSwitchesTheImport) {
    auto& model = makeModel();
    LibraryConfiguration configuration = model.configuration();
    configuration.filter.excludedSources = {DocumentSource::claudeCode, DocumentSource::codex};
    model.setConfiguration(configuration);
    // Writes each row of the AI tools section as one text, such as "Codex（暗）" when dimmed or
    // "Codex 3" with a count. The sections are computed anew on each call, so changes to the model
    // show.
    auto aiRows = [&] {
        std::vector<QString> titles;
        for (const auto& section : SidebarSection::all(model))
            if (section.key == SidebarSection::Key::aiTools)
                for (const auto& row : section.rows)
                    titles.push_back(row.title + (row.dimmed ? "（暗）" : "") +
                                     (row.count > 0 ? " " + QString::number(row.count) : ""));
        return titles;
    };
    // No scan report: an excluded tool is listed, dimmed and without a number, when it seems
    // installed.
    EXPECT_EQ(aiRows(), std::vector<QString>{});
    // The folder is enough for Claude Code to be listed; Codex has none here and stays out.
    std::filesystem::create_directories(home + "/.claude");
    EXPECT_EQ(aiRows(), std::vector<QString>{"Claude Code（暗）"});
    // After a scan, only what it skipped counts.
    model.setLastReport(reportSkipping({{DocumentSource::codex, 3}}));
    // The report overrides the folder: Claude Code goes although its folder is still there. The 3
    // skipped documents bring the Codex row in but are not shown as its number.
    EXPECT_EQ(aiRows(), std::vector<QString>{"Codex（暗）"});

    SidebarView sidebar(model);
    // The menu has no parent, so the test holds it and must delete it.
    std::unique_ptr<QMenu> menu(sidebar.contextMenu({SidebarItem::scope(ImportScopeGroup::codex)}, nullptr));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "收录");
    menu->actions().front()->trigger();
    EXPECT_FALSE(model.configuration().filter.excludedSources.contains(DocumentSource::codex));
    // A new menu is built because its text depends on whether the group is imported at that
    // moment.
    menu.reset(sidebar.contextMenu({SidebarItem::scope(ImportScopeGroup::codex)}, nullptr));
    EXPECT_EQ(menu->actions().front()->text(), "不再收录");
    menu->actions().front()->trigger();
    EXPECT_TRUE(model.configuration().filter.excludedSources.contains(DocumentSource::codex));
    // Two scope rows in one click: no import item.
    EXPECT_EQ(sidebar.contextMenu({SidebarItem::scope(ImportScopeGroup::codex),
                                   SidebarItem::scope(ImportScopeGroup::claudeCode)},
                                  nullptr),
              nullptr);

    // An imported group with documents counts both cloud sources together.
    LibrarySummary summary;
    summary.sources = {{DocumentSource::iCloudDrive, 4}, {DocumentSource::cloudStorage, 3}};
    model.setSummary(summary);
    // Without this flag the test would pass when the cloud row is missing, since the checks inside
    // the loop would not run.
    bool found = false;
    for (const auto& section : SidebarSection::all(model))
        for (const auto& row : section.rows)
            if (row.item == SidebarItem::scope(ImportScopeGroup::cloud)) {
                found = true;
                // 4 + 3 = 7; neither cloud source is excluded, so the row is not dimmed.
                EXPECT_EQ(row.count, 7);
                EXPECT_FALSE(row.dimmed);
            }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace quillet::testing
