// One indexed document as lists, the reader, search and the command-line reader see it.
// A plain value built from an index row; its identity is `id`, equality takes every field.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/DocumentTier.hpp"
#include "LibraryCore/Models/TagRecords.hpp"
#include "Platform/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct DocumentRecord {
    std::int64_t id = 0;
    std::string path; // absolute path of the file
    std::string title;
    std::int64_t size = 0;
    Date modifiedAt;
    std::optional<std::string> projectRoot;
    std::optional<std::string> projectName;
    DocumentSource source = DocumentSource::other;
    DocumentKind kind = DocumentKind::other;
    DocumentTier tier = DocumentTier::primary;
    bool isPlaceholder = false; // a cloud file not downloaded: only its file information is indexed
    std::optional<std::string> contentHash; // lower-case hex SHA-256; absent when no content was read
    bool isUnread = false;                  // never both unread and changed
    bool isChanged = false;
    bool isStarred = false;
    std::optional<Date> openedAt;
    std::optional<Date> changedAt;
    std::optional<std::string> summary;
    std::vector<TagRef> tags;

    // The last path component.
    std::string fileName() const;
    // The file URL of the path ("file://" and the percent-encoded path).
    std::string url() const;

    bool operator==(const DocumentRecord&) const = default;
};

} // namespace quillet
