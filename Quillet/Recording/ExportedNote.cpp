#include "Recording/ExportedNote.hpp"

#include "Platform/Unicode.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::ExportedNote {
namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EPERM;
}

// Gives the finished temporary file the name `to` unless something has it: true when it did,
// false when the name was taken meanwhile.
bool claim(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    if (!isUnsupported(errno)) throw std::system_error(errno, std::generic_category(), to);
    // A file system without exclusive renames: a hard link fails on a taken name as well.
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), to);
    }
    ::unlink(from.c_str());
    return true;
}

// The whole text in a hidden temporary file of the folder, flushed to the disk.
std::string temporaryCopy(const std::string& folder, std::string_view text) {
    std::string temporary = folder + "/.quillet-note-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), folder);
    const auto fail = [&](int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::system_error(code ? code : EIO, std::generic_category(), folder);
    };
    while (!text.empty()) {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) fail(errno);
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    // mkostemp makes the file private; a note is an ordinary document.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(code, std::generic_category(), folder);
    }
    return temporary;
}

} // namespace

std::string sanitizedName(std::string_view name) {
    std::string cleaned;
    for (const char c : name) {
        if (c == '/')
            cleaned += '-';
        else if (c == ':')
            cleaned += "：";
        else if (c != '\0')
            cleaned += c;
    }
    std::string_view rest = unicode::trimmed(cleaned);
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    return std::string(unicode::trimmed(rest));
}

std::string noteName(std::string_view name, const std::string& fallback) {
    std::string cleaned = sanitizedName(name);
    if (cleaned.empty() || cleaned == ".md") return fallback;
    if (!cleaned.ends_with(".md")) cleaned += ".md";
    return cleaned;
}

std::string unusedPath(const std::string& path) {
    if (!exists(path)) return path;
    const std::filesystem::path original(path);
    const std::string folder = original.parent_path().string();
    const std::string base = original.stem().string();
    for (long n = 2;; ++n) {
        std::string candidate = folder + "/" + base + " " + std::to_string(n) + ".md";
        if (!exists(candidate)) return candidate;
    }
}

std::string write(const std::string& folder, const std::string& name, std::string_view text,
                  const std::function<void(const std::string&)>& beforeClaim) {
    std::filesystem::create_directories(folder);
    const std::string temporary = temporaryCopy(folder, text);
    try {
        // Each lost race makes the taken name visible to the next look, so this ends.
        for (;;) {
            const std::string target = unusedPath(folder + "/" + name);
            if (beforeClaim) beforeClaim(target);
            if (claim(temporary, target)) {
                const int fd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) {
                    ::fsync(fd);
                    ::close(fd);
                }
                return target;
            }
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace quillet::ExportedNote
