/*
 * Keeps no record of the installation: the link on disk is the only state, and both operations
 * work from it. Installing picks a folder, clears an old link, creates the new one and then
 * compares the folder with PATH. Lookup searches the candidate folders and the fallback folder,
 * not the directories an installation was given.
 */
#include "QuilletCLI/CLIInstaller.hpp"

#include "Platform/Split.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// A missing folder or a failed status query counts as not writable, so install passes over it
// without creating it.
bool isWritableFolder(const std::string& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0;
}

std::vector<std::string> pathFolders() {
    const char* variable = std::getenv("PATH");
    std::vector<std::string> folders;
    for (const std::string_view folder : split(variable ? variable : "", ':', EmptyPieces::dropped))
        folders.emplace_back(folder);
    return folders;
}

} // namespace

const std::vector<std::string>& CLIInstaller::candidates() {
    static const std::vector<std::string> none;
    return none;
}

std::optional<std::string> CLIInstaller::installedLink(const std::string& tool, const std::string& home) {
    std::vector<std::string> folders = candidates();
    folders.push_back(fallbackFolder(home));
    for (const std::string& folder : folders) {
        fs::path link = fs::path(folder) / "quillet";
        std::error_code error;
        if (!fs::is_symlink(link, error)) continue;
        fs::path destination = fs::read_symlink(link, error);
        // The stored text is compared without resolving it, so a dangling link can match while
        // another spelling of the same path doesn't.
        if (!error && destination.string() == tool) return link.string();
    }
    return std::nullopt;
}

CLIInstaller::Installation CLIInstaller::install(const std::string& tool, const std::string& home,
                                                 const std::vector<std::string>& directories) {
    std::string chosen = fallbackFolder(home);
    auto writable = std::find_if(directories.begin(), directories.end(), isWritableFolder);
    if (writable != directories.end()) chosen = *writable;

    fs::create_directories(chosen);
    fs::path link = fs::path(chosen) / "quillet";
    std::error_code error;
    // Neither test follows the link, so a dangling one is also removed; create_symlink would fail
    // on an existing name.
    if (fs::is_symlink(link, error)) {
        fs::remove(link);
    } else if (fs::exists(fs::symlink_status(link, error))) {
        throw fs::filesystem_error("quillet", link, std::make_error_code(std::errc::file_exists));
    }
    fs::create_symlink(tool, link);

    std::vector<std::string> onPath = pathFolders();
    // Folders from the caller's list never need PATH, even when absent from it. The comparison is
    // textual: "/a/bin/" doesn't match "/a/bin".
    bool needsPath = std::find(onPath.begin(), onPath.end(), chosen) == onPath.end() &&
                     std::find(directories.begin(), directories.end(), chosen) == directories.end();
    return {link.string(), needsPath};
}

} // namespace quillet
