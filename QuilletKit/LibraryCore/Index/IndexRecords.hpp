// The values that cross the index writer's boundary: one file to write, what the index knows
// of a stored path, what one batch write did, and the background loops' job records.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Scanning/DocumentClassifier.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet {

// What the scanner compares with the file system to skip unchanged files.
struct Fingerprint {
    // The size shown for a document whose file has never been read (it could not be opened
    // when it was found): no file has it, so every scan and file event tries the read again.
    static constexpr std::int64_t neverReadSize = -1;

    std::int64_t id = 0;
    std::int64_t size = 0;
    double modifiedAt = 0; // seconds since 1970

    bool operator==(const Fingerprint&) const = default;
};

// One file to write. Without content the stored title, hash and body stay as they are.
struct DocumentUpsert {
    FileStat file;
    std::optional<DocumentReader::Content> content;
    DocumentClassification classification;
    // A newly inserted document counts as already seen and unchanged.
    bool isBaseline = false;
};

// The result of one batch write.
struct IndexDelta {
    std::set<std::int64_t> changed;        // inserted, updated or removed
    std::set<std::int64_t> contentChanged; // inserted, or content hash changed
    std::int64_t inserted = 0;
    std::int64_t updated = 0;
    std::int64_t removed = 0;

    bool operator==(const IndexDelta&) const = default;
};

// The link work one write collects: whose outgoing links and which keys' incoming links must
// be resolved again, and how many snapshots were saved (the snapshot store is pruned only
// after writes that saved one).
struct LinkWork {
    std::set<std::int64_t> sourceIDs;
    std::set<std::string> keys;
    std::int64_t snapshots = 0;
};

// One document due for AI organizing.
struct AIJob {
    std::int64_t id = 0;
    std::string path;
    std::string title;
    std::string body; // the stored body, through the shared holder when there is one
    std::string hash;
    std::int64_t size = 0;
    std::optional<std::string> projectName;
    DocumentSource source = DocumentSource::other;
    DocumentKind kind = DocumentKind::other;
    bool tagsLocked = false;

    bool operator==(const AIJob&) const = default;
};

// One document whose embedding is missing or stale.
struct EmbeddingJob {
    std::int64_t id = 0;
    std::string hash; // the hash the embedding will be stored under
    std::string text; // what is to be embedded

    bool operator==(const EmbeddingJob&) const = default;
};

// One vector to store for a document.
struct EmbeddingEntry {
    std::int64_t id = 0;
    std::string hash;
    std::string model;
    std::vector<float> vector;
};

// Done and total counts of a background loop's progress.
struct JobProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;

    bool operator==(const JobProgress&) const = default;
};

} // namespace quillet
