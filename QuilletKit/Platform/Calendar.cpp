// ICU calendars behind quillet::Calendar. Day and month steps go through the calendar's own
// field arithmetic, so days across a daylight-saving change stay whole days.
#include "Platform/Calendar.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace quillet {
namespace {

// ICU counts milliseconds; instants beyond about ±10^15 days cannot be represented.
std::optional<UDate> toICU(Date date) {
    // NaN, infinity and a product that overflows to infinity are stopped here, before ICU sees
    // them.
    const double milliseconds = date.secondsSince1970 * 1000.0;
    if (!std::isfinite(milliseconds)) return std::nullopt;
    return milliseconds;
}

// Fields changed with `set` are only resolved into an instant by this getTime, so an impossible
// combination shows up here as a failed status.
std::optional<Date> readTime(const icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    const UDate milliseconds = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date{milliseconds / 1000.0};
}

// The prototype is cloned and never moved itself, so one answer cannot disturb the next. Null
// stands for every failure, and callers must test it before use.
std::unique_ptr<icu::Calendar> at(const icu::Calendar& prototype, Date date) {
    const auto milliseconds = toICU(date);
    if (!milliseconds) return nullptr;
    std::unique_ptr<icu::Calendar> calendar(prototype.clone());
    if (!calendar) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(*milliseconds, status);
    return U_FAILURE(status) ? nullptr : std::move(calendar);
}

// UCAL_HOUR_OF_DAY is the 24-hour field; clearing UCAL_HOUR instead would leave an afternoon at
// noon. Milliseconds go too, or the result would keep a fraction of a second.
void clearTimeOfDay(icu::Calendar& calendar) {
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

std::optional<Date> adding(const icu::Calendar& prototype, UCalendarDateFields field, std::int64_t amount,
                           Date date) {
    // ICU takes a 32-bit amount. Unchecked, the cast would turn 4294967297 days into 1 and give a
    // plausible wrong date.
    if (amount > std::numeric_limits<int32_t>::max() || amount < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    auto calendar = at(prototype, date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(field, static_cast<int32_t>(amount), status);
    if (U_FAILURE(status)) return std::nullopt;
    return readTime(*calendar);
}

} // namespace

Calendar::Calendar(std::unique_ptr<icu::Calendar> calendar) : prototype_(std::move(calendar)) {}

Calendar Calendar::current() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // ICU reports a process in the plain C locale as en_US_POSIX, whose week starts on Sunday as
    // in the US; the root locale's starts on Monday.
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status) || !calendar) {
        // ICU functions return at once when handed a failed status, so it must be reset before the
        // second try.
        status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !calendar) throw std::runtime_error("no calendar available");
    return Calendar(std::move(calendar));
}

Calendar::Calendar(std::string_view localeID, std::string_view timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string zoneName(timeZoneID);
    // An unknown zone ID does not fail here: ICU answers with a zone that behaves as GMT.
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName));
    // createInstance adopts the zone even when it fails, so it must not be deleted here.
    prototype_.reset(icu::Calendar::createInstance(zone, icu::Locale(std::string(localeID).c_str()), status));
    if (U_FAILURE(status) || !prototype_)
        throw std::invalid_argument("no calendar for " + std::string(localeID));
}

Calendar::~Calendar() = default;
Calendar::Calendar(const Calendar& other) : prototype_(other.prototype_->clone()) {}
Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) prototype_.reset(other.prototype_->clone());
    return *this;
}
// A moved-from Calendar has no prototype: it may be destroyed or assigned to, but not copied or
// asked for a date.
Calendar::Calendar(Calendar&&) noexcept = default;
Calendar& Calendar::operator=(Calendar&&) noexcept = default;

std::optional<Date> Calendar::startOfDay(Date date) const {
    auto calendar = at(*prototype_, date);
    if (!calendar) return std::nullopt;
    clearTimeOfDay(*calendar);
    return readTime(*calendar);
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date date) const {
    return adding(*prototype_, UCAL_DATE, days, date);
}

// When the target month is shorter, ICU pins the day to its last one: 31 January plus one month is
// 28 or 29 February.
std::optional<Date> Calendar::addingMonths(std::int64_t months, Date date) const {
    return adding(*prototype_, UCAL_MONTH, months, date);
}

std::optional<Date> Calendar::startOfWeek(Date date) const {
    auto calendar = at(*prototype_, date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    const int32_t first = calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status)) return std::nullopt;
    clearTimeOfDay(*calendar);
    // Steps back to the latest first day of the week, staying put if today is it. The +7 keeps the
    // remainder from going negative: for a Sunday (1) in a week starting on Monday (2), (1 - 2 +
    // 7) % 7 = 6 days back.
    calendar->add(UCAL_DATE, -((weekday - first + 7) % 7), status);
    if (U_FAILURE(status)) return std::nullopt;
    return readTime(*calendar);
}

std::optional<Date> Calendar::startOfMonth(Date date) const {
    auto calendar = at(*prototype_, date);
    if (!calendar) return std::nullopt;
    calendar->set(UCAL_DATE, 1);
    clearTimeOfDay(*calendar);
    return readTime(*calendar);
}

std::optional<Date> Calendar::startOfYear(Date date) const {
    auto calendar = at(*prototype_, date);
    if (!calendar) return std::nullopt;
    // ICU lets the most recently set date field win, so day 1 of the year overrides the month and
    // day of month still held from `date`.
    calendar->set(UCAL_DAY_OF_YEAR, 1);
    clearTimeOfDay(*calendar);
    return readTime(*calendar);
}

} // namespace quillet
