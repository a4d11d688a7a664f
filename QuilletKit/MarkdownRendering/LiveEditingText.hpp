// Small text helpers shared by the live editing functions: the editing commands' UTF-16 lengths
// and slices (EditingText.hpp), applying an edit, and the layout's containers of one block.
#pragma once

#include "MarkdownRendering/EditingText.hpp"
#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/MarkdownEditing.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::liveediting {

using editingtext::length;
using editingtext::lineText;
using editingtext::slice;

// The text with the edit's range replaced.
inline std::u16string applied(std::u16string_view text, const MarkdownEditing::Edit& edit) {
    std::u16string result;
    result.reserve(text.size() + edit.replacement.size());
    result += slice(text, 0, edit.range.location);
    result += edit.replacement;
    result += text.substr(static_cast<std::size_t>(edit.range.end()));
    return result;
}

// The leading run of spaces, tabs and ">" characters.
inline std::u16string_view leadingMarkers(std::u16string_view line) {
    std::size_t end = 0;
    while (end < line.size() && (line[end] == u' ' || line[end] == u'\t' || line[end] == u'>'))
        ++end;
    return line.substr(0, end);
}

} // namespace quillet::liveediting
