// The AI page, its service editor, the key and consent sheets and the small status pieces, over
// a fake key store and a chat service on the loopback interface: the three ways of switching
// organizing on, what a cancel may not do, the connection test and its choice of model, and
// every text the page builds from numbers.
#include "ViewTestSupport.hpp"
#include "Views/AISettingsView/AIConsentSheet.hpp"
#include "Views/AISettingsView/AISettingsView.hpp"
#include "Views/Sheets/CloudKeySheet.hpp"
#include "Views/TagViews/AIProgressText.hpp"
#include "Views/TagViews/ProgressRing.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <cmath>
#include <future>
#include <glib.h>
#include <httplib.h>
#include <thread>

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;

// A chat service's model list on 127.0.0.1. While `gate` is set, answers wait for it.
class ModelsService {
public:
    // Binding comes before the listening thread starts, so the port is known by the time url() is
    // first called. The constructor returns only once the server runs, so a test can connect at
    // once and the destructor has a running server to stop.
    ModelsService() {
        server_.Get(R"(.*/models)", [this](const httplib::Request& request, httplib::Response& response) {
            // Each request waits on its own copy of the gate, taken under the lock but waited on
            // after the lock is released. Waiting with the mutex held would deadlock, since open()
            // needs the same mutex to let the request go.
            std::shared_future<void> wait;
            {
                std::lock_guard lock(mutex);
                // Counted, and the key noted, before the wait, so a request that is still held
                // already shows in both.
                ++requests;
                keys.push_back(request.get_header_value("Authorization"));
                wait = gate;
            }
            if (wait.valid()) wait.wait();
            std::string body = "{\"object\":\"list\",\"data\":[";
            // The ids and the status are read after the wait, so a held request answers with what
            // they are when it is released. The ids go into the JSON unescaped and must hold no
            // quotes or backslashes: a and b give
            // {"object":"list","data":[{"id":"a"},{"id":"b"}]}.
            std::lock_guard lock(mutex);
            for (std::size_t n = 0; n < ids.size(); ++n)
                body += (n ? ",{\"id\":\"" : "{\"id\":\"") + ids[n] + "\"}";
            response.status = status;
            // With a status other than 200 the list built above is dropped and an error body goes
            // out instead.
            response.set_content(status == 200 ? body + "]}" : "{\"error\":{\"message\":\"no\"}}",
                                 "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~ModelsService() {
        // The gate opens first: a handler still waiting at it would never finish, and the join
        // below would wait for it without end.
        open();
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path = "/v1") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Requests that arrive from now on wait until open(). A promise can be fulfilled only once, so
    // each hold makes a new one, and the service can be held and opened several times in one test.
    void hold() {
        std::lock_guard lock(mutex);
        release_ = std::promise<void>();
        gate = release_.get_future().share();
    }
    void open() {
        std::lock_guard lock(mutex);
        // Without a gate there is nothing to release, so a second call, such as the destructor's
        // after a test has opened the gate itself, does nothing. Setting the same promise twice
        // would throw.
        if (gate.valid()) {
            release_.set_value();
            gate = {};
        }
    }

    // Held by the handler while it uses the fields below, and by hold() and open() while they
    // change the gate. The handler runs on the server's threads, the tests on their own.
    std::mutex mutex;
    std::vector<std::string> ids{"deepseek-chat", "deepseek-flash"};
    int status = 200;
    int requests = 0;
    std::vector<std::string> keys;
    // Not valid while answers go out at once; hold() sets it and open() clears it.
    std::shared_future<void> gate;

private:
    httplib::Server server_;
    std::promise<void> release_;
    int port_ = 0;
    std::thread thread_;
};

// Each test gets a loopback service of its own and starts with neither a consent nor a connection
// to it: modelOnService() points a model at the service, while storeKey() and giveConsent() add
// the other two conditions for switching on, so a test names just those it needs.
class AISettingsTest : public ChineseViewTest {
protected:
    void SetUp() override {
        ChineseViewTest::SetUp();
        // The consent lives in the preferences, not in the model, so one given by an earlier test
        // is taken out here.
        Preferences::settings().remove(AISettingsPresenter::consentKey);
        service = std::make_unique<ModelsService>();
    }
    void TearDown() override {
        // The service goes before the base's fixtures: its destructor releases held requests and
        // joins its thread while the rest of the test's objects still exist.
        service.reset();
        ChineseViewTest::TearDown();
    }

    // A model whose AI service is the loopback one, with `model` as the chosen model id.
    AppModel& modelOnService(const std::string& modelID = "deepseek-flash") {
        auto& m = makeModel();
        // The settings are copied and changed in two fields, so the others keep the model's
        // values. Neither a key nor a consent is added here.
        AISettings settings = m.aiSettings();
        settings.baseURL = service->url();
        settings.model = modelID;
        m.setAISettings(settings);
        return m;
    }
    void storeKey(const std::string& key = "sk-stored") {
        secrets->items[{AIKeychain::service, "127.0.0.1"}] = {AIKeychain::label, key};
    }
    std::optional<std::string> storedKey() {
        // The lock is needed because a save may reach the store from another thread while a test
        // polls here.
        std::lock_guard lock(secrets->mutex);
        auto found = secrets->items.find({AIKeychain::service, "127.0.0.1"});
        if (found == secrets->items.end()) return std::nullopt;
        return found->second.data;
    }
    static void giveConsent() { Preferences::settings().setValue(AISettingsPresenter::consentKey, true); }

    // The presenter once its key look-up has answered.
    std::unique_ptr<AISettingsPresenter> shownPage(AppModel& m) {
        auto page = std::make_unique<AISettingsPresenter>(m);
        page->appear();
        // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one. A look-up that never answers therefore fails the test, but
        // the page is still handed back.
        EXPECT_TRUE(waitUntil([&] { return !page->isCheckingKey(); }));
        return page;
    }

    std::unique_ptr<ModelsService> service;
};

// --- texts and the ring

TEST_F(AISettingsTest, TheProviderIsTheHostAsWrittenOrDeepSeek) {
    struct Case {
        std::string address;
        QString name;
    };
    const Case cases[] = {
        {AISettings::defaultBaseURL, "DeepSeek"},
        {"https://proxy.deepseek.example/v1", "DeepSeek"},
        {"https://API.Example.COM/v1", "API.Example.COM"}, // as typed, not lower-cased
        {"http://127.0.0.1:8080/v1", "127.0.0.1"},
        {"not an address", "not an address"},
        {"mailto:someone", "mailto:someone"},     // an address without a host
        {"https://DEEPSEEK.com", "DEEPSEEK.com"}, // the test is case-sensitive
    };
    for (const auto& entry : cases) {
        AISettings settings;
        settings.baseURL = entry.address;
        EXPECT_EQ(providerName(settings), entry.name) << entry.address;
    }
}

TEST_F(AISettingsTest, PercentagesAreWholeAndFollowTheLocale) {
    // Shares are rounded to whole percents, 2 of 3 being 66.7 and so 67%. More done than the total
    // is not capped, and a total of zero or less reads 0% instead of dividing by it.
    const std::tuple<std::int64_t, std::int64_t, QString> cases[] = {
        {0, 0, "0%"}, {1, 3, "33%"}, {2, 3, "67%"}, {4, 3, "133%"}, {5, -1, "0%"}};
    for (const auto& [done, total, text] : cases) {
        AIProgress progress;
        progress.done = done;
        progress.total = total;
        EXPECT_EQ(percentText(progress), text) << done << "/" << total;
    }
    // French puts a no-break space before the percent sign. The default locale is changed after
    // texts have already been built, so it must be looked up for each text and not kept from the
    // first.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(percentString(0.25), QString::fromUtf8("25\u00a0%"));
}

TEST_F(AISettingsTest, TheRingDrawsTheClampedShareAndReadsTheShareAsGiven) {
    // Each row holds the share given, the share drawn and the text read out. The arc stays between
    // 0 and 1 while the text does not: 1.3 draws a full ring and reads 130%.
    const std::tuple<double, double, QString> cases[] = {
        {0, 0, "0%"}, {1, 1, "100%"}, {1.3, 1, "130%"}, {-0.2, 0, "-20%"}, {0.25, 0.25, "25%"}};
    for (const auto& [fraction, drawn, read] : cases) {
        // A share given at construction is shown at once; only a later change is animated, as the
        // second ring shows.
        ProgressRing ring(fraction, Qt::blue);
        EXPECT_DOUBLE_EQ(ring.shownFraction(), drawn) << fraction;
        EXPECT_EQ(ring.accessibleDescription(), read) << fraction;
    }
    ProgressRing ring(0, Qt::blue);
    ring.setFraction(0.5);
    // Checked before the event loop has run again, so the animation cannot have reached its end
    // yet.
    EXPECT_LT(ring.shownFraction(), 0.5) << "a change is animated";
    EXPECT_TRUE(waitUntil([&] { return std::abs(ring.shownFraction() - 0.5) < 1e-9; }))
        << ring.shownFraction();
}

TEST_F(AISettingsTest, TheProgressRowTellsWaitingPausesAndItsOneButton) {
    AIProgress progress;
    // With nothing counted yet the row says it is waiting instead of showing 0 / 0, and it can
    // already be paused.
    EXPECT_EQ(AISettingsPresenter::progressText(progress), "等待中");
    EXPECT_EQ(AISettingsPresenter::ringFraction(progress), 0);
    EXPECT_EQ(AISettingsPresenter::progressButton(progress), AISettingsPresenter::ProgressButton::pause);
    progress.done = 1234;
    progress.total = 5678;
    // 1234 of 5678 is 21.7 percent, rounded to 22; both counts carry thousands separators.
    EXPECT_EQ(AISettingsPresenter::progressText(progress), "1,234 / 5,678 · 22%");
    progress.pause = AIPauseReason::userPaused;
    EXPECT_EQ(AISettingsPresenter::pauseText(progress.pause), QString("已暂停"));
    EXPECT_EQ(AISettingsPresenter::title(AISettingsPresenter::progressButton(progress)), "继续");
    // A missing and a refused key both need the user to enter one, so they share the button that
    // asks for it.
    for (auto reason : {AIPauseReason::noKey, AIPauseReason::invalidKey}) {
        progress.pause = reason;
        EXPECT_EQ(AISettingsPresenter::progressButton(progress),
                  AISettingsPresenter::ProgressButton::enterKey);
    }
    // No button is offered while offline: neither resuming nor another key would bring the
    // connection back.
    progress.pause = AIPauseReason::offline;
    EXPECT_EQ(AISettingsPresenter::progressButton(progress), AISettingsPresenter::ProgressButton::none);

    progress.monthTokens = 1234567;
    progress.monthCost = 2.5;
    EXPECT_EQ(AISettingsPresenter::usageText(progress), "1,234,567 token · 约 ¥2.50");
    EXPECT_EQ(AISettingsPresenter::thresholdText(0.6), "60%");
    EXPECT_EQ(AISettingsPresenter::clearMessage(true), "AI 整理还开着，清除后会从头重新整理。");
    EXPECT_EQ(AISettingsPresenter::clearMessage(false), "清除后，下次开启 AI 整理会重新处理。");
}

TEST_F(AISettingsTest, TheExcludedFoldersKeepExactlyTheTypedPatterns) {
    auto& m = makeModel();
    AISettingsPresenter page(m);
    // Three lines give two patterns: the empty one is dropped and the blanks around the others are
    // trimmed. The typed text is kept apart from the patterns; refilling the field from them would
    // swallow a space or a new line just as it is typed.
    page.setExcludedText(" private \n\n work/secret\t");
    EXPECT_EQ(m.aiSettings().excludedPatterns, (std::vector<std::string>{"private", "work/secret"}));
    EXPECT_EQ(page.excludedText(), " private \n\n work/secret\t") << "the text stays as typed";
    page.setExcludedText("");
    EXPECT_TRUE(m.aiSettings().excludedPatterns.empty());
}

TEST_F(AISettingsTest, AnUnofferedLimitShowsNoChoiceAndStaysStored) {
    auto& m = makeModel();
    AISettings settings = m.aiSettings();
    // A limit the picker does not offer. Showing the page must neither select a neighbouring
    // choice nor write one back, which is why both the model's and the stored settings are read
    // again below.
    settings.monthlyTokenLimit = 3'000'000;
    m.setAISettings(settings);
    AISettingsView view(m);
    EXPECT_EQ(view.limitPicker()->currentIndex(), -1);
    EXPECT_EQ(m.aiSettings().monthlyTokenLimit, 3'000'000);
    EXPECT_EQ(Preferences::aiSettings().monthlyTokenLimit, 3'000'000);
    // Emits the signal a user's choice emits. Setting the current index from code would not emit
    // it, and so would not stand for a choice.
    view.limitPicker()->activated(2);
    EXPECT_EQ(m.aiSettings().monthlyTokenLimit, 10'000'000);
    EXPECT_FALSE(AISettingsPresenter::limitIndex(3'000'000));
}

TEST_F(AISettingsTest, TheClearConfirmationFollowsTheSwitch) {
    auto& m = makeModel();
    AISettingsView view(m);
    view.clearButton()->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->informativeText(), "清除后，下次开启 AI 整理会重新处理。");
    // The first confirmation is turned down and its events are run, so the second click asks
    // afresh.
    view.confirmation()->reject();
    settle();
    AISettings settings = m.aiSettings();
    settings.enabled = true;
    // Switched on in the model directly, past the page and its sheets: the confirmation's text
    // must come from the settings at the time of the click.
    m.setAISettings(settings);
    view.clearButton()->click();
    ASSERT_TRUE(view.confirmation());
    EXPECT_EQ(view.confirmation()->informativeText(), "AI 整理还开着，清除后会从头重新整理。");
}

// --- switching on

TEST_F(AISettingsTest, WithoutKeyOrConsentTheKeySheetThenTheConsentSheetSwitchOn) {
    auto& m = modelOnService();
    auto page = shownPage(m);
    page->setEnabled(true);
    // The switch only asks. The setting stays off until the last condition is met, here the
    // consent after the key.
    ASSERT_EQ(page->sheet(), AISetupSheet::keyToSwitchOn());
    EXPECT_EQ(page->keySheetTitle(*page->sheet()), "下一步");
    EXPECT_FALSE(m.aiSettings().enabled);

    // Stands for the key sheet reporting its success; no key is checked or stored in this test.
    page->keySaved(*page->sheet());
    // The consent sheet waits as the next one until the key sheet has reported that it is gone, so
    // two sheets are never up together.
    EXPECT_EQ(page->nextSheet(), AISetupSheet::consent());
    page->sheetDismissed();
    ASSERT_EQ(page->sheet(), AISetupSheet::consent());
    EXPECT_FALSE(m.aiSettings().enabled);
    page->acceptConsent();
    EXPECT_TRUE(m.aiSettings().enabled);
    EXPECT_TRUE(AISettingsPresenter::consentAccepted());
    page->sheetDismissed();
    EXPECT_FALSE(page->sheet());

    page->setEnabled(false);
    EXPECT_FALSE(m.aiSettings().enabled);
    EXPECT_FALSE(page->sheet()) << "switching off shows nothing";
    EXPECT_TRUE(AISettingsPresenter::consentAccepted()) << "and keeps the consent";
}

TEST_F(AISettingsTest, DismissingEitherSheetLeavesTheSwitchOff) {
    auto& m = modelOnService();
    auto page = shownPage(m);
    page->setEnabled(true);
    page->sheetDismissed(); // the key sheet cancelled
    EXPECT_FALSE(page->sheet());
    storeKey();
    // The key went straight into the store, where the first page does not see it. A new page looks
    // it up again and therefore goes directly to the consent.
    auto again = shownPage(m);
    again->setEnabled(true);
    ASSERT_EQ(again->sheet(), AISetupSheet::consent());
    again->sheetDismissed(); // the consent cancelled
    EXPECT_FALSE(m.aiSettings().enabled);
    // Cancelling leaves no entry at all, not even one that says no.
    EXPECT_FALSE(Preferences::settings().contains(AISettingsPresenter::consentKey));
}

TEST_F(AISettingsTest, WithConsentButNoKeyOnlyTheKeySheetShowsAndItsSaveSwitchesOn) {
    giveConsent();
    auto& m = modelOnService();
    auto page = shownPage(m);
    page->setEnabled(true);
    ASSERT_EQ(page->sheet(), AISetupSheet::keyToSwitchOn());
    // The button names what saving does: with the consent already given it is the last step, so it
    // reads save and switch on, where the test without consent reads next.
    EXPECT_EQ(page->keySheetTitle(*page->sheet()), "保存并开启");
    page->keySaved(*page->sheet());
    EXPECT_TRUE(m.aiSettings().enabled);
    EXPECT_FALSE(page->nextSheet());
}

TEST_F(AISettingsTest, WithKeyAndConsentTheSwitchTurnsOnAtOnceEvenBeforeTheStoreAnswered) {
    giveConsent();
    storeKey();
    auto& m = modelOnService();
    // Built by hand because shownPage() would wait for the look-up, and the click has to come
    // before its answer.
    AISettingsPresenter page(m);
    page.appear();
    page.setEnabled(true); // the store has not answered yet: the switch waits for it
    ASSERT_TRUE(waitUntil([&] { return m.aiSettings().enabled; }));
    EXPECT_FALSE(page.sheet());
    EXPECT_EQ(page.keySheetTitle(AISetupSheet::keyAlone()), "保存");
}

TEST_F(AISettingsTest, AnotherAddressWithoutAKeyAsksForOneAgain) {
    storeKey();
    auto& m = modelOnService();
    auto page = shownPage(m);
    ASSERT_TRUE(page->hasKey());
    page->setBaseURL(QString::fromStdString(service->url("/other"))); // same host: same key
    ASSERT_TRUE(waitUntil([&] { return !page->isCheckingKey(); }));
    EXPECT_TRUE(page->hasKey());
    page->setBaseURL("http://localhost:1/v1");
    ASSERT_TRUE(waitUntil([&] { return !page->isCheckingKey(); }));
    EXPECT_FALSE(page->hasKey());
    giveConsent();
    page->setEnabled(true);
    EXPECT_EQ(page->sheet(), AISetupSheet::keyToSwitchOn());
}

TEST_F(AISettingsTest, TheWholeSwitchOnRunsThroughBothSheetsOnScreen) {
    auto& m = modelOnService();
    AISettingsView view(m);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.presenter().isCheckingKey(); }));
    view.enabledSwitch()->click();
    // The click does not leave the switch on by itself; it shows the setting, which is still off
    // while the sheets are open.
    EXPECT_FALSE(view.enabledSwitch()->isChecked());
    auto* keySheet = qobject_cast<CloudKeySheet*>(view.currentSheet());
    ASSERT_TRUE(keySheet);
    EXPECT_EQ(keySheet->confirmButton()->text(), "下一步");
    QTest::keyClicks(keySheet->keyField(), " sk-new ");
    keySheet->confirmButton()->click();
    // The typed key is checked against the service first, so the consent sheet appears only some
    // time after the click.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<AIConsentSheet*>(view.currentSheet()) != nullptr; }));
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-new"));
    auto* consent = qobject_cast<AIConsentSheet*>(view.currentSheet());
    consent->acceptButton()->click();
    settle();
    EXPECT_TRUE(m.aiSettings().enabled);
    EXPECT_TRUE(view.enabledSwitch()->isChecked());
    EXPECT_TRUE(view.progressRow()->isVisibleTo(&view));
}

