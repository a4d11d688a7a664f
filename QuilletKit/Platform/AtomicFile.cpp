/*
 * Replaces files by filling a hidden temporary file in the same folder and renaming it over the
 * path, so the path names either the old content or the complete new one. Both write overloads
 * meet in one routine that creates the file, lets a callback fill it, sets its mode and, if asked,
 * flushes it. A failure up to the rename removes the temporary file and reaches the caller as an
 * exception. Moving a file to a name that must be free is separate and falls back through three
 * methods, depending on what the file system supports.
 */
#include "Platform/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::AtomicFile {
namespace {

// The temporary file has to share the target's folder because rename() cannot cross file systems.
// "a.md" gives ".", "/a.md" gives "/" and "/x/a.md" gives "/x".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// umask() can only be read by setting it, which races with other threads creating files;
// the kernel reports it in the process status instead.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The value is octal text, so "0022" is read as 022; the same value is the fallback when no
    // such line can be read.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// A file system without exclusive renames, or without hard links, says so with one of these.
bool isUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

} // namespace

void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: the rename has already happened when write() calls this, so a failure here is
    // not reported.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void writeAll(int fd, std::string_view bytes, const std::string& errorPath) {
    // write() may take only part of the bytes, so the loop continues with the rest. An interrupted
    // call is repeated, and a count of zero becomes EIO instead of looping forever.
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) throw std::system_error(count < 0 ? errno : EIO, std::generic_category(), errorPath);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

namespace {

// A new hidden file of `folder` that `fill` wrote, with exactly `mode` (complete on the disk
// when flushed); its path. A failure removes it.
std::string writeTemporaryWith(const std::string& folder, const std::function<void(int fd)>& fill,
                               mode_t mode, const std::string& errorPath, Durability durability) {
    std::string temporary = folder + "/.quillet-write-XXXXXX";
    // mkostemp() writes the chosen name over the X's, so the string holds the real path from here
    // on.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), errorPath);
    try {
        fill(fd);
        // The mode is set after filling because writing can clear set-user-ID bits, and before
        // fsync() so that the flush covers it too. fchmod() ignores the umask, which makes the
        // mode exact.
        if (::fchmod(fd, mode) != 0 || (durability == Durability::flushed && ::fsync(fd) != 0))
            throw std::system_error(errno ? errno : EIO, std::generic_category(), errorPath);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // Closing can still report a write error. It stands outside the try block so that the
    // descriptor is not closed twice, and errno is saved before unlink() can change it.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(code, std::generic_category(), errorPath);
    }
    return temporary;
}

} // namespace

// The caller owns the returned file and must rename or remove it.
std::string writeTemporary(const std::string& folder, std::string_view bytes, mode_t mode,
                           const std::string& errorPath) {
    return writeTemporaryWith(
        folder, [&](int fd) { writeAll(fd, bytes, errorPath); }, mode, errorPath, Durability::flushed);
}

void write(const std::string& path, const std::function<void(int fd)>& fill, mode_t newFileMode,
           Durability durability) {
    const std::string folder = folderOf(path);
    mode_t mode = newFileMode;
    struct stat status {};
    // An existing file keeps its permission bits. A new one gets the umask applied by hand, as
    // fchmod() will not do it: 0666 with umask 022 becomes 0644.
    if (::stat(path.c_str(), &status) == 0) {
        mode = status.st_mode & 07777;
    } else {
        mode &= ~currentUmask();
    }
    const std::string temporary = writeTemporaryWith(folder, fill, mode, path, durability);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(code, std::generic_category(), path);
    }
    // Only after the rename does the folder hold the entry that has to be flushed.
    if (durability == Durability::flushed) syncFolder(folder);
}

void write(const std::string& path, std::string_view bytes, mode_t newFileMode, Durability durability) {
    write(
        path, [&](int fd) { writeAll(fd, bytes, path); }, newFileMode, durability);
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    const auto failed = [&](int code) {
        return std::system_error(code, std::generic_category(), "rename " + from);
    };
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (!isUnsupported(errno)) throw failed(errno);
    // link() fails with EEXIST when the name is taken, so it replaces nothing; removing the old
    // name then completes the move.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        // The old name could not be removed, so the new one is taken back and the file does not
        // stay under two names.
        const int code = errno;
        ::unlink(to.c_str());
        throw failed(code);
    }
    if (errno == EEXIST) return false;
    if (!isUnsupported(errno)) throw failed(errno);
    struct stat existing {};
    // lstat() looks at the name itself, so even a symbolic link that leads nowhere counts as
    // taken.
    if (::lstat(to.c_str(), &existing) == 0) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) throw failed(errno);
    return true;
}

} // namespace quillet::AtomicFile
