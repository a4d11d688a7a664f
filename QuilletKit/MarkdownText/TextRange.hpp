// A half-open range of UTF-8 byte positions in the text a scanner was given. Callers that talk
// to the editor or the page convert the bounds with unicode::utf16Offset at that boundary.
#pragma once

#include <cstddef>

namespace quillet {

struct TextRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    std::size_t length() const { return upperBound - lowerBound; }
    bool operator==(const TextRange&) const = default;
};

} // namespace quillet
