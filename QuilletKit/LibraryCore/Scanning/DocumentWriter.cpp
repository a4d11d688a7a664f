// Writing the temporary file and flushing it takes long enough for another program to change
// the original meanwhile (an editor saving, a script appending). So the hash is checked first,
// and again just before the rename: the status taken when the file was hashed (identity,
// size, modification and change times) must still hold, or else the file is hashed once more;
// a different hash is a conflict, and the caller merges. The original stays open across the
// rename, so what another program did to it between that last look and the rename is still
// seen: appended lines are appended to the saved file, any other change is put back and
// reported as a conflict. A failure before the rename leaves the original untouched and
// removes the temporary file.
//
// A rename needs only the folder's permission, so the file's own is checked first: a file the
// user made read-only stays as it is. A rename also gives the new bytes a new inode, which
// other hard links to the old one would not see; such a file is overwritten in place, with
// the complete temporary copy kept beside it until the overwrite is on the disk. A process
// killed between writing its temporary copy and renaming it leaves that copy behind; the next
// save of the same file removes it once it has lain untouched for a while.
#include "LibraryCore/Scanning/DocumentWriter.hpp"

#include "LibraryCore/Scanning/FileBytes.hpp"
#include "MarkdownText/TextDecoding.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Unicode.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quillet {
namespace {

[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

void requireNoNul(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos) throwErrno(path.native(), EINVAL);
}

// Closes a descriptor and, unless released, removes the file it was created for.
class CreatedFile {
public:
    CreatedFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~CreatedFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    void closeChecked() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) throwErrno(path_);
    }
    void keep() { kept_ = true; }

private:
    int fd_;
    std::string path_;
    bool kept_ = false;
};

void writeAll(const CreatedFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(file.fd(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throwErrno(file.path());
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(file.fd()) != 0) throwErrno(file.path());
}

// Makes a folder entry (a new name or a rename) durable.
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies the user.* extended attributes (among them the import origin of imported notes)
// from the file being replaced. Best effort: the content is what must not be lost.
void copyUserAttributes(const std::string& from, int toFd) {
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t length = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<std::size_t>(length));
        const ssize_t read = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (read < 0) continue;
        ::fsetxattr(toFd, name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
    }
}

// Creates `path` exclusively and writes the bytes; fails with the platform error when a file
// (or anything else) already has that name.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    requireNoNul(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throwErrno(path.native());
    CreatedFile file(fd, path.native());
    writeAll(file, bytes);
    file.closeChecked();
    file.keep();
    syncFolder(path.parent_path());
}

bool sameTimes(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The file as it was when its hash was checked, and the hash it must still have.
struct Guard {
    struct stat checked;
    std::string expectedHash;

    // Whether the file at `target` still has the expected hash, looking at its bytes only when
    // its status changed.
    bool holds(const std::filesystem::path& target) const {
        struct stat now;
        if (::stat(target.c_str(), &now) != 0) return false;
        if (now.st_dev == checked.st_dev && now.st_ino == checked.st_ino && now.st_size == checked.st_size &&
            sameTimes(now.st_mtim, checked.st_mtim) && sameTimes(now.st_ctim, checked.st_ctim))
            return true;
        const auto bytes = FileBytes::read(target.native());
        return bytes && SHA256::hex(*bytes) == expectedHash;
    }
};

// The guard of a file that has the expected hash now; conflict when it does not.
Guard checkedGuard(const std::filesystem::path& target, const std::string& expectedHash) {
    Guard guard{{}, expectedHash};
    const auto bytes = FileBytes::read(target.native(), guard.checked);
    if (!bytes || SHA256::hex(*bytes) != expectedHash)
        throw DocumentWriter::WriteError(DocumentWriter::WriteError::conflict);
    return guard;
}

// The name of a save's temporary copy: hidden, beside the file, telling whose copy it is
// ("XXXXXX" is filled in by mkostemp). A name too long for that gets a generic one.
constexpr std::string_view temporaryMark = ".quillet-";
constexpr std::string_view genericTemporary = ".quillet-save-";
constexpr std::size_t temporarySuffix = 6;

std::string temporaryPattern(const std::string& fileName) {
    if (fileName.size() + temporaryMark.size() + temporarySuffix + 1 > NAME_MAX)
        return std::string(genericTemporary) + "XXXXXX";
    return "." + fileName + std::string(temporaryMark) + "XXXXXX";
}

// Whether `entry` is the temporary copy of a save of `fileName` (or one of the generic name).
bool isTemporaryOf(std::string_view entry, const std::string& fileName) {
    const auto hasSuffixAfter = [&](std::size_t prefix) { return entry.size() == prefix + temporarySuffix; };
    if (entry.starts_with(genericTemporary)) return hasSuffixAfter(genericTemporary.size());
    const std::size_t prefix = 1 + fileName.size() + temporaryMark.size();
    return hasSuffixAfter(prefix) && entry.front() == '.' && entry.substr(1, fileName.size()) == fileName &&
           entry.substr(1 + fileName.size(), temporaryMark.size()) == temporaryMark;
}

// Removes the temporary copies of `target` that earlier saves, killed before their rename,
// left in its folder. Only regular files untouched for a while go: a copy another process is
// writing right now stays. Best effort.
void removeLeftovers(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    const std::string fileName = target.filename().native();
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return;
    const int folderFd = ::dirfd(listing);
    const std::time_t staleBefore = std::time(nullptr) - DocumentWriter::leftoverAgeSeconds;
    while (const struct dirent* entry = ::readdir(listing)) {
        if (!isTemporaryOf(entry->d_name, fileName)) continue;
        struct stat info;
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_mtim.tv_sec >= staleBefore) continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(listing);
}

// Overwrites the file's own inode with `bytes`, so that every hard link to it shows them.
void overwriteInPlace(const std::filesystem::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throwErrno(target.native());
    CreatedFile file(fd, target.native());
    file.keep();
    writeAll(file, bytes);
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0)
        throwErrno(target.native());
    file.closeChecked();
}

