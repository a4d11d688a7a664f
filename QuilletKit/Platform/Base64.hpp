// Standard base64 (RFC 4648, "+/" with "=" padding), for data: URIs. Encoding a text in
// pieces whose sizes are multiples of 3 and joining the results gives the encoding of the
// whole, which lets large files be written in bounded pieces. Decoding is strict: the padding
// is required and any other character, line breaks included, fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet::Base64 {

std::string encoded(std::string_view bytes);
// The bytes, or none when the text is not padded standard base64.
std::optional<std::string> decoded(std::string_view text);

} // namespace quillet::Base64
