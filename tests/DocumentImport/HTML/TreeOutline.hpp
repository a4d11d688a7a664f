// A one-line picture of an HTML tree for table tests: an element is its name, its attributes
// in brackets (sorted) and its children in parentheses; a text node is its text in quotes.
// <p class=x>a<br></p> reads p[class=x]("a" br()).
#pragma once

#include "DocumentImport/HTML/HTMLNode.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace quillet::testing {

inline std::string outline(const HTMLNode& node) {
    if (node.isText()) return "\"" + std::string(node.text()) + "\"";
    std::string out(node.name());
    if (!node.attributes.empty()) {
        std::vector<HTMLNode::Attributes::Entry> entries(node.attributes.begin(), node.attributes.end());
        std::sort(entries.begin(), entries.end());
        out += "[";
        for (std::size_t k = 0; k < entries.size(); ++k)
            out += (k ? " " : "") + entries[k].first + "=" + entries[k].second;
        out += "]";
    }
    out += "(";
    for (std::size_t k = 0; k < node.children.size(); ++k)
        out += (k ? " " : "") + outline(*node.children[k]);
    return out + ")";
}

// The children of the root only, without the root's own name.
inline std::string outlineChildren(const HTMLNode& root) {
    std::string out;
    for (std::size_t k = 0; k < root.children.size(); ++k)
        out += (k ? " " : "") + outline(*root.children[k]);
    return out;
}

} // namespace quillet::testing
