// The one grammar of wiki links and embeds ("[[Note#Heading|Shown]]", "![[Note#^block]]"). The
// renderer, link extraction, mention linking and link rewriting all scan with it, so they agree
// on what a link is. Match ranges are byte positions in the text passed in, so a caller can
// splice that text (or an unblanked copy of the same length) at them.
#pragma once

#include "MarkdownText/TextRange.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct WikiLink {
    std::string target;                 // trimmed; empty for a link into the same note
    std::optional<std::string> heading; // trimmed; never empty when present
    std::optional<std::string> blockID; // may be empty ("Note#^")
    std::optional<std::string> alias;   // trimmed; may be empty ("Note|")
    bool isEmbed = false;

    // The alias when it is not empty; otherwise the target, " › " and the heading or "^" and the
    // block id; for a link into the same note only the section part.
    std::string displayText() const;

    bool operator==(const WikiLink&) const = default;
};

struct WikiLinkMatch {
    TextRange range; // from the "!" of an embed or the first "[" to just after "]]"
    WikiLink link;
    bool operator==(const WikiLinkMatch&) const = default;
};

namespace WikiLinkSyntax {

enum class Form { link, embed };

// Every wiki link of the text in text order. An inner text holding "[[" or a line feed opens no
// link, so of two nested openers only the inner one makes a link.
std::vector<WikiLinkMatch> matches(std::string_view text);

// The text between "[[" and "]]"; none when it names neither a note, a heading nor a block.
std::optional<WikiLink> parse(std::string_view inner, Form form);

} // namespace WikiLinkSyntax
} // namespace quillet

template <> struct std::hash<quillet::WikiLink> {
    std::size_t operator()(const quillet::WikiLink& link) const noexcept;
};
