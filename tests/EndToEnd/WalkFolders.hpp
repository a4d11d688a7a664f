// The folders of a walk through the application: the home folder the test program made for it
// (HOME), and where its pictures go (QUILLET_TEST_OUTPUT, else that home folder).
#pragma once

#include <QtGlobal>
#include <filesystem>

namespace quillet::testing {

struct WalkFolders {
    std::filesystem::path home;
    std::filesystem::path output;

    static WalkFolders fromEnvironment() {
        WalkFolders folders;
        folders.home = qEnvironmentVariable("HOME").toStdString();
        folders.output =
            qEnvironmentVariableIsSet("QUILLET_TEST_OUTPUT")
                ? std::filesystem::path(qEnvironmentVariable("QUILLET_TEST_OUTPUT").toStdString())
                : folders.home;
        std::filesystem::create_directories(folders.output);
        return folders;
    }
};

} // namespace quillet::testing
