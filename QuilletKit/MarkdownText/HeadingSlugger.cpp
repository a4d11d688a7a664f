#include "MarkdownText/HeadingSlugger.hpp"

#include "MarkdownText/Characters.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <optional>
#include <unicode/uchar.h>

namespace quillet {

namespace {

// What each ASCII character becomes in a slug, as the Unicode path treats it: lower case, the
// ASCII white space (tab to carriage return and the space) a "-", letters, digits, "_" and "-"
// kept, anything else dropped (0).
struct ASCIISlugBytes {
    char byte[128] = {};
    constexpr ASCIISlugBytes() {
        for (int c = 0; c < 128; ++c) {
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                byte[c] = '-';
            else if (c >= 'A' && c <= 'Z')
                byte[c] = static_cast<char>(c - 'A' + 'a');
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
                byte[c] = static_cast<char>(c);
        }
    }
};
constexpr ASCIISlugBytes asciiSlugBytes;

void appendASCII(std::string& slug, char c) {
    if (const char mapped = asciiSlugBytes.byte[static_cast<unsigned char>(c) & 0x7F]) slug += mapped;
}

// The same slug for a heading of ASCII alone, without decoding: written into room for every
// character, then cut to what was kept.
std::string asciiSlug(std::string_view text) {
    std::string slug(text.size(), '\0');
    std::size_t kept = 0;
    for (const char c : text) {
        const char mapped = asciiSlugBytes.byte[static_cast<unsigned char>(c) & 0x7F];
        slug[kept] = mapped;
        kept += mapped != 0;
    }
    slug.resize(kept);
    return slug.empty() ? std::string("section") : slug;
}

// Whether the character at byte `at` is one of the basic block's unified ideographs (U+4E00
// to U+9FEF, every one of them assigned since Unicode 11): letters without case, which a
// slug keeps as written without asking the character database about each.
bool isBasicIdeograph(std::string_view text, std::size_t at) {
    if (at + 3 > text.size()) return false;
    const auto lead = static_cast<unsigned char>(text[at]);
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    if (lead < 0xE4 || lead > 0xE9 || (second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return false;
    const char32_t scalar = (char32_t(lead & 0x0F) << 12) | (char32_t(second & 0x3F) << 6) | (third & 0x3F);
    return scalar >= 0x4E00 && scalar <= 0x9FEF;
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
        if (isBasicIdeograph(text, i)) {
            slug.append(text, i, 3);
            i += 3;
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
    const std::string_view trimmed = unicode::trimmedSpacesAndTabs(text);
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

// One insertion attempt per candidate, the base first: a page of thousands of headings asks this
// once for each, nearly always for a base not handed out before.
std::string HeadingSlugger::slug(std::string_view text) {
    std::string base = baseSlug(text);
    const auto [entry, fresh] = used.try_emplace(base, 1);
    if (fresh) return base;
    // A reference outlives the rehashing of the insertions below; an iterator would not.
    int64_t& next = entry->second;
    int64_t n = next;
    std::string candidate = base + "-" + std::to_string(n);
    while (!used.try_emplace(candidate, 1).second)
        candidate = base + "-" + std::to_string(++n);
    next = n + 1;
    return candidate;
}

} // namespace quillet
