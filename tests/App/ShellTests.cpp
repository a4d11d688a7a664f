// The application object: its windows, the start-up task run again by a reopened window, the
// menu bar's actions on the model and the reader, and quitting with every library thread ended.
#include "LibraryCore/Service/LibraryService.hpp"
#include "QuilletApp/MainWindow.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "QuilletApp/WindowPlacement.hpp"
#include "ShellTestSupport.hpp"
#include "Support/QtTranslation.hpp"
#include "Views/RootView.hpp"
#include "Views/SettingsView/SettingsView.hpp"
#include "Views/SettingsWindow.hpp"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quillet::testing {
namespace {

// The names of this process's threads.
std::vector<std::string> threadNames() {
    // Linux lists each thread of the process as a folder here, with its name in `comm`. A thread
    // that ends between the listing and the read leaves the stream unopened, so an empty name is
    // added rather than an error raised.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

// The library's executors are named after the application (truncated to 15 bytes).
int libraryThreads() {
    auto names = threadNames();
    // The prefix is exactly 15 bytes long, so it matches whatever the kernel cut off after it.
    // rfind with position 0 tests only the start of the name.
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
        return name.rfind("cn.ferrow.quill", 0) == 0;
    }));
}

// Owns the application under test, so each test starts from a new one and can look into its main
// window.
class ShellTest : public ModelTest {
protected:
    void TearDown() override {
        // Left to the member's destructor, the application would outlive TearDown and still be
        // running while the base fixture undoes its set-up.
        app.reset();
        ModelTest::TearDown();
    }

    QuilletApp& makeApp() {
        // Call it once per test: a second call would construct the new application while the old
        // one still exists.
        app = std::make_unique<QuilletApp>();
        return *app;
    }

    RootView* rootView() {
        auto* window = app->windows().window("main");
        // Null both when no main window is open and when its central widget is not a RootView, so
        // a test that closes the window has to check before using it.
        return window ? qobject_cast<RootView*>(window->centralWidget()) : nullptr;
    }

    std::unique_ptr<QuilletApp> app;
};

TEST_F(ShellTest, TheMainWindowReachesTheFirstRunPageAndEachIdHasOneWindow) {
    auto& shell = makeApp();
    // What open() returns tests false until start() has run, and false again once the application
    // has quit.
    EXPECT_FALSE(MainWindow::open());
    shell.start({});
    auto* main = shell.windows().window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle(), "Quillet");
    EXPECT_EQ(main->size(), QSize(1320, 820));
    EXPECT_EQ(main->minimumSize(), QSize(960, 600));
    EXPECT_TRUE(main->objectName().startsWith("main"));
    EXPECT_TRUE(MainWindow::open());
    // start() returns while the launch is still going on, so the page has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return rootView()->pageName() == "welcome"; }, 20000));

    shell.commands().action(CommandID::graph)->trigger();
    auto* graph = shell.windows().window("graph");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->windowTitle(), "关系图");
    EXPECT_EQ(graph->size(), QSize(960, 720));
    EXPECT_EQ(graph->minimumSize(), QSize(480, 360));
    // The second trigger must find the window already open; comparing pointers shows that no
    // second one was built.
    shell.commands().action(CommandID::graph)->trigger();
    EXPECT_EQ(shell.windows().window("graph"), graph);
    // The graph window carries the same actions in its own menu bar.
    auto menus = graph->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    // contains() compares pointers: both menu bars hold the same QAction, so a change of its text
    // or enabled state shows in every window.
    EXPECT_TRUE(menus[0]->menu()->actions().contains(shell.commands().action(CommandID::newNote)));
}

// Qt's own texts — the file dialogs' labels, every text field's context menu — were English.
TEST_F(ShellTest, QtsOwnTextsAreChineseWhateverTheSystemsLanguage) {
    struct Case {
        QLocale system;
        const char* lookIn;
        const char* undo;
    };
    // The order matters for the last two rows: after Taiwan's Traditional texts, Hong Kong must
    // bring the Simplified ones back.
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), "查找范围：", "撤消(&U)"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "查找范围：", "撤消(&U)"},
                          Case{QLocale(QLocale::Chinese, QLocale::China), "查找范围：", "撤消(&U)"},
                          Case{QLocale(QLocale::Chinese, QLocale::Taiwan), "尋找於：", "復原(&U)"},
                          // No catalogue of its own: Simplified Chinese.
                          Case{QLocale(QLocale::Chinese, QLocale::HongKong), "查找范围：", "撤消(&U)"}}) {
        ASSERT_TRUE(QtTranslation::install(c.system)) << c.system.name().toStdString();
        // translate() hands back the English source text when no catalogue has an entry, so a
        // missing translation fails here as "Look in:".
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), c.lookIn)
            << c.system.name().toStdString();
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), c.undo) << c.system.name().toStdString();
    }
    // The application installs them for the system's language (not Chinese here) itself.
    ASSERT_TRUE(QtTranslation::install(QLocale(QLocale::Chinese, QLocale::Taiwan)));
    // Traditional texts are in place at this point, so Simplified ones afterwards can only come
    // from the constructor; start() is not called.
    makeApp();
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "查找范围：");
}

