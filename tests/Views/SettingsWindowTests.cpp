// The settings window's frame and its scan and privacy pages over a real library: which page
// opens, the window's size per page, the rule texts and when they count as a change, which scan
// a save starts (and that it scans what was just saved), the last scan's rows, and the index's
// place, size and clearing. The last test saves a picture of each page for the reviewer.
#include "LibraryCore/LibraryLocation.hpp"
#include "ViewTestSupport.hpp"
#include "Views/AISettingsView/AISettingsView.hpp"
#include "Views/IntegrationsView/IntegrationsView.hpp"
#include "Views/RootsEditor.hpp"
#include "Views/SettingsView/PrivacySettingsView.hpp"
#include "Views/SettingsView/ScanReportView.hpp"
#include "Views/SettingsView/ScanSettingsView.hpp"
#include "Views/SettingsView/SettingsView.hpp"
#include "Views/SettingsWindow.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeZone>
#include <glib.h>

namespace quillet::testing {
namespace {

// Shared fixture: tests that need a real window call openWindow, the others build a presenter or a
// page straight on a model. The folder home + "-extra" lies beside the home folder, not in it, so
// it needs a removal of its own.
class SettingsWindowTest : public ChineseViewTest {
protected:
    // The window goes before the base class tears anything down, because its view was built on a
    // model that came from makeModel.
    void TearDown() override {
        window.reset();
        // Most tests never create this folder. The error code overload reports problems here
        // instead of throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(home + "-extra", ignored);
        ChineseViewTest::TearDown();
    }

    // The window owns the view through Qt's parent link, so the returned reference is good only
    // until the window is reset or openWindow is called again.
    SettingsView& openWindow(AppModel& m) {
        window = std::make_unique<QMainWindow>();
        auto* view = new SettingsView(m, window.get());
        window->setCentralWidget(view);
        window->show();
        return *view;
    }

    // Matches the visible text exactly, which makes the Chinese button labels part of what the
    // tests check. The result is null when no button carries the text.
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }

