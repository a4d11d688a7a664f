/*
 * Turns a file's status into a record that can be compared and hashed, and answers separately
 * whether a path is gone or listed under its exact spelling. read uses lstat, so a symbolic link
 * gives no record, while isGone uses stat, so a link whose target is missing counts as gone. The
 * hash covers the same five fields as the defaulted equality, so a field added to one must suit
 * the other.
 */
#include "LibraryCore/Scanning/FileStat.hpp"

#include <cerrno>
#include <filesystem>

namespace quillet {

FileStat::FileStat(std::string path_, const struct stat& info)
    : FileStat(std::move(path_), static_cast<int64_t>(info.st_size), info.st_mtim,
               static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)) {}

// Seconds and nanoseconds become one number: 10 s and 500000000 ns give 10.5. Device 5 and inode
// 12 give the key "5:12"; the colon keeps the pairs 1, 23 and 12, 3 apart.
FileStat::FileStat(std::string path_, std::int64_t size_, const struct timespec& modified,
                   std::uint64_t device, std::uint64_t inode)
    : path(std::move(path_)), size(size_),
      modifiedAt(static_cast<double>(modified.tv_sec) + static_cast<double>(modified.tv_nsec) / 1e9),
      fileKey(std::to_string(device) + ":" + std::to_string(inode)), isPlaceholder(false) {}

std::optional<FileStat> FileStat::read(const std::string& path) {
    struct stat info;
    // The zero byte is tested first because lstat would see only the text before it and could
    // describe another file.
    if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStat(path, info);
}

bool FileStat::isGone(const std::string& path) {
    if (path.find('\0') != std::string::npos) return true; // no file can have such a name
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

bool FileStat::isListed(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string name = file.filename().native();
    std::error_code error;
    std::filesystem::directory_iterator entry(file.parent_path(), error);
    // A folder that cannot be listed proves nothing either way: the name counts as listed.
    if (error) return true;
    for (const std::filesystem::directory_iterator end; entry != end; entry.increment(error)) {
        if (error) return true;
        if (entry->path().filename().native() == name) return true;
    }
    return false;
}

} // namespace quillet

std::size_t std::hash<quillet::FileStat>::operator()(const quillet::FileStat& stat) const noexcept {
    std::size_t seed = 0;
    const auto combine = [&seed](std::size_t value) {
        // The shifted seed carries the earlier fields into each step, so the order of the combine
        // calls is part of the result.
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::string>{}(stat.path));
    combine(std::hash<int64_t>{}(stat.size));
    combine(std::hash<double>{}(stat.modifiedAt == 0 ? 0.0 : stat.modifiedAt)); // -0.0 hashes as 0.0
    combine(std::hash<std::string>{}(stat.fileKey));
    combine(std::hash<bool>{}(stat.isPlaceholder));
    return seed;
}
