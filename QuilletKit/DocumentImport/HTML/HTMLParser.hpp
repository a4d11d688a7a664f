// The forgiving HTML parser every page and imported file goes through. One forward pass turns
// any text into a tree of HTMLNode under a "#root" node and never fails: void elements,
// raw-text elements, a few implied end tags and tolerant attributes and references repair
// malformed markup, and text stays exactly as written apart from reference decoding.
// Positions are user-perceived characters, so a "<" carrying a combining mark is text.
// The open-element stack holds at most `maximumOpenElements` entries: deeper start tags are
// attached to the element at the cap, which bounds the depth of every tree it builds.
#pragma once

#include "DocumentImport/HTML/HTMLNode.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillet::HTMLParser {

inline constexpr std::size_t maximumOpenElements = 512;

// The "#root" node of the tree of the whole text.
HTMLNodePtr parse(std::string_view html);

// The text with its character references replaced; references that are not valid stay as
// written. A reference to U+0000 gives U+FFFD.
std::string decodeEntities(std::string_view text);

// Constant tables, built once on first use.
const std::unordered_set<std::string_view>& voidTags();
const std::unordered_set<std::string_view>& rawTextTags();
const std::unordered_set<std::string_view>& closesParagraph();
const std::unordered_map<std::string_view, std::string_view>& namedEntities();

} // namespace quillet::HTMLParser
