// Search by meaning. Three signals meet: hard filters (the caller's filter and the phrase's
// time window and sources), the cosine between the phrase's vector and each stored vector of
// the same model, and the document's rank among the keyword hits for the same words. A
// similarity below 0.3 counts for nothing; a keyword hit adds up to 0.25 on top of the
// similarity (or of 0.3 when there is none); kind words only reorder the best candidates.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Queries/NaturalQueryParser.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "Platform/Split.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace quillet {
namespace {

constexpr float similarityThreshold = 0.3f;
constexpr float keywordWeight = 0.25f;
constexpr std::int64_t keywordListLength = 300;
constexpr float kindBonus = 0.05f;

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    for (const std::string_view word : split(text, ' ', EmptyPieces::dropped))
        result.emplace_back(word);
    return result;
}

// A missing filter stands for all documents.
const DocumentFilter& everything() {
    static const DocumentFilter all = DocumentFilter::all();
    return all;
}

SearchHit hit(DocumentRecord document, const std::vector<std::string>& terms) {
    std::string snippet = document.summary.value_or("");
    return SearchHit{std::move(document), std::move(snippet), terms};
}

} // namespace

const LibraryQueries::EmbeddingTable& LibraryQueries::cachedEmbeddings(const std::string& model,
                                                                       std::size_t dimension) {
    const std::int64_t version =
        db_.queryOne("PRAGMA data_version", {}, [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    const auto cached = embeddingCache_.find(model);
    if (cached != embeddingCache_.end() && cached->second.version == version &&
        cached->second.table.dimension == dimension)
        return cached->second.table;
    auto table = embeddingTable(model, dimension); // throws before the cache is touched
    EmbeddingCacheEntry& entry = embeddingCache_[model];
    entry.version = version;
    entry.table = std::move(table);
    return entry.table;
}

std::vector<SearchHit> LibraryQueries::semanticSearch(const std::string& phrase,
                                                      const std::optional<DocumentFilter>& within,
                                                      std::int64_t limit) {
    limit = std::max<std::int64_t>(limit, 0);
    const NaturalQuery query = NaturalQueryParser::parse(phrase, Date::now(), Calendar::current());

    // Hard filters: the caller's filter, the time window, the sources. Kinds are no filter.
    const Condition filter = condition(within ? resolved(*within) : everything(), "d");
    std::string conditions = "(" + filter.text + ")";
    Database::Arguments arguments = filter.parameters;
    if (query.since) {
        conditions += " AND d.mtime >= ?";
        arguments.emplace_back(query.since->secondsSince1970);
    }
    if (query.until) {
        conditions += " AND d.mtime < ?";
        arguments.emplace_back(query.until->secondsSince1970);
    }
    if (!query.sources.empty()) {
        conditions += " AND d.source IN (" + Database::placeholders(query.sources.size()) + ")";
        for (DocumentSource source : query.sources)
            arguments.emplace_back(std::string(storedName(source)));
    }
    TextEmbedder& embedder = embedder_ ? *embedder_ : TextEmbedder::shared();
    const auto embedding = query.text.empty() ? std::nullopt : embedder.embed(query.text);

    // The candidates and the stored vectors are rows spread over the whole file: read through
    // the map, they would leave most of the index resident in every process that searches by
    // meaning once. Keyword ranking below reads through the map again.
    struct UnmappedReads {
        LibraryQueries& queries;
        explicit UnmappedReads(LibraryQueries& queries) : queries(queries) { queries.useMemoryMap(false); }
        ~UnmappedReads() {
            try {
                queries.useMemoryMap(true);
            } catch (const DatabaseError&) {
                // Reads stay correct without the map, only slower.
            }
        }
        UnmappedReads(const UnmappedReads&) = delete;
        UnmappedReads& operator=(const UnmappedReads&) = delete;
    };
    // Without a filter, a time window or sources, the candidates are the primary documents:
    // the stored vectors read below and the keyword hits are theirs alone, so nothing needs
    // testing against a list of them, and reading that list would read every documents row.
    const bool everyPrimary = (!within || within->kind() == DocumentFilter::Kind::all) && !query.since &&
                              !query.until && query.sources.empty() && !query.text.empty();
    std::vector<std::pair<std::int64_t, double>> candidates;
    std::unordered_set<std::int64_t> candidateSet;
    const auto isCandidate = [&](std::int64_t id) { return everyPrimary || candidateSet.contains(id); };
    // The similarity of each candidate's stored vector, in the order the vectors are read.
    std::vector<std::int64_t> order; // first-scored order, for a deterministic ranking
    std::unordered_map<std::int64_t, float> score;
    const auto compare = [&](std::int64_t id, const float* row) {
        if (!isCandidate(id)) return;
        float dot = 0;
        for (std::size_t i = 0; i < embedding->vector.size(); ++i)
            dot += row[i] * embedding->vector[i];
        if (dot >= similarityThreshold && score.emplace(id, dot).second) order.push_back(id);
    };
    {
        const UnmappedReads unmapped(*this);
        if (!everyPrimary)
            candidates =
                db_.query("SELECT d.id, d.mtime FROM documents d WHERE " + conditions, arguments,
                          [](const Statement::Row& row) { return std::pair(row.integer(0), row.real(1)); });
        for (const auto& [id, modified] : candidates)
            candidateSet.insert(id);
        // A connection that keeps a table compares against it; one that copies its reads (a
        // process that asks once) compares each vector as it is read and keeps none.
        if ((everyPrimary || !candidates.empty()) && embedding) {
            if (reads_ == FileReads::copied) {
                forEachEmbedding(embedding->model, embedding->vector.size(), compare);
            } else {
                const EmbeddingTable& stored = cachedEmbeddings(embedding->model, embedding->vector.size());
                for (std::size_t index = 0; index < stored.ids.size(); ++index)
                    compare(stored.ids[index], stored.row(index));
            }
        }
    }
    if (!everyPrimary && candidates.empty()) return {};
    // No search can return more than its candidates; bounding the limit by their count also
    // keeps the doubled pool below from overflowing for the largest limits a caller may pass.
    limit = std::min<std::int64_t>(limit, everyPrimary ? std::numeric_limits<std::int64_t>::max() / 2
                                                       : static_cast<std::int64_t>(candidates.size()));

    // Nothing left to compare: the window's documents, newest first.
    if (query.text.empty()) {
        auto newest = candidates;
        std::stable_sort(newest.begin(), newest.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (static_cast<std::int64_t>(newest.size()) > limit) newest.resize(static_cast<std::size_t>(limit));
        std::vector<std::int64_t> ids;
        for (const auto& [id, modified] : newest)
            ids.push_back(id);
        std::vector<SearchHit> hits;
        for (DocumentRecord& document : documents(ids))
            hits.push_back(hit(std::move(document), {}));
        return hits;
    }

    std::unordered_map<std::int64_t, std::int64_t> keywordRank;
    std::int64_t position = 0;
    for (const SearchHit& keywordHit : search(query.text, within, keywordListLength, Snippets::omitted)) {
        if (isCandidate(keywordHit.document.id)) keywordRank.emplace(keywordHit.document.id, position);
        ++position;
    }

    if (score.empty() && keywordRank.empty()) return {};

    for (const auto& [id, rank] : keywordRank) {
        const auto found = score.find(id);
        const float base = found == score.end() ? similarityThreshold : found->second;
        if (found == score.end()) order.push_back(id);
        score[id] =
            base + keywordWeight * (1.0f - static_cast<float>(rank) / static_cast<float>(keywordListLength));
    }
    // The best 2 × limit by score, equal scores in first-scored order, as a stable sort of all
    // of them would give; ordering every similar document (tens of thousands in a large
    // library) cost more than comparing them.
    std::vector<std::pair<float, std::size_t>> ranked; // score, first-scored position
    ranked.reserve(order.size());
    for (std::size_t position = 0; position < order.size(); ++position)
        ranked.emplace_back(score[order[position]], position);
    const auto kept =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(ranked.size()), 2 * limit));
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(),
                      [](const auto& a, const auto& b) {
                          return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    std::vector<std::int64_t> best;
    best.reserve(kept);
    for (std::size_t index = 0; index < kept; ++index)
        best.push_back(order[ranked[index].second]);
    order = std::move(best);

    std::vector<DocumentRecord> records = documents(order);
    if (!query.kinds.empty()) {
        const auto boosted = [&](const DocumentRecord& document) {
            const bool preferred =
                std::find(query.kinds.begin(), query.kinds.end(), document.kind) != query.kinds.end();
            return score[document.id] + (preferred ? kindBonus : 0.0f);
        };
        std::stable_sort(
            records.begin(), records.end(),
            [&](const DocumentRecord& a, const DocumentRecord& b) { return boosted(a) > boosted(b); });
    }
    if (static_cast<std::int64_t>(records.size()) > limit) records.resize(static_cast<std::size_t>(limit));

    const std::vector<std::string> terms = words(query.text);
    std::vector<SearchHit> hits;
    hits.reserve(records.size());
    for (DocumentRecord& document : records)
        hits.push_back(hit(std::move(document), terms));
    return hits;
}

} // namespace quillet
