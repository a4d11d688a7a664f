/*
 * Turns the configured root folders into a canonical list in which no kept root repeats another or
 * lies inside one. Each root is resolved through the file system, or spelled through its nearest
 * existing parent when it is missing, and only then compared, because the comparisons are on plain
 * text. Rules and filter pass through unchanged.
 */
#include "LibraryCore/Models/LibraryConfiguration.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace quillet {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// A folder that is not there right now (an unmounted drive, a folder renamed away) is spelled
// as it will be once it is back: the nearest folder above it that exists, resolved, and the
// rest as written, with "." and ".." taken as text.
std::optional<std::string> absentFolder(const std::string& path) {
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) return std::nullopt;
    std::filesystem::path rest;
    std::filesystem::path existing = std::filesystem::path(path).lexically_normal();
    if (!existing.has_filename()) existing = existing.parent_path(); // a trailing "/"
    while (existing.has_relative_path()) {
        if (auto resolved = realPath(existing.string())) {
            std::string folder = (std::filesystem::path(*resolved) / rest).lexically_normal().string();
            // Joining a name to the still empty rest leaves a separator ("Notes" / "" gives
            // "Notes/"), which would defeat the text comparisons; a bare "/" stays.
            if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
            return folder;
        }
        rest = existing.filename() / rest;
        existing = existing.parent_path();
    }
    return ("/" / rest).lexically_normal().string();
}

std::optional<std::string> canonicalFolder(const std::string& path) {
    struct stat info {};
    // Only these two errors mean the folder is missing; any other, such as denied access, drops
    // the root.
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? absentFolder(path) : std::nullopt;
    const auto resolved = realPath(path);
    if (!resolved || !S_ISDIR(info.st_mode)) return std::nullopt;
    return resolved;
}

bool liesInside(const std::string& path, const std::string& folder) {
    if (path == folder) return false;
    // "/" already ends in the separator, so the check below would look for a second one.
    if (folder == "/") return path.starts_with("/");
    // The separator test keeps "/a/Notes2" from counting as inside "/a/Notes".
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

LibraryConfiguration LibraryConfiguration::normalized() const {
    std::vector<std::string> resolved;
    for (const std::string& root : roots) {
        auto folder = canonicalFolder(root);
        if (!folder || std::find(resolved.begin(), resolved.end(), *folder) != resolved.end()) continue;
        resolved.push_back(std::move(*folder));
    }
    std::vector<std::string> outermost;
    for (const std::string& root : resolved) {
        // Checks against all resolved roots, so a parent listed after its child still removes it.
        bool nested = std::any_of(resolved.begin(), resolved.end(),
                                  [&](const std::string& other) { return liesInside(root, other); });
        if (!nested) outermost.push_back(root);
    }
    return LibraryConfiguration{std::move(outermost), rules, filter};
}

} // namespace quillet
