#include "MarkdownText/HTMLEscaping.hpp"

#include "Platform/ByteBlock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillet::HTMLEscaping {

namespace {

// One table lookup per byte where a look is needed: every text the renderer writes passes
// through here, and a search for a set of characters costs a search of the set per byte.
struct SpecialBytes {
    bool withQuotes[256] = {};
    bool plain[256] = {};
    constexpr SpecialBytes() {
        for (unsigned char c : {'&', '<', '>'})
            withQuotes[c] = plain[c] = true;
        withQuotes[static_cast<unsigned char>('"')] = withQuotes[static_cast<unsigned char>('\'')] = true;
    }
};
constexpr SpecialBytes specialBytes;

// Most text holds no special byte at all, so the bytes are first passed over sixteen at a
// time, then eight: a block whose bytes all differ from every special one is copied without a
// look at each byte. The sixteen are compared at once as one vector; for the eight,
// `(x - ones) & ~x & highBits` is nonzero exactly when some byte of x is zero.
template <Quotes quotes> bool blockMayHoldSpecial(const char* at) {
    const ByteBlock block = byteBlockAt(at);
    auto found = (block == '&') | (block == '<') | (block == '>');
    if constexpr (quotes == Quotes::escaped) found |= (block == '"') | (block == '\'');
    return anyByteSet(found);
}

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

constexpr std::uint64_t holdsZeroByte(std::uint64_t x) {
    return (x - ones) & ~x & highBits;
}

constexpr std::uint64_t holdsByte(std::uint64_t word, unsigned char c) {
    return holdsZeroByte(word ^ (ones * c));
}

template <Quotes quotes> bool wordMayHoldSpecial(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t found = holdsByte(word, '&') | holdsByte(word, '<') | holdsByte(word, '>');
    if constexpr (quotes == Quotes::kept) return found != 0;
    return (found | holdsByte(word, '"') | holdsByte(word, '\'')) != 0;
}

template <Quotes quotes> void appendEscapedWith(std::string& out, std::string_view text) {
    const bool* special = quotes == Quotes::escaped ? specialBytes.withQuotes : specialBytes.plain;
    const std::size_t size = text.size();
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < size) {
        while (i + 16 <= size && !blockMayHoldSpecial<quotes>(text.data() + i))
            i += 16;
        if (i + 8 <= size && !wordMayHoldSpecial<quotes>(text.data() + i)) i += 8;
        // The word that may hold one (or the tail shorter than a word), byte by byte.
        for (const std::size_t stop = std::min(i + 8, size); i < stop; ++i) {
            if (!special[static_cast<unsigned char>(text[i])]) continue;
            out.append(text, copied, i - copied);
            switch (text[i]) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += "&#39;";
                break;
            }
            copied = i + 1;
        }
    }
    out.append(text, copied, std::string_view::npos);
}

} // namespace

void appendEscaped(std::string& out, std::string_view text, Quotes quotes) {
    if (quotes == Quotes::escaped)
        appendEscapedWith<Quotes::escaped>(out, text);
    else
        appendEscapedWith<Quotes::kept>(out, text);
}

std::string escape(std::string_view text, Quotes quotes) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, quotes);
    return out;
}

} // namespace quillet::HTMLEscaping
