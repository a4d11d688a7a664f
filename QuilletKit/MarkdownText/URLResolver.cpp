#include "MarkdownText/URLResolver.hpp"

#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet::URLResolver {
namespace {

bool isSchemeByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

std::optional<std::string> imageSource(const FileURL& url, const LocalImageSource& localImageSource) {
    if (!localImageSource) return url.absoluteString();
    return localImageSource(url);
}

// The folder of the document, found once for all the relative addresses of one document (and
// of the next renders of it) on this thread, not once per address.
const std::string& documentFolder(const FileURL& document) {
    thread_local std::string url;
    thread_local std::string folder;
    if (url != document.absoluteString()) {
        folder = document.folderPath();
        url = document.absoluteString();
    }
    return folder;
}

std::string joinedPath(const std::string& folder, const std::string& relative) {
    return !folder.empty() && folder.back() == '/' ? folder + relative : folder + "/" + relative;
}

std::optional<std::string> resolvePath(const std::string& s, URLKind kind, const FileURL& documentURL,
                                       const LocalImageSource& localImageSource) {
    std::string_view rest = s;
    std::optional<std::string_view> fragment;
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    const std::string_view path = rest.substr(0, rest.find('?'));
    if (path.empty()) return kind == URLKind::link ? std::optional<std::string>(s) : std::nullopt;

    const std::string decoded = PercentEncoding::decoded(path).value_or(std::string(path));
    const FileURL url =
        decoded.front() == '/'
            ? FileURL::fromPath(decoded)
            : FileURL::fromPath(standardizedPath(joinedPath(documentFolder(documentURL), decoded)));
    if (kind == URLKind::image) return imageSource(url, localImageSource);
    return fragment ? url.absoluteString() + "#" + std::string(*fragment) : url.absoluteString();
}

} // namespace

std::string standardizedPath(std::string_view path) {
    // The result is built in place, one segment after the other: a ".." takes back the last
    // segment written, up to its "/".
    std::string out;
    out.reserve(path.size() + 1);
    bool endsAsFolder = false;
    // The first character is the leading "/".
    const std::string_view written = path.substr(std::min<std::size_t>(1, path.size()));
    for (std::size_t start = 0;;) {
        const std::size_t slash = written.find('/', start);
        const bool last = slash == std::string_view::npos;
        const std::string_view segment = written.substr(start, last ? std::string_view::npos : slash - start);
        endsAsFolder = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            if (!out.empty()) out.resize(out.rfind('/'));
        } else if (segment != "." && !(segment.empty() && last)) {
            out += '/';
            out += segment;
        }
        if (last) break;
        start = slash + 1;
    }
    if (out.empty() || endsAsFolder) out += '/';
    return out;
}

std::optional<std::string> scheme(std::string_view text) {
    // Byte by byte: a scheme is ASCII, and the first byte of any other character (0x80 and
    // up) ends the search as that character would. Blanks and control characters are passed
    // over. The scheme is copied, lower-cased, only once its ":" is found.
    std::size_t end = 0;
    bool passedOver = false;
    for (; end < text.size(); ++end) {
        const auto c = static_cast<unsigned char>(text[end]);
        if (isSchemeByte(c)) continue;
        if (c > 0x20 && c != 0x7F) break;
        passedOver = true;
    }
    if (end == text.size() || text[end] != ':') return std::nullopt;
    std::string candidate(text.substr(0, end));
    if (passedOver)
        std::erase_if(candidate, [](char c) { return !isSchemeByte(static_cast<unsigned char>(c)); });
    for (char& c : candidate)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (candidate.empty() || candidate[0] < 'a' || candidate[0] > 'z') return std::nullopt;
    return candidate;
}

std::optional<std::string> resolve(std::string_view raw, URLKind kind,
                                   const std::optional<FileURL>& documentURL,
                                   const LocalImageSource& localImageSource) {
    std::string_view trimmed = unicode::trimmed(raw);
    if (trimmed.size() >= 2 && trimmed.front() == '<' && trimmed.back() == '>')
        trimmed = trimmed.substr(1, trimmed.size() - 2);
    if (trimmed.empty()) return std::nullopt;
    std::string s(trimmed);
    if (s.front() == '#') return kind == URLKind::link ? std::optional<std::string>(s) : std::nullopt;
    if (s.rfind("//", 0) == 0) s = "https:" + s;
    // Web addresses written in lower case, as nearly all are, need no look at their scheme.
    if (s.starts_with("https:") || s.starts_with("http:")) return s;

    if (const auto name = scheme(s)) {
        if (*name == "http" || *name == "https") return s;
        if (*name == "mailto") return kind == URLKind::link ? std::optional<std::string>(s) : std::nullopt;
        if (*name == "data") {
            if (kind == URLKind::image && unicode::asciiLowercased(s).rfind("data:image/", 0) == 0) return s;
            return std::nullopt;
        }
        if (*name == "file") {
            const auto url = FileURL::parse(s);
            if (!url) return std::nullopt;
            return kind == URLKind::image ? imageSource(*url, localImageSource) : url->absoluteString();
        }
        return std::nullopt;
    }
    if (!documentURL) return s;
    return resolvePath(s, kind, *documentURL, localImageSource);
}

} // namespace quillet::URLResolver
