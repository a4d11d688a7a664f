#include "LibraryCore/Links/LinkKey.hpp"

#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/Unicode.hpp"

#include <unicode/uchar.h>
#include <vector>

namespace quillet {

namespace {

// The scalars of the text with the byte offset where each begins; invalid bytes read as U+FFFD.
struct Scalar {
    std::size_t offset;
    char32_t value;
};

std::vector<Scalar> scalars(std::string_view text) {
    std::vector<Scalar> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80             ? 1
                             : (lead & 0xE0) == 0xC0 ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 1;
        if (i + length > text.size()) length = 1;
        const std::u32string decoded = length == 1 && lead < 0x80
                                           ? std::u32string(1, lead)
                                           : unicode::codePoints(text.substr(i, length));
        out.push_back({i, decoded.size() == 1 ? decoded[0] : U'\uFFFD'});
        i += length;
    }
    return out;
}

} // namespace

bool LinkKey::isHorizontalWhitespace(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::string_view LinkKey::trimmingHorizontalWhitespace(std::string_view text) {
    if (text.empty()) return text;
    const auto plainASCII = [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != ' ' && c != '\t';
    };
    if (plainASCII(text.front()) && plainASCII(text.back())) return text;
    const std::vector<Scalar> all = scalars(text);
    std::size_t first = 0;
    while (first < all.size() && isHorizontalWhitespace(all[first].value))
        ++first;
    if (first == all.size()) return text.substr(text.size());
    std::size_t last = all.size();
    while (last > first && isHorizontalWhitespace(all[last - 1].value))
        --last;
    const std::size_t start = all[first].offset;
    const std::size_t end = last < all.size() ? all[last].offset : text.size();
    return text.substr(start, end - start);
}

std::string LinkKey::normalize(std::string_view text) {
    const std::string composed = unicode::nfc(text);
    return unicode::lowercased(trimmingHorizontalWhitespace(composed));
}

std::string LinkKey::strippingMarkdownExtension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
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
