#include "LibraryCore/Links/LinkKey.hpp"

#include "Platform/Unicode.hpp"

#include <array>

namespace quillet {

namespace {

// The extensions of a Markdown file name.
constexpr std::array<std::string_view, 7> markdownExtensions = {"md",   "markdown", "mdown", "mkd",
                                                                "mkdn", "mdwn",     "mdc"};

bool isBlankOrTab(char32_t scalar) {
    return unicode::isWhitespace(scalar) && !unicode::isNewline(scalar);
}

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string LinkKey::normalize(std::string_view text) {
    std::u32string scalars = unicode::codePoints(unicode::nfc(text));
    std::size_t start = 0;
    std::size_t end = scalars.size();
    while (start < end && isBlankOrTab(scalars[start]))
        ++start;
    while (end > start && isBlankOrTab(scalars[end - 1]))
        --end;
    std::string trimmed;
    for (std::size_t i = start; i < end; ++i)
        unicode::appendCodePoint(trimmed, scalars[i]);
    return unicode::lowercased(trimmed);
}

std::string LinkKey::strippingMarkdownExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    const std::string extension = unicode::lowercased(name.substr(dot + 1));
    for (std::string_view markdown : markdownExtensions) {
        if (extension == markdown) return std::string(name.substr(0, dot));
    }
    return std::string(name);
}

std::string LinkKey::forFile(std::string_view path) {
    return normalize(strippingMarkdownExtension(lastPathComponent(path)));
}

} // namespace quillet
