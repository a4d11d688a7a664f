// A small library for the read-side tests: documents go in through the real writer and its
// schema, the reader under test opens its own connection beside it, as the service does.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/SHA256.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet::testing {

struct DocumentSpec {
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

    std::int64_t add(const DocumentSpec& spec) {
        index.apply({upsert(spec)}, {});
        return index.fingerprint(spec.path)->id;
    }

    // Rewrites a stored document with a new body (a new content hash).
    void edit(const DocumentSpec& spec, const std::string& body) {
        DocumentSpec edited = spec;
        edited.body = body;
        index.apply({upsert(edited)}, {});
    }

    DocumentUpsert upsert(const DocumentSpec& spec) {
        DocumentUpsert upsert;
        upsert.file.path = spec.path;
        upsert.file.size = spec.size.value_or(static_cast<std::int64_t>(spec.body.size()));
        upsert.file.modifiedAt = spec.modifiedAt;
        upsert.file.fileKey = "1:" + std::to_string(std::hash<std::string>{}(spec.path));
        upsert.content = DocumentReader::Content{SHA256::hex(spec.body),
                                                 spec.title.empty() ? spec.path : spec.title, spec.body};
        upsert.classification.source = spec.source;
        upsert.classification.kind = spec.kind;
        upsert.classification.tier = spec.tier;
        upsert.classification.projectRoot = spec.projectRoot;
        upsert.classification.projectName = spec.projectName;
        upsert.isBaseline = spec.baseline;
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
