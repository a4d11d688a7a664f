// The whole application on a home folder of its own, under a real X server: the program's set-up
// (schemes, locale, names), then the walk of the suite. The home folder and its XDG folders are
// made before the QApplication, so the web engine's profile and every setting live inside it.
#include "QuilletApp/QuilletApp.hpp"

#include <QApplication>
#include <QLocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    char pattern[] = "/tmp/quillet-e2e-XXXXXX";
    const char* base = ::mkdtemp(pattern);
    if (!base) return 2;
    const std::string home = std::string(base) + "/home";
    const std::string runtime = std::string(base) + "/runtime";
    for (const char* folder : {"/.config", "/.local/share", "/.cache"})
        std::filesystem::create_directories(home + folder);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // As the program does for root (CI), and never on a GPU.
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);

    quillet::QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    if (QLocale::system().language() != QLocale::Chinese)
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QApplication::setApplicationName("Quillet");
    QApplication::setDesktopFileName("cn.ferrow.quillet");
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return status;
}
