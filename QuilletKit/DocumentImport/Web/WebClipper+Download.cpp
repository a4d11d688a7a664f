// Downloaded office files: written to a fresh private folder in the temporary directory under
// a name reduced to one safe component (an address's decoded name may hold "/" or ".."), read
// by the document converter, and removed with the folder whatever happened.
#include "DocumentImport/DocumentConverter.hpp"
#include "DocumentImport/Web/WebClipper.hpp"
#include "Platform/Unicode.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillet::WebClipper {

namespace {

constexpr std::size_t maximumNameBytes = 200;

// A random (version 4) UUID in its standard text form.
std::string randomUUID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw ImportError(ImportError::Code::unreadable);
    // Sets the version and variant bits and keeps the random rest: 0xFF becomes 0x4F in byte 6 and
    // 0xBF in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    // `O_EXCL` makes the call fail if the name exists, so no file is overwritten; only the owner
    // may read or write the new one.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ImportError(ImportError::Code::unreadable);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from `written`. An
        // interrupted call is repeated; a result of zero counts as failure, or the loop might
        // never end.
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            ::close(fd);
            throw ImportError(ImportError::Code::unreadable);
        }
        written += static_cast<std::size_t>(result);
    }
    // Some file systems report a failed write only on closing.
    if (::close(fd) != 0) throw ImportError(ImportError::Code::unreadable);
}

// Removes the folder and everything in it when it goes out of scope.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::error_code error;
        const std::filesystem::path parent = std::filesystem::temp_directory_path(error);
        if (error) throw ImportError(ImportError::Code::unreadable);
        std::filesystem::create_directories(parent, error);
        path_ = parent / ("quillet-link-" + randomUUID());
        // `mkdir` fails on an existing name, so the folder is new. It comes last because the
        // destructor does not run when the constructor throws, and nothing would then remove the
        // folder.
        if (::mkdir(path_.c_str(), 0700) != 0) throw ImportError(ImportError::Code::unreadable);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The overload with an error code is used because a destructor must not throw, least of
        // all while another exception is passing.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

std::string safeFileName(std::string_view name) {
    std::string safe(name);
    for (char& c : safe)
        if (c == '/' || c == '\0') c = '-';
    if (safe.size() > maximumNameBytes) {
        // Moves the cut back while the first byte to be dropped continues a UTF-8 character: with
        // a three-byte character starting at 199, the name is cut to 199 bytes, not 200.
        std::size_t cut = maximumNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    // Tested last, on the final text: "../x" has become "..-x" by now and is kept.
    if (safe.empty() || safe == "." || safe == "..") return std::string(downloadName);
    return safe;
}

ImportedDocument convertDownloaded(std::string_view bytes, const std::string& ext, const std::string& name) {
    // Declared first, so the folder is removed after the conversion has returned or thrown.
    const TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / (safeFileName(name) + "." + safeFileName(ext));
    writeFile(file, bytes);
    try {
        return DocumentConverter::convert(file);
    } catch (const ImportError&) {
        // Caught ahead of the general handler so that the converter's own error code reaches the
        // caller.
        throw;
    } catch (const std::exception&) {
        throw ImportError(ImportError::Code::unreadable);
    }
}

} // namespace quillet::WebClipper