    std::unique_ptr<QMainWindow> window;
};

// A new view is built for each case, since the stored page is picked up at construction. The match
// is exact: "AI" falls back to the scan page although "ai" is a page.
TEST_F(SettingsWindowTest, TheStoredPageOpensAndAnythingButTheFourNamesOpensScan) {
    struct Case {
        std::optional<QString> stored;
        SettingsTab opens;
    };
    const Case cases[] = {
        {std::nullopt, SettingsTab::scan},          {QString("ai"), SettingsTab::ai},
        {QString("AI"), SettingsTab::scan},         {QString("network"), SettingsTab::scan},
        {QString("privacy"), SettingsTab::privacy},
    };
    auto& m = makeModel();
    for (const auto& entry : cases) {
        if (entry.stored) {
            Preferences::settings().setValue(SettingsWindow::tabKey, *entry.stored);
        } else {
            // Absent has to mean no key at all, not an empty value or one left by an earlier case.
            Preferences::settings().remove(SettingsWindow::tabKey);
        }
        SettingsView view(m);
        EXPECT_EQ(view.tab(), entry.opens) << entry.stored.value_or("(absent)").toStdString();
        // The enum's integer value doubles as the tab index, so reordering either one without the
        // other breaks this.
        EXPECT_EQ(view.tabs()->tabText(int(view.tab())), SettingsTabs::label(entry.opens));
    }
}

TEST_F(SettingsWindowTest, ThePrivacyPageShrinksTheWindowAndChoosingAPageStoresIt) {
    Preferences::settings().remove(SettingsWindow::tabKey);
    SettingsView& view = openWindow(makeModel());
    // The window is taller than the page by whatever surrounds it, so the test remembers the
    // starting height and compares differences: 640 - 420 means it must shrink by exactly 220.
    const int tall = window->height();
    EXPECT_EQ(window->width(), 680);
    view.tabs()->setCurrentIndex(int(SettingsTab::privacy));
    EXPECT_EQ(Preferences::settings().value(SettingsWindow::tabKey).toString(), "privacy");
    EXPECT_EQ(window->width(), 680);
    EXPECT_EQ(tall - window->height(), 640 - 420);
    // Going back to a tall page must restore the full height, so the shrinking can't be a one-way
    // limit.
    view.tabs()->setCurrentIndex(int(SettingsTab::integrations));
    EXPECT_EQ(window->height(), tall);
    EXPECT_EQ(view.page(SettingsTab::integrations)->height(), 640);
}

TEST_F(SettingsWindowTest, TheOpenSettingsActionTurnsAnOpenWindowToTheStoredPage) {
    Preferences::settings().remove(SettingsWindow::tabKey);
    SettingsView& view = openWindow(makeModel());
    ASSERT_EQ(view.tab(), SettingsTab::scan);
    // As the application installs it: the stored page is read whenever the window comes forward.
    SettingsWindow::open() = [&view] { view.showStoredTab(); };
    // Choosing the page and bringing the window forward are two steps: the handler takes no
    // argument, so the name has to be stored before it runs.
    SettingsWindow::selectTab("ai");
    SettingsWindow::open()();
    // The handler outlives this test and holds a reference to the local view, so it is cleared
    // before the window goes away.
    SettingsWindow::open() = nullptr;
    EXPECT_EQ(view.tab(), SettingsTab::ai);
}

// --- the scan page

TEST_F(SettingsWindowTest, RuleTextsBecomePatternsWithoutBlankLinesOrSurroundingBlanks) {
    struct Case {
        QString text;
        std::vector<std::string> patterns;
    };
    // The text is split at line feeds only, then each line is trimmed and empty ones are dropped.
    // The fourth text splits into "a", "", "b\r", " a b " and "b". Trimming keeps the blank inside
    // "a b", and the last case shows that the ideographic space is trimmed too.
    const Case cases[] = {
        {"", {}},
        {"\n  \n\t\n", {}},
        {" \t node_modules\t  ", {"node_modules"}},
        {"a\n\nb\r\n a b \nb", {"a", "b\r", "a b", "b"}}, // a carriage return is text; repeats stay
        {QString::fromUtf8("\u3000~/Library\u3000"), {"~/Library"}},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(ScanSettingsPresenter::lines(entry.text), entry.patterns) << entry.text.toStdString();
    EXPECT_EQ(ScanSettingsPresenter::joined({"a", "b"}), "a\nb");
    EXPECT_EQ(ScanSettingsPresenter::joined({}), "");
}

// Changes are judged on the parsed rules and the roots, not on the raw text, and order counts
// because it is part of both lists.
TEST_F(SettingsWindowTest, OnlyRealEditsCountAsChangesAndSavingNeedsARoot) {
    auto& m = makeModel();
    ScanSettingsPresenter page(m);
    page.load();
    ASSERT_FALSE(m.configuration().roots.empty());
    EXPECT_FALSE(page.hasChanges());

    page.excluded += "\n   \n\t";
    EXPECT_FALSE(page.hasChanges()) << "blank lines alone";
    // This text still holds the blank lines added above, so going back to it also shows that they
    // don't count.
    const QString saved = page.excluded;
    page.excluded += "\nbuild";
    EXPECT_TRUE(page.hasChanges());
    page.excluded = saved;
    EXPECT_FALSE(page.hasChanges()) << "a line typed and deleted";

    auto reordered = ScanSettingsPresenter::lines(page.excluded);
    // The swap below needs two rules to exchange.
    ASSERT_GE(reordered.size(), 2u);
    std::swap(reordered[0], reordered[1]);
    page.excluded = ScanSettingsPresenter::joined(reordered);
    EXPECT_TRUE(page.hasChanges()) << "reordered rules";
    // Loading again throws the reordered rules away, so the checks on the roots start from the
    // saved state.
    page.load();

    page.roots.push_back(home + "-extra");
    EXPECT_TRUE(page.canSave());
    if (m.configuration().roots.size() == 1) {
        std::reverse(page.roots.begin(), page.roots.end());
        EXPECT_TRUE(page.hasChanges()) << "reordered roots";
    }
    // With the roots gone and a rule added there are certainly changes, which shows that canSave
    // asks for more than hasChanges does.
    page.roots.clear();
    page.excluded += "\nbuild";
    EXPECT_TRUE(page.hasChanges());
    EXPECT_FALSE(page.canSave()) << "no roots: never saved";
}

TEST_F(SettingsWindowTest, RestoringTheBuiltInRulesWhenTheyAreSavedChangesNothing) {
    auto& m = makeModel();
    // The whole test rests on this: restoring can only be a non-change while the saved rules equal
    // the built-in ones.
    ASSERT_EQ(m.configuration().rules, ScanRules::defaultRules());
    ScanSettingsView view(m);
    view.restoreButton()->click();
    EXPECT_FALSE(view.saveButton()->isEnabled());

    // Replacing the whole text makes a real edit, so the second restore has something to undo and
    // must turn the save button off again.
    view.excludedEditor()->setPlainText("only-this");
    EXPECT_TRUE(view.saveButton()->isEnabled());
    view.restoreButton()->click();
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.presenter().roots, m.configuration().roots) << "the roots are untouched";
}

TEST_F(SettingsWindowTest, AddingOnlyARootScansChangesAndTheScanSeesTheNewRoot) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& m = makeModel();
    launch(m);
    ASSERT_EQ(m.phase(), AppModel::Phase::library());
    // The folder and its document appear only after launch, so the document must come from the
    // scan that apply starts.
    std::filesystem::create_directories(home + "-extra");
    std::ofstream(home + "-extra/new.md") << "# 新根目录里的文档\n";

