#include "LibraryCore/Recordings/RecordingTime.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quillet {

std::string RecordingTime::format(double seconds) {
    // Stored times are finite; anything else (or beyond 64 bits) reads as the start.
    std::int64_t n = 0;
    if (std::isfinite(seconds) && seconds > 0 && seconds < 9.2e18)
        n = static_cast<std::int64_t>(std::floor(seconds));
    char text[48];
    if (n < 3600)
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(n / 60), static_cast<int>(n % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(n / 3600),
                      static_cast<int>((n / 60) % 60), static_cast<int>(n % 60));
    return text;
}

} // namespace quillet
