// Reads over many documents or raw stored data: records by id in the caller's order, the
// indexed body, the stored vectors of one model, and the material for AI prompts. Id lists are
// bound 400 at a time so a statement stays far below SQLite's parameter limit.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Scanning/FileBytes.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "MarkdownText/TextDecoding.hpp"
#include "MarkdownText/TextDiff.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace quillet {

std::vector<DocumentRecord> LibraryQueries::documents(const std::vector<std::int64_t>& ids) {
    return documents(ids, nullptr);
}

std::vector<DocumentRecord> LibraryQueries::documents(const std::vector<std::int64_t>& ids,
                                                      const Condition* filter) {
    if (ids.empty()) return {};
    Database::Arguments list(ids.begin(), ids.end());
    // Each record is read into the place of its id's first mention, and moved once more into
    // the list: not compared through a map at every step of a sort, nor moved as lists grow.
    std::unordered_map<std::int64_t, std::size_t> position;
    for (std::size_t i = 0; i < ids.size(); ++i)
        position.emplace(ids[i], i);
    std::vector<std::optional<DocumentRecord>> placed(ids.size());
    db_.queryIn(
        "SELECT " + manyRecordColumns("d") + " FROM documents d WHERE " +
            (filter ? filter->text + " AND " : "") + "d.id IN (",
        list, ")",
        [&](const Statement::Row& row) {
            placed[position.at(row.integer(0))].emplace(record(row));
            return 0;
        },
        filter ? filter->parameters : Database::Arguments());
    std::vector<DocumentRecord> found;
    found.reserve(ids.size());
    for (std::optional<DocumentRecord>& record : placed)
        if (record) found.push_back(std::move(*record));
    return found;
}

std::optional<std::string> LibraryQueries::indexedBody(std::int64_t documentID) {
    auto body = db_.queryOne(
        "SELECT body FROM documents_fts WHERE rowid = (SELECT body_id FROM documents WHERE id = ?)",
        {documentID}, [](const Statement::Row& row) { return row.optionalText(0); });
    return body ? *body : std::nullopt;
}

LibraryQueries::EmbeddingTable LibraryQueries::embeddingTable(const std::string& model,
                                                              std::size_t dimension) {
    static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian floats");
    EmbeddingTable table;
    table.dimension = dimension;
    // Sized once: growing the array by doubling would touch every page several times over.
    const std::int64_t count = db_.queryOne("SELECT count(*) FROM embeddings WHERE model = ?", {model},
                                            [](const Statement::Row& row) { return row.integer(0); })
                                   .value_or(0);
    table.ids.reserve(static_cast<std::size_t>(count));
    table.values.reserve(static_cast<std::size_t>(count) * dimension);
    forEachEmbedding(model, dimension, [&](std::int64_t id, const float* vector) {
        table.ids.push_back(id);
        table.values.insert(table.values.end(), vector, vector + dimension);
    });
    return table;
}

void LibraryQueries::forEachEmbedding(const std::string& model, std::size_t dimension,
                                      const std::function<void(std::int64_t, const float*)>& visit) {
    static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian floats");
    std::vector<float> vector(dimension);
    static constexpr auto vectors =
        "SELECT e.document_id, e.vector FROM embeddings e JOIN documents d ON d.id = e.document_id\n"
        "WHERE e.model = ? AND d." +
        tierSQL::primary;
    db_.forEach(vectors, {model}, [&](const Statement::Row& row) {
        const std::string_view bytes = row.blobView(1);
        if (dimension == 0 || bytes.size() / 4 != dimension) return;
        // Copied: a blob's bytes need not be aligned for floats.
        std::memcpy(vector.data(), bytes.data(), dimension * sizeof(float));
        visit(row.integer(0), vector.data());
    });
}

std::vector<PromptItem> LibraryQueries::promptItems(const std::vector<std::int64_t>& ids, Diffs diffs) {
    std::vector<PromptItem> items;
    for (const DocumentRecord& document : documents(ids)) {
        PromptItem item;
        item.path = document.path;
        item.title = document.title;
        // What is on disk now; the index's copy only when the file is gone or not text.
        std::optional<std::string> content;
        if (const auto bytes = FileBytes::read(document.path))
            if (auto decoded = TextDecoding::decodeWithFormat(*bytes)) content = std::move(decoded->text);
        item.content = content ? std::move(*content) : indexedBody(document.id).value_or("");
        if (diffs == Diffs::included) {
            if (const auto seen = lastSeenText(document.id)) {
                std::string diff = TextDiff::unified(*seen, item.content, "上次查看", "当前", 3);
                if (!diff.empty()) item.diff = std::move(diff);
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace quillet