// Refuses a file whose permissions deny the user writing it: replacing it by a rename would
// succeed with the folder's permission alone.
void requireWritable(const std::filesystem::path& target) {
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM))
        throw DocumentWriter::WriteError(DocumentWriter::WriteError::readOnly);
}

// A descriptor closed when it goes out of scope.
struct HeldFile {
    int fd = -1;
    ~HeldFile() {
        if (fd >= 0) ::close(fd);
    }
};

// What the file replaced by a save held when it turned out to have changed after the save's
// last look at it: those bytes are at no path any more.
struct LateChange {
    std::string bytes;
    std::size_t sizeAtLastLook;
};

// Replaces the file at `target` with `bytes`. With a guard, only while the guard holds, and the
// file being replaced stays open across the rename, so a change made to it between the last
// look and the rename (another program appending in that moment) is returned.
std::optional<LateChange> replaceFile(const std::filesystem::path& target, const struct stat& existing,
                                      std::string_view bytes, const Guard* guard) {
    const std::filesystem::path folder = target.parent_path();
    std::string pattern = (folder / temporaryPattern(target.filename().native())).native();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) throwErrno(folder.native());
    CreatedFile temporary(fd, pattern);
    writeAll(temporary, bytes);
    // Ownership first: changing it clears the set-id bits that the mode then restores. Only
    // root may give a file away; for everyone else a failure leaves their own ownership.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) errno = 0;
    if (::fchmod(fd, existing.st_mode & 07777) != 0) throwErrno(temporary.path());
    copyUserAttributes(target.native(), fd);
    temporary.closeChecked();
    HeldFile original;
    struct stat before {};
    if (guard) {
        constexpr auto conflict = DocumentWriter::WriteError::conflict;
        original.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (original.fd < 0 || !guard->holds(target)) throw DocumentWriter::WriteError(conflict);
        struct stat named;
        if (::fstat(original.fd, &before) != 0 || ::stat(target.c_str(), &named) != 0 ||
            before.st_dev != named.st_dev || before.st_ino != named.st_ino)
            throw DocumentWriter::WriteError(conflict);
        if (DocumentWriter::beforeReplacing) DocumentWriter::beforeReplacing(target);
    }
    if (existing.st_nlink > 1) {
        // The complete copy stays beside the file should the overwrite stop part way.
        temporary.keep();
        overwriteInPlace(target, bytes);
        ::unlink(temporary.path().c_str());
        return std::nullopt;
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) throwErrno(target.native());
    temporary.keep();
    syncFolder(folder);
    struct stat replaced;
    if (!guard || ::fstat(original.fd, &replaced) != 0) return std::nullopt;
    if (replaced.st_size == before.st_size && sameTimes(replaced.st_mtim, before.st_mtim))
        return std::nullopt;
    auto late = FileBytes::readOpen(original.fd, static_cast<std::size_t>(replaced.st_size));
    if (!late) throwErrno(target.native());
    return LateChange{std::move(*late), static_cast<std::size_t>(before.st_size)};
}

// Appends `bytes` to the file at `target` as one more writer would.
void appendTo(const std::filesystem::path& target, std::string_view bytes) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) throwErrno(target.native());
    CreatedFile file(fd, target.native());
    file.keep();
    writeAll(file, bytes);
    file.closeChecked();
}

// After a save replaced a file that was changed in its last moment: puts the other program's
// version (`theirs`) back, keeping what was appended to the saved copy meanwhile, as long as
// the file holds the saved bytes followed only by appended ones. Whatever else changed it is
// left as it is: it is newer than both.
void putBack(const std::filesystem::path& target, std::string theirs, std::string written) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat status;
        const auto current = FileBytes::read(target.native(), status);
        if (!current || !current->starts_with(written)) return;
        std::string restored = theirs + current->substr(written.size());
        const Guard guard{status, SHA256::hex(*current)};
        std::optional<LateChange> late;
        try {
            late = replaceFile(target, status, restored, &guard);
        } catch (const DocumentWriter::WriteError&) {
            continue; // appended to again before the rename: look once more
        }
        if (!late) return;
        // The copy just replaced grew in its last moment too: those bytes follow the restored text.
        if (!late->bytes.starts_with(*current)) return;
        theirs = restored + late->bytes.substr(current->size());
        written = std::move(restored);
    }
}

