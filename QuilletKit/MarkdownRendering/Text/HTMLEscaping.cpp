#include "MarkdownRendering/Text/HTMLEscaping.hpp"

namespace quillet::HTMLEscaping {

void appendEscaped(std::string& out, std::string_view text, Quotes quotes) {
    const bool escapeQuotes = quotes == Quotes::escaped;
    const std::string_view special = escapeQuotes ? std::string_view("&<>\"'") : std::string_view("&<>");
    std::size_t copied = 0;
    for (std::size_t i = text.find_first_of(special); i != std::string_view::npos;
         i = text.find_first_of(special, i + 1)) {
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
