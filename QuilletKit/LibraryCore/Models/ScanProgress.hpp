// One progress report of a running scan, sent as it enters a phase and as the walk advances.
#pragma once

#include "LibraryCore/Models/ScanMode.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillet {

struct ScanProgress {
    enum class Phase { spotlight, crawling, cleaning };

    ScanMode mode = ScanMode::full;
    Phase phase = Phase::spotlight;
    std::int64_t discovered = 0;                 // documents found so far
    std::optional<std::string> currentDirectory; // only while the directory walk runs

    bool operator==(const ScanProgress&) const = default;
};

} // namespace quillet
