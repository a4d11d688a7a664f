// A small library for the read-side tests: documents go in through the real writer and its
// schema, the reader under test opens its own connection beside it, as the service does.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/SHA256.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::testing {

// The bytes this process has read from files so far (SQLite's reads of a connection that copies
// them included), to bound what a question reads in a fresh process.
inline std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

struct TestDocument {
    std::string path;
    std::string title;
    std::string body;
    double modifiedAt = 1'000'000;
    DocumentSource source = DocumentSource::documents;
    DocumentKind kind = DocumentKind::note;
    DocumentTier tier = DocumentTier::primary; // primary or dependency; the others by marks
    std::optional<std::string> projectRoot;
    std::optional<std::string> projectName;
    bool baseline = false;            // counts as seen when inserted
    std::optional<std::int64_t> size; // the body's length unless given
};

class QueriesTest : public ::testing::Test {
protected:
    static constexpr double day = 86400;

    TemporaryDirectory folder;
    std::string databasePath = (folder / "Index.sqlite").string();
    // The writer's clock: the time of change it stamps on new and changed documents.
    double now = Date::now().secondsSince1970;
    LibraryIndex index{databasePath, [this] { return now; }};
    LibraryQueries queries{databasePath};

    std::int64_t add(const TestDocument& sample) {
        index.apply({upsert(sample)}, {});
        return index.fingerprint(sample.path)->id;
    }

    // Rewrites a stored document with a new body (a new content hash).
    void edit(const TestDocument& sample, const std::string& body) {
        TestDocument edited = sample;
        edited.body = body;
        index.apply({upsert(edited)}, {});
    }

    DocumentUpsert upsert(const TestDocument& sample) {
        DocumentUpsert upsert;
        upsert.file.path = sample.path;
        upsert.file.size = sample.size.value_or(static_cast<std::int64_t>(sample.body.size()));
        upsert.file.modifiedAt = sample.modifiedAt;
        upsert.file.fileKey = "1:" + std::to_string(std::hash<std::string>{}(sample.path));
        upsert.content = DocumentReader::Content{
            SHA256::hex(sample.body), sample.title.empty() ? sample.path : sample.title, sample.body};
        upsert.classification.source = sample.source;
        upsert.classification.kind = sample.kind;
        upsert.classification.tier = sample.tier;
        upsert.classification.projectRoot = sample.projectRoot;
        upsert.classification.projectName = sample.projectName;
        upsert.isBaseline = sample.baseline;
        return upsert;
    }

    static std::vector<std::string> titles(const std::vector<DocumentRecord>& records) {
        std::vector<std::string> result;
        for (const auto& record : records)
            result.push_back(record.title);
        return result;
    }

    static std::vector<std::string> titles(const std::vector<SearchHit>& hits) {
        std::vector<std::string> result;
        for (const auto& hit : hits)
            result.push_back(hit.document.title);
        return result;
    }

    static std::vector<std::string> sorted(std::vector<std::string> values) {
        std::sort(values.begin(), values.end());
        return values;
    }
};

} // namespace quillet::testing
