// The shell suite runs under a QApplication on the offscreen platform, with the reader's URL
// scheme registered first, as the program does.
#include "QuilletApp/QuilletApp.hpp"

#include <QApplication>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The reader's renderer: as root (in CI) without the sandbox, and never on a GPU.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    quillet::QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
