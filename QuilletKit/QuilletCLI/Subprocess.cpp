/*
 * Starts a program with posix_spawn, optionally collects its standard error through a pipe, and
 * waits for it to end. With neither capture nor a time limit, run blocks in waitpid; otherwise it
 * loops, emptying the pipe, asking whether the child has ended and checking the deadline, in that
 * order. The child leads its own process group, so its pid also names the group that terminate
 * signals. The pipe and spawn settings belong to local objects, whose destructors release them
 * when run returns or throws.
 */
#include "QuilletCLI/Subprocess.hpp"

#include "Platform/Split.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quillet {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t maxCapturedBytes = 1 << 20;

// posix_spawn's attributes and file actions, released on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// A negative end is not open or already closed; the destructor closes what is left, also when
// starting the program throws.
struct Pipe {
    int read = -1, write = -1;
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

// Signal deaths are moved above 128 to keep them apart from small exit codes: SIGKILL, number 9,
// gives 137.
int statusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

// Reads what is available without blocking; false at the end of the pipe.
bool drain(int descriptor, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            // Past the cap the bytes are still read but dropped, because a child writing to a full
            // pipe would block and never end. The size is tested before appending, so the text can
            // pass 1 MiB by up to 4095 bytes.
            if (into.size() < maxCapturedBytes) into.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0; // 0 is the end; EAGAIN means more may come
    }
}

// Whether reaping waits for the child to end, or only looks whether it has.
enum class Reaping : bool { poll, wait };

std::optional<int> reap(pid_t pid, Reaping reaping) {
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, reaping == Reaping::wait ? 0 : WNOHANG);
        if (done == pid) return statusOf(status);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return 1; // already reaped elsewhere: nothing more to learn
        return std::nullopt;
    }
}

// Ends the child's process group: politely first, then for good.
int terminate(pid_t pid) {
    ::kill(-pid, SIGTERM);
    // The child has one second to act on SIGTERM, looked at about every 10 ms; if it ends sooner
    // its status is returned, 143 when that signal killed it.
    auto deadline = Clock::now() + std::chrono::seconds(1);
    while (Clock::now() < deadline) {
        if (auto status = reap(pid, Reaping::poll)) return *status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    return reap(pid, Reaping::wait).value_or(1);
}

} // namespace

std::optional<std::string> Subprocess::find(const std::string& name,
                                            const std::vector<std::string>& extraFolders) {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH"))
        for (const std::string_view folder : split(path, ':', EmptyPieces::dropped))
            folders.emplace_back(folder);
    folders.insert(folders.end(), extraFolders.begin(), extraFolders.end());
    for (const std::string& folder : folders) {
        std::string candidate = folder + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

Subprocess::Result Subprocess::run(const std::vector<std::string>& arguments, const Options& options) {
    if (arguments.empty()) throw std::system_error(EINVAL, std::generic_category());
    SpawnSetup setup;
    Pipe errors;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.output == StandardOutput::discard)
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.errors == StandardError::capture) {
        int ends[2];
        // Close-on-exec keeps both ends out of the started program; the copy that dup2 puts on
        // descriptor 2 does not inherit the flag.
        if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
        errors.read = ends[0];
        errors.write = ends[1];
        ::fcntl(errors.read, F_SETFL, O_NONBLOCK);
        posix_spawn_file_actions_adddup2(&setup.actions, errors.write, 2);
    }
    // The child gets its own process group (so a time-out can end all of it), default signal
    // handling for SIGPIPE even when this process ignores it, and no blocked signals.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(&setup.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    bool isPath = arguments[0].find('/') != std::string::npos;
    int failure =
        isPath ? ::posix_spawn(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)
               : ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    // posix_spawn returns the error number instead of setting errno.
    if (failure != 0) throw std::system_error(failure, std::generic_category(), arguments[0]);
    // While this process holds a write end the pipe never reports its end, so the parent's copy is
    // closed once the child has its own.
    if (errors.write >= 0) {
        ::close(errors.write);
        errors.write = -1;
    }

    Result result;
    if (errors.read < 0 && !options.timeLimit) {
        result.exitStatus = reap(pid, Reaping::wait).value_or(1);
        return result;
    }
    auto deadline = options.timeLimit ? std::optional(Clock::now() + *options.timeLimit) : std::nullopt;
    bool pipeOpen = errors.read >= 0;
    for (;;) {
        // After the end of the pipe, poll would return at once each time, so the loop sleeps
        // instead of spinning.
        if (pipeOpen) {
            pollfd watch{errors.read, POLLIN, 0};
            ::poll(&watch, 1, 20);
            pipeOpen = drain(errors.read, result.standardError);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (auto status = reap(pid, Reaping::poll)) {
            // Picks up what the child wrote between the last drain and its exit. The end of the
            // pipe is not awaited, since a helper it started may still hold the write end open.
            if (errors.read >= 0) drain(errors.read, result.standardError);
            result.exitStatus = *status;
            return result;
        }
        // Tested after reaping, so a child found to have ended keeps its own status even when the
        // limit has passed.
        if (deadline && Clock::now() >= *deadline) {
            result.timedOut = true;
            result.exitStatus = terminate(pid);
            return result;
        }
    }
}

} // namespace quillet