// --- the key sheet

TEST_F(AISettingsTest, TheKeySheetNeedsBothFieldsAndStartsWithTheAddressInUse) {
    auto& m = modelOnService();
    CloudKeySheet sheet(&m, "保存", nullptr);
    EXPECT_EQ(sheet.addressField()->text().toStdString(), service->url());
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    QTest::keyClicks(sheet.keyField(), "  \t ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "a key of blanks";
    QTest::keyClicks(sheet.keyField(), "sk-1");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    // The field starts with the address in use, so it is emptied first; the blanks are then typed
    // as a user would, with a valid key still in the other field.
    sheet.addressField()->clear();
    QTest::keyClicks(sheet.addressField(), "   ");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled()) << "an address of blanks";
    QTest::keyClick(sheet.addressField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.presenter().isSaving()) << "Return does nothing while disabled";

    // Without a model the presenter falls back to the default address, and saving reports that the
    // app is not ready instead of starting a check.
    CloudKeyPresenter orphan(nullptr, "保存", nullptr);
    EXPECT_EQ(orphan.baseURL(), AISettings::defaultBaseURL);
    orphan.setKey("sk-1");
    orphan.save();
    EXPECT_EQ(orphan.error(), QString("Quillet 还没准备好，稍后再试。"));
    EXPECT_FALSE(orphan.isSaving());
}

