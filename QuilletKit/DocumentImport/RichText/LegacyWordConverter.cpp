#include "DocumentImport/RichText/LegacyWordConverter.hpp"

#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/Web/Url.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillet {

namespace fs = std::filesystem;

namespace {

// A folder under the system's temporary folder, removed with this object.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "quillet-doc-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

[[noreturn]] void fail(const std::string& reason) {
    throw RichTextReader::ReadError(reason);
}

// Whether the file starts like a compound document, the container of every Word 97 file.
bool hasCompoundSignature(const fs::path& file) {
    static constexpr std::string_view signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    std::ifstream stream(file, std::ios::binary);
    char head[signature.size()] = {};
    stream.read(head, static_cast<std::streamsize>(signature.size()));
    return stream.gcount() == static_cast<std::streamsize>(signature.size()) &&
           std::string_view(head, signature.size()) == signature;
}

// An office profile kept between conversions: the office program spends most of a conversion
// setting up a new one. A few numbered profiles live in the user's cache folder, each used by
// one conversion at a time under an advisory lock (held as long as this object lives), so
// conversions in parallel, in this process or others, never share one. When none can be had,
// the conversion gets a fresh profile in its own scratch folder, as before.
class SharedProfile {
public:
    static constexpr int count = 4;

    SharedProfile() {
        const fs::path folder = cacheFolder();
        std::error_code error;
        if (folder.empty() || (fs::create_directories(folder, error), error)) return;
        for (int index = 0; index < count; ++index) {
            const fs::path lock = folder / ("office-profile-" + std::to_string(index) + ".lock");
            const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                continue;
            }
            lock_ = fd;
            path_ = folder / ("office-profile-" + std::to_string(index));
            return;
        }
    }
    ~SharedProfile() {
        if (lock_ >= 0) ::close(lock_);
    }
    SharedProfile(const SharedProfile&) = delete;
    SharedProfile& operator=(const SharedProfile&) = delete;

    // Empty when no profile could be locked.
    const fs::path& path() const { return path_; }

private:
    int lock_ = -1;
    fs::path path_;

    static fs::path cacheFolder() {
        if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
            return fs::path(cache) / "cn.ferrow.quillet";
        if (const char* home = std::getenv("HOME"); home && *home == '/')
            return fs::path(home) / ".cache" / "cn.ferrow.quillet";
        return {};
    }
};

// Runs the program to its end or until the deadline, when its whole process group is killed.
// Returns whether it exited with status 0 in time.
bool runToEnd(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return false;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL); // the office program starts helpers in its group
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::optional<fs::path> LegacyWordConverter::officeProgram() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / "soffice";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string LegacyWordConverter::convertToODT(const fs::path& file, std::chrono::milliseconds limit,
                                              const std::optional<fs::path>& program) {
    if (!program) fail("no office program");
    std::error_code error;
    if (!fs::is_regular_file(file, error)) fail("not a file");
    // Anything else would be guessed at by the office program and come back as garbage.
    if (!hasCompoundSignature(file)) fail("not a Word 97 document");
    const ScratchFolder scratch;
    if (scratch.path().empty()) fail("no temporary folder");
    const SharedProfile shared;
    const fs::path profile = shared.path().empty() ? scratch.path() / "profile" : shared.path();
    // The office program sees a plain name of ours, whatever the user's file is called.
    const fs::path input = scratch.path() / "document.doc";
    fs::create_symlink(fs::absolute(file), input, error);
    if (error) fail("cannot link the document");
    const fs::path output = scratch.path() / "out";
    const std::vector<std::string> arguments = {
        program->string(), "-env:UserInstallation=" + Url::fileURL(profile).string(),
        "--headless",      "--norestore",
        "--nolockcheck",   "--infilter=MS Word 97",
        "--convert-to",    "odt",
        "--outdir",        output.string(),
        input.string(),
    };
    // A kept profile that a failed or stopped run may have left half-written starts afresh.
    const auto forgetProfile = [&] {
        if (!shared.path().empty()) fs::remove_all(shared.path(), error);
    };
    if (!runToEnd(arguments, limit)) {
        forgetProfile();
        fail("the office program failed or ran out of time");
    }
    std::ifstream stream(output / "document.odt", std::ios::binary);
    std::string bytes;
    if (stream) bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        forgetProfile();
        fail("the office program made nothing");
    }
    return bytes;
}

} // namespace quillet
