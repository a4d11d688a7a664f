#include "MarkdownRendering/Text/HeadingSlugger.hpp"

#include "MarkdownRendering/Text/Characters.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <optional>
#include <unicode/uchar.h>

namespace quillet {

namespace {

// One ASCII character of a slug, as the Unicode path treats it: lower case, the ASCII white
// space (tab to carriage return and the space) a "-", letters, digits, "_" and "-" kept.
void appendASCII(std::string& slug, char c) {
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        slug += '-';
    else if (c >= 'A' && c <= 'Z')
        slug += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
        slug += c;
}

// The same slug for a heading of ASCII alone, without decoding.
std::string asciiSlug(std::string_view text) {
    std::string slug;
    slug.reserve(text.size());
    for (char c : text)
        appendASCII(slug, c);
    return slug.empty() ? std::string("section") : slug;
}

// The slug of a heading with nothing to lower-case beyond ASCII (Chinese headings), in one
// pass without a decoded copy: ASCII characters by `asciiSlug`'s rules, a letter, mark or
// number kept as written (its bytes are its scalar's), white space a "-", anything else
// dropped. None as soon as a character would change under the full lower-case mapping.
std::optional<std::string> caselessSlug(std::string_view text) {
    std::string slug;
    slug.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            appendASCII(slug, c);
            ++i;
            continue;
        }
        const std::size_t start = i;
        const char32_t scalar = unicode::nextCodePoint(text, i);
        if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CHANGES_WHEN_LOWERCASED))
            return std::nullopt;
        // Letters, marks and numbers are never white space.
        if (characters::isLetterMarkOrNumber(scalar))
            slug.append(text, start, i - start);
        else if (characters::isWhiteSpace(scalar))
            slug += '-';
    }
    return slug.empty() ? std::string("section") : slug;
}

} // namespace

std::string HeadingSlugger::baseSlug(std::string_view text) {
    const std::string_view trimmed = characters::trimmedSpacesAndTabs(text);
    if (std::all_of(trimmed.begin(), trimmed.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiSlug(trimmed);
    if (std::optional<std::string> slug = caselessSlug(trimmed)) return *slug;
    const std::string lower = unicode::lowercased(trimmed);
    std::string slug;
    slug.reserve(lower.size());
    for (char32_t scalar : unicode::codePoints(lower)) {
        if (characters::isWhiteSpace(scalar))
            slug += '-';
        else if (scalar == U'_' || scalar == U'-' || characters::isLetterMarkOrNumber(scalar))
            unicode::appendCodePoint(slug, scalar);
    }
    return slug.empty() ? std::string("section") : slug;
}

std::string HeadingSlugger::slug(std::string_view text) {
    const std::string base = baseSlug(text);
    auto found = nextSuffix.find(base);
    int64_t n = found == nextSuffix.end() ? 0 : found->second;
    auto candidateFor = [&](int64_t suffix) {
        return suffix == 0 ? base : base + "-" + std::to_string(suffix);
    };
    std::string candidate = candidateFor(n);
    while (used.count(candidate))
        candidate = candidateFor(++n);
    nextSuffix[base] = n + 1;
    used.insert(candidate);
    return candidate;
}

} // namespace quillet
