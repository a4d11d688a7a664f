// UTF-16 text folded for matching that ignores case and diacritics, without locale tailoring:
// case folded, decomposed and stripped of non-spacing marks, so "Café", "cafe\u0301" and "CAFE"
// all fold to "cafe". Each folded unit keeps the UTF-16 range of the original text it came from,
// and a stripped mark joins the range of the unit before it, so a match found in the folded text
// maps back to a range of the original that covers its accents.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::unicode {

struct FoldedText {
    std::u16string text;
    std::vector<std::size_t> sourceStart; // per unit of `text`
    std::vector<std::size_t> sourceEnd;

    static FoldedText of(std::u16string_view original);
};

} // namespace quillet::unicode
