// The sidebar's status foot: the rows computed from the model's state (import, sync, AI), and
// the foot over a real library while a full scan runs, stops and ends.
#include "ViewTestSupport.hpp"
#include "Views/ImportScopeMenu.hpp"
#include "Views/LibraryView/IconButton.hpp"
#include "Views/LibraryView/SyncStatusView.hpp"
#include "Views/SettingsWindow.hpp"
#include "Views/TagViews/AIProgressText.hpp"
#include "Views/TagViews/ProgressRing.hpp"

#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <condition_variable>
#include <mutex>

namespace quillet::testing {
namespace {

// A pre-scan that holds the scan in its first phase until the test lets it go.
class GatedPreScan final : public PreScanProvider {
public:
    // Ignores both arguments, the time limit included, and blocks its caller until release(). The
    // tests call release() from their own thread, so the scan has to run on another one. The empty
    // result means that no paths come from the pre-scan.
    std::vector<std::string> markdownPaths(const std::vector<std::string>&,
                                           std::chrono::milliseconds) override {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        return {};
    }
    // The flag stays set, so a release that comes before the wait isn't lost and later scans pass
    // straight through. Calling it twice does no harm, which TearDown relies on after tests that
    // have already opened the gate.
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class SyncStatusTest : public ChineseViewTest {
protected:
    void TearDown() override {
        gate->release(); // a scan still held must end before the service does
        // The hook outlives a single test, while the function a test puts there may refer to that
        // test's local variables. It is cleared so that nothing calls it after they are gone.
        SettingsWindow::open() = nullptr;
        ChineseViewTest::TearDown();
    }

    // The options go to the hub before the model is made and launched, so that the library service
    // starts with the gate in place. Embedding is off to keep its background work out of these
    // tests.
    AppModel& launchedOnGate() {
        LibraryServiceOptions options;
        options.embedding = BackgroundEmbedding::off;
        options.preScan = gate;
        LibraryHub::setOptions(options);
        auto& made = makeModel();
        launch(made);
        return made;
    }

    // Turns a menu into a list of texts that can be compared at once. A separator without text
    // becomes a dash, while one that carries a title, as QMenu sections do, keeps that title.
    static std::vector<QString> entries(const QMenu& menu) {
        std::vector<QString> texts;
        for (QAction* action : menu.actions())
            texts.push_back(action->isSeparator() && action->text().isEmpty() ? QString("—")
                                                                              : action->text());
        return texts;
    }

    // Shared between the test and the service options: the service waits on the same object that
    // the test opens.
    std::shared_ptr<GatedPreScan> gate = std::make_shared<GatedPreScan>();
};

TEST_F(SyncStatusTest, TheImportRowCountsTheItemInWorkWithoutGroupingAndNeverPassesTheTotal) {
    struct Case {
        std::int64_t total, done;
        const char* title;
        double fraction;
    };
    // The title counts the item in work, which is done + 1 but at most the total: 2 of 3 done
    // reads 3 / 3, and so does 3 of 3. The fraction uses the finished items alone, so those two
    // rows give 2/3 and 1. An empty queue must give 0 and not divide by zero.
    for (const Case& c : std::vector<Case>{{3, 0, "正在导入 1 / 3", 0},
                                           {3, 2, "正在导入 3 / 3", 2.0 / 3},
                                           {3, 3, "正在导入 3 / 3", 1},
                                           {1234, 0, "正在导入 1 / 1234", 0},
                                           {0, 0, "正在导入 0 / 0", 0}}) {
        auto row = SyncStatusView::importRow({c.total, c.done, "方案.docx"});
        EXPECT_EQ(row.title, c.title) << c.total << " " << c.done;
        EXPECT_DOUBLE_EQ(row.fraction, c.fraction) << c.total << " " << c.done;
        EXPECT_EQ(row.subtitle, "方案.docx");
    }
}

TEST_F(SyncStatusTest, TheImportRowComesWithTheQueueAndItsStopButtonEndsIt) {
    auto& model = makeModel();
    SyncStatusView foot(model);
    // The foot itself is never shown here, so isVisible() would be false in any case.
    // isVisibleTo() asks whether the row would appear if the foot did.
    EXPECT_FALSE(foot.importRowView()->isVisibleTo(&foot));
    model.setImportProgress(AppModel::ImportProgress{3, 3, "<b>周报</b>.html"});
    ASSERT_TRUE(foot.importRowView()->isVisibleTo(&foot));
    EXPECT_EQ(foot.importRowView()->titleLabel()->text(), "正在导入 3 / 3");
    // A file name may contain markup characters. Plain text keeps "<b>" as written instead of
    // turning it into bold type.
    EXPECT_EQ(foot.importRowView()->subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(foot.importRowView()->button()->title(), "停止导入");
    // The click takes effect at once: the progress in the model is gone and the row is hidden
    // without waiting for events.
    foot.importRowView()->button()->click();
    EXPECT_FALSE(model.importProgress().has_value());
    EXPECT_FALSE(foot.importRowView()->isVisibleTo(&foot));
}

TEST_F(SyncStatusTest, TheSyncRowTellsTheLastScanAndTheLibrarySize) {
    const Date now = Date::now();
    LibrarySummary summary;
    summary.total = 1234;
    // Neither a running scan nor an earlier report is passed, which is the state before the first
    // scan. The size is grouped as 1,234 here, unlike the counts in the import row.
    auto row = SyncStatusView::syncRow(std::nullopt, std::nullopt, summary, now, "/home/al");
    EXPECT_EQ(row.title, "尚未扫描");
    EXPECT_EQ(row.symbol, "circle.dashed");
    EXPECT_EQ(row.subtitle, "共 1,234 篇");
    EXPECT_EQ(row.subtitleAction, StatusAction::none);
    EXPECT_EQ(row.buttonTitle, "同步（只扫变更）");
    EXPECT_EQ(row.buttonAction, StatusAction::syncChanges);
    EXPECT_TRUE(row.help.isEmpty());

    // Started 20 seconds ago and took 5, so it ended 15 seconds ago, which still reads as just
    // now. Being cancelled changes both the words and the symbol.
    ScanReport stopped(ScanMode::full, now.addingTimeInterval(-20));
    stopped.duration = 5;
    stopped.cancelled = true;
    // As soon as something is unread, the number of new documents replaces the library's size in
    // the subtitle, and the subtitle gets an action.
    summary.unread = 1;
    row = SyncStatusView::syncRow(std::nullopt, stopped, summary, now, "/home/al");
    EXPECT_EQ(row.title, "扫描已停止 · 刚刚");
    EXPECT_EQ(row.symbol, "exclamationmark.circle");
    EXPECT_EQ(row.subtitle, "1 篇新文档");
    EXPECT_EQ(row.subtitleAction, StatusAction::showRecent);

    // The start lies 190 seconds back and the end 180, so the age is three whole minutes from
    // either of them.
    ScanReport old(ScanMode::changesOnly, now.addingTimeInterval(-3 * 60 - 10));
    old.duration = 10;
    EXPECT_EQ(SyncStatusView::lastScanText(old, now), "上次同步 · 3分钟前");
    // An old scan is shown by its date instead of its age. Noon UTC falls on the same calendar day
    // in time zones from twelve hours behind UTC to just under twelve ahead, so the expected text
    // holds in nearly any zone.
    old.startedAt = Date{1699963200}; // 2023-11-14, noon UTC
    EXPECT_EQ(SyncStatusView::lastScanText(old, now), "上次同步 · 2023/11/14");

    // A scan in progress takes precedence over the last report, which is still passed in. The help
    // shows its current directory with the home part shortened to "~" and the angle brackets left
    // as they are.
    ScanProgress scanning{ScanMode::full, ScanProgress::Phase::crawling, 10, "/home/al/<i>notes</i>"};
    row = SyncStatusView::syncRow(scanning, old, summary, now, "/home/al");
    EXPECT_EQ(row.title, "正在扫描目录…");
    EXPECT_EQ(row.glyph, StatusRow::Glyph::spinner);
    EXPECT_EQ(row.subtitle, "已收录 1,234 篇");
    EXPECT_EQ(row.help, "~/<i>notes</i>");
    EXPECT_EQ(row.buttonAction, StatusAction::cancelScan);
    // In the cleaning phase there is no current directory, so the help must be empty rather than
    // keep the last path.
    scanning.phase = ScanProgress::Phase::cleaning;
    scanning.currentDirectory.reset();
    row = SyncStatusView::syncRow(scanning, old, summary, now, "/home/al");
    EXPECT_EQ(row.title, "正在收尾…");
    EXPECT_TRUE(row.help.isEmpty());
}

TEST_F(SyncStatusTest, AFullScanShowsItsPhasesWithAStopButtonAndEndsAsTheLastSync) {
    writeLibrary({{"notes/周报.md", "# 周报\n\n本周。\n"}});
    auto& model = launchedOnGate();
    SyncStatusView foot(model);
    StatusRow& row = *foot.syncRowView();
    EXPECT_EQ(row.titleLabel()->text(), "尚未扫描");
    EXPECT_EQ(row.content().symbol, "circle.dashed");

    std::vector<QString> titles;
    // Collects the title at each change of progress, since later phases may pass too quickly to be
    // polled. Qt runs slots in the order they were connected, so a handler that the foot connected
    // while it was built has already updated the title when it is read here.
    QObject::connect(&model, &AppModel::scanProgressChanged, &foot,
                     [&] { titles.push_back(row.titleLabel()->text()); });
    model.sync(ScanMode::full);
    // The gate holds the scan in its first phase, so the checks below can't be overtaken by the
    // scan going on.
    ASSERT_TRUE(waitUntil([&] { return model.scanProgress().has_value(); }));
    EXPECT_EQ(row.titleLabel()->text(), "正在查找…");
    EXPECT_EQ(row.button()->title(), "停止扫描");
    EXPECT_EQ(row.button()->systemImage(), "stop.fill");
    EXPECT_TRUE(row.button()->isEnabled());

    gate->release();
    // The end takes two conditions: the progress is cleared and a report has arrived. Waiting for
    // just one could read the row between the two changes.
    ASSERT_TRUE(waitUntil([&] { return !model.scanProgress() && model.lastReport(); }));
    auto crawling = std::find(titles.begin(), titles.end(), "正在扫描目录…");
    ASSERT_NE(crawling, titles.end());
    // If the first title was never recorded, find() returns end(), which isn't less than the
    // crawling position. The check therefore covers both the presence of the first phase and its
    // order.
    EXPECT_LT(std::find(titles.begin(), titles.end(), "正在查找…"), crawling);
    EXPECT_EQ(row.titleLabel()->text(), "上次同步 · 刚刚");
    EXPECT_EQ(row.content().symbol, "checkmark.circle");
    EXPECT_EQ(row.button()->title(), "同步（只扫变更）");
}

TEST_F(SyncStatusTest, StoppingAScanLeavesScanStoppedJustNow) {
    writeLibrary({{"notes/周报.md", "# 周报\n"}});
    auto& model = launchedOnGate();
    SyncStatusView foot(model);
    model.sync(ScanMode::full);
    ASSERT_TRUE(waitUntil([&] { return model.scanProgress().has_value(); }));
    // Stop is pressed while the gate still holds the scan. Were the gate opened first, a scan of
    // one file could finish before the request took effect, and the report wouldn't count as
    // cancelled.
    foot.syncRowView()->button()->click();
    settle();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !model.scanProgress() && model.lastReport(); }));
    EXPECT_TRUE(model.lastReport()->cancelled);
    EXPECT_EQ(foot.syncRowView()->titleLabel()->text(), "扫描已停止 · 刚刚");
    EXPECT_EQ(foot.syncRowView()->content().symbol, "exclamationmark.circle");
}

TEST_F(SyncStatusTest, OneUnreadDocumentIsALinkThatSelectsRecentChanges) {
    writeLibrary({{"notes/周报.md", "# 周报\n"}, {"notes/登录方案.md", "# 登录方案\n"}});
    auto& model = makeModel();
    launch(model);
    // The starting number of unread documents doesn't matter: everything is marked read first,
    // then exactly one document is marked unread.
    model.markAllRead();
    // The condition runs the pending reloads itself on each try, because the summary doesn't
    // follow the change until they have run.
    ASSERT_TRUE(waitUntil([&] {
        runReloads();
        return model.summary().unread == 0;
    }));
    model.markUnread(model.documents().front().id);
    ASSERT_TRUE(waitUntil([&] {
        runReloads();
        return model.summary().unread == 1;
    }));
    SyncStatusView foot(model);
    QLabel* subtitle = foot.syncRowView()->subtitleLabel();
    EXPECT_EQ(foot.syncRowView()->content().subtitle, "1 篇新文档");
    // The subtitle is rich text here because it has to hold a link, in contrast to the import row,
    // where the file name stays plain.
    EXPECT_EQ(subtitle->textFormat(), Qt::RichText);
    // The signal is sent directly, so the test needs no position of the link on the screen.
    Q_EMIT subtitle->linkActivated("#");
    ASSERT_TRUE(model.sidebarSelection().has_value());
    EXPECT_EQ(*model.sidebarSelection(), SidebarItem::of(SidebarItem::Kind::recent));
}

TEST_F(SyncStatusTest, TheSyncMenuEndsWithTheImportChoices) {
    auto& model = makeModel();
    SyncStatusView foot(model);
    QMenu* menu = foot.syncRowView()->menu();
    // Sending aboutToShow by hand prepares the menu as opening it would, without putting a popup
    // on the screen.
    Q_EMIT menu->aboutToShow();
    auto texts = entries(*menu);
    // Stops the test here if there are too few entries, since begin() + 3 below needs at least
    // that many.
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "只扫变更");
    EXPECT_EQ(texts[1], "全量重扫");
    EXPECT_EQ(texts[2], "—");
    EXPECT_NE(std::find(texts.begin(), texts.end(), ImportScopeMenu::agePickerTitle), texts.end());
    // A menu built on its own serves as the reference: whatever follows the first three entries
    // must match it, so the expected import choices aren't listed a second time here.
    ImportScopeMenu alone(model);
    EXPECT_EQ(std::vector<QString>(texts.begin() + 3, texts.end()), entries(alone));
}

