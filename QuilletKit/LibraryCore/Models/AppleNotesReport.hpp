// The result of one pass of the Apple Notes mirror; no failure means the pass succeeded.
#pragma once

#include <cstdint>
#include <optional>

namespace quillet {

struct AppleNotesReport {
    enum class Failure {
        noAccess,    // the Notes database cannot be opened for lack of permission
        unavailable, // any other reason
    };

    std::int64_t notes = 0;
    std::int64_t locked = 0;
    std::int64_t unreadable = 0;
    std::optional<Failure> failure;

    bool operator==(const AppleNotesReport&) const = default;
};

} // namespace quillet
