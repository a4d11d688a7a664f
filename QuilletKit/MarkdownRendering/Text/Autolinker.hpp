// Bare web addresses in plain text become links. The scan works on UTF-8 bytes: an address is
// ASCII URL characters after "https://", "http://" or "www.", not starting inside a word, with
// trailing punctuation and unbalanced closing parentheses left outside the link.
#pragma once

#include "MarkdownRendering/Text/UTF8Search.hpp"

#include <string>
#include <string_view>

namespace quillet::Autolinker {

// The text escaped for HTML content, with each address written as <a href="...">...</a>.
std::string linkify(std::string_view text);

// False when the text cannot hold an address: `linkify` then gives the text escaped, and a
// caller may escape it straight into its own output.
inline bool mayHoldAddress(std::string_view text) {
    return UTF8Search::contains(text, "http") || UTF8Search::contains(text, "www.");
}

} // namespace quillet::Autolinker
