/*
 * Converts between dates and text using its own calendar arithmetic for UTC, and asks the system
 * only for local time. Writing splits Unix seconds into a day number and a second of the day, then
 * turns the day number into a calendar date. Reading checks the layout, then the digits, then the
 * ranges, and runs the same day count in the other direction. Both calendar helpers must agree on
 * their day zero, or a written date would read back shifted.
 */
#include "LibraryCore/Recordings/RecordingDates.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace quillet::RecordingDates {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2;
    // Integer division rounds toward zero, so negative years are shifted first to round down: year
    // -1 belongs to era -1 as its year 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, the formula gives the days before each month: 0 for March, 31 for
    // April, 61 for May. Adding -3 wraps in unsigned arithmetic and still gives the right month.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
    // so subtracting that makes it day 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

void civilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives whole years. The last
    // day of an era, 146096, becomes 146096 - 100 + 4 - 1 = 145999 and lands in year 399, not 400.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFromCivil; months 10 and 11 are January and February, which
    // belong to the next calendar year.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// Reads `count` ASCII digits at `at`; nothing for anything else.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t index = at; index < at + count; ++index) {
        const char c = text[index];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<std::string> internetText(Date date) {
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(date.secondsSince1970)) return std::nullopt;
    // Rounds down on both sides of 1970: -0.5 becomes -1 and is written as 1969-12-31T23:59:59Z.
    const double whole = std::floor(date.secondsSince1970);
    // 0000-01-01 and 10000-01-01 in Unix seconds.
    if (whole < -62167219200.0 || whole >= 253402300800.0) return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(whole);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division leaves a negative remainder before 1970. For -1 this turns day 0 and rest -1 into
    // day -1 and second 86399.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                  day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return std::string(text);
}

std::optional<Date> parseInternet(std::string_view text) {
    // yyyy-MM-ddThh:mm:ss is 19 characters; the zone is "Z" or "±hh:mm".
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    // The length test above makes these fixed positions valid to read.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // The month is checked before daysInMonth uses it as an array index, so the order of these
    // tests matters. A leap second written as 60 is refused.
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::int64_t offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        const char sign = text[19];
        const auto zoneHours = digits(text, 20, 2), zoneMinutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || !zoneHours || !zoneMinutes ||
            *zoneHours > 23 || *zoneMinutes > 59)
            return std::nullopt;
        // The offset is how far local time runs ahead of UTC, so it is subtracted below:
        // 08:30:00+08:00 becomes 00:30:00 UTC.
        offset = (*zoneHours * 3600 + *zoneMinutes * 60) * (sign == '+' ? 1 : -1);
    }
    const std::int64_t seconds =
        daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 +
        *hour * 3600 + *minute * 60 + *second - offset;
    return Date{static_cast<double>(seconds)};
}

LocalFields localFields(Date date) {
    // A date that is not finite falls back to the epoch, since it has no integer form to cast to.
    const double whole = std::isfinite(date.secondsSince1970) ? std::floor(date.secondsSince1970) : 0;
    const auto time = static_cast<std::time_t>(whole);
    std::tm fields{};
    ::tzset(); // the zone may have changed since the last call
    ::localtime_r(&time, &fields);
    // The C structure counts years from 1900 and months from 0.
    return LocalFields{fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday,
                       fields.tm_hour,          fields.tm_min,     fields.tm_sec};
}

} // namespace quillet::RecordingDates
