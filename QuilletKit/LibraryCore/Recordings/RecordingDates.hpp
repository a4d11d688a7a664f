// The date texts of the recordings: the metadata file's UTC form ("2025-03-01T00:30:00Z",
// whole seconds) and the local-time forms of ids and exported notes, always with ASCII
// digits whatever the user's locale. Local time follows the process's time zone (TZ).
#pragma once

#include "Platform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet::RecordingDates {

// The date cut to the whole second, in UTC with "Z"; nothing for a date outside the years
// 0000–9999 or one that is not finite (no text could be read back).
std::optional<std::string> internetText(Date date);
// Reads exactly "yyyy-MM-ddThh:mm:ss" followed by "Z" or "+hh:mm"/"-hh:mm"; fractions of a
// second, missing zones and impossible fields (a 30 February, hour 24) give nothing.
std::optional<Date> parseInternet(std::string_view text);

struct LocalFields {
    long long year;
    int month, day, hour, minute, second;
};
// The wall-clock fields of a date in the current time zone, the second cut down.
LocalFields localFields(Date date);

} // namespace quillet::RecordingDates
