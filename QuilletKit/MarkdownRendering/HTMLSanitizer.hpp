// The allow-list filter for raw HTML written in documents. A tolerant byte-level scanner finds
// the tags; allowed elements are rewritten in one normal form with only their allowed
// attributes, a fixed set of elements goes together with everything inside it, other tags go
// while their text stays, and comments and declarations disappear. No "<" of the input reaches
// the output except as the start of a tag written here, and every attribute value is written
// decoded and re-escaped, so the page reads exactly the value the URL resolver judged.
// One call keeps no state beyond its input: removal never reaches past the text it was given.
#pragma once

#include "MarkdownText/URLResolver.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillet::HTMLSanitizer {

// Turns an address written in an attribute into the address to write; none removes the
// attribute.
using URLResolution = std::function<std::optional<std::string>(std::string_view, URLKind)>;

// One scanned tag. Names are lower case; attribute values are as written (quotes removed,
// references not decoded, invalid UTF-8 repaired); an attribute without "=" has an empty value.
struct Tag {
    std::string name;
    bool isClosing = false;
    bool isSelfClosing = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::size_t end = 0; // byte index just after the tag's ">"

    // The tag whose "<" is at `at`, or none when no well-formed tag starts there.
    static std::optional<Tag> parse(std::string_view bytes, std::size_t at);
};

// The sanitized form of raw HTML. Never fails: malformed markup degrades to text.
std::string sanitize(std::string_view html, const URLResolution& resolveURL);

// Decodes the character references of an attribute value; references that do not decode
// stay as written.
std::string decodeEntities(std::string_view text);

// The index just after the first occurrence of an ASCII needle at or after `from`.
std::optional<std::size_t> indexAfter(std::string_view bytes, std::string_view needle, std::size_t from);

// The allow-lists, lower case, built once on first use.
const std::unordered_set<std::string_view>& allowedTags();
const std::unordered_set<std::string_view>& droppedWithContent();
const std::unordered_set<std::string_view>& voidTags();
const std::unordered_set<std::string_view>& globalAttributes();
const std::unordered_map<std::string_view, std::unordered_set<std::string_view>>& tagAttributes();

} // namespace quillet::HTMLSanitizer
