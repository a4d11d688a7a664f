// The reader suite drives a real web view: a QApplication on the display it is given (a virtual
// X server in the registration), the reader's URL scheme registered first as the program does,
// and its settings in a temporary home of its own.
#include "QuilletApp/QuilletApp.hpp"
#include "Reader/ReaderController.hpp"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // Run as another user by the permission tests: whether a file would be editable in place.
    if (argc == 3 && std::strcmp(argv[1], "--prepare") == 0) {
        quillet::DocumentRecord record;
        record.path = argv[2];
        auto result = quillet::ReaderController::prepareNow(record, quillet::LinkTargetIndex{});
        auto* prepared = std::get_if<quillet::ReaderController::Prepared>(&result);
        std::puts(!prepared ? "failed" : prepared->isEditable ? "editable" : "read-only");
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    for (int index = 1; index < argc; ++index)
        if (std::strcmp(argv[index], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toUtf8());
    // The reader's renderer: as root (in CI) without the sandbox, and never on a GPU.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    quillet::QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
