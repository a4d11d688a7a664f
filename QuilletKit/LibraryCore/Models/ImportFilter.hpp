// Which documents the library imports, by origin and by age. Stored by the application as
// JSON under "scan.filter". The stored form lists the sources its writer knew, so a source
// added later starts excluded and a source split off from another inherits that one's choice.
#pragma once

#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "Platform/Date.hpp"

#include <array>
#include <optional>
#include <set>
#include <string_view>

namespace quillet {

struct ImportFilter {
    enum class MaximumAge { unlimited, threeMonths, sixMonths, oneYear };

    std::set<DocumentSource> excludedSources;
    MaximumAge maximumAge = MaximumAge::unlimited;

    // `appWorkspace` and `appleNotes` excluded, no age limit.
    static const ImportFilter& defaultFilter();
    // Only `obsidian`, `documents` and `desktop` imported, no age limit: what a first run
    // without an index offers.
    static const ImportFilter& firstRun();

    // `modifiedAt` in seconds since 1970.
    bool accepts(DocumentSource source, double modifiedAt, Date now) const;
    bool syncsAppleNotes() const { return !excludedSources.contains(DocumentSource::appleNotes); }
    bool importsNothing() const { return excludedSources.size() == allDocumentSources.size(); }

    bool operator==(const ImportFilter&) const = default;
};

inline constexpr std::array<ImportFilter::MaximumAge, 4> allMaximumAges{
    ImportFilter::MaximumAge::unlimited,
    ImportFilter::MaximumAge::threeMonths,
    ImportFilter::MaximumAge::sixMonths,
    ImportFilter::MaximumAge::oneYear,
};

std::string_view storedName(ImportFilter::MaximumAge age);
std::optional<ImportFilter::MaximumAge> maximumAgeFromStored(std::string_view name);
std::string_view displayName(ImportFilter::MaximumAge age);
// Seconds; no value for `unlimited`.
std::optional<double> span(ImportFilter::MaximumAge age);

void to_json(JSON& json, ImportFilter::MaximumAge age);
void from_json(const JSON& json, ImportFilter::MaximumAge& age);

// Writes "excludedSources", "maximumAge" and "knownSources" (every source of this version).
void to_json(JSON& json, const ImportFilter& filter);
// Also reads the older forms without "knownSources" (with or without "optInSources"); an
// unknown source or age throws DecodingError.
void from_json(const JSON& json, ImportFilter& filter);

} // namespace quillet
