// The folders of a walk through the application: the home folder the test program made for it
// (HOME), and where its pictures go (QUILLET_TEST_OUTPUT, else that home folder); and the
// walks' plain file reads and writes, and their waits.
#pragma once

#include "Support/EventLoopWait.hpp"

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

// A file's bytes, and a file written with the folders above it.
inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace quillet::testing

namespace quillet {

// The walks wait as the other Qt tests do, for a condition with a deadline, and read and write
// their files through the helpers above.
using testing::readBytes;
using testing::waitUntil;
using testing::writeBytes;

} // namespace quillet