// A symbolic link is written through: its target is replaced and the link stays a link.
std::filesystem::path resolvedTarget(const std::filesystem::path& file) {
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    char* real = ::realpath(file.c_str(), nullptr);
    if (!real) return file;
    std::filesystem::path resolved(real);
    std::free(real);
    return resolved;
}

std::string_view prefixWithinBytes(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = 0;
    for (std::string_view grapheme : unicode::graphemes(text)) {
        if (end + grapheme.size() > limit) break;
        end += grapheme.size();
    }
    if (end == 0) { // one cluster longer than the limit: cut between its code points
        end = limit;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    return text.substr(0, end);
}

} // namespace

const char* DocumentWriter::WriteError::what() const noexcept {
    switch (code_) {
    case conflict:
        return "conflict";
    case encodingFailed:
        return "encodingFailed";
    case alreadyExists:
        return "alreadyExists";
    case notFound:
        return "notFound";
    case readOnly:
        return "readOnly";
    }
    return "WriteError";
}

std::optional<DocumentWriter::Loaded> DocumentWriter::load(const std::filesystem::path& file) {
    const auto bytes = FileBytes::read(file.native());
    if (!bytes) return std::nullopt;
    return loadData(*bytes);
}

std::optional<DocumentWriter::Loaded> DocumentWriter::loadData(std::string_view bytes) {
    auto decoded = TextDecoding::decodeWithFormat(bytes);
    if (!decoded) return std::nullopt;
    return Loaded{std::move(decoded->text), decoded->format, SHA256::hex(bytes)};
}

std::optional<std::string> DocumentWriter::currentHash(const std::filesystem::path& file) {
    const auto bytes = FileBytes::read(file.native());
    if (!bytes) return std::nullopt;
    return SHA256::hex(*bytes);
}

std::string DocumentWriter::write(std::string_view text, const std::filesystem::path& file,
                                  const TextFormat& format, const std::optional<std::string>& expectedHash) {
    const auto bytes = TextDecoding::encode(text, format);
    if (!bytes) throw WriteError(WriteError::encodingFailed);
    requireNoNul(file);
    const std::filesystem::path target = resolvedTarget(file);
    if (expectedHash) {
        const Guard guard = checkedGuard(target, *expectedHash);
        requireWritable(target);
        if (auto late = replaceFile(target, guard.checked, *bytes, &guard)) {
            // Lines appended in the last moment follow the saved text, as if appended just after
            // the save; any other change goes back, and the caller merges.
            const std::string_view seen = std::string_view(late->bytes).substr(0, late->sizeAtLastLook);
            if (late->bytes.size() > seen.size() && SHA256::hex(seen) == *expectedHash) {
                appendTo(target, std::string_view(late->bytes).substr(seen.size()));
                removeLeftovers(target);
                return SHA256::hex(*bytes);
            }
            putBack(target, std::move(late->bytes), *bytes);
            throw WriteError(WriteError::conflict);
        }
        removeLeftovers(target);
        return SHA256::hex(*bytes);
    }
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0) {
        requireWritable(target);
        replaceFile(target, existing, *bytes, nullptr);
    } else {
        writeNewFile(target, *bytes);
    }
    removeLeftovers(target);
    return SHA256::hex(*bytes);
}

bool DocumentWriter::isWritable(const std::filesystem::path& file) {
    const std::filesystem::path target = resolvedTarget(file);
    struct stat info;
    if (::stat(target.c_str(), &info) != 0) return true;
    const std::filesystem::path folder = target.parent_path();
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 &&
           ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

void DocumentWriter::writeNew(const std::filesystem::path& file, std::string_view bytes) {
    writeNewFile(file, bytes);
}

std::filesystem::path DocumentWriter::create(std::string_view title, const std::filesystem::path& folder,
                                             std::string_view content) {
    const std::string base = sanitizedFileName(title);
    std::filesystem::path candidate = folder / (base + ".md");
    struct stat info;
    for (int number = 2; ::lstat(candidate.c_str(), &info) == 0; ++number)
        candidate = folder / (base + " " + std::to_string(number) + ".md");
    std::filesystem::create_directories(folder);
    if (!unicode::isValidUTF8(content)) throw WriteError(WriteError::encodingFailed);
    writeNewFile(candidate, content);
    return candidate;
}

std::string DocumentWriter::sanitizedFileName(std::string_view title) {
    std::string name(title);
    for (char& c : name)
        if (c == '/' || c == ':') c = '-';
    std::string_view trimmed = unicode::trimmed(name);
    while (!trimmed.empty() && trimmed.front() == '.')
        trimmed.remove_prefix(1);
    if (trimmed.empty()) return "未命名";
    return std::string(prefixWithinBytes(unicode::prefixGraphemes(trimmed, 120), maximumStemBytes));
}

} // namespace quillet
