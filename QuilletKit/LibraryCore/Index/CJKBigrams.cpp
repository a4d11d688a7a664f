#include "LibraryCore/Index/CJKBigrams.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

bool CJKBigrams::isCJK(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2EBEF);
}

std::string CJKBigrams::text(std::string_view from) {
    std::string out;
    if (from.empty()) return out;
    char32_t previous = 0;
    bool previousIsCJK = false;
    for (char32_t scalar : unicode::codePoints(from)) {
        const bool cjk = isCJK(scalar);
        if (cjk && previousIsCJK) {
            if (!out.empty()) out += ' ';
            unicode::appendCodePoint(out, previous);
            unicode::appendCodePoint(out, scalar);
        }
        previous = scalar;
        previousIsCJK = cjk;
    }
    return out;
}

} // namespace quillet