    ScanSettingsPresenter page(m);
    page.load();
    page.roots.push_back(home + "-extra");
    page.apply();
    // Checked without waiting: the configuration already holds the new roots when apply returns,
    // whatever the scan is still doing.
    EXPECT_FALSE(page.hasChanges());
    // The scan runs after the service took the new roots, so it finds the new root's document.
    ASSERT_TRUE(waitUntil([&] {
        auto service = m.service();
        return !service->isScanning() &&
               service->queries([&](LibraryQueries& q) { return q.document(home + "-extra/new.md"); });
    }));
    // The service stops scanning just before it announces the scan's end.
    ASSERT_TRUE(waitUntil([&] { return m.lastReport().has_value(); }));
    EXPECT_EQ(m.lastReport()->mode, ScanMode::changesOnly);
    EXPECT_EQ(Preferences::roots(), page.roots);
}

// The file drafts/b.md itself never changes, only the rule does, so its document has to leave the
// index through a full scan under the new rule.
TEST_F(SettingsWindowTest, ChangingARuleScansEverythingWithTheNewRule) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"drafts/b.md", "# B\n"}});
    auto& m = makeModel();
    launch(m);
    ScanSettingsPresenter page(m);
    page.load();
    page.excluded += "\ndrafts";
    page.apply();
    // Launching can leave a report of its own, so the wait asks for a full one as well as for an
    // idle service and the missing document.
    ASSERT_TRUE(waitUntil([&] {
        auto service = m.service();
        return !service->isScanning() && m.lastReport() && m.lastReport()->mode == ScanMode::full &&
               !service->queries([&](LibraryQueries& q) { return q.document(home + "/drafts/b.md"); });
    }));
    EXPECT_EQ(Preferences::rules().excluded.back(), "drafts");
}

TEST_F(SettingsWindowTest, AFullScanOnThisDesktopReportsNoPreScanRows) {
    // No desktop index stands behind the pre-scan here: the report of a real full scan shows
    // what the walk found and no pre-scan or coverage row with made-up zeros.
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    auto& m = makeModel();
    launch(m);
    // Asked for directly, without the settings page. The wait below checks the mode so that a
    // report left by the launch isn't mistaken for this one.
    m.sync(ScanMode::full);
    ASSERT_TRUE(waitUntil([&] {
        return !m.service()->isScanning() && m.lastReport() && m.lastReport()->mode == ScanMode::full;
    }));
    std::vector<QString> labels;
    for (const auto& row : ScanReportView::rows(m.lastReport()))
        labels.push_back(row.first);
    EXPECT_EQ(labels, (std::vector<QString>{"时间", "耗时", "自研爬取", "入库"}));
    // Row 2 is the crawl's count, and the two notes written above give "2 个".
    EXPECT_EQ(ScanReportView::rows(m.lastReport())[2].second, "2 个");
}

TEST_F(SettingsWindowTest, SavingOnTheWelcomePageStoresTheRulesAndScansNothing) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& m = makeModel();
    launch(m);
    // Whatever the launch started has to finish first, or its late report would look like a scan
    // started by the save.
    settle();
    const auto report = m.lastReport();
    m.setPhase(AppModel::Phase::welcome());
    ScanSettingsPresenter page(m);
    page.load();
    page.excluded += "\nnotes";
    page.apply();
    // Gives a wrongly started scan time to show itself. An unchanged report then means that none
    // has finished.
    settle();
    EXPECT_FALSE(m.service()->isScanning());
    EXPECT_EQ(m.lastReport(), report);
    EXPECT_EQ(Preferences::rules().excluded.back(), "notes");
}

TEST_F(SettingsWindowTest, EditsAreDroppedWhenThePageIsShownAgain) {
    Preferences::settings().remove(SettingsWindow::tabKey);
    // A shown window is needed here, because switching tabs then really hides and shows the pages.
    SettingsView& view = openWindow(makeModel());
    auto* page = static_cast<ScanSettingsView*>(view.page(SettingsTab::scan));
    const QString saved = page->excludedEditor()->toPlainText();
    // The text is never saved, so coming back to the page must bring the stored rules and a
    // disabled save button.
    page->excludedEditor()->setPlainText("temporary");
    ASSERT_TRUE(page->saveButton()->isEnabled());
    view.setTab(SettingsTab::privacy);
    view.setTab(SettingsTab::scan);
    EXPECT_EQ(page->excludedEditor()->toPlainText(), saved);
    EXPECT_FALSE(page->saveButton()->isEnabled());
}

