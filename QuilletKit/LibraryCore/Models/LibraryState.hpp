// What the library service reports when it starts.
#pragma once

#include "LibraryCore/Models/ScanReport.hpp"

#include <optional>

namespace quillet {

struct LibraryState {
    bool hasBaseline = false;           // a completed full scan is recorded (its roots are stored)
    bool hasSkippedInitialScan = false; // the user started without the first full scan
    std::optional<ScanReport> lastReport;

    bool operator==(const LibraryState&) const = default;
};

} // namespace quillet
