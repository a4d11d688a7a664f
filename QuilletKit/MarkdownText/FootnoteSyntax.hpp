// Footnote marks: "[^label]" references and "[^label]:" definitions. The Markdown parser would
// take a definition line for a link reference definition and drop it, so definition lines are
// hidden from it first by replacing their "[" with U+E002; that keeps every line's length in
// UTF-16 code units (in UTF-8 a protected line grows by two bytes).
#pragma once

#include "MarkdownText/TextRange.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct FootnoteMatch {
    TextRange range; // a reference ends after "]"; a definition after ":" and one following space
    std::string label;
    bool isDefinition = false;
    bool operator==(const FootnoteMatch&) const = default;
};

namespace FootnoteSyntax {

// U+E002 in UTF-8: stands in for the "[" of a protected definition line.
inline constexpr std::string_view definitionMarker = "\xEE\x80\x82";
// Labels hold 1 to this many characters, none of them white space, "[" or "^".
inline constexpr std::size_t maximumLabelLength = 32;

// Replaces the "[" of every definition line outside fenced code (indented by at most three
// spaces) by the definition marker; a text without "[^" comes back unchanged.
std::string protectDefinitions(std::string_view text);

// The footnote marks of the text (or of the slice [slice.lowerBound, slice.upperBound) of it) in
// text order; ranges are positions in the whole text. Both "[^" and a protected opener count.
std::vector<FootnoteMatch> matches(std::string_view text);
std::vector<FootnoteMatch> matches(std::string_view text, TextRange slice);

} // namespace FootnoteSyntax
} // namespace quillet
