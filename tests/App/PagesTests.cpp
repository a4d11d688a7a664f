// The root view's pages, the first-run page with its scope summary, and the roots editor.
#include "../Support/OlderIndexFormat.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "ShellTestSupport.hpp"
#include "Views/Color.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/ElidedLabel.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/ImportScopeForm.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/RootView.hpp"
#include "Views/RootsEditor.hpp"
#include "Views/SettingRow.hpp"
#include "Views/Symbol.hpp"
#include "Views/WelcomeView.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace quillet::testing {
namespace {

// Builds pages on a model, clicks their buttons and reads back texts, page names and the stored
// configuration. The model's phase decides which page the root view shows, and a change of the
// configuration reaches an open page without rebuilding it. Files and older indexes are written
// before the launch, because the launch is what reads them. Launches, scans and reloads go on in
// the event loop, so most results are awaited and not read straight after the call that caused
// them.
class PagesTest : public ModelTest {
protected:
    QString qhome() const { return QString::fromStdString(home); }

    // Works on the fixture's model, so makeModel must come first. The result is a snapshot, to be
    // fetched again after each change of the configuration.
    WelcomeView::ScopeSummary summary() { return WelcomeView::scopeSummary(*model, qhome()); }

    // Changes the roots in a copy of the current configuration and hands the whole back, so filter
    // settings made earlier in a test stay in force.
    void setRoots(std::vector<std::string> roots) {
        auto configuration = model->configuration();
        configuration.roots = std::move(roots);
        model->updateConfiguration(configuration);
    }
};

TEST_F(PagesTest, TheFirstRunPageShowsItsTextsAndTheDefaultScope) {
    auto& created = makeModel();
    launch(created);
    ASSERT_EQ(created.phase().kind, AppModel::Phase::Kind::welcome);
    WelcomeView page(created);
    for (const char* text : {"Quillet", "散落的 Markdown，一处管好", "新的开始",
                             "只读不改动 · 数据只留在本机 · 自动跳过依赖和缓存文档"})
        EXPECT_NE(findByText(&page, text), nullptr) << text;
    EXPECT_TRUE(page.scanButton()->isDefault());
    EXPECT_EQ(page.scanButton()->text(), "一键扫描");
    EXPECT_EQ(page.accessRow()->detail(), "已开启");
    EXPECT_EQ(page.accessRow()->action(), nullptr); // access counts as granted: no button
    EXPECT_EQ(page.scopeRow()->title(), "收录范围");
    EXPECT_EQ(page.scopeRow()->detail(), "文稿、桌面");
    // The full detail adds a second line with what stays out. Claude Code and Codex appear in
    // neither line, because this home has no folders of theirs.
    EXPECT_EQ(page.scopeRow()->fullDetail(),
              "收录：文稿、桌面\n"
              "不收：其他 Agent、AGENTS.md、备忘录、iCloud 与云盘、代码仓库、下载、其他位置、应用工作区");
}

TEST_F(PagesTest, TheScopeSummaryFollowsTheFilterTheAgeTheRootsAndThePresentGroups) {
    // These folders are what makes the groups present: the first adds Obsidian to the included
    // line, the other two add Claude Code and Codex to the excluded one.
    std::filesystem::create_directories(home + "/.config/obsidian");
    std::filesystem::create_directories(home + "/.claude");
    std::filesystem::create_directories(home + "/.codex");
    makeModel();
    auto first = summary();
    EXPECT_EQ(first.detail, "Obsidian 库、文稿、桌面");
    // Without an age limit and with the default roots there is nothing to report beyond what is
    // included and what is not.
    ASSERT_EQ(first.lines.size(), 2);
    EXPECT_EQ(first.lines[1],
              "不收：Claude Code、Codex、其他 Agent、AGENTS.md、备忘录、iCloud 与云盘、代码仓库、下载、"
              "其他位置、应用工作区");

    // One of the cloud group's two sources excluded: the group counts as excluded.
    auto configuration = model->configuration();
    // This replaces the whole set, so every group excluded by default comes in and the cloud group
    // alone is left out.
    configuration.filter.excludedSources = {DocumentSource::cloudStorage};
    configuration.filter.maximumAge = ImportFilter::MaximumAge::threeMonths;
    model->updateConfiguration(configuration);
    auto limited = summary();
    EXPECT_TRUE(limited.lines[1] == "不收：iCloud 与云盘") << limited.lines.join('|').toStdString();
    EXPECT_EQ(limited.lines.last(), "只收3 个月内改过的");

    // Changed roots get a line of their own at the end. The home folder is named as such, and a
    // folder below it is shortened to begin with ~/.
    setRoots({home, home + "/projects/笔记"});
    EXPECT_EQ(summary().lines.last(), "扫描：用户目录（~）、~/projects/笔记");
    // A neighbour whose name begins with the home folder's is not inside it.
    setRoots({home + "x/notes"});
    // For a home of /h the root would be /hx/notes. Cutting off the bare prefix would show
    // ~x/notes, so the comparison has to respect the folder boundary and the full path stays.
    EXPECT_EQ(summary().lines.last(), "扫描：" + qhome() + "x/notes");
}

TEST_F(PagesTest, ALongScopeIsCutWithAnEllipsisBeforeTheAdjustButton) {
    auto& created = makeModel();
    // With every group included, the list grows longer than the row can hold.
    for (auto group : allImportScopeGroups)
        created.setImports(group, true);
    WelcomeView page(created);
    page.resize(1200, 800);
    page.show();
    // Widths are final only after the shown page has been laid out, so pending events run before
    // anything is measured.
    QCoreApplication::processEvents();
    SettingRow* row = page.scopeRow();
    auto* detail = row->findChild<ElidedLabel*>();
    ASSERT_NE(detail, nullptr);
    ASSERT_NE(row->action(), nullptr);
    // The whole list stays the row's detail and tooltip; what is painted ends where the label
    // does, with an ellipsis, and the label ends before the button.
    EXPECT_TRUE(row->detail().endsWith("应用工作区")) << row->detail().toStdString();
    const QString shown = row->shownDetail();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Measured in the label's own font, the shortened text must fit with its ellipsis included.
    EXPECT_LE(detail->fontMetrics().horizontalAdvance(shown), detail->contentsRect().width());
    EXPECT_LE(detail->geometry().right(), row->action()->geometry().left());
    // The long text may not squeeze the button below the width it asks for.
    EXPECT_GE(row->action()->width(), row->action()->sizeHint().width());
}

TEST_F(PagesTest, NothingToScanDisablesTheScan) {
    auto& created = makeModel();
    WelcomeView page(created);
    EXPECT_TRUE(page.scanButton()->isEnabled());

    for (auto group : allImportScopeGroups)
        created.setImports(group, false);
    EXPECT_EQ(page.scopeRow()->detail(), "未选择任何位置");
    EXPECT_TRUE(page.scopeRow()->fullDetail().startsWith("收录：无\n"));
    EXPECT_FALSE(page.scanButton()->isEnabled());

    // A single included group is enough to allow a scan again.
    created.setImports(ImportScopeGroup::documents, true);
    EXPECT_TRUE(page.scanButton()->isEnabled());
    // Groups and roots are both needed. Documents are still included here, but without a root the
    // button goes off and the scan line ends after its colon.
    setRoots({});
    EXPECT_FALSE(page.scanButton()->isEnabled());
    EXPECT_TRUE(page.scopeRow()->fullDetail().endsWith("\n扫描："));
}

TEST_F(PagesTest, StartingWithoutAScanShowsTheLibraryNowAndAfterARestart) {
    auto& created = makeModel();
    launch(created);
    RootView root(created);
    ASSERT_EQ(root.pageName(), "welcome");
    auto* page = qobject_cast<WelcomeView*>(root.currentWidget());
    ASSERT_NE(page, nullptr);
    page->startButton()->click();
    ASSERT_TRUE(waitUntil([&] { return root.pageName() == "library"; }));
    // The start button opens the library with a filter that takes in nothing, so no scan can fill
    // it behind the user's back.
    EXPECT_TRUE(created.configuration().filter.importsNothing());

    settle();
    // The model is dropped first, then the shared service is taken out of the hub and shut down.
    // The second model therefore has to work from what was stored and not from objects still in
    // memory.
    model.reset();
    if (auto service = LibraryHub::reset()) service->shutdown();
    auto& restarted = makeModel();
    launch(restarted);
    EXPECT_EQ(restarted.phase().kind, AppModel::Phase::Kind::library);
}

TEST_F(PagesTest, AFullScanShowsTheLibraryAtOnceWhileItRuns) {
    // The files lie in Documents, which belongs to the default scope, so the scan finds them
    // without any change to the settings.
    for (int n = 0; n < 300; ++n)
        writeNote("Documents/notes/" + std::to_string(n) + ".md",
                  "# 笔记 " + std::to_string(n) + "\n\n正文\n");
    auto& created = makeModel();
    launch(created);
    RootView root(created);
    auto* page = qobject_cast<WelcomeView*>(root.currentWidget());
    ASSERT_NE(page, nullptr);
    page->scanButton()->click();
    EXPECT_EQ(root.pageName(), "library"); // before any scan work has been done
    auto service = created.service();
    // The report and the end of the scan are separate events, so both are awaited before the count
    // is read.
    ASSERT_TRUE(waitUntil([&] { return created.lastReport().has_value(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return !service->isScanning(); }, 60000));
    // A large new folder is held for confirmation; what counts here is that all of it was read.
    EXPECT_EQ(created.lastReport()->inserted, 300);
}

// The first launch after an update, on an index of an earlier format: while the index is
// brought to the current format (here it waits for another connection's write lock), the window
// already shows the library as it was stored, and the list never says it has no documents.
TEST_F(PagesTest, TheFirstLaunchOnAnOlderIndexShowsTheStoredLibraryWhileTheIndexIsBroughtUpToDate) {
    writeLibrary(
        {{"notes/计划.md", "# 计划\n\n下周的安排\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
    // The library is first written in the current format and then taken back to version 8, so the
    // stored rows are real ones.
    takeIndexBackTo(databasePath(), 8);
    auto lock = std::make_unique<Database>(databasePath());
    // BEGIN IMMEDIATE takes the write lock at once and not at the first write. Other connections
    // can still read, so the launch sees the stored rows but cannot change the index until the
    // rollback below.
    lock->execute("BEGIN IMMEDIATE");
    auto& created = makeModel();
    QMainWindow window;
    window.resize(1320, 820);
    auto* root = new RootView(created, &window);
    window.setCentralWidget(root);
    window.show();
    bool launched = false;
    [](AppModel& m, bool& flag) -> QCoro::Task<> {
        co_await m.launch();
        flag = true;
    }(created, launched);
    QStringList said;
    // Gives -1 until the library page is current, then the number of rows. Each call also notes a
    // placeholder title not seen before, so polling it in the waits catches a message that shows
    // up only for a while.
    const auto rows = [&] {
        auto* page = qobject_cast<LibraryView*>(root->currentWidget());
        if (!page) return -1;
        if (auto* placeholder = page->list()->placeholder();
            placeholder && !said.contains(placeholder->titleLabel()->text()))
            said << placeholder->titleLabel()->text();
        return page->list()->rows()->rowCount();
    };
    ASSERT_TRUE(waitUntil([&] { return rows() == 3; }));
    // Three rows with the launch still held back can only come from the index in its older format.
    EXPECT_FALSE(launched);
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString picture =
        QString::fromStdString(folder ? std::string(folder) : home) + "/older-index-first-launch.png";
    ASSERT_TRUE(window.grab().save(picture));
    // Nothing was written through this connection, so the rollback merely frees the lock and lets
    // the launch go on.
    lock->execute("ROLLBACK");
    lock.reset();

    ASSERT_TRUE(waitUntil([&] { return launched; }));
    // Pending reloads run first, so the final count is that of a list read again after the index
    // was brought up to date.
    runReloads();
    EXPECT_EQ(root->pageName(), "library");
    EXPECT_EQ(rows(), 3);
    EXPECT_FALSE(said.contains("这里还没有文档")) << said.join('|').toStdString();
    Database db(databasePath());
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
}

TEST_F(PagesTest, AnUnreadableIndexShowsTheFailurePageAndRetryGetsToTheFirstRunPage) {
    // The output stream creates a file but no folders, so the index's folder has to exist first.
    std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
    // 4096 bytes of x carry no SQLite header, so the file cannot be read as a database.
    std::ofstream(databasePath(), std::ios::binary) << std::string(4096, 'x');
    auto& created = makeModel();
    // The view is built before the launch, so that the loading page can be seen at all.
    RootView root(created);
    EXPECT_EQ(root.pageName(), "loading");
    launch(created);
    ASSERT_EQ(root.pageName(), "failed");
    EXPECT_NE(findByText(root.currentWidget(), RootView::failureTitle), nullptr);
    auto* message = root.currentWidget()->findChild<QLabel*>("failureMessage");
    ASSERT_NE(message, nullptr);
    // Plain text shows the error literally; with automatic detection, parts that look like tags
    // could vanish from the message.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_EQ(message->text().toStdString(), created.phase().error);
    EXPECT_FALSE(message->text().isEmpty());

    QStringList pages;
    // Slots run in the order they were connected. The root view was built earlier, so the name
    // read here is that of the page it has just switched to.
    QObject::connect(&created, &AppModel::phaseChanged, &root, [&] { pages << root.pageName(); });
    root.currentWidget()->findChild<QPushButton*>("retry")->click();
    ASSERT_TRUE(waitUntil([&] { return root.pageName() == "welcome"; }, 20000));
    // Retry goes back through the loading page and reaches the first-run page without showing the
    // failure again.
    EXPECT_EQ(pages, QStringList({"loading", "welcome"}));
}

// A file of a version the readers read that holds none of an index's tables: nothing of it is
// shown while it is being opened, and the launch goes from the loading page to the failure page.
TEST_F(PagesTest, AnOlderIndexWithNothingToReadGoesFromTheLoadingPageToTheFailurePage) {
    std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
    // The temporary connection creates the file, sets the version number and adds no table. It
    // closes at the end of the statement, so it holds nothing open when the launch begins.
    Database(databasePath()).execute("PRAGMA user_version = 8");
    auto& created = makeModel();
    RootView root(created);
    QStringList pages;
    QObject::connect(&created, &AppModel::phaseChanged, &root, [&] { pages << root.pageName(); });
    launch(created);
    // The loading page was already up when the list was connected and is therefore not in it. The
    // single entry shows that no library page came in between.
    EXPECT_EQ(pages.join(" → ").toStdString(), "failed");
}

TEST_F(PagesTest, BecomingActiveProbesAccessAgainAndAsksForOneReload) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    launch(created);
    RootView root(created);
    created.setHasFullDiskAccess(false); // a stale probe
    auto reloads = created.reloadCount();
    root.applicationBecameActive();
    root.applicationBecameActive();
    // The probe takes effect within the call, while the reload is only asked for and waits for
    // runReloads.
    EXPECT_TRUE(created.hasFullDiskAccess());
    runReloads();
    EXPECT_EQ(created.reloadCount(), reloads + 1); // the two requests were coalesced
}

TEST_F(PagesTest, TheScopeFormOffersPresentGroupsAndAppliesEveryChangeAtOnce) {
    auto& created = makeModel();
    ImportScopeForm form(created);
    // No agent folders: of the AI tools only the two that need no folder.
    auto tools = created.presentGroups(groups(ImportScopeSection::aiTools), home);
    EXPECT_EQ(tools,
              (std::vector<ImportScopeGroup>{ImportScopeGroup::otherAgent, ImportScopeGroup::agentsMD}));
    auto* notes =
        form.findChild<QCheckBox*>(QString("group-%1").arg(static_cast<int>(ImportScopeGroup::appleNotes)));
    ASSERT_NE(notes, nullptr);
    EXPECT_NE(findByText(&form, "只读同步系统备忘录，不发给 AI"), nullptr);

    auto* cloud =
        form.findChild<QCheckBox*>(QString("group-%1").arg(static_cast<int>(ImportScopeGroup::cloud)));
    ASSERT_NE(cloud, nullptr);
    EXPECT_FALSE(cloud->isChecked()); // the first-run filter leaves the cloud out
    // The group stands for two sources, iCloudDrive and cloudStorage, and one click must take both
    // out of the excluded set.
    cloud->click();
    EXPECT_FALSE(created.configuration().filter.excludedSources.contains(DocumentSource::iCloudDrive));
    EXPECT_FALSE(created.configuration().filter.excludedSources.contains(DocumentSource::cloudStorage));
    // The stored preferences carry the change too, without a separate step to save it.
    EXPECT_FALSE(Preferences::filter().excludedSources.contains(DocumentSource::cloudStorage));
}

// The pictures are the symbol table's, drawn as the sidebar draws them, never the style's
// generic folder and computer icons or a text "−".
TEST_F(PagesTest, TheScopeFormAndTheRootsEditorShowTheirGroupsAndFoldersSymbols) {
    // The null check comes first, so a missing picture cannot pass by equalling an expected icon
    // that is missing as well. The rest is compared pixel by pixel.
    auto sameImage = [](const QPixmap& shown, const QIcon& expected) {
        return !shown.isNull() && shown.toImage() == expected.pixmap(16, 16).toImage();
    };
    auto& created = makeModel();
    ImportScopeForm form(created);
    int rows = 0;
    for (auto section : allImportScopeSections)
        for (auto group : created.presentGroups(groups(section), home)) {
            auto* icon = form.findChild<QLabel*>(QString("icon-%1").arg(static_cast<int>(group)));
            ASSERT_NE(icon, nullptr) << displayName(group);
            EXPECT_TRUE(sameImage(icon->pixmap(), Symbol::icon(QString::fromStdString(symbolName(group)))))
                << displayName(group);
            ++rows;
        }
    // Guards the loop above, which would pass without checking anything if no group were present.
    EXPECT_GE(rows, 3);
    if (const char* folder = std::getenv("QUILLET_TEST_OUTPUT")) {
        form.show();
        form.resize(460, form.sizeHint().height());
        form.grab().save(QString::fromUtf8(folder) + "/import-scope-form.png");
    }

    RootsEditor editor({"/home/al", "/srv/a"});
    editor.setHome("/home/al");
    // Only the home folder itself gets the house; a folder inside it counts as an ordinary one.
    EXPECT_EQ(RootsEditor::symbolName("/home/al", "/home/al"), "house");
    EXPECT_EQ(RootsEditor::symbolName("/home/al/x", "/home/al"), "folder");
    // Replaced rows stay children of the editor until their deferred deletion is delivered.
    // Without this line the search below could find four labels for two roots.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the rows before setHome
    const auto icons = editor.findChildren<QLabel*>("rootIcon");
    ASSERT_EQ(icons.size(), 2);
    // The rows follow the order of the roots, so the home folder's symbol comes first.
    EXPECT_TRUE(sameImage(icons[0]->pixmap(), Symbol::icon("house", Color::secondary())));
    EXPECT_TRUE(sameImage(icons[1]->pixmap(), Symbol::icon("folder", Color::secondary())));
    const auto minus = editor.findChildren<QToolButton*>("removeRoot");
    ASSERT_EQ(minus.size(), 2);
    for (auto* button : minus) {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull());
    }
    auto* add = editor.findChild<QToolButton*>("addFolder");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->icon().pixmap(16, 16).toImage(), Symbol::icon("plus").pixmap(16, 16).toImage());
}

TEST(RootsEditorTest, AddingSkipsListedFoldersAndRemovingTakesEveryCopy) {
    RootsEditor editor({"/home/al", "/srv/a"});
    editor.setHome("/home/al");
    EXPECT_EQ(editor.rowTitles(), QStringList({"用户目录（~）", "/srv/a"}));
    QList<QStringList> writes;
    QObject::connect(&editor, &RootsEditor::rootsEdited, [&](const QStringList& roots) { writes << roots; });

    // Stands in for the folder dialog and returns three choices, one of which, /srv/a, is already
    // listed.
    editor.setFolderChooser([](QWidget*) {
        return std::optional<QStringList>({"/srv/b", "/srv/a", "/home/al/x"});
    });
    editor.addFolder();
    // The listed folder is skipped and keeps its place, and the other two are appended in the
    // order chosen: 2 + 2 = 4.
    EXPECT_EQ(editor.roots(), QStringList({"/home/al", "/srv/a", "/srv/b", "/home/al/x"}));
    EXPECT_EQ(writes.size(), 2); // one write per new folder
    EXPECT_EQ(editor.rowTitles().last(), "~/x");

    // An empty optional means that the dialog was cancelled, which differs from a list without
    // folders. The four roots stay as they are.
    editor.setFolderChooser([](QWidget*) { return std::optional<QStringList>(); });
    editor.addFolder(); // cancelled
    EXPECT_EQ(editor.roots().size(), 4);

    editor.setRoots({"/srv/a", "/home/al", "/srv/a"});
    auto minus = editor.findChildren<QToolButton*>();
    QToolButton* first = nullptr;
    // The loop does not stop at a match, so it ends with the last button of that name. Either
    // copy's button will do, because the removal goes by path and not by row.
    for (auto* button : minus)
        if (button->accessibleName() == "移除 /srv/a") first = button;
    ASSERT_NE(first, nullptr);
    first->click();
    // One click takes both copies of /srv/a, so one of the three entries is left.
    EXPECT_EQ(editor.roots(), QStringList({"/home/al"}));
    // Listeners get the list as it stands after the removal.
    EXPECT_EQ(writes.last(), QStringList({"/home/al"}));
}

} // namespace
} // namespace quillet::testing