TEST_F(AISettingsTest, AFailedCheckStaysOnTheSheetAndTheNextAttemptClearsIt) {
    auto& m = modelOnService();
    int saved = 0;
    CloudKeyPresenter sheet(&m, "保存", [&] { ++saved; });
    sheet.setBaseURL("http://example.com/v1"); // the key never travels over plain http
    sheet.setKey("sk-1");
    sheet.save();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.error(), QString("连接失败：请求被拒绝：服务地址不正确"));
    EXPECT_FALSE(storedKey());

    service->status = 401;
    // Held, the check cannot end before the state in between has been looked at: still saving,
    // with the earlier message already gone.
    service->hold();
    sheet.setBaseURL(QString::fromStdString(service->url()));
    sheet.save();
    EXPECT_TRUE(sheet.isSaving());
    EXPECT_FALSE(sheet.error()) << "the old message goes at once";
    service->open();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(sheet.error(), QString("连接失败：密钥无效或没有权限"));
    // Neither the refused address nor the refused key ran the follow-up or left anything in the
    // store.
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(storedKey());
}

TEST_F(AISettingsTest, ASavedKeyClosesTheSheetFirstThenRunsItsFollowUp) {
    auto& m = modelOnService();
    std::vector<std::string> steps;
    CloudKeyPresenter sheet(&m, "保存", [&] { steps.push_back("saved"); });
    // Both callbacks write to the same list, so it records their order as well as the fact that
    // each ran once.
    QObject::connect(&sheet, &CloudKeyPresenter::dismissRequested, [&] { steps.push_back("dismissed"); });
    sheet.setKey("  sk-pasted\n");
    sheet.save();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isSaving(); }));
    EXPECT_EQ(steps, (std::vector<std::string>{"dismissed", "saved"}));
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-pasted"));
    ASSERT_FALSE(service->keys.empty());
    // The service got the trimmed key too, not only the store: the line break that came with the
    // pasted text must not end up in the request's header.
    EXPECT_EQ(service->keys.back(), "Bearer sk-pasted");
}

