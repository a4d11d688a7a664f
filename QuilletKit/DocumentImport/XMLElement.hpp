// The element operations the Word and OpenDocument readers share, over pugixml's tree. Names
// match by local name (the part after the prefix), so w:p, m:r and a:blip are "p", "r" and
// "blip"; only attrPrefixed compares the qualified name, for the relationship attributes
// ("r:id", "r:link") whose local names collide with others. Nothing here fails or recurses:
// `descendants` walks with an explicit stack, so a file nested a million levels deep is just
// a long walk.
#pragma once

#include <exception>
#include <initializer_list>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::xml {

using Element = pugi::xml_node;

// A part that is not well-formed XML; the converter reports it as an unreadable file.
class ParseError : public std::exception {
public:
    explicit ParseError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string description_;
};

// The most XML one part may hold, and the most tags ("<" characters) in it: the tree of a
// part within both stays within a few hundred megabytes, whatever its shape.
inline constexpr std::size_t maximumPartSize = 67108864; // 64 MiB, inclusive
inline constexpr std::size_t maximumElements = 4000000;

// Parses a package part keeping white-space-only text (the spaces of a w:t run) and skipping
// any DOCTYPE, so no entity beyond the five predefined ones is expanded and nothing external
// is loaded. Throws ParseError, or ImportError::tooLarge for a part over either bound.
pugi::xml_document parse(std::string_view bytes);

// The name without its prefix; the qualified name when it has none.
std::string_view localName(const char* qualified);
inline std::string_view localName(Element element) {
    return localName(element.name());
}

std::vector<Element> elements(Element element);
std::vector<Element> children(Element element, std::string_view name);
Element child(Element element, std::string_view name);
// Follows the path one first-matching child at a time; an empty path gives the element.
Element child(Element element, std::initializer_list<std::string_view> path);
// Every descendant element of that name, depth first in document order, the element itself
// excluded.
std::vector<Element> descendants(Element element, std::string_view name);
// The first attribute whose local name matches.
std::optional<std::string> attr(Element element, std::string_view name);
// The attribute whose qualified name is exactly `qualified`, prefix included.
std::optional<std::string> attrPrefixed(Element element, std::string_view qualified);
// A Word on/off property: true without "val"; false for "0", "false", "off" and "none" in
// any letter case; true for every other value, the empty one included.
bool toggle(Element element);

// Every text node below the element, concatenated in document order.
std::string textContent(Element element);

} // namespace quillet::xml
