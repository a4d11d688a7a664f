// Small text rules shared by everything that reads arguments typed by people or sent by AI
// clients: which white space is trimmed and what counts as a decimal integer. Line breaks are
// deliberately not white space here, so a value that is only a line break is kept as given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

// Removes leading and trailing spaces, tabs and the other Unicode space separators; line
// breaks (LF, CR, VT, FF, NEL, U+2028, U+2029) are kept.
std::string_view trimmingSpaces(std::string_view text);

// An optional "+" or "-" followed by one or more ASCII digits and nothing else, within the
// signed 64-bit range. Anything else (empty, a lone sign, spaces, a fraction, an overflow)
// is not an integer.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

} // namespace quillet
