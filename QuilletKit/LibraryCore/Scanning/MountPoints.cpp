/*
 * Finds the mount points below the roots from the process's list of mounts, and judges single
 * folders by their own status. below parses the list, undoes its escapes and filters it;
 * isMountPoint asks the file system directly, and isAway builds on it, so neither of them reads
 * the list. Nothing is kept between calls: an answer holds for the moment it was taken.
 */
#include "LibraryCore/Scanning/MountPoints.hpp"

#include "LibraryCore/Scanning/PathText.hpp"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quillet::MountPoints {
namespace {

// The kernel writes a blank, a tab, a line break and a backslash in a mount point as "\ooo".
std::string unescaped(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t at = 0; at < field.size(); ++at) {
        const auto isOctal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The length is tested before the digits so
        // that no index passes the end; a backslash without three octal digits after it is copied
        // as it stands.
        if (field[at] == '\\' && at + 3 < field.size() && isOctal(at + 1) && isOctal(at + 2) &&
            isOctal(at + 3)) {
            text.push_back(static_cast<char>((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 +
                                             (field[at + 3] - '0')));
            at += 3;
        } else {
            text.push_back(field[at]);
        }
    }
    return text;
}

// The mount point field (the fifth) of each line of the process's list of mounts.
std::vector<std::string> mountedFolders() {
    std::vector<std::string> folders;
    std::ifstream list("/proc/self/mountinfo");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string field;
        // Splitting at blanks works because blanks inside a mount point are still escaped here;
        // unescaping has to come after it.
        for (int k = 0; k < 5 && fields >> field; ++k) {
            if (k == 4) folders.push_back(unescaped(field));
        }
    }
    return folders;
}

} // namespace

std::vector<std::string> below(const std::vector<std::string>& roots) {
    std::vector<std::string> found;
    for (const std::string& folder : mountedFolders())
        if (std::any_of(roots.begin(), roots.end(),
                        [&](const std::string& root) { return pathtext::isAtOrUnder(folder, root); }))
            found.push_back(folder);
    std::sort(found.begin(), found.end());
    // unique drops only neighbours, so the sort must come first. A folder is listed twice when one
    // mount lies over another.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool isMountPoint(const std::string& folder) {
    struct statx info {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) != 0) return false;
    // The mask tells whether the file system reports this attribute at all. Only when it does not
    // are the devices of the folder and its parent compared; "/" is its own parent there and so
    // gives false.
    if (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat own {
    }, parent{};
    const std::string up(pathtext::parent(folder));
    return ::stat(folder.c_str(), &own) == 0 && ::stat(up.c_str(), &parent) == 0 &&
           own.st_dev != parent.st_dev;
}

bool isAway(const std::string& folder) {
    struct stat info {};
    // A link, a plain file or a folder whose status fails is not away, nor is one that cannot be
    // listed below: only a folder seen to be empty counts.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || isMountPoint(folder)) return false;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    bool empty = true;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

} // namespace quillet::MountPoints
