/*
 * Turns bare web addresses in plain text into HTML links and escapes everything around them.
 * `appendLinkified` scans for a prefix, extends over address bytes, lets `trimmedEnd` give back
 * sentence punctuation, and then writes the pending text and the link. `emitted` marks how far the
 * output has got, so rejected candidates simply stay in the pending text.
 */
#include "MarkdownText/Autolinker.hpp"

#include "MarkdownText/HTMLEscaping.hpp"
#include "MarkdownText/UTF8Search.hpp"

#include <algorithm>

namespace quillet::Autolinker {
namespace {

constexpr std::string_view prefixes[] = {"https://", "http://", "www."};
constexpr std::string_view trailingPunctuation = ".,:;!?\"'*_~";

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Spaces, quotes, angle brackets and non-ASCII bytes end an address.
bool isAddressByte(char c) {
    return isASCIIAlphanumeric(c) ||
           std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The parentheses are counted once and the count follows the trimming, so an address that
// ends in a long run of ")" is trimmed in one pass.
std::size_t trimmedEnd(std::string_view text, std::size_t start, std::size_t end) {
    const std::string_view address = text.substr(start, end - start);
    const auto opening = std::count(address.begin(), address.end(), '(');
    auto closing = std::count(address.begin(), address.end(), ')');
    while (end > start) {
        const char last = text[end - 1];
        if (trailingPunctuation.find(last) != std::string_view::npos) {
            --end;
        } else if (last == ')') {
            if (closing <= opening) break;
            --closing;
            --end;
        } else {
            break;
        }
    }
    return end;
}

} // namespace

std::string linkify(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    appendLinkified(out, text);
    return out;
}

void appendLinkified(std::string& out, std::string_view text) {
    using HTMLEscaping::appendEscaped;
    // Every address starts at "http://", "https://" or "www.": a text without a ":" or a "w"
    // holds none, and is not searched for them.
    if (!UTF8Search::containsAnyByte(text, ':', 'w') ||
        (!UTF8Search::contains(text, "http") && !UTF8Search::contains(text, "www."))) {
        appendEscaped(out, text);
        return;
    }
    std::size_t emitted = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        const auto prefix = std::find_if(std::begin(prefixes), std::end(prefixes),
                                         [&](std::string_view p) { return rest.starts_with(p); });
        if (prefix == std::end(prefixes) || (i > 0 && isASCIIAlphanumeric(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t j = i + prefix->size();
        while (j < text.size() && isAddressByte(text[j]))
            ++j;
        const std::size_t end = trimmedEnd(text, i, j);
        if (end <= i + prefix->size()) {
            ++i;
            continue;
        }
        const std::string_view candidate = text.substr(i, end - i);
        const bool bare = *prefix == "www.";
        if (bare && candidate.find('.', 4) == std::string_view::npos) {
            ++i;
            continue;
        }
        appendEscaped(out, text.substr(emitted, i - emitted));
        out += "<a href=\"";
        // A bare address needs a scheme, or the browser would treat it as a relative path. Quotes
        // are escaped because this lands inside an attribute.
        appendEscaped(out, bare ? "http://" + std::string(candidate) : std::string(candidate),
                      HTMLEscaping::Quotes::escaped);
        out += "\">";
        appendEscaped(out, candidate);
        out += "</a>";
        // Resuming at the trimmed end leaves the cut punctuation to be written as ordinary text.
        emitted = i = end;
    }
    appendEscaped(out, text.substr(emitted));
}

} // namespace quillet::Autolinker
