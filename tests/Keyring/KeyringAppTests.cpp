// The application's use of the real Secret Service: many threads at once, the settings page over
// a key store that answers and over one that is stuck, and what the rest of the window does
// meanwhile. The keyring daemon is the one the runner started; "stuck" is that daemon stopped
// with SIGSTOP, as a store that waits on an unlock prompt nobody answers.
#include "../Support/LoopbackHTTPServer.hpp"
#include "Support/KeychainThread.hpp"
#include "ViewTestSupport.hpp"
#include "Views/AISettingsView/AISettingsView.hpp"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <csignal>
#include <thread>

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;

// Bus name that SetUp waits for and that the stuck-store test turns into the daemon's process id.
constexpr const char* secretsBus = "org.freedesktop.secrets";

// Fixture with the real key store on one side and a loopback chat service on the other. A test
// points a model at the service with modelOnChat(), opens the settings page with shownPage() and
// drives its widgets. Keys go to the daemon and outlive the fixture, so each address written to
// must be listed in written.
class KeyringAppTest : public ChineseViewTest {
protected:
    // The base class prepares first, then the store is switched. A failed ASSERT here skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        ChineseViewTest::SetUp();
        AIKeychain::useStore(nullptr); // the application's store: the Secret Service
        auto* names = QDBusConnection::sessionBus().interface();
        ASSERT_NE(names, nullptr) << "no session bus";
        ASSERT_TRUE(waitUntil([&] { return names->isServiceRegistered(secretsBus).value(); }, 5000))
            << "no keyring daemon on the session bus";
        Preferences::settings().setValue(AISettingsPresenter::consentKey, true);
        // The model list succeeds with a single model, whose id turns up again in the page's
        // success message. Other requests get 503, so a check that asked for anything else could
        // not show that message.
        chat.respond([](const LoopbackHTTPServer::Request& request) {
            LoopbackHTTPServer::Reply reply;
            reply.headers = {{"Content-Type", "application/json"}};
            // Matched by its ending, so the path in front of it may change, as when a test types
            // more onto the address.
            if (request.target.ends_with("/models")) {
                reply.body = R"({"object":"list","data":[{"id":"deepseek-chat"}]})";
            } else {
                reply.status = 503;
                reply.reason = "Unavailable";
                reply.body = R"({"error":{"message":"busy"}})";
            }
            return reply;
        });
    }
    // Patience is set for the whole process and the stuck-store test lowers it to 1.5 s, so it
    // goes back to 10 s before the removals and the next test. A key left in the daemon could make
    // a later test find one where it expects none.
    void TearDown() override {
        KeychainThread::setPatience(10s);
        for (const std::string& address : written)
            AIKeychain::remove(address);
        ChineseViewTest::TearDown();
    }

    // Points a new model at the loopback service. The address is listed for removal here, before
    // anything is saved, so a test that fails halfway still gets cleaned up.
    AppModel& modelOnChat() {
        auto& m = makeModel();
        AISettings settings = m.aiSettings();
        settings.baseURL = chat.url("/v1");
        m.setAISettings(settings);
        written.push_back(settings.baseURL);
        return m;
    }

    // The settings page on screen with its service editor unfolded, once the key look-up
    // answered.
    std::unique_ptr<AISettingsView> shownPage(AppModel& m) {
        auto view = std::make_unique<AISettingsView>(m);
        view->show();
        // EXPECT, because a fatal assertion cannot be used in a function that returns a value. A
        // timeout is recorded as a failure and the test goes on with the page.
        EXPECT_TRUE(waitUntil([&] { return !view->presenter().isCheckingKey(); }, 20000));
        view->editServiceButton()->click();
        return view;
    }

    LoopbackHTTPServer chat;
    // Addresses whose keys TearDown removes.
    std::vector<std::string> written;
};

