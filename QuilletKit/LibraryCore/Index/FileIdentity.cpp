#include "LibraryCore/Index/FileIdentity.hpp"

#include "LibraryCore/Scanning/FileStat.hpp"

#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet {

std::optional<unsigned> FileIdentity::generation(std::string_view path, std::string_view fileKey) {
    const std::string file(path);
    // Non-blocking and without following a final symbolic link: only regular files are
    // indexed, and opening must never wait on a FIFO or open what a link points to.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<unsigned> result;
    struct stat info {};
    // Declared with a long argument, though file systems store an int into it: a zeroed long
    // is safe for both, and the generation is its low 32 bits.
    long value = 0;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && FileStat(file, info).fileKey == fileKey &&
        ::ioctl(descriptor, FS_IOC_GETVERSION, &value) == 0)
        result = static_cast<unsigned>(value);
    ::close(descriptor);
    return result;
}

std::string FileIdentity::storedKey(std::string_view path, std::string_view fileKey) {
    std::string key(fileKey);
    if (const auto value = generation(path, fileKey)) key += ":" + std::to_string(*value);
    return key;
}

bool FileIdentity::carriesGeneration(std::string_view storedKey) {
    return std::count(storedKey.begin(), storedKey.end(), ':') >= 2;
}

} // namespace quillet