TEST_F(SyncStatusTest, EachPauseReasonHasItsSubtitleButtonAndMenu) {
    struct Case {
        std::optional<AIPauseReason> pause;
        const char* subtitle;
        const char* button;
        const char* symbol;
        bool enabled;
        StatusAction action;
        const char* help;
        std::vector<QString> menu;
    };
    const std::vector<QString> keyAndSettings{"填写密钥…", "", "AI 整理设置…"};
    // Puts one more entry in front of the common ones, for the two states in which the user can
    // pause or continue the work.
    const auto with = [&](QString first) {
        std::vector<QString> menu{first};
        menu.insert(menu.end(), keyAndSettings.begin(), keyAndSettings.end());
        return menu;
    };
    const char* waiting = "条件满足后自动继续";
    // The first row is the working state, without a pause. A missing or invalid key makes the
    // button ask for one, and a pause by the user makes it resume. The remaining reasons can't be
    // lifted from here, so the button is disabled and its title says that work goes on once the
    // condition is met. The empty string in the menus stands for the separator.
    const std::vector<Case> cases{
        {std::nullopt, "1 / 3 篇", "暂停 AI 整理", "pause.fill", true, StatusAction::pauseAI,
         "后台给文档打标签、判断类型、写摘要", with("暂停")},
        {AIPauseReason::disabled, "未开启", waiting, "play.fill", false, StatusAction::none, "AI 整理未开启",
         keyAndSettings},
        {AIPauseReason::noKey, "还没填写密钥", "填写密钥", "key", true, StatusAction::enterKey,
         "还没有填写 API 密钥", keyAndSettings},
        {AIPauseReason::offline, "离线，联网后继续", waiting, "play.fill", false, StatusAction::none,
         "网络不可用，联网后继续", keyAndSettings},
        {AIPauseReason::onBattery, "设备充电时可启动", waiting, "play.fill", false, StatusAction::none,
         "正在使用电池，接上电源后继续", keyAndSettings},
        {AIPauseReason::lowPower, "低电量模式暂停", waiting, "play.fill", false, StatusAction::none,
         "低电量模式下暂停", keyAndSettings},
        {AIPauseReason::budgetReached, "已达本月上限", waiting, "play.fill", false, StatusAction::none,
         "已达到本月用量上限", keyAndSettings},
        {AIPauseReason::invalidKey, "密钥无效", "填写密钥", "key", true, StatusAction::enterKey,
         "API 密钥无效，请在设置里检查", keyAndSettings},
        {AIPauseReason::insufficientBalance, "账户余额不足", waiting, "play.fill", false, StatusAction::none,
         "账户余额不足", keyAndSettings},
        {AIPauseReason::userPaused, "已暂停", "继续 AI 整理", "play.fill", true, StatusAction::resumeAI,
         "已暂停", with("继续")},
    };
    for (const Case& c : cases) {
        AIProgress progress;
        progress.done = 1;
        progress.total = 3;
        progress.pause = c.pause;
        auto row = SyncStatusView::aiRow(progress);
        const std::string reason = c.pause ? std::string(storedName(*c.pause)) : "working";
        // The title depends on the progress alone: 1 of 3 is 33% for each reason, and the pause
        // shows in the subtitle and the button.
        EXPECT_EQ(row.title, "AI 已整理 33%") << reason;
        EXPECT_EQ(row.subtitle, c.subtitle) << reason;
        EXPECT_EQ(row.buttonTitle, c.button) << reason;
        EXPECT_EQ(row.buttonSymbol, c.symbol) << reason;
        EXPECT_EQ(row.buttonEnabled, c.enabled) << reason;
        EXPECT_EQ(row.buttonAction, c.action) << reason;
        EXPECT_EQ(row.help, c.help) << reason;
        // The tint marks running work, so any pause removes it.
        EXPECT_EQ(row.tinted, !c.pause.has_value()) << reason;
        std::vector<QString> menu;
        for (const auto& entry : row.menu)
            menu.push_back(entry.title);
        EXPECT_EQ(menu, c.menu) << reason;
    }
}

