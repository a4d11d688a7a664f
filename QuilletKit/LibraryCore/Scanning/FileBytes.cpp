/*
 * Reads a regular file whole through a single descriptor: the path overloads open it, check its
 * type on that same descriptor, so that the file checked is the file read, and leave the loop to
 * readOpen.
 */
#include "LibraryCore/Scanning/FileBytes.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::FileBytes {

std::optional<std::string> read(const std::string& path) {
    struct stat opened;
    return read(path, opened);
}

std::optional<std::string> read(const std::string& path, struct stat& info) {
    // c_str() ends at the first zero byte, so without this test a different, shorter path would be
    // opened.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Non-blocking so that opening a named pipe returns at once; the type check follows.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto bytes = readOpen(fd, static_cast<std::size_t>(info.st_size));
    ::close(fd);
    return bytes;
}

std::optional<std::string> readOpen(int fd, std::size_t expectedSize) {
    std::string bytes;
    bytes.reserve(expectedSize);
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        // A short read only moves the offset on; a count of 0 ends the loop, so expectedSize is a
        // reservation and not a limit.
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, at);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
}

} // namespace quillet::FileBytes
