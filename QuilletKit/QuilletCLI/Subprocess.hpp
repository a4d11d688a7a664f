// Starting another program: always with an argument vector, never through a shell, so no
// path or name can change what runs. Standard input is the null device. A time limit ends
// the whole process group of the child, so a program that started helpers of its own does
// not leave them running.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct Subprocess {
    enum class StandardError { inherit, capture };
    enum class StandardOutput { inherit, discard };

    struct Options {
        StandardOutput output = StandardOutput::inherit;
        StandardError errors = StandardError::inherit;
        std::optional<std::chrono::milliseconds> timeLimit;
    };

    struct Result {
        bool timedOut = false;
        int exitStatus = 0; // 128 + the signal number when a signal ended it
        std::string standardError;
    };

    // `arguments[0]` is the program: a path when it holds a "/", else a name looked up on
    // PATH. Throws std::system_error when the program cannot be started (ENOENT when no such
    // program exists).
    static Result run(const std::vector<std::string>& arguments, const Options& options);

    // The first executable file named `name` in the folders of PATH, then in `extraFolders`.
    static std::optional<std::string> find(const std::string& name,
                                           const std::vector<std::string>& extraFolders);
};

} // namespace quillet
