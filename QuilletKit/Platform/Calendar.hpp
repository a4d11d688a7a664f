// The user's calendar for date phrases: start of day, whole-day and whole-month steps, and the
// week, month and year that contain an instant, in a locale (which fixes the first day of the
// week) and a time zone. Every answer is optional because the calendar may be unable to
// compute it (an instant far outside its range); callers choose their fallback.
#pragma once

#include "Platform/Date.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace quillet {

class Calendar {
public:
    // The process's locale and time zone (a locale-less process gets the root locale's week).
    static Calendar current();
    // Throws std::invalid_argument when ICU cannot build a calendar for the pair.
    Calendar(std::string_view localeID, std::string_view timeZoneID);
    ~Calendar();
    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;

    std::optional<Date> startOfDay(Date date) const;
    std::optional<Date> addingDays(std::int64_t days, Date date) const;
    std::optional<Date> addingMonths(std::int64_t months, Date date) const;
    std::optional<Date> startOfWeek(Date date) const;
    std::optional<Date> startOfMonth(Date date) const;
    std::optional<Date> startOfYear(Date date) const;

private:
    explicit Calendar(std::unique_ptr<icu::Calendar> calendar);

    // ICU calendars keep mutable state; every answer works on a fresh clone.
    std::unique_ptr<icu::Calendar> prototype_;
};

} // namespace quillet
