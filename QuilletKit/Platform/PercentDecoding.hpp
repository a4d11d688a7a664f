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
    // The text between escapes is copied a run at a time.
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', copied)) {
        out.append(text, copied, at - copied);
        if (at + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[at + 1]), low = hexValue(text[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        copied = at + 3;
    }
    out.append(text, copied);
    return out;
}

} // namespace quillet