TEST_F(AISettingsTest, CancellingDuringTheCheckNeverSwitchesOrQueuesAnything) {
    // With the consent in place a saved key would switch organizing on directly, so only the
    // cancel can keep it off here.
    giveConsent();
    auto& m = modelOnService();
    AISettingsView view(m);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.presenter().isCheckingKey(); }));
    view.enabledSwitch()->click();
    auto* keySheet = qobject_cast<CloudKeySheet*>(view.currentSheet());
    ASSERT_TRUE(keySheet);
    EXPECT_EQ(keySheet->confirmButton()->text(), "保存并开启");
    // Keeps the check unfinished, so that Escape arrives in the middle of it.
    service->hold();
    QTest::keyClicks(keySheet->keyField(), "sk-late");
    keySheet->confirmButton()->click();
    ASSERT_TRUE(keySheet->progressLabel()->isVisibleTo(keySheet));
    QTest::keyClick(keySheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(view.currentSheet()) << "the sheet closes at once";
    service->open();
    // The check still ends and stores what it verified, but nothing follows the cancel.
    ASSERT_TRUE(waitUntil([&] { return storedKey().has_value(); }));
    // Gives a late follow-up the time to show itself; without it the checks below could pass
    // simply by coming too early.
    settle();
    EXPECT_FALSE(m.aiSettings().enabled);
    EXPECT_FALSE(view.presenter().sheet());
    EXPECT_FALSE(view.presenter().nextSheet());
    EXPECT_FALSE(view.currentSheet());
}

