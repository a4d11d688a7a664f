// The five alert kinds a block quote may name on its first line ("> [!WARNING]"). A quote
// that names one is written as an alert box with the kind's Chinese title; any other quote,
// and one whose marker runs straight into text, stays a quotation showing the marker.
#pragma once

#include "MarkdownRendering/Syntax/MarkdownNode.hpp"
#include "Platform/Regex.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct GitHubAlert {
    enum class Kind { note, tip, important, warning, caution };
    Kind kind = Kind::note;

    // The kind the quote's first paragraph names (any letter case), if any.
    static std::optional<GitHubAlert> of(const MarkdownNode& quote);
    static std::optional<GitHubAlert> fromRawValue(std::string_view rawValue);

    // The marker's name in lower case; also the class suffix after "markdown-alert-".
    std::string_view rawValue() const;
    std::string_view title() const;

    // The alert's rendered content without its marker: the first paragraph keeps its opening
    // tag, and disappears when the marker was all it held (plain mode).
    static std::string stripMarker(std::string_view content);

    // Both match only at the very start of the text.
    static const Regex& markerPattern();
    static const Regex& emptyParagraphPattern();

    bool operator==(const GitHubAlert&) const = default;
};

} // namespace quillet
