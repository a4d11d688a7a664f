// Bare web addresses in plain text become links. The scan works on UTF-8 bytes: an address is
// ASCII URL characters after "https://", "http://" or "www.", not starting inside a word, with
// trailing punctuation and unbalanced closing parentheses left outside the link.
#pragma once

#include <string>
#include <string_view>

namespace quillet::Autolinker {

// The text escaped for HTML content, with each address written as <a href="...">...</a>.
std::string linkify(std::string_view text);

// The same, appended to `out`.
void appendLinkified(std::string& out, std::string_view text);

} // namespace quillet::Autolinker
