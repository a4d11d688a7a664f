#include "MarkdownRendering/Text/HTMLEscaping.hpp"

namespace quillet::HTMLEscaping {

namespace {

// One table lookup per byte: every text the renderer writes passes through here, and a
// search for a set of characters costs a search of the set for each byte of the text.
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

} // namespace

void appendEscaped(std::string& out, std::string_view text, Quotes quotes) {
    const bool* special = quotes == Quotes::escaped ? specialBytes.withQuotes : specialBytes.plain;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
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
    out.append(text, copied, std::string_view::npos);
}

std::string escape(std::string_view text, Quotes quotes) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text, quotes);
    return out;
}

} // namespace quillet::HTMLEscaping