TEST_F(SettingsWindowTest, TheReportShowsItsRowsInOrderAndOnlyTheCountsThatSaySomething) {
    EXPECT_TRUE(ScanReportView::rows(std::nullopt).empty());
    ScanReportView empty;
    EXPECT_TRUE(empty.shownRows().empty());
    EXPECT_EQ(empty.findChild<QLabel*>()->text(), "还没有扫描过");

    // German would write 1.234 and 0,0. The expected "1234 个" and "0.0 秒" show that the rows don't
    // follow the default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ScanReport report(ScanMode::full, Date::now());
    report.duration = 0.04;
    report.cancelled = true;
    report.crawlFound = 1234;
    report.inserted = 3;
    report.updated = 2;
    report.removed = 1;
    auto rows = ScanReportView::rows(report);
    std::vector<QString> labels;
    // Counts left at zero, such as the placeholders and unreadable folders, must add no row.
    for (const auto& row : rows)
        labels.push_back(row.first);
    EXPECT_EQ(labels, (std::vector<QString>{"时间", "耗时", "自研爬取", "入库"}));
    EXPECT_TRUE(rows[0].second.endsWith(" · 全量重扫（已停止）")) << rows[0].second.toStdString();
    EXPECT_EQ(rows[1].second, "0.0 秒");
    EXPECT_EQ(rows[2].second, "1234 个");
    EXPECT_EQ(rows[3].second, "新增 3 · 更新 2 · 移除 1");

    // 59.96 rounds to 60.0 with one decimal and stays in seconds instead of turning into a minute.
    report.duration = 59.96;
    report.cancelled = false;
    report.mode = ScanMode::changesOnly;
    report.placeholders = 2;
    report.unreadableDirectories = 5;
    report.spotlightOnly = 4; // without the crawl's own count the difference row stays away
    rows = ScanReportView::rows(report);
    // The four basic rows plus placeholders and unreadable folders make six; spotlightOnly adds
    // none. The assertion also guards the indexes used below.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[0].second.endsWith(" · 只扫变更"));
    EXPECT_EQ(rows[1].second, "60.0 秒");
    EXPECT_EQ(rows[4].first, "云盘未下载");
    EXPECT_EQ(rows[5].first, "无法读取的目录");
    EXPECT_TRUE(rows[5].second.startsWith("5 个"));
}

// --- the privacy page

TEST_F(SettingsWindowTest, TheIndexSizeAddsTheDatabaseAndItsLogFiles) {
    const std::string db = home + "/idx/Index.sqlite";
    // Even the folder is missing at this point, and a missing file counts as 0 bytes instead of an
    // error.
    EXPECT_EQ(PrivacyPresenter::measureIndexSize(db), 0) << "no files at all";
    std::filesystem::create_directories(home + "/idx");
    std::ofstream(db) << std::string(1500, 'x');
    EXPECT_EQ(PrivacyPresenter::measureIndexSize(db), 1500) << "only the database";
    std::ofstream(db + "-wal") << std::string(20, 'x');
    std::ofstream(db + "-shm") << std::string(300, 'x');
    // The rollback journal is left out of the sum: 1500 + 20 + 300 = 1820, not 1827. Each stream
    // is a temporary that closes at the end of its statement, so the sizes on disk are final.
    std::ofstream(db + "-journal") << std::string(7, 'x');
    EXPECT_EQ(PrivacyPresenter::measureIndexSize(db), 1820);
    EXPECT_EQ(PrivacyPresenter::sizeText(0), QLocale().formattedDataSize(0, 1, QLocale::DataSizeSIFormat));
    EXPECT_EQ(PrivacyPresenter::sizeText(1820), "1.8 kB");
}

