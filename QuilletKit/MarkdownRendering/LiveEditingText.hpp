// Small text helpers shared by the live editing functions: UTF-16 lengths and slices as signed
// offsets, applying an edit, and the layout's containers of one block.
#pragma once

#include "MarkdownRendering/LiveLayout.hpp"
#include "MarkdownRendering/MarkdownEditing.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quillet::liveediting {

inline std::int64_t length(std::u16string_view text) {
    return static_cast<std::int64_t>(text.size());
}

inline std::u16string_view slice(std::u16string_view text, std::int64_t from, std::int64_t to) {
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

// The text with the edit's range replaced.
inline std::u16string applied(std::u16string_view text, const MarkdownEditing::Edit& edit) {
    std::u16string result;
    result.reserve(text.size() + edit.replacement.size());
    result += slice(text, 0, edit.range.location);
    result += edit.replacement;
    result += text.substr(static_cast<std::size_t>(edit.range.end()));
    return result;
}

inline std::u16string_view lineText(std::u16string_view text, const MarkdownEditing::Line& line) {
    return slice(text, line.start, line.end);
}

// The leading run of spaces, tabs and ">" characters.
inline std::u16string_view leadingMarkers(std::u16string_view line) {
    std::size_t end = 0;
    while (end < line.size() && (line[end] == u' ' || line[end] == u'\t' || line[end] == u'>'))
        ++end;
    return line.substr(0, end);
}

} // namespace quillet::liveediting
