// Inline tags ("#name", "#area/topic"): the scanner the renderer and the library share, and the
// plausibility rules that keep years, colour codes, identifiers and single letters from
// becoming tags (also applied to tags an AI service proposes).
#pragma once

#include "MarkdownText/TextRange.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct TagMatch {
    TextRange range;  // from the "#" to the end of the name
    std::string name; // without the "#"
    bool operator==(const TagMatch&) const = default;
};

namespace TagSyntax {

// Width units: an ASCII character counts 0.5, any other character 1.0.
inline constexpr double maximumWidth = 8.0;

// Every tag of the text in text order. A "#" starts a tag only at the start of the text or after
// white space.
std::vector<TagMatch> matches(std::string_view text);

// Whether a name (without "#") may be a tag.
bool isPlausible(std::string_view name);

double width(std::string_view name);

} // namespace TagSyntax
} // namespace quillet
