// The one selector language of site rules and page metadata: an optional tag name, an optional
// "#" id and any number of "." classes, written together without spaces ("article.body",
// "#content", ".post.title"). There are no combinators, attribute tests or "*"; a selector
// with a space in its tag part simply matches nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class HTMLNode;

struct SimpleSelector {
    std::optional<std::string> tag; // lower case
    std::optional<std::string> id;  // as written; case matters
    std::vector<std::string> classes;

    // None when the text names no tag, no id and no class.
    static std::optional<SimpleSelector> parse(std::string_view text);

    // Text nodes never match; every class must be among the node's class names.
    bool matches(const HTMLNode& node) const;

    bool operator==(const SimpleSelector&) const = default;
};

} // namespace quillet
