// The one trim for text people type around a value (a rule, an argument, a name, a list item):
// tabs and every space separator (U+0020, U+00A0, U+3000…) at either end go, line breaks stay.
// Pure, any thread.
#pragma once

#include "Platform/Unicode.hpp"

#include <string_view>

namespace quillet::unicode {

inline std::string_view trimmedSpacesAndTabs(std::string_view text) {
    return trimmed(text, isSpaceOrTab);
}

} // namespace quillet::unicode
