// Character formatting of a Word run or style, one optional value per property so that the
// document defaults, the style chain and the run itself can be layered: a present value of a
// later layer replaces the earlier one, an absent one leaves it.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/XMLElement.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct RunProperties {
    std::optional<bool> bold, italic, strikethrough, underline, highlight, code;
    std::optional<std::string> vertical; // w:vertAlign as written ("superscript", "subscript", ...)

    // Lower-case fragments of font names that mark a run as code.
    static constexpr std::array<std::string_view, 14> monospaced = {
        "courier",        "consolas",       "menlo",       "monaco",     "sf mono",
        "source code",    "jetbrains mono", "fira code",   "fira mono",  "inconsolata",
        "lucida console", "andale mono",    "ubuntu mono", "roboto mono"};

    RunProperties() = default;
    // From a w:rPr element; a null element gives all fields absent.
    explicit RunProperties(xml::Element rPr);

    void apply(const RunProperties& layer);
    InlineStyle::Flags flags() const;

    bool operator==(const RunProperties&) const = default;
};

} // namespace quillet