TEST_F(KeyringAppTest, FiftyOverlappingReadsAndWritesFromSeveralThreadsAllFinish) {
    // Four threads of their own and the main thread's queued calls, 50 in all, started together.
    std::atomic<int> finished{0};
    // Sized up front, and thread t writes just element t, so the elements need no lock. The main
    // thread reads them after the joins.
    std::vector<std::optional<std::string>> lastRead(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        const std::string address = "https://host-" + std::to_string(t) + ".example.com/v1";
        written.push_back(address);
        threads.emplace_back([t, address, &finished, &lastRead] {
            for (int n = 0; n < 10; ++n) {
                // Even rounds save and odd rounds read. The last save is n = 8 and the last read n
                // = 9, so thread 2 must end up with "sk-2-8". An older value would mean that a
                // read overtook a finished save.
                if (n % 2 == 0)
                    AIKeychain::save("sk-" + std::to_string(t) + "-" + std::to_string(n), address);
                else
                    lastRead[t] = AIKeychain::key(address);
                ++finished;
            }
        });
    }
    std::vector<QFuture<Outcome<std::optional<std::string>>>> queued;
    // These reads leave out "/v1" and still name the same hosts. What they find depends on timing,
    // possibly no key yet, so the test asks later only whether they succeeded.
    for (int n = 0; n < 10; ++n)
        queued.push_back(KeychainThread::shared().run(
            [n] { return AIKeychain::key("https://host-" + std::to_string(n % 4) + ".example.com"); }));
    // Polls with a limit of 60 s. Joining straight away would hang the suite if one call never
    // returned.
    const bool allFinished = waitUntil(
        [&] {
            return finished == 40 && std::all_of(queued.begin(), queued.end(),
                                                 [](const auto& call) { return call.isFinished(); });
        },
        60000);
    // Destroying a std::thread that is still joinable ends the process, so the threads are
    // detached before FAIL returns from the test.
    if (!allFinished) {
        for (std::thread& thread : threads)
            thread.detach();
        FAIL() << finished << " of 40 threaded calls finished";
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& call : queued)
        EXPECT_TRUE(call.result().ok());
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(lastRead[t], "sk-" + std::to_string(t) + "-8") << "thread " << t;
        EXPECT_EQ(AIKeychain::key("https://host-" + std::to_string(t) + ".example.com"),
                  "sk-" + std::to_string(t) + "-8");
    }
}

TEST_F(KeyringAppTest, TypingTheAddressWhileItsKeyIsLookedUpNeverCrashesAndTheLastAnswerCounts) {
    auto& m = modelOnChat();
    AIKeychain::save("sk-stored", m.aiSettings().baseURL);
    auto view = shownPage(m);
    ASSERT_TRUE(view->presenter().hasKey());
    // Each key stroke writes the address and looks up its key anew, while earlier look-ups run.
    for (int round = 0; round < 3; ++round) {
        // End puts the cursor behind the address, so the three Backspaces take away exactly "xyz".
        // Each round makes six edits and leaves the address as it was, which is why "/other" typed
        // afterwards gives "/v1/other".
        QTest::keyClick(view->addressField(), Qt::Key_End);
        QTest::keyClicks(view->addressField(), "xyz");
        for (int n = 0; n < 3; ++n)
            QTest::keyClick(view->addressField(), Qt::Key_Backspace);
    }
    QTest::keyClicks(view->addressField(), "/other"); // the same host: the same key
    ASSERT_TRUE(waitUntil([&] { return !view->presenter().isCheckingKey(); }, 30000));
    EXPECT_EQ(m.aiSettings().baseURL, chat.url("/v1/other"));
    EXPECT_TRUE(view->presenter().hasKey());
    EXPECT_EQ(view->keyStatusLabel()->text(), "已配置");
}

TEST_F(KeyringAppTest, ASavedKeyIsCheckedAtOnceAndTheSwitchTurnsOrganizingOn) {
    auto& m = modelOnChat();
    auto view = shownPage(m);
    ASSERT_FALSE(view->presenter().hasKey());
    // The blanks around the key must not be stored: the read at the end of this part expects
    // "sk-typed".
    QTest::keyClicks(view->keyField(), "  sk-typed  ");
    view->saveKeyButton()->click();
    // Both conditions are needed, since a message alone could appear while the connection test is
    // still running.
    ASSERT_TRUE(waitUntil(
        [&] { return view->presenter().testMessage().has_value() && !view->presenter().isTesting(); },
        30000));
    // The model name comes from the loopback reply, so this text shows that the page really asked
    // the service.
    EXPECT_EQ(view->testMessageLabel()->text(), "连接正常，可用模型：deepseek-chat");
    EXPECT_TRUE(view->presenter().hasKey());
    EXPECT_EQ(view->keyStatusLabel()->text(), "已配置");
    EXPECT_TRUE(view->deleteKeyButton()->isVisibleTo(view.get()));
    EXPECT_EQ(AIKeychain::key(m.aiSettings().baseURL), "sk-typed");

    // Consent was recorded in SetUp and the key is stored by now, the two things the switch would
    // otherwise have to ask for. The setting is polled because it need not change within the
    // click.
    view->enabledSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return m.aiSettings().enabled; }, 20000));
    EXPECT_FALSE(view->currentSheet()) << "a stored key and a given consent need no sheet";
    m.waitForAISettings(); // the organizer was handed the settings and the key
    EXPECT_TRUE(view->enabledSwitch()->isChecked());
}

