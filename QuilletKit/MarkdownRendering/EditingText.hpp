// UTF-16 lengths, slices and lines as the signed offsets the editing commands count in, shared
// by the line commands, the wrap toggles and the live editing functions. Pure, any thread.
#pragma once

#include "MarkdownRendering/MarkdownEditing.hpp"

#include <cstdint>
#include <string_view>

namespace quillet::editingtext {

inline std::int64_t length(std::u16string_view text) {
    return static_cast<std::int64_t>(text.size());
}

inline std::u16string_view slice(std::u16string_view text, std::int64_t from, std::int64_t to) {
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

inline std::u16string_view lineText(std::u16string_view text, const MarkdownEditing::Line& line) {
    return slice(text, line.start, line.end);
}

} // namespace quillet::editingtext
