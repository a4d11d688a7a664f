// The file-system facts of one path that the crawler, the watcher, the reader and the writer
// pass around: size, modification time and an identity that survives a rename. Nothing on
// this platform is a cloud placeholder whose content is missing locally.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace quillet {

struct FileStat {
    std::string path; // absolute, as given
    int64_t size = 0;
    double modifiedAt = 0; // seconds since 1970, nanoseconds included
    // "<device>:<inode>", both unsigned 64-bit decimals: the index recognises a moved
    // document by it.
    std::string fileKey;
    bool isPlaceholder = false;

    FileStat() = default;
    FileStat(std::string path, const struct stat& info);
    // The same record from the parts of a status that it keeps.
    FileStat(std::string path, std::int64_t size, const struct timespec& modified, std::uint64_t device,
             std::uint64_t inode);

    // The status of the path itself (a symbolic link is not followed); nothing unless the
    // entry is a regular file.
    static std::optional<FileStat> read(const std::string& path);

    // Whether nothing is at the path: its status (following symbolic links) fails with
    // ENOENT or ENOTDIR. Any other failure (no permission on a folder on the way, an I/O
    // error) leaves open whether the file is there, so it does not count as gone: taking a
    // document out of the index on a guess would lose what the user made of it.
    static bool isGone(const std::string& path);

    // Whether the path's folder holds an entry spelt exactly like its last component, byte for
    // byte. A file system that ignores letter case finds "Plan.md" for "plan.md" without
    // listing it; a second link to the same file under the other spelling is listed. A folder that
    // cannot be listed counts as listing it. Reads the whole folder: for the rare question whether
    // a found name is the one asked for.
    static bool isListed(const std::string& path);

    bool operator==(const FileStat&) const = default;
};

} // namespace quillet

template <> struct std::hash<quillet::FileStat> {
    std::size_t operator()(const quillet::FileStat& stat) const noexcept;
};