// --- the consent sheet

TEST_F(AISettingsTest, TheConsentNamesTheProviderAndEscapeGivesNoConsent) {
    EXPECT_EQ(AIConsentSheet::statements("DeepSeek").last(), "发给 DeepSeek，按你的密钥计费");
    bool accepted = false;
    // The callback is the only thing that sets the flag, so the flag shows whether closing the
    // sheet counted as agreeing.
    AIConsentSheet sheet("DeepSeek", [&] { accepted = true; });
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(accepted);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(sheet.acceptButton()->text(), "同意并开启");
    EXPECT_FALSE(AISettingsPresenter::consentAccepted());
}

// --- the service editor

TEST_F(AISettingsTest, WithoutAKeyTheEditorOffersTheFieldAndNoTest) {
    auto& m = modelOnService();
    AISettingsView view(m);
    ASSERT_TRUE(waitUntil([&] { return !view.presenter().isCheckingKey(); }));
    view.editServiceButton()->click();
    EXPECT_EQ(view.editServiceButton()->text(), "收起");
    // The view is never shown in this test, so visibility is asked relative to it; plain
    // isVisible() would be false whatever the editor does.
    EXPECT_TRUE(view.keyField()->isVisibleTo(&view));
    EXPECT_FALSE(view.testButton()->isEnabled());
    EXPECT_FALSE(view.saveKeyButton()->isEnabled());
    QTest::keyClicks(view.keyField(), " \t ");
    EXPECT_FALSE(view.saveKeyButton()->isEnabled());
    EXPECT_EQ(view.keyStatusLabel()->text(), "未填写密钥");
}

