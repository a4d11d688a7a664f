#include "LibraryCore/Models/LibraryConfiguration.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace quillet {

namespace {

std::optional<std::string> canonicalFolder(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    struct stat info {};
    if (::stat(resolved.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return std::string(resolved.get());
}

bool liesInside(const std::string& path, const std::string& folder) {
    if (path == folder) return false;
    if (folder == "/") return path.starts_with("/");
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
        bool nested = std::any_of(resolved.begin(), resolved.end(),
                                  [&](const std::string& other) { return liesInside(root, other); });
        if (!nested) outermost.push_back(root);
    }
    return LibraryConfiguration{std::move(outermost), rules, filter};
}

} // namespace quillet
