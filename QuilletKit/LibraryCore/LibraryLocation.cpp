/*
 * Works out the paths of the support folder and the index from the environment, and closes the
 * folder to other users. The path functions build on one another: the database path extends the
 * support folder, which takes XDG_DATA_HOME or else falls back to the home folder.
 */
#include "LibraryCore/LibraryLocation.hpp"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace quillet {

std::string LibraryLocation::homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return canonicalPath(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return canonicalPath(entry->pw_dir);
    return "/";
}

std::string LibraryLocation::canonicalPath(const std::string& path) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        // realpath() allocated this buffer, so it is copied and freed here.
        std::string canonical(resolved);
        std::free(resolved);
        return canonical;
    }
    // "/a/./b/../c/" becomes "/a/c/" here and "/a/c" after the loop; the size test keeps "/"
    // itself from becoming empty.
    std::string tidied = std::filesystem::path(path).lexically_normal().string();
    while (tidied.size() > 1 && tidied.back() == '/')
        tidied.pop_back();
    return tidied;
}

void LibraryLocation::makePrivate(const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    error.clear();
    // Only what others may do is taken away: the owner's own bits stay, so a note the notes
    // mirror keeps read-only stays read-only.
    const fs::perms others = fs::perms::group_all | fs::perms::others_all;
    // Uses the error-code forms, so a failure while walking ends the loop instead of throwing.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // Asks about the entry itself: a symbolic link is neither a directory nor a regular file
        // here, so its target keeps its mode.
        const fs::file_status status = it->symlink_status(ignored);
        if (fs::is_directory(status) || fs::is_regular_file(status))
            fs::permissions(it->path(), others, fs::perm_options::remove, ignored);
    }
}

std::string LibraryLocation::supportFolder() {
    return supportFolder(homeFolder());
}

std::string LibraryLocation::supportFolder(std::string_view home) {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/cn.ferrow.quillet";
    return std::string(home) + "/" + supportRelativePath;
}

std::string LibraryLocation::defaultDatabasePath() {
    return supportFolder() + "/Index.sqlite";
}

} // namespace quillet
