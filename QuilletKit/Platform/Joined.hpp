// Texts joined with a separator between each two, as the product's lists and messages show them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillet {

inline std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) text += separator;
        text += pieces[index];
    }
    return text;
}

} // namespace quillet
