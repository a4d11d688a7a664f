// The rendering resource bundle: a folder named "QuilletKit_MarkdownRendering.bundle" that
// ships beside each program that renders (page style sheets and scripts, highlight.js,
// KaTeX with its fonts, Mermaid). It is looked for beside the running program first, then
// in the installed data folder. The process's bundle is located once; without it no page
// can be built, so the process stops with a message that names the bundle (an installation
// fault, not a condition callers handle). A file missing from a bundle that exists is the
// caller's empty result.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class ResourceBundle {
public:
    static constexpr std::string_view renderingBundleName = "QuilletKit_MarkdownRendering.bundle";

    explicit ResourceBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The first candidate folder that holds a folder of that name.
    static std::optional<ResourceBundle> locate(std::string_view bundleName,
                                                const std::vector<std::filesystem::path>& candidates);
    // The folder of the running program, then the installed data folder.
    static std::vector<std::filesystem::path> defaultSearchFolders();
    // The same, stopping the process with "unable to find bundle named NAME" (NAME without
    // ".bundle") when no candidate holds it.
    static ResourceBundle locateOrStop(std::string_view bundleName,
                                       const std::vector<std::filesystem::path>& candidates);
    // The process's rendering bundle, located once with `locateOrStop`.
    static const ResourceBundle& rendering();

    // The file "subfolder/name.extension" when it exists as a regular file.
    std::optional<std::filesystem::path> file(std::string_view subfolder, std::string_view name,
                                              std::string_view extension) const;
    // Its bytes; none when missing or unreadable.
    std::optional<std::string> readBytes(std::string_view subfolder, std::string_view name,
                                         std::string_view extension) const;
    // Its text; none when missing, unreadable or not valid UTF-8.
    std::optional<std::string> readText(std::string_view subfolder, std::string_view name,
                                        std::string_view extension) const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace quillet
