// Search by meaning. Three signals meet: hard filters (the caller's filter and the phrase's
// time window and sources), the cosine between the phrase's vector and each stored vector of
// the same model, and the document's rank among the keyword hits for the same words. A
// similarity below 0.3 counts for nothing; a keyword hit adds up to 0.25 on top of the
// similarity (or of 0.3 when there is none); kind words only reorder the best candidates.
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Queries/NaturalQueryParser.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "LibraryCore/Store/VectorCode.hpp"
#include "Platform/Split.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <queue>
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

// The cosine of a stored unit vector with the query's, summed in this order in single precision
// wherever it is computed, so that every road gives the same value to the last bit.
float similarity(const float* row, const std::vector<float>& query) {
    float dot = 0;
    for (std::size_t i = 0; i < query.size(); ++i)
        dot += row[i] * query[i];
    return dot;
}

// The score of a keyword hit at `rank` whose similarity (or the threshold) is `base`.
float withKeyword(float base, std::int64_t rank) {
    return base + keywordWeight * (1.0f - static_cast<float>(rank) / static_cast<float>(keywordListLength));
}

// What comparing the stored vectors gave: each similar candidate's similarity, the candidates in
// the order they were first scored, and the keyword hits that can be left out of the ranking
// (the only documents ever looked up among those left out).
struct Similarities {
    std::unordered_map<std::int64_t, float> score;
    std::vector<std::int64_t> order;
    std::unordered_set<std::int64_t> outranked;

    void consider(std::int64_t id, float dot) {
        if (dot >= similarityThreshold && score.emplace(id, dot).second) order.push_back(id);
    }
};

// While it lives, the connection's page cache holds a few pages only. For a statement that reads
// every page of an index once, in order (the codes of a model: 700 pages for 15,000 documents):
// its pages are read into recycled buffers, where a cache of SQLite's default size took fresh
// memory, page fault after page fault, for pages never read again. The size is set back after.
class SinglePassReads {
public:
    explicit SinglePassReads(Database& db)
        : db_(db), previous_(db.queryOne("PRAGMA cache_size", {}, [](const Statement::Row& row) {
                                   return row.integer(0);
                               }).value_or(-2000)) {
        db_.execute("PRAGMA cache_size = 16");
    }
    ~SinglePassReads() {
        try {
            db_.execute("PRAGMA cache_size = " + std::to_string(previous_));
        } catch (const DatabaseError&) {
            // A smaller cache reads the same rows, only more slowly.
        }
    }
    SinglePassReads(const SinglePassReads&) = delete;
    SinglePassReads& operator=(const SinglePassReads&) = delete;

private:
    Database& db_;
    std::int64_t previous_;
};