TEST_F(SettingsWindowTest, TheIndexFolderIsWrittenWithTildeOnlyInsideTheHomeFolder) {
    struct Case {
        std::string database;
        QString home;
        QString shown;
    };
    // A plain prefix test would not do: "/home/alice/x" begins with "/home/al" but lies in another
    // folder. An index directly in the home folder gives "~" with no slash after it.
    const Case cases[] = {
        {"/home/al/.local/share/q/Index.sqlite", "/home/al", "~/.local/share/q"},
        {"/home/alice/x/Index.sqlite", "/home/al", "/home/alice/x"},
        {"/srv/index/Index.sqlite", "/home/al", "/srv/index"},
        {"/home/al/Index.sqlite", "/home/al", "~"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(PrivacyPresenter::folderText(entry.database, entry.home), entry.shown) << entry.database;
}

TEST_F(SettingsWindowTest, CancellingTheClearKeepsTheIndexAndAClearMeasuresAgain) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& m = makeModel();
    launch(m);
    PrivacySettingsView page(m);
    std::vector<std::string> revealed;
    // The recorder replaces the real action before the click, so no file manager opens. What it
    // receives is the database file's path, not its folder.
    page.presenter().reveal = [&](const std::string& path) { revealed.push_back(path); };
    page.revealButton()->click();
    EXPECT_EQ(revealed, std::vector<std::string>{LibraryLocation::defaultDatabasePath()});

    const QString before = page.sizeLabel()->text();
    EXPECT_EQ(page.presenter().indexSize(), PrivacyPresenter::measureIndexSize());
    // The click returns while the question is still open, which is why the box can be read and
    // answered from here.
    page.clearButton()->click();
    ASSERT_TRUE(page.confirmation());
    EXPECT_EQ(page.confirmation()->text(), "清除全部索引？");
    button(page.confirmation(), "取消")->click();
    settle();
    EXPECT_EQ(m.phase(), AppModel::Phase::library());
    EXPECT_EQ(page.sizeLabel()->text(), before);

    // The index grows behind the page's back; the clear's end measures what is there now.
    std::ofstream(LibraryLocation::defaultDatabasePath() + "-shm", std::ios::app) << std::string(4096, 'x');
    // Read straight from disk, so this includes the 4096 added bytes that the page hasn't measured
    // yet.
    const auto grown = PrivacyPresenter::measureIndexSize();
    page.clearButton()->click();
    button(page.confirmation(), "清除")->click();
    ASSERT_TRUE(
        waitUntil([&] { return m.phase() == AppModel::Phase::welcome() && !page.presenter().isClearing(); }));
    // Measured anew; the service may write to the emptied index again right after.
    EXPECT_NE(page.presenter().indexSize(), grown);
    // Compared with the presenter's own number, not a new measurement, because the file may have
    // changed again in the meantime.
    EXPECT_EQ(page.sizeLabel()->text(), PrivacyPresenter::sizeText(page.presenter().indexSize()));
}

TEST_F(SettingsWindowTest, AClearThatCannotRunStillMeasuresAgain) {
    auto& m = makeModel(); // never launched: no library service to empty
    PrivacyPresenter page(m);
    std::filesystem::create_directories(
        std::filesystem::path(LibraryLocation::defaultDatabasePath()).parent_path());
    std::ofstream(LibraryLocation::defaultDatabasePath()) << std::string(100, 'x');
    // The presenter was built before the file was written and nothing has measured since, so it
    // still says 0.
    EXPECT_EQ(page.indexSize(), 0);
    page.clear();
    ASSERT_TRUE(waitUntil([&] { return !page.isClearing(); }));
    // The 100 bytes are still there because nothing was emptied, and the page shows them because a
    // failed clear measures too.
    EXPECT_EQ(page.indexSize(), 100);
}

// --- pictures

TEST_F(SettingsWindowTest, AScreenshotOfEachPageShowsItsChineseTexts) {
    writeLibrary({{"notes/登录方案.md", "# 登录方案\n"}, {"notes/周报.md", "# 周报\n"}});
    auto& m = makeModel();
    launch(m);
    AIProgress progress;
    progress.done = 1234;
    progress.total = 5678;
    progress.monthTokens = 1234567;
    progress.monthCost = 2.5;
    m.setAIProgress(progress);
    // The settings are copied, changed and handed back as a whole, so everything except the switch
    // keeps its value.
    AISettings settings = m.aiSettings();
    settings.enabled = true;
    m.setAISettings(settings);
    std::filesystem::create_directories(home + "/.cursor");
    Preferences::settings().remove(SettingsWindow::tabKey);
    SettingsView& view = openWindow(m);
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    // Without the variable the pictures land in the test's home folder. Saving creates no folders,
    // so a folder named by the variable must already exist.
    const QString base = QString::fromStdString(folder ? std::string(folder) : home);
    for (SettingsTab tab : allSettingsTabs) {
        view.setTab(tab);
        settle();
        // Grabbing is held back until the window is really on screen, and settling again
        // afterwards lets pending layout and painting finish.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        ASSERT_TRUE(window->grab().save(base + "/settings-" + SettingsTabs::rawValue(tab) + ".png"));
    }
}

} // namespace
} // namespace quillet::testing
