// The main window through the life of its scene, under a real X server: the first-run page
// gives way to the library inside the same top-level window (the same X window, where it was,
// with the keyboard focus), whichever of the page's two ways on is taken; and the window's frame
// and the library's column widths come back after a restart of the application.
#include "LibraryCore/LibraryLocation.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Support/EventLoopWait.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/RootView.hpp"
#include "Views/WelcomeView.hpp"
#include "WalkFolders.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;

class MainWindowWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = testing::WalkFolders::fromEnvironment().home;
        fs::create_directories(home / "Documents");
        std::ofstream(home / "Documents" / "周报.md") << "# 周报\n\n本周完成了接口评审。\n";
    }
    void TearDown() override { quit(); }

    // A first run again: no index, nothing decided about the first scan.
    static void forgetTheLibrary() {
        std::error_code ignored;
        fs::remove_all(LibraryLocation::supportFolder(), ignored);
    }

    void start() {
        app = std::make_unique<QuilletApp>();
        app->start({});
        ASSERT_NE(window(), nullptr);
    }
    void quit() {
        if (!app) return;
        QSignalSpy finished(app.get(), &QuilletApp::finished);
        app->requestQuit();
        EXPECT_TRUE(testing::waitUntil([&] { return finished.count() == 1; }, 30000))
            << "the quit did not end";
        app.reset();
    }

    QMainWindow* window() const { return app->windows().window("main"); }
    RootView* root() const {
        auto* shown = window();
        return shown ? qobject_cast<RootView*>(shown->centralWidget()) : nullptr;
    }
    bool showsPage(const QString& name) const { return root() && root()->pageName() == name; }
    // The library page with the reader's page in it: the application has settled after its
    // start (a quit while the start-up's key store read is still out can hang).
    bool showsLibrary() const {
        return showsPage("library") && app->reader().webView() &&
               app->reader().webView()->window() == window();
    }
    template <class T> T* page() const {
        auto* shown = root();
        return shown ? qobject_cast<T*>(shown->currentWidget()) : nullptr;
    }

    fs::path home;
    std::unique_ptr<QuilletApp> app;
};

TEST_F(MainWindowWalkTest, TheFirstRunPageGivesWayToTheLibraryInTheSameWindowWithItsPlaceAndFocus) {
    for (const char* way : {"一键扫描", "新的开始"}) {
        SCOPED_TRACE(way);
        forgetTheLibrary();
        start();
        ASSERT_TRUE(testing::waitUntil([&] { return showsPage("welcome"); }, 60000));
        QMainWindow* shown = window();
        shown->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(shown, 20000));
        const QRect frame(60, 40, 1200, 780);
        shown->setGeometry(frame);
        ASSERT_TRUE(testing::waitUntil([&] { return shown->geometry() == frame; }, 10000))
            << shown->geometry().x() << "," << shown->geometry().y();
        const WId before = shown->winId();

        auto* welcome = page<WelcomeView>();
        ASSERT_NE(welcome, nullptr);
        QPushButton* button = QString(way) == "一键扫描" ? welcome->scanButton() : welcome->startButton();
        ASSERT_EQ(button->text(), way);
        QTest::mouseClick(button, Qt::LeftButton);
        // The reader's page is the window's first web content: the moment a top-level window
        // could be made again for it.
        ASSERT_TRUE(testing::waitUntil([&] { return showsLibrary(); }, 60000));

        EXPECT_EQ(window(), shown) << "another main window";
        EXPECT_EQ(shown->winId(), before) << "the X window was made again";
        EXPECT_EQ(shown->internalWinId(), before);
        EXPECT_EQ(shown->geometry(), frame);
        EXPECT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == shown; }, 10000))
            << "the window lost the keyboard focus";
        quit();
    }
    forgetTheLibrary();
}

TEST_F(MainWindowWalkTest, TheWindowsFrameAndColumnWidthsSurviveARestart) {
    forgetTheLibrary();
    start();
    ASSERT_TRUE(testing::waitUntil([&] { return showsPage("welcome"); }, 60000));
    QTest::mouseClick(page<WelcomeView>()->startButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return showsLibrary(); }, 60000));
    const QRect frame(90, 70, 1100, 700);
    window()->setGeometry(frame);
    ASSERT_TRUE(testing::waitUntil([&] { return window()->geometry() == frame; }, 10000));
    QSplitter* columns = page<LibraryView>()->splitter();
    ASSERT_TRUE(testing::waitUntil([&] { return columns->sizes().at(0) > 0; }, 10000));
    // The list's trailing edge dragged 50 pixels to the right.
    QSplitterHandle* handle = columns->handle(2);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(50, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(50, 0));
    const QList<int> dragged = columns->sizes();
    quit();

    start();
    EXPECT_EQ(window()->geometry(), frame);
    ASSERT_TRUE(testing::waitUntil([&] { return showsLibrary(); }, 60000));
    ASSERT_TRUE(testing::waitUntil([&] { return window()->geometry() == frame; }, 10000))
        << window()->geometry().x() << "," << window()->geometry().y() << " " << window()->width() << "×"
        << window()->height();
    EXPECT_EQ(page<LibraryView>()->splitter()->sizes().mid(0, 2), dragged.mid(0, 2));
    quit();
    forgetTheLibrary();
}

} // namespace
} // namespace quillet