// For a process that asks once: the same similarities as comparing every stored vector, for
// every document that can be among the best `wanted` of the ranking, from the vectors' codes.
// Each code bounds its document's final score; documents are resolved from their full vector,
// the highest bound first, until the next bound falls below the `wanted`-th best score already
// known. A document left out scores below that many others, so the best `wanted`, their
// scores and their order (equal scores by first-scored position, which is row order among
// the similar documents) are those the full comparison gives. Left-out keyword hits are
// named in `outranked`, for the ranking to skip as well.
Similarities similaritiesByCodes(Database& db, const std::string& model, const std::vector<float>& query,
                                 std::size_t wanted, const std::function<bool(std::int64_t)>& isCandidate,
                                 const std::unordered_map<std::int64_t, std::int64_t>& keywordRank) {
    static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian floats");
    constexpr double threshold = similarityThreshold;
    // Float additions of the keyword bonus round by less than this.
    constexpr double additionSlack = 1e-6;
    struct Bounded {
        std::int64_t id;
        double highest; // the most the document's final score can be
    };
    std::vector<Bounded> bounded;
    std::unordered_set<std::int64_t> boundedKeywordHits;
    const VectorCode::Query coded(query);
    std::optional<SinglePassReads> singlePass(db);
    db.forEach("SELECT document_id, code FROM embeddings INDEXED BY embeddings_codes WHERE model = ?",
               {model}, [&](const Statement::Row& row) {
                   const std::int64_t id = row.integer(0);
                   if (!isCandidate(id)) return;
                   const auto bounds = coded.bounds(row.blobView(1));
                   const double high = bounds ? bounds->high : std::numeric_limits<double>::infinity();
                   // Never similar enough: only a keyword hit's known score can rank it.
                   if (high < threshold) return;
                   const auto keyword = keywordRank.find(id);
                   if (keyword == keywordRank.end()) {
                       bounded.push_back({id, high});
                       return;
                   }
                   boundedKeywordHits.insert(id);
                   bounded.push_back({id, std::max(high, threshold) +
                                              static_cast<double>(withKeyword(0.0f, keyword->second)) +
                                              additionSlack});
               });
    singlePass.reset();
    // Highest bound first, a slice at a time: most questions are settled within the first slice,
    // so ordering all of them (tens of thousands) would cost more than the comparisons.
    const auto higher = [](const Bounded& a, const Bounded& b) { return a.highest > b.highest; };
    const auto orderSlice = [&](std::size_t from, std::size_t to) {
        const auto begin = bounded.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = bounded.begin() + static_cast<std::ptrdiff_t>(to);
        if (to < bounded.size()) std::nth_element(begin, end, bounded.end(), higher);
        std::sort(begin, end, higher);
    };

    // The best `wanted` scores known so far, the lowest on top.
    std::priority_queue<float, std::vector<float>, std::greater<float>> best;
    const auto known = [&](float score) {
        best.push(score);
        if (best.size() > wanted) best.pop();
    };
    for (const auto& [id, rank] : keywordRank)
        if (!boundedKeywordHits.contains(id)) known(withKeyword(similarityThreshold, rank));

    // Every document from `next` on scores below the best `wanted` known.
    std::size_t next = 0;
    const auto outranked = [&] {
        return best.size() >= wanted && (wanted == 0 || bounded[next].highest < best.top());
    };
    // Most questions are settled by the first documents: a slice of about twice the number
    // wanted reads few vectors more than needed.
    const std::size_t slice = std::clamp<std::size_t>(2 * wanted, 64, Database::inListSliceSize);
    std::vector<std::pair<std::int64_t, float>> resolved;
    std::vector<float> vector(query.size());
    orderSlice(0, std::min(bounded.size(), slice));
    while (next < bounded.size() && !outranked()) {
        const std::size_t end = std::min(bounded.size(), next + slice);
        Database::Arguments ids;
        for (std::size_t index = next; index < end; ++index)
            ids.emplace_back(bounded[index].id);
        std::unordered_set<std::int64_t> compared;
        // Each vector by its row alone: through the codes' index, the look-up read the pages of
        // codes a second time.
        db.queryIn("SELECT e.document_id, e.vector FROM embeddings e NOT INDEXED JOIN documents d ON d.id = "
                   "e.document_id\n"
                   "WHERE e.model = ? AND d.tier = 0 AND e.document_id IN (",
                   ids, ")",
                   [&](const Statement::Row& row) {
                       const std::string_view bytes = row.blobView(1);
                       if (query.empty() || bytes.size() / 4 != query.size()) return 0;
                       std::memcpy(vector.data(), bytes.data(), query.size() * sizeof(float));
                       const std::int64_t id = row.integer(0);
                       const float dot = similarity(vector.data(), query);
                       resolved.emplace_back(id, dot);
                       if (dot >= similarityThreshold) {
                           compared.insert(id);
                           const auto keyword = keywordRank.find(id);
                           known(keyword == keywordRank.end() ? dot : withKeyword(dot, keyword->second));
                       }
                       return 0;
                   },
                   {model});
        // A keyword hit that turned out not similar enough scores from the threshold.
        for (std::size_t index = next; index < end; ++index)
            if (const auto keyword = keywordRank.find(bounded[index].id);
                keyword != keywordRank.end() && !compared.contains(bounded[index].id))
                known(withKeyword(similarityThreshold, keyword->second));
        next = end;
        orderSlice(next, std::min(bounded.size(), next + slice));
    }

    Similarities result;
    std::sort(resolved.begin(), resolved.end());
    for (const auto& [id, dot] : resolved)
        result.consider(id, dot);
    std::unordered_set<std::int64_t> selected;
    for (std::size_t index = 0; index < next; ++index)
        selected.insert(bounded[index].id);
    for (const std::int64_t id : boundedKeywordHits)
        if (!selected.contains(id)) result.outranked.insert(id);
    return result;
}

} // namespace

const LibraryQueries::EmbeddingTable& LibraryQueries::cachedEmbeddings(const std::string& model,
                                                                       std::size_t dimension) {
    const std::int64_t version = db_.dataVersion();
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

bool LibraryQueries::hasVectorCodes() {
    return db_
        .queryOne("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = 'embeddings_codes'", {},
                  [](const Statement::Row&) { return true; })
        .value_or(false);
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
    // meaning once. Keyword ranking, between the two, reads through the map.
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
    if (!everyPrimary) {
        const UnmappedReads unmapped(*this);
        candidates =
            db_.query("SELECT d.id, d.mtime FROM documents d WHERE " + conditions, arguments,
                      [](const Statement::Row& row) { return std::pair(row.integer(0), row.real(1)); });
        for (const auto& [id, modified] : candidates)
            candidateSet.insert(id);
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

    // The similarity of each candidate's stored vector, in the order the vectors are read.
    Similarities similar;
    if (embedding) {
        const UnmappedReads unmapped(*this);
        const auto compare = [&](std::int64_t id, const float* row) {
            if (isCandidate(id)) similar.consider(id, similarity(row, embedding->vector));
        };
        // A connection that keeps a table compares against it; one that copies its reads (a
        // process that asks once) reads the vectors' codes where the index has them, and
        // otherwise compares each vector as it is read, keeping none.
        if (reads_ == FileReads::mapped) {
            const EmbeddingTable& stored = cachedEmbeddings(embedding->model, embedding->vector.size());
            for (std::size_t index = 0; index < stored.ids.size(); ++index)
                compare(stored.ids[index], stored.row(index));
        } else if (hasVectorCodes()) {
            similar = similaritiesByCodes(db_, embedding->model, embedding->vector,
                                          static_cast<std::size_t>(2 * limit), isCandidate, keywordRank);
        } else {
            forEachEmbedding(embedding->model, embedding->vector.size(), compare);
        }
    }
    std::unordered_map<std::int64_t, float>& score = similar.score;
    std::vector<std::int64_t>& order = similar.order; // first-scored order, for a deterministic ranking

    if (score.empty() && keywordRank.empty()) return {};

    for (const auto& [id, rank] : keywordRank) {
        if (similar.outranked.contains(id)) continue;
        const auto found = score.find(id);
        const float base = found == score.end() ? similarityThreshold : found->second;
        if (found == score.end()) order.push_back(id);
        score[id] = withKeyword(base, rank);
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
