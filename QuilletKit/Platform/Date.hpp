// A point in time as seconds since 1970 (the index stores it that way, as REAL). JSON forms
// count seconds since 2001-01-01 00:00:00 UTC, the platform encoder's reference date.
#pragma once

#include <chrono>
#include <compare>

namespace quillet {

struct Date {
    static constexpr double referenceDateOffset = 978307200.0; // 2001-01-01 in Unix seconds

    double secondsSince1970 = 0;

    static Date now() {
        using namespace std::chrono;
        return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
    }
    static Date fromReferenceDate(double seconds) { return Date{seconds + referenceDateOffset}; }
    double timeIntervalSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }
    double timeIntervalSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    Date addingTimeInterval(double seconds) const { return Date{secondsSince1970 + seconds}; }

    auto operator<=>(const Date&) const = default;
};

} // namespace quillet
