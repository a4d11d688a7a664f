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

std::string CJKBigrams::text(std::string_view from) {
    std::string output;
    char32_t previous = 0;
    bool previousIsCJK = false;
    for (char32_t scalar : unicode::codePoints(from)) {
        const bool cjk = isCJK(scalar);
        if (cjk && previousIsCJK) {
            if (!output.empty()) output.push_back(' ');
            unicode::appendCodePoint(output, previous);
            unicode::appendCodePoint(output, scalar);
        }
        previous = scalar;
        previousIsCJK = cjk;
    }
    return output;
}

} // namespace quillet
