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
        std::string canonical(resolved);
        std::free(resolved);
        return canonical;
    }
    std::string tidied = std::filesystem::path(path).lexically_normal().string();
    while (tidied.size() > 1 && tidied.back() == '/')
        tidied.pop_back();
    return tidied;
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
