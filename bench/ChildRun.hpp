// Timing whole programs for the benchmark programs: a child process's wall-clock time, its
// processor time (user and system, which other work on the machine disturbs less) and peak
// resident memory, the median of repeated rounds, and the machine's load to print beside
// them (the machine is shared, so every figure says how busy it was).
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillet::bench {

struct ChildRun {
    double seconds = 0;
    double peakMB = 0;
    double processorSeconds = 0;
};

// Where a child's standard streams go, what it adds to the environment, and which exit
// statuses count as success (a search tool that found nothing exits with 1).
struct ChildOptions {
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    // "NAME=value": replaces or adds variables of this process's own environment.
    std::vector<std::string> environment;
    int highestSuccess = 0;
    // A child still running after this long is killed and counts as failed; 0 waits for ever.
    double timeoutSeconds = 0;
};

// Runs a program, its errors discarded. Nothing when it could not start or failed.
inline std::optional<ChildRun> runChild(const std::vector<std::string>& command,
                                        const ChildOptions& options = {}) {
    const std::vector<std::string>& environment = options.environment;
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables = environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        const bool replaced =
            std::any_of(environment.begin(), environment.end(), [&](const std::string& own) {
                const std::size_t name = own.find('=');
                return entry.substr(0, entry.find('=')) == std::string_view(own).substr(0, name);
            });
        if (!replaced) variables.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto started = std::chrono::steady_clock::now();
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    const auto secondsSinceStart = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    for (;;) {
        const pid_t ended = ::wait4(child, &status, options.timeoutSeconds > 0 ? WNOHANG : 0, &usage);
        if (ended == child) break;
        if (ended != 0) return std::nullopt;
        if (secondsSinceStart() > options.timeoutSeconds) {
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) > options.highestSuccess) return std::nullopt;
    const auto secondsOf = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return ChildRun{elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0,
                    secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime)};
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The load averages over 1, 5 and 15 minutes as the kernel gives them ("0.52 0.61 0.70"), or
// "?" when they cannot be read.
inline std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen)) return "?";
    return one + " " + five + " " + fifteen;
}

} // namespace quillet::bench
