// The counts and groups behind the sidebar. Counts are of primary documents unless a field
// says otherwise.
#pragma once

#include "LibraryCore/Models/DocumentCollection.hpp"
#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/ProjectSummary.hpp"
#include "LibraryCore/Models/TagRecords.hpp"

#include <cstdint>
#include <map>
#include <vector>

namespace quillet {

struct LibrarySummary {
    std::int64_t total = 0;
    std::int64_t recentlyChanged = 0; // content changed within the last 7 days
    std::int64_t unread = 0;
    std::int64_t changed = 0;
    std::int64_t starred = 0; // starred and not ignored
    std::int64_t duplicates = 0;
    std::int64_t duplicateGroups = 0;
    std::int64_t dependencies = 0;
    std::int64_t ignored = 0;
    std::vector<HeldProject> heldProjects; // most held documents first
    std::vector<ProjectSummary> projects;
    std::map<DocumentSource, std::int64_t> sources;
    std::map<DocumentKind, std::int64_t> kinds;
    std::vector<TagSummary> tags;
    std::int64_t pendingTags = 0;
    std::vector<DocumentCollection> collections;

    // Documents that could go while one copy of each content stays.
    std::int64_t duplicateCopies() const { return duplicates - duplicateGroups; }

    bool operator==(const LibrarySummary&) const = default;
};

} // namespace quillet
