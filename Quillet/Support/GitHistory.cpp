/*
 * Fetches the committed text of a file by running git as a child process. `headText` finds the
 * executable and the enclosing repository, has `run` collect the output, then decodes it; a
 * failure at any step gives none. The call blocks until git exits, so it answers none on the main
 * thread.
 */
#include "Support/GitHistory.hpp"

#include "MarkdownText/TextDecoding.hpp"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillet {
namespace {

constexpr const char* gitPaths[] = {"/usr/bin/git", "/usr/local/bin/git"};

bool isMainThread() {
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Accepts any file type, since ".git" is a plain file in linked worktrees and submodules.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::string> GitHistory::git() {
    for (const char* path : gitPaths) {
        struct stat info {};
        if (::stat(path, &info) == 0 && S_ISREG(info.st_mode) && ::access(path, X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Climbs from the file's folder: "/a/b/c.md" tries "/a/b", then "/a", and stops when the name is
// empty, so the root folder itself is not tried.
std::optional<std::string> GitHistory::repositoryRoot(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    std::string folder = path.substr(0, slash);
    while (!folder.empty() && folder != "/") {
        if (exists(folder + "/.git")) return folder;
        slash = folder.rfind('/');
        if (slash == std::string::npos) break;
        folder.resize(slash);
    }
    return std::nullopt;
}

std::optional<std::string> GitHistory::run(const std::string& executable,
                                           const std::vector<std::string>& arguments) {
    int output[2];
    // Close-on-exec keeps the pipe's own descriptors out of git; the copy made on standard output
    // survives.
    if (::pipe2(output, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // `posix_spawn` finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = ::posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return std::nullopt;
    }

    // The output is drained before waiting for the child, which would otherwise block on a full
    // pipe. The read ends only because the parent has closed its own write end.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(output[0], buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(output[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Output from a git that failed or was killed by a signal is discarded, even if some arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return bytes;
}

std::optional<std::string> GitHistory::headText(const std::string& path) {
    if (isMainThread()) return std::nullopt;
    auto executable = git();
    if (!executable) return std::nullopt;
    auto root = repositoryRoot(path);
    if (!root) return std::nullopt;
    // The extra 1 skips the slash: "/w/repo/docs/a.md" under "/w/repo" gives "docs/a.md".
    std::string relative = path.substr(root->size() + 1);
    auto bytes = run(*executable, {"-C", *root, "show", "HEAD:" + relative});
    if (!bytes) return std::nullopt;
    auto decoded = TextDecoding::decodeWithFormat(*bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded->text);
}

} // namespace quillet
