// The one trim for text people type around a value (a rule, an argument, a name, a list item):
// tabs and every space separator (U+0020, U+00A0, U+3000…) at either end go, line breaks stay.
// Pure, any thread.
#pragma once

#include "Platform/Unicode.hpp"

#include <string_view>

namespace quillet::unicode {

inline std::string_view trimmedSpacesAndTabs(std::string_view text) {
    // Lines are trimmed by the thousand: ends that are ASCII are settled here, and only an end
    // in another script is left to the full trim.
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    if (begin == end ||
        (static_cast<unsigned char>(text[begin]) < 0x80 && static_cast<unsigned char>(text[end - 1]) < 0x80))
        return text.substr(begin, end - begin);
    return trimmed(text, isSpaceOrTab);
}

} // namespace quillet::unicode