TEST_F(KeyringAppTest, AStuckKeyStoreShowsItsMessageWhileSearchAndOpenAnswer) {
    writeLibrary({{"notes/a.md", "# Alpha\n\nalpha words\n"}, {"notes/b.md", "# Beta\n\nbeta words\n"}});
    auto& m = modelOnChat();
    launch(m);
    auto view = shownPage(m);
    const auto daemon = QDBusConnection::sessionBus().interface()->servicePid(secretsBus);
    ASSERT_TRUE(daemon.isValid());
    const pid_t pid = static_cast<pid_t>(daemon.value());
    // Shortened after the page's first look-up, so that the save below gives up well within the 10
    // s allowed for its message.
    KeychainThread::setPatience(1500ms);
    // A stopped process keeps its bus name, so calls to it wait without a reply; a killed one
    // would give an error instead.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // A failed ASSERT leaves the test early. The destructor wakes the daemon on each way out,
    // before the page is destroyed and before TearDown talks to the store. A second SIGCONT does
    // nothing to a running process.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid};

    QTest::keyClicks(view->keyField(), "sk-while-stuck");
    view->saveKeyButton()->click();
    // Look-ups for every address typed meanwhile queue behind the stuck save.
    QTest::keyClicks(view->addressField(), "/x");

    // The clock serves the failure messages; the limits are the 500 ms of the two waits. Together
    // they make 1000 ms, less than the save's patience of 1500 ms, so search and open have to
    // answer while the save is still waiting.
    QElapsedTimer clock;
    clock.start();
    m.setSearchText("beta");
    timers->advance(120ms);
    ASSERT_TRUE(waitUntil([&] { return !m.searchResults().empty(); }, 500))
        << "no search results after " << clock.elapsed() << " ms";
    clock.restart();
    (void)m.open(std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(home + "/notes/a.md"))});
    ASSERT_TRUE(waitUntil([&] { return reader->shown && reader->shown->title == "Alpha"; }, 500))
        << "the document was not open after " << clock.elapsed() << " ms";

    ASSERT_TRUE(waitUntil([&] { return view->presenter().testMessage().has_value(); }, 10000));
    EXPECT_EQ(view->testMessageLabel()->text(), "无法保存到钥匙串：钥匙串没有回应");
    EXPECT_EQ(view->keyField()->text(), "sk-while-stuck") << "the typed key stays for another try";
    // The look-up for the address ending in "/x" must end as well, without reporting a key, as
    // none was stored.
    ASSERT_TRUE(waitUntil([&] { return !view->presenter().isCheckingKey(); }, 10000));
    EXPECT_FALSE(view->presenter().hasKey());

    // Once the store answers again, so does the page.
    ::kill(pid, SIGCONT);
    // Waits until the key thread is free again, because a save clicked earlier could still queue
    // behind the stuck call.
    ASSERT_TRUE(waitUntil([&] { return KeychainThread::shared().isResponsive(); }, 60000));
    view->saveKeyButton()->click();
    // Compares the text, since the message of the failed save is still there and has_value() would
    // be true at once. The key field kept its text, so the click alone is the second try.
    ASSERT_TRUE(waitUntil(
        [&] { return view->presenter().testMessage() == "连接正常，可用模型：deepseek-chat"; }, 30000))
        << view->testMessageLabel()->text().toStdString();
    EXPECT_TRUE(view->presenter().hasKey());
}

} // namespace
} // namespace quillet::testing
