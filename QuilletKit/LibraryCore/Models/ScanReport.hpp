// The outcome of one scan, filled in field by field by the scan that owns it. The last one is
// kept as JSON in the index's meta table ("scan.lastReport") so it survives a restart; stored
// text that does not decode counts as no last report.
#pragma once

#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Models/ScanMode.hpp"
#include "Platform/Date.hpp"

#include <cstdint>
#include <map>
#include <optional>

namespace quillet {

struct ScanReport {
    ScanMode mode = ScanMode::full;
    Date startedAt;
    double duration = 0; // seconds
    bool cancelled = false;
    // Without value when the scan ran without the Spotlight pre-scan.
    std::optional<std::int64_t> spotlightTotal;
    std::optional<std::int64_t> spotlightAccepted;
    std::optional<std::int64_t> spotlightOnly;
    std::optional<std::int64_t> crawlOnly;
    std::int64_t crawlFound = 0;
    std::int64_t unreadableDirectories = 0;
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
    std::int64_t removed = 0;
    std::int64_t placeholders = 0;
    std::int64_t placeholderDirectories = 0;
    // Per source, documents found but left out by the import filter.
    std::optional<std::map<DocumentSource, std::int64_t>> outOfScope;

    ScanReport() = default;
    // The report a scan starts with: every count 0, nothing optional set.
    ScanReport(ScanMode mode, Date startedAt) : mode(mode), startedAt(startedAt) {}

    bool operator==(const ScanReport&) const = default;
};

// One object keyed by the field names; optional fields without value are left out and
// "outOfScope" is a flat array of source names and counts.
void to_json(JSON& json, const ScanReport& report);
// Throws DecodingError on a missing required key, a wrong type, an unknown source name or an
// "outOfScope" array of odd length; unknown keys are ignored.
void from_json(const JSON& json, ScanReport& report);

} // namespace quillet
