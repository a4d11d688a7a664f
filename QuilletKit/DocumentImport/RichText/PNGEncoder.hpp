// Re-encodes a picture that a note cannot show as it is (TIFF, BMP and the like) as PNG,
// through GdkPixbuf's decoders. Bytes that do not decode give nothing. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class PNGEncoder {
public:
    PNGEncoder() = delete;

    // Pictures larger than this many pixels are refused before they are decoded.
    static constexpr long long maximumPixels = 100'000'000;

    static std::optional<std::string> png(std::string_view imageBytes);
};

} // namespace quillet
