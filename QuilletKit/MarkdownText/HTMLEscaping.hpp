// HTML escaping for element content and attribute values. Every writer of HTML goes through
// here, so one rule decides which characters can break out of a text or an attribute.
#pragma once

#include <string>
#include <string_view>

namespace quillet::HTMLEscaping {

// Content is escaped with `Quotes::kept`; attribute values with `Quotes::escaped`.
enum class Quotes { kept, escaped };

// "&", "<" and ">" always; the double quote and the apostrophe only with `Quotes::escaped`.
std::string escape(std::string_view text, Quotes quotes = Quotes::kept);
// The same, appended to an output buffer (the builders write into one growing text).
void appendEscaped(std::string& out, std::string_view text, Quotes quotes = Quotes::kept);

} // namespace quillet::HTMLEscaping
