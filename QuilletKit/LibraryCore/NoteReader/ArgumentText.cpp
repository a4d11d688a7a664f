/*
 * Checks the form of the text by hand and leaves the range check to std::from_chars, which alone
 * would accept the "12" in "12a".
 */
#include "LibraryCore/NoteReader/ArgumentText.hpp"

#include "Platform/Unicode.hpp"

#include <charconv>

namespace quillet {

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // Also stops a second sign: "+-5" leaves "-5" here, which from_chars would accept.
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so that the most negative value does not overflow.
    std::string signedDigits = negative ? "-" : "";
    // A leading "+" is not put back, because from_chars does not accept one.
    signedDigits.append(digits);
    int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

} // namespace quillet
