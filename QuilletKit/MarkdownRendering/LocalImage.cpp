#include "MarkdownRendering/LocalImage.hpp"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace quillet {
namespace {

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.starts_with("/") && path.size() > 1;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

bool LocalImage::belongsTo(const std::string& path, const std::string& documentFolder) {
    namespace fs = std::filesystem;
    const std::string resolved = realPath(path);
    if (resolved.empty()) return false;
    const std::string folder = realPath(documentFolder);
    if (!folder.empty() && isInside(resolved, folder)) return true;
    // Outside the tree: only a path that meets no link on its way there. Links above the
    // document's own folder (a home reached through a link) are part of where it lies.
    const fs::path lexical = fs::path(path).lexically_normal();
    const fs::path base = fs::path(documentFolder).lexically_normal();
    fs::path walked;
    for (const fs::path& part : lexical) {
        walked /= part;
        const std::string text = walked.string();
        if (text.size() <= 1) continue;
        const fs::path relative = base.lexically_relative(walked);
        const bool aboveDocument = !relative.empty() && *relative.begin() != "..";
        if (aboveDocument) continue;
        struct stat status {};
        if (::lstat(text.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return false;
    }
    return true;
}

} // namespace quillet
