/*
 * Splits a selector into its parts in one pass from left to right and tests elements against them.
 * parse() gathers characters into a token and files it at each "#" or "." and once more at the
 * end. matches() checks the parts that were given, so an absent one sets no condition.
 */
#include "DocumentImport/HTML/SimpleSelector.hpp"

#include "DocumentImport/HTML/HTMLNode.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {

namespace {

enum class Part { tag, id, className };

} // namespace

std::optional<SimpleSelector> SimpleSelector::parse(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);

    SimpleSelector selector;
    Part kind = Part::tag;
    std::string token;
    // Files the token under the kind set by the mark before it: "article.body" stores the tag at
    // the dot and the class at the end. Empty tokens are skipped, so "a..b" has one class, and a
    // second id replaces the first.
    const auto store = [&] {
        if (token.empty()) return;
        switch (kind) {
        case Part::tag:
            selector.tag = unicode::lowercased(token);
            break;
        case Part::id:
            selector.id = token;
            break;
        case Part::className:
            selector.classes.push_back(token);
            break;
        }
        token.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        // Steps by whole grapheme clusters, so a "." or "#" carrying a combining mark is part of a
        // name and not a separator.
        const std::size_t end = unicode::graphemeClusterEnd(text, i);
        const std::string_view character = text.substr(i, end - i);
        if (character == "#" || character == ".") {
            store();
            kind = character == "#" ? Part::id : Part::className;
        } else {
            token.append(character);
        }
        i = end;
    }
    store();
    // Reached with nothing stored for blank text and for bare marks such as "#".
    if (!selector.tag && !selector.id && selector.classes.empty()) return std::nullopt;
    return selector;
}

bool SimpleSelector::matches(const HTMLNode& node) const {
    if (node.isText()) return false;
    if (tag && node.name() != *tag) return false;
    if (id) {
        const std::string* value = node.attributes.find("id");
        if (!value || *value != *id) return false;
    }
    if (classes.empty()) return true;
    const std::vector<std::string> names = node.classNames();
    return std::all_of(classes.begin(), classes.end(), [&](const std::string& wanted) {
        return std::find(names.begin(), names.end(), wanted) != names.end();
    });
}

} // namespace quillet
