// Small text rules shared by everything that reads arguments typed by people or sent by AI
// clients: what counts as a decimal integer. (They trim with Platform/TrimmedText.hpp, where line
// breaks are deliberately not white space, so a value that is only a line break is kept.)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

// An optional "+" or "-" followed by one or more ASCII digits and nothing else, within the
// signed 64-bit range. Anything else (empty, a lone sign, spaces, a fraction, an overflow)
// is not an integer.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

} // namespace quillet