// The frame kept from the last session is moved and shrunk into the screens there are now.
TEST(WindowPlacementTest, AStoredFrameIsFittedToTheScreensPresent) {
    // The second monitor lies to the right of the first, so its x runs from 1400 to 3319.
    const QList<QRect> one{{0, 0, 1400, 900}};
    const QList<QRect> two{{0, 0, 1400, 900}, {1400, 0, 1920, 1080}};
    const QSize minimum(960, 600);
    struct Case {
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    };
    // The size is settled before the position. The frame at 5000,5000 of 800×700 is first widened
    // to the minimum of 960, then moved back to x = 1400 - 960 = 440 and y = 900 - 700 = 200.
    // Fitting the position first would give x = 600 and leave the window partly off the screen.
    for (const Case& c :
         std::vector<Case>{{{60, 40, 1200, 780}, one, {60, 40, 1200, 780}},       // fits: unchanged
                           {{1500, 100, 1200, 780}, two, {1500, 100, 1200, 780}}, // on the second monitor
                           {{1500, 100, 1200, 780}, one, {200, 100, 1200, 780}},  // that monitor is gone
                           {{-300, -50, 1000, 700}, one, {0, 0, 1000, 700}},    // partly off the left and top
                           {{100, 100, 2600, 1400}, one, {0, 0, 1400, 900}},    // larger than the screen
                           {{100, 100, 400, 300}, one, {100, 100, 960, 600}},   // below the window's minimum
                           {{5000, 5000, 800, 700}, one, {440, 200, 960, 700}}, // nowhere near: first screen
                           {{}, one, {}},                                       // nothing stored
                           {{60, 40, 1200, 780}, {}, {}}}) {                    // no screen
        EXPECT_EQ(WindowPlacement::fitted(c.saved, c.screens, minimum), c.expected)
            << c.saved.x() << "," << c.saved.y() << " " << c.saved.width() << "×" << c.saved.height();
    }
}

TEST_F(ShellTest, TheSettingsWindowOpensOnTheStoredPageAndAnOpenOneTurnsToANewOne) {
    auto& shell = makeApp();
    shell.start({});
    // A page stored earlier would open in place of the default one, which is the scan page.
    Preferences::settings().remove(SettingsWindow::tabKey);
    // Asserted because the next line calls what open() returns.
    ASSERT_TRUE(SettingsWindow::open());
    SettingsWindow::open()();
    auto* window = shell.windows().window("settings");
    ASSERT_NE(window, nullptr);
    auto* view = qobject_cast<SettingsView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tab(), SettingsTab::scan);
    EXPECT_EQ(window->width(), 680);
    // `view` still points at the first window's page view, so the change of tab is seen on the
    // open window and not on a rebuilt one.
    SettingsWindow::selectTab("ai");
    SettingsWindow::open()();
    EXPECT_EQ(shell.windows().window("settings"), window);
    EXPECT_EQ(view->tab(), SettingsTab::ai);
}

TEST_F(ShellTest, ReopeningTheMainWindowWhileLoadingLaunchesOnce) {
    auto& shell = makeApp();
    // Connected before start(), so the list holds every phase change of the launch.
    QStringList phases;
    QObject::connect(&shell.model(), &AppModel::phaseChanged, &shell,
                     [&] { phases << QString::number(static_cast<int>(shell.model().phase().kind)); });
    shell.start({});
    // Closed and opened anew before the launch has ended (the graph window keeps the process).
    shell.windows().open("graph");
    shell.windows().window("main")->close();
    QCoreApplication::processEvents();
    shell.windows().open("main");
    // Each opening of the main window runs the start-up task, hence two; the second must join the
    // launch under way.
    EXPECT_EQ(shell.startUpsRun(), 2);
    ASSERT_TRUE(waitUntil([&] { return rootView() && rootView()->pageName() == "welcome"; }, 20000));
    // Gives a second launch time to show itself; it would add another entry to the phases.
    settle();
    EXPECT_EQ(phases, QStringList({QString::number(static_cast<int>(AppModel::Phase::Kind::welcome))}));
    EXPECT_EQ(shell.model().service(), LibraryHub::current());
}

