#include "MarkdownRendering/Text/HeadingSlugger.hpp"

#include "MarkdownRendering/Text/Characters.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {

std::string HeadingSlugger::baseSlug(std::string_view text) {
    const std::string lower = unicode::lowercased(characters::trimmedSpacesAndTabs(text));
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
