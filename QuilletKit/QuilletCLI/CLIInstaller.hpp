// Puts the command-line tool on the user's path as a symbolic link named "quillet" in a bin
// folder, and finds such a link. Only links are ever replaced: a file or folder of that name
// that is not a link is left untouched and the installation fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct CLIInstaller {
    struct Installation {
        std::string link;
        bool needsPath = false; // the chosen folder still has to be added to PATH
    };

    // Shared bin folders tried before the home folder's ".local/bin". On Linux the shared
    // folders belong to the system and its package manager, so none is tried by default.
    static const std::vector<std::string>& candidates();
    static std::string fallbackFolder(const std::string& home) { return home + "/.local/bin"; }

    // The path of an existing link whose stored destination is exactly `tool`.
    static std::optional<std::string> installedLink(const std::string& tool, const std::string& home);

    // Links the tool into the first writable folder of `directories`, else into the fallback
    // folder (created when missing). Throws std::filesystem::filesystem_error, with the file
    // exists error when something that is not a link is in the way.
    static Installation install(const std::string& tool, const std::string& home,
                                const std::vector<std::string>& directories);
};

} // namespace quillet
