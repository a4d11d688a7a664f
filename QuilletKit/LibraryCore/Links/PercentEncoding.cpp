/*
 * Converts between raw bytes and "%XX" escapes in a single pass over the text. Decoding is all or
 * nothing: one bad escape, or a result that is not UTF-8, rejects the whole text, and the lenient
 * variant then hands back its input unchanged. Encoding works byte by byte and cannot fail.
 */
#include "LibraryCore/Links/PercentEncoding.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Marks a character that is not a hexadecimal digit; valid digits give 0 to 15.
    return -1;
}

bool isAllowedInComponent(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case ':':
    case '=':
    case '@':
    case '_':
    case '~':
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<std::string> PercentEncoding::decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%41" passes with its last index 2 below size 3, while "%4" is
        // rejected.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked on the whole result, since one character may be spread over several escapes, as
    // "%C3%A9" is for "é".
    if (!unicode::isValidUTF8(out)) return std::nullopt;
    return out;
}

std::string PercentEncoding::decodedOrAsWritten(std::string_view text) {
    if (auto result = decoded(text)) return *result;
    return std::string(text);
}

std::string PercentEncoding::encodedPathComponent(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Room for the worst case, in which every byte becomes three.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isAllowedInComponent(byte)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

} // namespace quillet
