#include "LibraryCore/Service/AppleNotesSync.hpp"

#include <filesystem>
#include <system_error>

namespace quillet {

AppleNotesSync::AppleNotesSync(std::string mirror, std::string container, ReportCallback onReport)
    : mirror_(std::move(mirror)), container_(std::move(container)), onReport_(std::move(onReport)) {}

void AppleNotesSync::startWatching() {}

AppleNotesReport AppleNotesSync::syncNow() {
    AppleNotesReport report;
    report.failure = AppleNotesReport::Failure::unavailable;
    if (onReport_) onReport_(report);
    return report;
}

void AppleNotesSync::stop() {
    std::error_code ignored;
    std::filesystem::remove_all(mirror_, ignored);
}

void AppleNotesSync::shutdown() {}

} // namespace quillet
