// A real index in a temporary folder, written through `LibraryIndex` and inspected through a
// second connection, as the query side would see it. The clock is the test's own.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "Platform/SHA256.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {

class IndexFixture : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string databasePath = (folder / "Index.sqlite").string();
    double now = 1'700'000'000;
    LibraryIndex index{databasePath, [this] { return now; }};
    Database reader{databasePath};

    // A document that exists only in the index: its file key is made up and no file is read.
    static DocumentUpsert upsert(const std::string& path, const std::optional<std::string>& body,
                                 const std::string& fileKey = "", std::optional<std::int64_t> size = {}) {
        DocumentUpsert upsert;
        upsert.file.path = path;
        upsert.file.size = size.value_or(body ? static_cast<std::int64_t>(body->size()) : 0);
        upsert.file.modifiedAt = 1000;
        upsert.file.fileKey = fileKey.empty() ? "0:" + path : fileKey;
        if (body) {
            DocumentReader::Content content;
            content.hash = SHA256::hex(*body);
            content.title = DocumentReader::defaultTitle(path);
            content.body = *body;
            content.metadata = MetadataExtractor::extract(*body, path);
            upsert.content = content;
        }
        return upsert;
    }

    // A document read from a real file, as the service builds it.
    static DocumentUpsert upsertOfFile(const std::filesystem::path& file) {
        DocumentUpsert upsert;
        upsert.file = *FileStat::read(file.string());
        upsert.content = DocumentReader::read(upsert.file);
        return upsert;
    }

    std::int64_t integer(const std::string& sql, const Database::Arguments& arguments = {}) {
        return reader.queryOne(sql, arguments, [](const Statement::Row& row) { return row.integer(0); })
            .value_or(-1);
    }
    std::optional<std::string> text(const std::string& sql, const Database::Arguments& arguments = {}) {
        return reader.queryOne(sql, arguments, [](const Statement::Row& row) { return row.optionalText(0); })
            .value_or(std::nullopt);
    }
    std::vector<std::int64_t> ids(const std::string& sql, const Database::Arguments& arguments = {}) {
        return reader.query(sql, arguments, [](const Statement::Row& row) { return row.integer(0); });
    }
    std::int64_t idOf(const std::string& path) {
        return integer("SELECT id FROM documents WHERE path = ?", {path});
    }

    // Ids found by the trigram table and by the two-character table.
    std::vector<std::int64_t> trigramHits(const std::string& query) {
        return ids("SELECT rowid FROM documents_fts WHERE documents_fts MATCH ? ORDER BY rowid",
                   {"\"" + query + "\""});
    }
    std::vector<std::int64_t> bigramHits(const std::string& query) {
        return ids("SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ? ORDER BY rowid",
                   {"\"" + query + "\""});
    }
};

} // namespace quillet::testing
