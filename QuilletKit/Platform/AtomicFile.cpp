#include "Platform/AtomicFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::AtomicFile {
namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the rename durable: the folder entry is what a crash could otherwise lose.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// umask() can only be read by setting it, which races with other threads creating files;
// the kernel reports it in the process status instead.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

} // namespace

void write(const std::string& path, std::string_view bytes, mode_t newFileMode) {
    const std::string folder = folderOf(path);
    std::string temporary = folder + "/.quillet-write-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::system_error(code ? code : EIO, std::generic_category(), path);
    };

    mode_t mode = newFileMode;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        mode = status.st_mode & 07777;
    } else {
        mode &= ~currentUmask();
    }
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) fail(errno);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(code, std::generic_category(), path);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(code, std::generic_category(), path);
    }
    syncFolder(folder);
}

} // namespace quillet::AtomicFile
