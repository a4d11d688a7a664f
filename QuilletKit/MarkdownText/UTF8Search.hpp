// The byte searches of the text scanners. The pre-check runs first: most runs hold no construct
// at all, and a plain search of the UTF-8 bytes answers that before any character-level work
// starts. The forward search keeps scans that look for a closer after every opener linear.
#pragma once

#include "Platform/ByteBlock.hpp"

#include <cstddef>
#include <string_view>

namespace quillet::UTF8Search {

// Whether the text holds any of a few bytes, in one pass over it instead of one search per
// byte: the pre-checks that rule out several rare characters at once ask this of every text.
// A text of sixteen bytes or more is read in blocks, the last one overlapping the one before.
template <typename... Bytes> inline bool containsAnyByte(std::string_view text, Bytes... bytes) {
    const std::size_t size = text.size();
    if (size < 16) {
        for (const char c : text)
            if (((c == static_cast<char>(bytes)) || ...)) return true;
        return false;
    }
    auto holds = [&](std::size_t at) {
        const ByteBlock block = byteBlockAt(text.data() + at);
        return anyByteSet(((block == static_cast<unsigned char>(bytes)) | ...));
    };
    for (std::size_t at = 0; at + 16 < size; at += 16)
        if (holds(at)) return true;
    return holds(size - 16);
}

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
