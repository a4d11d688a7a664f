// A text cut at each occurrence of a separator: the undoing of `joined` (Joined.hpp), for the
// lists the product reads (PATH, query strings, path parts, comma lists). Pure, any thread.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace quillet {

enum class EmptyPieces { kept, dropped };

// The pieces between the separators, in order: "a::b" gives "a", "", "b" with the empty ones
// kept (an empty text then gives one empty piece), "a", "b" with them dropped. The views point
// into `text`.
inline std::vector<std::string_view> split(std::string_view text, char separator,
                                           EmptyPieces empty = EmptyPieces::kept) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start || empty == EmptyPieces::kept) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

} // namespace quillet
