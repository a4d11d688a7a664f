#include "MarkdownRendering/LocalImage.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace quillet {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// SVG is text: an optional byte order mark, white space, an XML declaration, comments and a
// doctype may come before the root element, which must be <svg.
bool isSVG(std::string_view bytes) {
    std::string_view rest = bytes.substr(0, 4096);
    if (startsWith(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);
    for (;;) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) return false;
        rest.remove_prefix(start);
        if (startsWith(rest, "<svg"))
            return rest.size() > 4 && std::string_view(" \t\r\n>/").find(rest[4]) != std::string_view::npos;
        std::string_view close;
        if (startsWith(rest, "<?"))
            close = "?>";
        else if (startsWith(rest, "<!--"))
            close = "-->";
        else if (startsWith(rest, "<!"))
            close = ">";
        else
            return false;
        const std::size_t end = rest.find(close);
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + close.size());
    }
}

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return startsWith(path, "/") && path.size() > 1;
    return path.size() > folder.size() && startsWith(path, folder) && path[folder.size()] == '/';
}

} // namespace

std::optional<std::string_view> LocalImage::mediaType(std::string_view bytes) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> signatures{{
        {"\x89PNG\r\n\x1A\n", "image/png"},
        {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"BM", "image/bmp"},
        {std::string_view("II*\0", 4), "image/tiff"},
        {std::string_view("MM\0*", 4), "image/tiff"},
        {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
        {"\xFF\x0A", "image/jxl"},
    }};
    for (const auto& [signature, type] : signatures)
        if (startsWith(bytes, signature)) return type;
    if (bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
    if (startsWith(bytes, std::string_view("\0\0\0\x0CJXL \x0D\x0A\x87\x0A", 12))) return "image/jxl";
    // ISO base media files name their brand after "ftyp" at offset 4.
    if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") {
        const std::string_view brand = bytes.substr(8, 4);
        if (brand == "avif" || brand == "avis") return "image/avif";
        if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1" || brand == "heim" ||
            brand == "heis")
            return "image/heic";
    }
    if (isSVG(bytes)) return "image/svg+xml";
    return std::nullopt;
}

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