TEST_F(ShellTest, TheMenuBarFollowsThePhaseAndReachesTheReader) {
    auto& shell = makeApp();
    shell.start({});
    auto& commands = shell.commands();
    // Checked before anything waits, since the launch moves the phase on once events are handled.
    ASSERT_EQ(shell.model().phase().kind, AppModel::Phase::Kind::loading);
    for (auto id : {CommandID::newNote, CommandID::importFiles, CommandID::importLink})
        EXPECT_FALSE(commands.action(id)->isEnabled());
    EXPECT_TRUE(commands.action(CommandID::open)->isEnabled());
    ASSERT_TRUE(
        waitUntil([&] { return shell.model().phase().kind == AppModel::Phase::Kind::welcome; }, 20000));
    EXPECT_FALSE(commands.action(CommandID::newNote)->isEnabled());
    // The phase is set directly, so the actions are tested without opening a library.
    shell.model().setPhase(AppModel::Phase::library());
    EXPECT_TRUE(commands.action(CommandID::newNote)->isEnabled());

    auto& reader = shell.reader();
    // A known start for the steps of 0.1: 1.0 to 1.1, back to 1.0, then 0.9. The last is compared
    // with a tolerance because the steps may leave a rounding error.
    reader.setZoom(1.0);
    commands.action(CommandID::zoomIn)->trigger();
    EXPECT_DOUBLE_EQ(reader.zoom(), 1.1);
    commands.action(CommandID::zoomOut)->trigger();
    commands.action(CommandID::zoomOut)->trigger();
    EXPECT_NEAR(reader.zoom(), 0.9, 1e-9);
    commands.action(CommandID::actualSize)->trigger();
    EXPECT_EQ(reader.zoom(), 1.0);
    EXPECT_EQ(Preferences::settings().value("reader.zoom").toDouble(), 1.0);

    // Hidden first, so the first trigger shows the panel. The action's text names what the next
    // trigger will do, not the present state.
    reader.setOutlineVisible(false);
    auto* panel = commands.action(CommandID::rightPanel);
    EXPECT_EQ(panel->text(), "显示右侧面板");
    panel->trigger();
    EXPECT_TRUE(reader.isOutlineVisible());
    EXPECT_EQ(panel->text(), "隐藏右侧面板");
    panel->trigger();
    EXPECT_FALSE(reader.isOutlineVisible());

    // The request is a counter, so the test compares it with its value before the trigger.
    auto before = shell.model().searchFocusRequest();
    commands.action(CommandID::searchByMeaning)->trigger();
    EXPECT_EQ(shell.model().searchMode(), SearchMode::semantic);
    EXPECT_EQ(shell.model().searchFocusRequest(), before + 1);
    EXPECT_EQ(Preferences::searchMode(), SearchMode::semantic);
}

TEST_F(ShellTest, QuittingEndsEveryLibraryThread) {
    auto& shell = makeApp();
    QSignalSpy finished(&shell, &QuilletApp::finished);
    shell.start({});
    ASSERT_TRUE(
        waitUntil([&] { return shell.model().phase().kind == AppModel::Phase::Kind::welcome; }, 20000));
    // Without threads to begin with, the zero at the end would prove nothing.
    ASSERT_GT(libraryThreads(), 0);
    shell.commands().action(CommandID::quit)->trigger();
    // No wait stands between the trigger and this check: `finished` must have been emitted by the
    // time trigger() returns.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(LibraryHub::current(), nullptr);
    EXPECT_EQ(shell.windows().window("main"), nullptr);
    EXPECT_FALSE(MainWindow::open());
    // Joined before `finished`: nothing to wait for.
    EXPECT_EQ(libraryThreads(), 0) << [] {
        // Runs only when the check fails, to name the threads still alive.
        std::string all;
        for (const auto& name : threadNames())
            all += name + " ";
        return all;
    }();
}

TEST_F(ShellTest, ClosingTheLastWindowQuitsWithStatusZero) {
    auto& shell = makeApp();
    QSignalSpy finished(&shell, &QuilletApp::finished);
    shell.start({});
    ASSERT_TRUE(
        waitUntil([&] { return shell.model().phase().kind == AppModel::Phase::Kind::welcome; }, 20000));
    shell.windows().open("graph");
    // Stays -1 if the second timer never fires, so the 0 expected below shows both that it ran and
    // that closing the graph window alone ended nothing.
    int finishedWithMainOpen = -1;
    // The desktop tells about the last window only while the event loop runs.
    QTimer::singleShot(0, &shell, [&] { shell.windows().window("graph")->close(); });
    QTimer::singleShot(300, &shell, [&] {
        finishedWithMainOpen = static_cast<int>(finished.count());
        shell.windows().window("main")->close();
    });
    // Ends a hung run with status 1, which the check on exec() tells apart from a normal quit.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(finishedWithMainOpen, 0);
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
} // namespace quillet::testing
