#include "DocumentImport/RichText/LegacyWordConverter.hpp"

#include "DocumentImport/RichText/RichTextReader.hpp"
#include "DocumentImport/Web/Url.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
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
    const ScratchFolder scratch;
    if (scratch.path().empty()) fail("no temporary folder");
    // The office program sees a plain name of ours, whatever the user's file is called.
    const fs::path input = scratch.path() / "document.doc";
    fs::create_symlink(fs::absolute(file), input, error);
    if (error) fail("cannot link the document");
    const fs::path output = scratch.path() / "out";
    const std::vector<std::string> arguments = {
        program->string(),
        "-env:UserInstallation=" + Url::fileURL(scratch.path() / "profile").string(),
        "--headless",
        "--norestore",
        "--nolockcheck",
        "--convert-to",
        "odt",
        "--outdir",
        output.string(),
        input.string(),
    };
    if (!runToEnd(arguments, limit)) fail("the office program failed or ran out of time");
    std::ifstream stream(output / "document.odt", std::ios::binary);
    if (!stream) fail("the office program made nothing");
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (bytes.empty()) fail("the office program made nothing");
    return bytes;
}

} // namespace quillet
