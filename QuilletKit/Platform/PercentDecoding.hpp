// "%XX" escapes read back into the bytes they stand for, as web addresses and file addresses
// carry them. Pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The text with each "%XX" (hexadecimal digits in either case) replaced by its byte and every
// other character as written; none when a "%" is not followed by two hexadecimal digits. The
// bytes need not be UTF-8: a caller that wants text checks.
inline std::optional<std::string> percentDecodedBytes(std::string_view text) {
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

} // namespace quillet