TEST_F(AISettingsTest, ASavedKeyIsStoredTrimmedAndTestedAtOnce) {
    // The service does not list old-model, so the test that follows the save has to choose another
    // one.
    auto& m = modelOnService("old-model");
    AISettingsView view(m);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return !view.presenter().isCheckingKey(); }));
    view.editServiceButton()->click();
    QTest::keyClicks(view.keyField(), "  sk-typed  ");
    view.saveKeyButton()->click();
    // Saving starts the connection test by itself. Waiting for both a message and the end of the
    // test makes sure the model and the picker are read in their final state.
    ASSERT_TRUE(waitUntil(
        [&] { return view.presenter().testMessage().has_value() && !view.presenter().isTesting(); }));
    EXPECT_EQ(storedKey(), std::optional<std::string>("sk-typed"));
    EXPECT_TRUE(view.keyField()->text().isEmpty());
    EXPECT_TRUE(view.deleteKeyButton()->isVisibleTo(&view));
    EXPECT_EQ(view.testMessageLabel()->text(), "连接正常，可用模型：deepseek-chat、deepseek-flash");
    EXPECT_EQ(m.aiSettings().model, "deepseek-chat") << "chat comes first in the list";
    QStringList choices;
    for (int n = 0; n < view.modelPicker()->count(); ++n)
        choices << view.modelPicker()->itemText(n);
    EXPECT_EQ(choices, (QStringList{"deepseek-chat", "deepseek-flash"}));

    view.deleteKeyButton()->click();
    // Both conditions are needed: a look-up under way could otherwise still change the answer.
    ASSERT_TRUE(waitUntil([&] { return !view.presenter().hasKey() && !view.presenter().isCheckingKey(); }));
    EXPECT_FALSE(storedKey());
    EXPECT_FALSE(view.testButton()->isEnabled());
}

