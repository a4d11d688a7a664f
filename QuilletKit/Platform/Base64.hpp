// Standard base64 (RFC 4648, "+/" with "=" padding), for data: URIs. Encoding a text in
// pieces whose sizes are multiples of 3 and joining the results gives the encoding of the
// whole, which lets large files be written in bounded pieces.
#pragma once

#include <string>
#include <string_view>

namespace quillet::Base64 {

std::string encoded(std::string_view bytes);

} // namespace quillet::Base64