TEST_F(SyncStatusTest, TheAIRowTitleAndSubtitleFollowTheProgress) {
    struct Case {
        std::int64_t done, total;
        bool working;
        std::optional<std::string> error;
        const char* title;
        const char* subtitle;
    };
    // With a total of 0 there is no percentage, and the subtitle tells waiting from working.
    // Otherwise the percentage is rounded, so 2 of 3 gives 67%, and an error takes the place of
    // the counts in the subtitle while the title stays.
    for (const Case& c :
         std::vector<Case>{{0, 0, false, std::nullopt, "AI 整理", "等待中"},
                           {0, 0, true, std::nullopt, "AI 整理", "正在整理"},
                           {2, 3, true, std::nullopt, "AI 已整理 67%", "2 / 3 篇"},
                           {1500, 3000, true, std::nullopt, "AI 已整理 50%", "1,500 / 3,000 篇"},
                           {3, 3, false, std::nullopt, "AI 整理完成", "3 / 3 篇"},
                           {1, 3, true, "HTTP 502 <html>", "AI 已整理 33%", "HTTP 502 <html>"}}) {
        AIProgress progress;
        progress.done = c.done;
        progress.total = c.total;
        progress.isWorking = c.working;
        progress.lastError = c.error;
        auto row = SyncStatusView::aiRow(progress);
        EXPECT_EQ(row.title, c.title) << c.done << "/" << c.total;
        EXPECT_EQ(row.subtitle, c.subtitle) << c.done << "/" << c.total;
    }
    // A fresh progress has nothing to count and must still give a percentage.
    AIProgress none;
    EXPECT_EQ(percentText(none), "0%");
    // The text isn't limited: 4 of 3 reads 133%. The ring can't draw more than a full circle or
    // less than none, so its fraction is held between 0 and 1.
    none.done = 4;
    none.total = 3;
    EXPECT_EQ(percentText(none), "133%");
    EXPECT_EQ(ProgressRing::clamped(1.3), 1);
    EXPECT_EQ(ProgressRing::clamped(-0.2), 0);
}

