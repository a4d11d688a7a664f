#include "LibraryCore/LibraryLocation.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quillet {

std::string LibraryLocation::homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string LibraryLocation::supportFolder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/cn.ferrow.quillet";
    return homeFolder() + "/" + supportRelativePath;
}

std::string LibraryLocation::defaultDatabasePath() {
    return supportFolder() + "/Index.sqlite";
}

} // namespace quillet