TEST_F(AISettingsTest, AStuckKeyStoreAndAStalledServiceNeverHoldUpSearchOrOpen) {
    writeLibrary({{"notes/a.md", "# Alpha\n\nalpha words\n"}, {"notes/b.md", "# Beta\n\nbeta words\n"}});
    auto& m = modelOnService();
    launch(m);
    // Slow work of every kind the settings make: key look-ups for each address typed, a key
    // save and its check, all on a store that never answers, and key checks on a service that
    // holds every request.
    secrets->getStuck();
    service->hold();
    // Frees the store and the service however the test ends, also when an ASSERT returns early;
    // threads left waiting on either would hold up the teardown. It is declared before the page,
    // so the page is destroyed first, while both are still stuck.
    struct Unstick {
        FakeSecretStore* store;
        ModelsService* chat;
        ~Unstick() {
            store->answer();
            chat->open();
            settle();
        }
    } unstick{secrets.get(), service.get()};
    AISettingsPresenter page(m);
    page.appear();
    for (const char* address : {"http://127.0.0.1:1/a", "http://127.0.0.1:2/b", "http://localhost:3/c",
                                "http://localhost:4/d", "http://localhost:5/e", "http://localhost:6/f"})
        page.setBaseURL(address);
    page.setKeyInput("sk-new");
    page.saveKey();
    // Further saves go straight to the model, past the page, so that several are pending at the
    // same time.
    for (int n = 0; n < 6; ++n)
        (void)m.saveAIKey(service->url(), "sk-" + std::to_string(n));
    QElapsedTimer busy;
    busy.start();
    while (busy.elapsed() < 200) // the slow work has taken every thread it can get
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer clock;
    clock.start();
    m.setSearchText("beta");
    timers->advance(std::chrono::milliseconds(120));
    // The short limit is the point of the test: a search queued behind the stuck work would not
    // answer at all before the end of the test.
    ASSERT_TRUE(waitUntil([&] { return !m.searchResults().empty(); }, 500))
        << "no search results after " << clock.elapsed() << " ms";
    EXPECT_EQ(m.searchResults()[0].document.title, "Beta");

    clock.restart();
    (void)m.open(std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(home + "/notes/a.md"))});
    ASSERT_TRUE(waitUntil([&] { return reader->shown && reader->shown->title == "Alpha"; }, 500))
        << "the document was not open after " << clock.elapsed() << " ms";
    // Shows that the stall lasted through both measurements, so neither succeeded because the
    // store had come free.
    EXPECT_TRUE(page.isCheckingKey()) << "the store has not answered, yet nothing waited on it";
}