TEST_F(SyncStatusTest, TheAIRowShowsOnlyWhileOrganizingIsOnAndItsMenuOpensTheSettings) {
    auto& model = makeModel();
    SyncStatusView foot(model);
    AIProgress working;
    working.total = 5;
    // Progress alone doesn't bring the row up; the setting has to be on as well. Once it is, the
    // row appears with the progress that was set before.
    model.setAIProgress(working);
    EXPECT_FALSE(foot.aiRowView()->isVisibleTo(&foot));

    AISettings settings = model.aiSettings();
    settings.enabled = true;
    model.setAISettings(settings);
    ASSERT_TRUE(foot.aiRowView()->isVisibleTo(&foot));
    EXPECT_EQ(foot.aiRowView()->titleLabel()->text(), "AI 已整理 0%");

    int opened = 0;
    // Replaces the opening of the settings window with a counter, so no window appears.
    SettingsWindow::open() = [&] { ++opened; };
    QMenu* menu = foot.aiRowView()->menu();
    Q_EMIT menu->aboutToShow();
    menu->actions().last()->trigger();
    EXPECT_EQ(opened, 1);
    // The tab is stored in the preferences, so the choice of the AI page can be checked without a
    // window.
    EXPECT_EQ(Preferences::settings().value(SettingsWindow::tabKey).toString(), "ai");

    int keyRequests = 0;
    QObject::connect(&foot, &SyncStatusView::keyEntryRequested, [&] { ++keyRequests; });
    // Without a key the same button changes its purpose: it now sends keyEntryRequested and opens
    // the key sheet.
    working.pause = AIPauseReason::noKey;
    model.setAIProgress(working);
    foot.aiRowView()->button()->click();
    EXPECT_EQ(keyRequests, 1);
    ASSERT_TRUE(foot.keySheet()) << "the key row opens the key sheet";
    EXPECT_EQ(foot.keySheet()->confirmButton()->text(), "保存");
    // The sheet is still open, so a second press must reuse it and not stack another on top.
    foot.aiRowView()->button()->click();
    EXPECT_EQ(foot.findChildren<CloudKeySheet*>().size(), 1) << "one sheet at a time";
    foot.keySheet()->reject();
    settle();
    EXPECT_FALSE(foot.isEnteringKey());
}

} // namespace
} // namespace quillet::testing
