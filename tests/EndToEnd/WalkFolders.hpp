// The folders of a walk through the application: the home folder the test program made for it
// (HOME), and where its pictures go (QUILLET_TEST_OUTPUT, else that home folder); and the
// walks' reads and writes of whole files.
#pragma once

#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes the file, with the folders it needs.
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace quillet::testing
