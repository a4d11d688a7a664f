// The recorder's one time label: "mm:ss" below an hour, "h:mm:ss" from an hour on, fractions
// dropped, negative times shown as 00:00. Hours do not wrap at 24.
#pragma once

#include <string>

namespace quillet {

struct RecordingTime {
    static std::string format(double seconds);
};

} // namespace quillet
