// Runs another program as the tests' subject or peer, the way a script would: found on PATH,
// its output in files the test reads afterwards, the test's own environment passed on.
#pragma once

#include "Support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace quillet::testing {

struct ChildOutput {
    std::filesystem::path output; // standard output goes here
    // Standard error goes here; empty: into `output` when `mergeErrors`, else inherited.
    std::filesystem::path errors;
    bool mergeErrors = false;
};

// The program's exit status; -1 when it could not be started or did not exit on its own.
// `environment` entries ("NAME=value") come before the inherited ones, so they win.
inline int runChildProgram(std::vector<std::string> arguments, const ChildOutput& where,
                           const std::vector<std::string>& environment = {}) {
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, where.output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!where.errors.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, where.errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else if (where.mergeErrors)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a program wrote to each stream and its status (as runChildProgram gives it).
struct ProgramRun {
    std::string output;
    std::string errors;
    int status = -1;
};

inline ProgramRun runCapturing(const std::vector<std::string>& arguments) {
    TemporaryDirectory streams;
    ProgramRun run;
    run.status = runChildProgram(arguments, {streams / "out", streams / "err"});
    run.output = TemporaryDirectory::read(streams / "out");
    run.errors = TemporaryDirectory::read(streams / "err");
    return run;
}

} // namespace quillet::testing
