// A document's committed (HEAD) text, for the comparison with the version in git. git is run
// only from fixed paths, never looked up on the search path, with an argument vector and no
// shell. Every call blocks until git exits, so it refuses to run on the main thread; every
// failure (no git, no repository, git's own error, undecodable output) is an empty result.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

class GitHistory {
public:
    // The first of the fixed paths that is an executable file.
    static std::optional<std::string> git();
    static std::optional<std::string> headText(const std::string& path);

    // The nearest folder above the file holding a ".git" folder or file (a linked worktree or
    // submodule has a file); the file-system root is never tested.
    static std::optional<std::string> repositoryRoot(const std::string& path);

private:
    // Standard output of a successful run, nothing otherwise.
    static std::optional<std::string> run(const std::string& executable,
                                          const std::vector<std::string>& arguments);
};

} // namespace quillet
