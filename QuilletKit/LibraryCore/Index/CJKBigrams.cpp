#include "LibraryCore/Index/CJKBigrams.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

bool CJKBigrams::isCJK(char32_t scalar) {
    return (scalar >= 0x3040 && scalar <= 0x30FF)    // hiragana, katakana
           || (scalar >= 0x3400 && scalar <= 0x4DBF) // extension A
           || (scalar >= 0x4E00 && scalar <= 0x9FFF) // unified ideographs
           || (scalar >= 0xAC00 && scalar <= 0xD7AF) // Hangul syllables
           || (scalar >= 0xF900 && scalar <= 0xFAFF) // compatibility ideographs
           || (scalar >= 0x20000 && scalar <= 0x2EBEF);
}

bool CJKBigrams::isPair(std::string_view term) {
    const std::u32string scalars = unicode::codePoints(term);
    return scalars.size() == 2 && isCJK(scalars[0]) && isCJK(scalars[1]);
}

// Runs over the bytes without decoding a copy: ASCII never starts a pair, and a CJK scalar
// always comes from a well-formed sequence, so its own bytes are its encoding.
std::string CJKBigrams::text(std::string_view from) {
    std::string output;
    std::string_view previous; // the previous scalar's bytes while it was CJK
    for (std::size_t index = 0; index < from.size();) {
        if (static_cast<unsigned char>(from[index]) < 0x80) {
            previous = {};
            ++index;
            continue;
        }
        const std::size_t start = index;
        if (!isCJK(unicode::nextCodePoint(from, index))) {
            previous = {};
            continue;
        }
        const std::string_view current = from.substr(start, index - start);
        if (!previous.empty()) {
            if (!output.empty()) output.push_back(' ');
            output.append(previous).append(current);
        }
        previous = current;
    }
    return output;
}

} // namespace quillet
