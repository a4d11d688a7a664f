// The byte searches of the text scanners. The pre-check runs first: most runs hold no construct
// at all, and a plain search of the UTF-8 bytes answers that before any character-level work
// starts. The forward search keeps scans that look for a closer after every opener linear.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillet::UTF8Search {

// An empty needle is contained in every text.
inline bool contains(std::string_view text, std::string_view needle) {
    return needle.empty() || text.find(needle) != std::string_view::npos;
}

// The first occurrence of a needle at or after a position that only moves forward. The answer
// is kept until the position passes it, so a scan that asks again after every opener reads
// the text once instead of once per opener.
class NextOccurrence {
public:
    NextOccurrence(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

    // `position` must not be smaller than in the previous call.
    std::size_t from(std::size_t position) {
        if (!searched_ || (at_ != std::string_view::npos && at_ < position)) {
            at_ = text_.find(needle_, position);
            searched_ = true;
        }
        return at_;
    }

private:
    std::string_view text_;
    std::string_view needle_;
    std::size_t at_ = std::string_view::npos;
    bool searched_ = false;
};

} // namespace quillet::UTF8Search
