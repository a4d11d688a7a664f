/*
 * Decides which documents an import takes, by source and by age, and converts that choice to and
 * from JSON. Saving also records every source known at the time. Loading compares that list with
 * the current sources, so a source added since is excluded unless it was split off from one the
 * filter accepts. Filters saved without the list get a reconstructed one.
 */
#include "LibraryCore/Models/ImportFilter.hpp"

#include <map>
#include <vector>

namespace quillet {

namespace {

struct AgeNames {
    std::string_view stored;
    std::string_view display;
    std::optional<double> span;
};

// Rows follow the order of MaximumAge, whose value is the index. Spans are in seconds: 7,862,400
// is 91 days, 15,811,200 is 183 and 31,536,000 is 365; no span means no age limit.
const std::array<AgeNames, 4> ageNames{{
    {"unlimited", "不限", std::nullopt},
    {"threeMonths", "3 个月内", 7'862'400.0},
    {"sixMonths", "半年内", 15'811'200.0},
    {"oneYear", "1 年内", 31'536'000.0},
}};

const AgeNames& names(ImportFilter::MaximumAge age) {
    return ageNames[static_cast<std::size_t>(age)];
}

// A source split off from an older one, and the source it came from: a stored filter that
// predates the split decides the new source as it decided the old one.
const std::map<DocumentSource, DocumentSource>& splitSources() {
    static const std::map<DocumentSource, DocumentSource> map{
        {DocumentSource::codeRepo, DocumentSource::other}};
    return map;
}

// The sources a filter written before "knownSources" existed knew about.
std::set<DocumentSource> legacyKnownSources(const std::set<DocumentSource>& optIn) {
    std::set<DocumentSource> known;
    // Code repositories and Apple Notes are left out, so loading treats them as new: the first
    // follows the choice made for "other", the second ends up excluded unless it was opted into.
    for (DocumentSource source : allDocumentSources)
        if (!splitSources().contains(source) && source != DocumentSource::appleNotes) known.insert(source);
    known.insert(optIn.begin(), optIn.end());
    return known;
}

} // namespace

std::string_view storedName(ImportFilter::MaximumAge age) {
    return names(age).stored;
}
std::string_view displayName(ImportFilter::MaximumAge age) {
    return names(age).display;
}
std::optional<double> span(ImportFilter::MaximumAge age) {
    return names(age).span;
}

std::optional<ImportFilter::MaximumAge> maximumAgeFromStored(std::string_view name) {
    for (auto age : allMaximumAges)
        if (storedName(age) == name) return age;
    return std::nullopt;
}

void to_json(JSON& json, ImportFilter::MaximumAge age) {
    json = storedName(age);
}

void from_json(const JSON& json, ImportFilter::MaximumAge& age) {
    auto decoded = maximumAgeFromStored(decodeValue<std::string>(json));
    if (!decoded) throw DecodingError("unknown maximum age");
    age = *decoded;
}

const ImportFilter& ImportFilter::defaultFilter() {
    static const ImportFilter filter{{DocumentSource::appWorkspace, DocumentSource::appleNotes},
                                     MaximumAge::unlimited};
    return filter;
}

// Excludes everything but Obsidian, the documents folder and the desktop. Because it lists what to
// leave out, a source added to the enum starts excluded here.
const ImportFilter& ImportFilter::firstRun() {
    static const ImportFilter filter = [] {
        ImportFilter result;
        for (DocumentSource source : allDocumentSources)
            if (source != DocumentSource::obsidian && source != DocumentSource::documents &&
                source != DocumentSource::desktop)
                result.excludedSources.insert(source);
        return result;
    }();
    return filter;
}

bool ImportFilter::accepts(DocumentSource source, double modifiedAt, Date now) const {
    if (excludedSources.contains(source)) return false;
    auto limit = span(maximumAge);
    if (!limit) return true;
    // The limit is inclusive. With three months and a current time of 10,000,000 the cutoff is
    // 2,137,600, and a file modified exactly then is accepted.
    return modifiedAt >= now.secondsSince1970 - *limit;
}

void to_json(JSON& json, const ImportFilter& filter) {
    json = JSON::object();
    json["excludedSources"] = filter.excludedSources;
    json["maximumAge"] = filter.maximumAge;
    // Writes all current sources, not just the accepted ones, so that a later load can tell a
    // source the user left enabled from one that did not exist yet.
    json["knownSources"] = allDocumentSources;
}

void from_json(const JSON& json, ImportFilter& filter) {
    auto excluded = decodeRequired<std::set<DocumentSource>>(json, "excludedSources");
    auto maximumAge = decodeRequired<ImportFilter::MaximumAge>(json, "maximumAge");
    auto knownSources = decodeOptional<std::set<DocumentSource>>(json, "knownSources");
    auto optInSources = decodeOptional<std::set<DocumentSource>>(json, "optInSources");
    // A stored list is taken as it is; the opt-in sources matter only when that list is absent.
    std::set<DocumentSource> known =
        knownSources ? *knownSources : legacyKnownSources(optInSources.value_or(std::set<DocumentSource>{}));

    ImportFilter decoded{excluded, maximumAge};
    for (DocumentSource source : allDocumentSources) {
        if (known.contains(source)) continue;
        auto split = splitSources().find(source);
        // A source that was not split off is excluded. For a split one the stored exclusions
        // decide: with "other" excluded, codeRepo is excluded too, otherwise it stays accepted.
        bool exclude = split == splitSources().end() || excluded.contains(split->second);
        if (exclude) decoded.excludedSources.insert(source);
    }
    // Reached only when every part has decoded, so a throw above leaves the caller's filter as it
    // was.
    filter = std::move(decoded);
}

} // namespace quillet
