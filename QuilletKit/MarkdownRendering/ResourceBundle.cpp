/*
 * Finds a bundle folder on disk and reads files out of it. Lookups of a file go through `file`,
 * which builds the path and checks it; `readBytes` loads the content and `readText` adds a UTF-8
 * check. A file that cannot be read gives an empty optional, whereas a bundle that `locateOrStop`
 * cannot find ends the process.
 */
#include "MarkdownRendering/ResourceBundle.hpp"

#include "Platform/Unicode.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#ifndef QUILLET_BUNDLE_INSTALL_DIR
// Used when the build does not define the folder itself.
#define QUILLET_BUNDLE_INSTALL_DIR "/usr/local/share/quillet"
#endif

namespace quillet {

namespace fs = std::filesystem;

std::optional<ResourceBundle> ResourceBundle::locate(std::string_view bundleName,
                                                     const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        fs::path folder = candidate / fs::path(std::string(bundleName));
        std::error_code error;
        // The first candidate that holds the folder wins. With the error code, a missing or
        // unreadable candidate counts as no match instead of throwing, and the search goes on.
        if (fs::is_directory(folder, error)) return ResourceBundle(folder);
    }
    return std::nullopt;
}

std::vector<fs::path> ResourceBundle::defaultSearchFolders() {
    std::vector<fs::path> folders;
    std::error_code error;
    // On Linux this link names the running executable, so a bundle beside the program is preferred
    // to the installed one. Where the link cannot be read, the install folder is the sole
    // candidate.
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) folders.push_back(program.parent_path());
    folders.emplace_back(QUILLET_BUNDLE_INSTALL_DIR);
    return folders;
}

ResourceBundle ResourceBundle::locateOrStop(std::string_view bundleName,
                                            const std::vector<fs::path>& candidates) {
    std::optional<ResourceBundle> bundle = locate(bundleName, candidates);
    if (bundle) return *std::move(bundle);
    std::string_view name = bundleName;
    if (name.ends_with(".bundle")) name.remove_suffix(std::string_view(".bundle").size());
    // The precision is needed because a string view need not end in a null character.
    std::fprintf(stderr, "unable to find bundle named %.*s\n", static_cast<int>(name.size()), name.data());
    std::fflush(stderr);
    std::abort();
}

const ResourceBundle& ResourceBundle::rendering() {
    static const ResourceBundle bundle = locateOrStop(renderingBundleName, defaultSearchFolders());
    return bundle;
}

std::optional<fs::path> ResourceBundle::file(std::string_view subfolder, std::string_view name,
                                             std::string_view extension) const {
    fs::path path = folder_;
    if (!subfolder.empty()) path /= fs::path(std::string(subfolder));
    std::string fileName(name);
    // Appended as text because `replace_extension` would cut a dotted name: "katex.min" with "js"
    // must give "katex.min.js", not "katex.js".
    if (!extension.empty()) fileName += "." + std::string(extension);
    path /= fs::path(fileName);
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    return path;
}

std::optional<std::string> ResourceBundle::readBytes(std::string_view subfolder, std::string_view name,
                                                     std::string_view extension) const {
    std::optional<fs::path> path = file(subfolder, name, extension);
    if (!path) return std::nullopt;
    // Through the C library's files: a stream would first set up its locale, which costs a
    // program that starts for one page (the previewer) more than reading the file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(path->c_str(), "rb"), &std::fclose);
    if (!stream) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    // A file of 40000 bytes arrives as 16384, 16384 and 7232. A count of zero means either the end
    // or an error, so `ferror` is asked afterwards and a partly read file is dropped.
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, stream.get()))
        bytes.append(buffer, count);
    if (std::ferror(stream.get())) return std::nullopt;
    return bytes;
}

std::optional<std::string> ResourceBundle::readText(std::string_view subfolder, std::string_view name,
                                                    std::string_view extension) const {
    std::optional<std::string> bytes = readBytes(subfolder, name, extension);
    // Text that is not valid UTF-8 is reported just like a missing file.
    if (!bytes || !unicode::isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

} // namespace quillet
