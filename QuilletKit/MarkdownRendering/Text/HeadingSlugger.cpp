#include "MarkdownRendering/Text/HeadingSlugger.hpp"

#include "MarkdownRendering/Text/Characters.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <unicode/uchar.h>

namespace quillet {

namespace {

// The same slug for a heading of ASCII alone, without decoding: lower case, the ASCII white
// space (tab to carriage return and the space) a "-", letters, digits, "_" and "-" kept.
std::string asciiSlug(std::string_view text) {
    std::string slug;
    slug.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || (c >= '\t' && c <= '\r'))
            slug += '-';
        else if (c >= 'A' && c <= 'Z')
            slug += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            slug += c;
    }
    return slug.empty() ? std::string("section") : slug;
}

} // namespace

std::string HeadingSlugger::baseSlug(std::string_view text) {
    const std::string_view trimmed = characters::trimmedSpacesAndTabs(text);
    if (std::all_of(trimmed.begin(), trimmed.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiSlug(trimmed);
    // Chinese headings hold nothing with a case beyond ASCII: lower-casing them is lower-casing
    // their ASCII letters, without a round trip through the case mapper.
    const auto codePoints = unicode::codePoints(trimmed);
    const bool caseless = std::none_of(codePoints.begin(), codePoints.end(), [](char32_t scalar) {
        return scalar >= 0x80 &&
               u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CHANGES_WHEN_LOWERCASED);
    });
    const std::string lower = caseless ? unicode::asciiLowercased(trimmed) : unicode::lowercased(trimmed);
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
