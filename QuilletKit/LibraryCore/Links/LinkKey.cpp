/*
 * Reduces file names and link targets to comparable keys. forFile() cuts the path to its last
 * component, takes off a Markdown extension and hands the rest to normalize(), so that "/a/b/"
 * gives "b".
 */
#include "LibraryCore/Links/LinkKey.hpp"

#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

// Composes first, so that an accented letter gives one key whether it was written as one scalar or
// as a letter with a combining mark.
std::string LinkKey::normalize(std::string_view text) {
    const std::string composed = unicode::nfc(text);
    return unicode::lowercased(unicode::trimmedSpacesAndTabs(composed));
}

std::string LinkKey::strippingMarkdownExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The last dot of the whole path may lie in a folder: in "v1.2/notes" it is at 2, before the
    // name's start at 5, so nothing is cut.
    const std::size_t dot = path.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string_view::npos || dot <= nameStart) return std::string(path);
    const std::string extension = unicode::lowercased(path.substr(dot + 1));
    if (!ScanRuleMatcher::markdownExtensions().contains(extension)) return std::string(path);
    return std::string(path.substr(0, dot));
}

std::string LinkKey::forFile(std::string_view path) {
    std::string_view trimmedPath = path;
    while (trimmedPath.size() > 1 && trimmedPath.back() == '/')
        trimmedPath.remove_suffix(1);
    const std::size_t slash = trimmedPath.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? trimmedPath : trimmedPath.substr(slash + 1);
    return normalize(strippingMarkdownExtension(name));
}

} // namespace quillet
