#include "LibraryCore/NoteReader/ArgumentText.hpp"

#include "Platform/Unicode.hpp"

#include <charconv>

namespace quillet {
namespace {

bool isTrimmedSpace(char32_t scalar) {
    return unicode::isWhitespace(scalar) && !unicode::isNewline(scalar);
}

// The code point that starts at `offset` and the offset after it.
char32_t scalarAt(std::string_view text, std::size_t offset, std::size_t& next) {
    std::size_t length = 1;
    auto lead = static_cast<unsigned char>(text[offset]);
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    length = std::min(length, text.size() - offset);
    next = offset + length;
    std::u32string scalars = unicode::codePoints(text.substr(offset, length));
    return scalars.empty() ? U'\uFFFD' : scalars.front();
}

} // namespace

std::string_view trimmingSpaces(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isTrimmedSpace(scalarAt(text, begin, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t next = start;
        if (!isTrimmedSpace(scalarAt(text, start, next))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<int64_t> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so that the most negative value does not overflow.
    std::string signedDigits = negative ? "-" : "";
    signedDigits.append(digits);
    int64_t value = 0;
    auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

} // namespace quillet
