// The byte pre-check every text scanner runs first: most runs hold no construct at all, and a
// plain search of the UTF-8 bytes answers that before any character-level work starts.
#pragma once

#include <string_view>

namespace quillet::UTF8Search {

// An empty needle is contained in every text.
inline bool contains(std::string_view text, std::string_view needle) {
    return needle.empty() || text.find(needle) != std::string_view::npos;
}

} // namespace quillet::UTF8Search
