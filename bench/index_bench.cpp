// Index writer throughput: 50,000 generated documents (30 % Chinese) written through
// LibraryIndex::apply in batches of 256, once as single writes and once as a scan's run of
// batches (beginBulkWrites), next to the same rows inserted with plain prepared statements in
// one transaction, in the same run. Upserts are built before timing starts, so
// both figures measure the database work only.
#include "Corpus.hpp"
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "Platform/SHA256.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace quillet;

namespace {

constexpr std::size_t defaultDocumentCount = 50'000;
// The default 50,000 documents make 196 batches, the last holding the remaining 80.
constexpr std::size_t batchSize = 256;

// Turns the generated corpus into ready upserts, with hashing, title and metadata extraction done
// here, ahead of any timer. The paths are only names under `root`; this function writes no files.
std::vector<DocumentUpsert> makeUpserts(const std::string& root, std::size_t documentCount) {
    bench::CorpusOptions options;
    options.documents = documentCount;
    std::vector<DocumentUpsert> upserts;
    upserts.reserve(documentCount);
    // Numbers the documents from 1 and feeds both the modification time and the file key, so
    // neither repeats. The first document gets 1'700'000'001 and `2049:1`, the second
    // 1'700'000'002 and `2049:2`. The increment belongs in the key's line, after the time has used
    // the value.
    std::int64_t inode = 1;
    for (auto& document : bench::generateCorpus(options)) {
        DocumentUpsert upsert;
        upsert.file.path = root + "/" + document.relativePath;
        upsert.file.size = static_cast<std::int64_t>(document.text.size());
        upsert.file.modifiedAt = 1'700'000'000.0 + static_cast<double>(inode);
        upsert.file.fileKey = "2049:" + std::to_string(inode++);
        DocumentReader::Content content;
        // The size, hash, title and metadata all read `document.text`, so they must be taken
        // before the text is moved into the body below.
        content.hash = SHA256::hex(document.text);
        // A text without a title of its own falls back to one derived from the path, so `title` is
        // set either way.
        content.title = DocumentReader::extractTitle(document.text)
                            .value_or(DocumentReader::defaultTitle(upsert.file.path));
        content.metadata = MetadataExtractor::extract(document.text, upsert.file.path);
        content.body = std::move(document.text);
        upsert.content = std::move(content);
        upsert.isBaseline = true;
        upserts.push_back(std::move(upsert));
    }
    return upserts;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `bulk`: as a scan writes, with the writer tuned for a run of batches.
double throughApply(const std::string& path, const std::vector<DocumentUpsert>& upserts, bool bulk) {
    // Opened before the clock starts, so opening the index isn't part of the figure.
    LibraryIndex index(path);
    const auto start = std::chrono::steady_clock::now();
    if (bulk) index.beginBulkWrites();
    // Cuts the list into consecutive slices: 600 documents would go in as 0 to 256, 256 to 512 and
    // 512 to 600. Each slice is a copy, made within the timed span, which leaves `upserts` whole
    // for the other runs.
    for (std::size_t first = 0; first < upserts.size(); first += batchSize) {
        const auto end = std::min(upserts.size(), first + batchSize);
        index.apply(std::vector<DocumentUpsert>(upserts.begin() + static_cast<std::ptrdiff_t>(first),
                                                upserts.begin() + static_cast<std::ptrdiff_t>(end)),
                    {});
    }
    // Ends the bulk run before the time is taken, so whatever work this call does counts towards
    // the bulk figure.
    if (bulk) index.endBulkWrites();
    return secondsSince(start);
}

// The floor: the document, full-text and bigram rows written straight, without lookups,
// shared bodies, link work or per-batch commits.
double throughPlainStatements(const std::string& path, const std::vector<DocumentUpsert>& upserts) {
    // The tables come from the library's own schema and are created before timing starts.
    Database db(path);
    Schema::migrate(db);
    const auto start = std::chrono::steady_clock::now();
    // The commit happens before this call returns, so it is inside the measured time.
    db.transaction([&] {
        for (const auto& upsert : upserts) {
            const auto& file = upsert.file;
            // Dereferenced without a check, as is the body below: `makeUpserts` fills both for
            // each document.
            const auto& content = *upsert.content;
            // Values are bound by position, so the sixteen columns, placeholders and values must
            // stay in step. The content hash is bound twice, as `content_hash` and as `seen_hash`.
            db.run("INSERT INTO documents (\n"
                   "    path, file_key, size, mtime, content_hash, title, project_root, project_name, "
                   "source, kind, "
                   "tier,\n"
                   "    is_placeholder, first_seen_at, changed_at, seen_hash, link_name\n"
                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {file.path, file.fileKey, file.size, file.modifiedAt, content.hash, content.title,
                    std::optional<std::string>(), std::optional<std::string>(), "other", "other", 0, false,
                    1'700'000'000.0, SQLValue::null(), content.hash, LinkKey::forFile(file.path)});
            // Read before the next insert, which would replace it. The same id then serves as the
            // document's own `body_id` and as the rowid of its full-text and bigram rows, which is
            // how the three tables line up.
            const std::int64_t id = db.lastInsertRowId();
            db.run("UPDATE documents SET body_id = ? WHERE id = ?", {id, id});
            db.run("INSERT INTO documents_fts (rowid, title, path, body, tags) VALUES (?, ?, ?, ?, ?)",
                   {id, content.title, file.path, *content.body, ""});
            // Building the bigram text is timed too. When it comes out empty, the document gets no
            // row in that table.
            const std::string bigrams = CJKBigrams::text(content.title + "\n" + *content.body + "\n");
            if (!bigrams.empty())
                db.run("INSERT INTO documents_cjk (rowid, text) VALUES (?, ?)", {id, bigrams});
        }
    });
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv) {
    // An optional first argument sets a smaller count, for profiling.
    const std::size_t documentCount = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : defaultDocumentCount;
    // The process id in the name keeps two runs at the same time out of each other's databases.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillet-index-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<DocumentUpsert> upserts = makeUpserts((folder / "library").string(), documentCount);

    // Each variant gets a database file of its own, so none finds rows left by another, while all
    // three read the same upserts.
    const double applySeconds = throughApply((folder / "apply.sqlite").string(), upserts, false);
    const double bulkSeconds = throughApply((folder / "bulk.sqlite").string(), upserts, true);
    const double plainSeconds = throughPlainStatements((folder / "plain.sqlite").string(), upserts);
    std::filesystem::remove_all(folder);

    const double count = static_cast<double>(upserts.size());
    std::printf("documents: %zu (30 %% Chinese), batches of %zu\n", upserts.size(), batchSize);
    std::printf("LibraryIndex::apply:            %8.0f documents/s (%.2f s)\n", count / applySeconds,
                applySeconds);
    std::printf("LibraryIndex::apply, bulk run:  %8.0f documents/s (%.2f s)\n", count / bulkSeconds,
                bulkSeconds);
    std::printf("plain statements, one commit:   %8.0f documents/s (%.2f s)\n", count / plainSeconds,
                plainSeconds);
    return 0;
}
