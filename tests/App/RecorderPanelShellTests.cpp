// The recorder panel in the application: the hub's panel hooks show and hide it, the quit rule
// asks whether it is on screen, and closing it with no main window left ends the application.
#include "QuilletApp/QuilletApp.hpp"
#include "ShellTestSupport.hpp"
#include "Views/Recording/RecorderPanel.hpp"
#include "Views/Recording/RecorderPanelController.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTimer>

namespace quillet::testing {
namespace {

class QuilletAppRecorderPanel : public ModelTest {
protected:
    void TearDown() override {
        app.reset();
        ModelTest::TearDown();
    }
    std::unique_ptr<QuilletApp> app;
};

TEST_F(QuilletAppRecorderPanel, KeepsTheApplicationOpenUntilItClosesWithoutAMainWindow) {
    app = std::make_unique<QuilletApp>();
    QuilletApp& shell = *app;
    QSignalSpy finished(&shell, &QuilletApp::finished);
    shell.start({});
    ASSERT_TRUE(
        waitUntil([&] { return shell.model().phase().kind == AppModel::Phase::Kind::welcome; }, 20000));
    EXPECT_FALSE(shell.delegate().isRecorderPanelVisible());

    // Shown as the hub's record() shows it; found by its name, as an end-to-end test finds it.
    shell.recorderPanel().show();
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "recorderPanel") window = top;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shell.delegate().isRecorderPanelVisible());
    EXPECT_FALSE(shell.delegate().shouldTerminateAfterLastWindowClosed());

    // Closed with the main window on screen: the application stays.
    shell.recordings().closePanel();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(shell.delegate().isRecorderPanelVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);

    // The main window closes while the panel is on screen; the panel's close then ends it.
    shell.recorderPanel().show();
    int finishedWithPanelOpen = -1;
    QTimer::singleShot(0, &shell, [&] { shell.windows().window("main")->close(); });
    QTimer::singleShot(300, &shell, [&] {
        finishedWithPanelOpen = static_cast<int>(finished.count());
        shell.recordings().closePanel();
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(finishedWithPanelOpen, 0);
    EXPECT_EQ(finished.count(), 1);
}

} // namespace
} // namespace quillet::testing
