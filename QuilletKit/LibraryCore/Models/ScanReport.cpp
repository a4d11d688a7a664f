/*
 * Converts a scan report to a JSON object and back under the same key names. Optional counts
 * without a value are left out when writing and stay empty when reading, while a missing required
 * key fails the whole read with DecodingError. A key added to one direction must be matched in the
 * other.
 */
#include "LibraryCore/Models/ScanReport.hpp"

namespace quillet {

void to_json(JSON& json, const ScanReport& report) {
    json = JSON::object();
    json["mode"] = report.mode;
    json["startedAt"] = report.startedAt;
    // A whole duration is written as an integer, 12.0 as 12; the reader accepts either form.
    json["duration"] = json_coding::number(report.duration);
    json["cancelled"] = report.cancelled;
    encodeOptional(json, "spotlightTotal", report.spotlightTotal);
    encodeOptional(json, "spotlightAccepted", report.spotlightAccepted);
    encodeOptional(json, "spotlightOnly", report.spotlightOnly);
    encodeOptional(json, "crawlOnly", report.crawlOnly);
    json["crawlFound"] = report.crawlFound;
    json["unreadableDirectories"] = report.unreadableDirectories;
    json["inserted"] = report.inserted;
    json["updated"] = report.updated;
    json["removed"] = report.removed;
    json["placeholders"] = report.placeholders;
    json["placeholderDirectories"] = report.placeholderDirectories;
    // Written as [source, count, source, count, ...], so it needs its own encoder rather than
    // encodeOptional.
    if (report.outOfScope) json["outOfScope"] = encodeEnumKeyedMap(*report.outOfScope);
}

void from_json(const JSON& json, ScanReport& report) {
    // Decoding fills a local report first, so a throw halfway leaves the caller's report
    // untouched.
    ScanReport decoded;
    decoded.mode = decodeRequired<ScanMode>(json, "mode");
    decoded.startedAt = decodeRequired<Date>(json, "startedAt");
    decoded.duration = decodeRequired<double>(json, "duration");
    decoded.cancelled = decodeRequired<bool>(json, "cancelled");
    decoded.spotlightTotal = decodeOptional<std::int64_t>(json, "spotlightTotal");
    decoded.spotlightAccepted = decodeOptional<std::int64_t>(json, "spotlightAccepted");
    decoded.spotlightOnly = decodeOptional<std::int64_t>(json, "spotlightOnly");
    decoded.crawlOnly = decodeOptional<std::int64_t>(json, "crawlOnly");
    decoded.crawlFound = decodeRequired<std::int64_t>(json, "crawlFound");
    decoded.unreadableDirectories = decodeRequired<std::int64_t>(json, "unreadableDirectories");
    decoded.inserted = decodeRequired<std::int64_t>(json, "inserted");
    decoded.updated = decodeRequired<std::int64_t>(json, "updated");
    decoded.removed = decodeRequired<std::int64_t>(json, "removed");
    decoded.placeholders = decodeRequired<std::int64_t>(json, "placeholders");
    decoded.placeholderDirectories = decodeRequired<std::int64_t>(json, "placeholderDirectories");
    // Absent and null both mean no value, as in decodeOptional, which can't be used here: it would
    // pass the map to the JSON library's own conversion, and that doesn't read the flat array.
    auto outOfScope = json.find("outOfScope");
    if (outOfScope != json.end() && !outOfScope->is_null())
        decoded.outOfScope = decodeEnumKeyedMap<DocumentSource, std::int64_t>(*outOfScope);
    report = std::move(decoded);
}

} // namespace quillet