TEST_F(AISettingsTest, TheTestPicksTheFirstFlashOrChatIdInTheListsOrder) {
    struct Case {
        std::vector<std::string> ids;
        std::string current;
        std::string chosen;
        QString message;
    };
    // A current model that the service lists is kept. Otherwise the first id with flash or chat in
    // it is taken: from a, x-chat and y-flash with old in use that is x-chat, because a has
    // neither word and y-flash comes later. An empty list changes nothing and still counts as a
    // working connection.
    const Case cases[] = {
        {{"a", "x-chat", "y-flash"}, "old", "x-chat", "连接正常，可用模型：a、x-chat、y-flash"},
        {{"Flash-1", "Flash-2"}, "old", "Flash-1", "连接正常，可用模型：Flash-1、Flash-2"},
        {{"x-flash", "old"}, "old", "old", "连接正常，可用模型：old、x-flash"}, // the client sorts
        {{}, "old", "old", "连接正常，可用模型："},
    };
    storeKey();
    for (const auto& entry : cases) {
        service->ids = entry.ids;
        auto& m = modelOnService(entry.current);
        AISettingsPresenter page(m);
        page.test();
        ASSERT_TRUE(waitUntil([&] { return page.testMessage().has_value() && !page.isTesting(); }));
        EXPECT_EQ(*page.testMessage(), entry.message);
        EXPECT_EQ(m.aiSettings().model, entry.chosen);
        model.reset();
    }
    // A failed test reports the status and leaves the chosen model alone.
    service->status = 500;
    auto& m = modelOnService("old");
    AISettingsPresenter page(m);
    page.test();
    ASSERT_TRUE(waitUntil([&] { return page.testMessage().has_value() && !page.isTesting(); }));
    EXPECT_EQ(*page.testMessage(), "连接失败：服务暂时不可用（500）");
    EXPECT_EQ(m.aiSettings().model, "old");
}

TEST_F(AISettingsTest, AKeyForAPlainHttpServiceElsewhereIsNeverStored) {
    auto& m = makeModel();
    AISettingsPresenter page(m);
    page.setBaseURL("http://example.com/v1");
    page.setKeyInput("sk-secret");
    page.saveKey();
    settle();
    EXPECT_EQ(page.testMessage(), QString("连接失败：请求被拒绝：服务地址不正确"));
    // The whole store is looked at, since storedKey() asks for the loopback host only and would
    // miss an entry for this one.
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_EQ(page.keyInput(), "sk-secret") << "kept for another try";
}

// --- pictures

TEST_F(AISettingsTest, AScreenshotOfTheKeySheetWithItsFailureAndOfTheConsentSheet) {
    auto& m = modelOnService();
    CloudKeySheet keySheet(&m, "下一步", nullptr);
    // Plain http to another host is refused, which gives the sheet its error message without any
    // service being reached.
    keySheet.presenter().setBaseURL("http://example.com/v1");
    QTest::keyClicks(keySheet.keyField(), "sk-1234");
    keySheet.confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return keySheet.presenter().error().has_value(); }));
    keySheet.show();
    AIConsentSheet consent("DeepSeek", nullptr);
    consent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&keySheet) && QTest::qWaitForWindowExposed(&consent));
    settle();
    // The pictures go to the folder named by QUILLET_TEST_OUTPUT, or else to the test's home
    // folder. Their names are fixed, so another run into the same folder replaces them.
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString base = QString::fromStdString(folder ? std::string(folder) : home);
    EXPECT_TRUE(keySheet.errorLabel()->isVisibleTo(&keySheet));
    ASSERT_TRUE(keySheet.grab().save(base + "/settings-key-sheet.png"));
    ASSERT_TRUE(consent.grab().save(base + "/settings-consent-sheet.png"));
}

} // namespace
} // namespace quillet::testing
