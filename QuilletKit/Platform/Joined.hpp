// Texts joined with a separator between each two, as the product's lists and messages show them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

namespace detail {

template <typename Pieces> std::string joinedPieces(const Pieces& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) text += separator;
        text += pieces[index];
    }
    return text;
}

} // namespace detail

inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    return detail::joinedPieces(pieces, separator);
}

// The same for views, such as the lines `split` cut from a text, or a run of them.
inline std::string joined(std::span<const std::string_view> pieces, std::string_view separator) {
    return detail::joinedPieces(pieces, separator);
}

} // namespace quillet
