// Keyword search. Each term goes to the index that can answer it: the trigram full-text table
// for three scalars or more, the bigram table for two CJK characters, the short-term table for
// one or two ASCII letters or digits, LIKE scans for the rest.
// Terms reach SQL only as bound values: full-text terms as quoted phrases with inner quotes
// doubled, LIKE patterns with "\", "%" and "_" escaped, so no typed text changes a statement.
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Index/ShortTerms.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/Joined.hpp"
#include "Platform/ThreadClock.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quillet {

namespace {

// Control characters (U+0000 included) separate terms as white space does: a NUL inside a
// bound full-text phrase would end the query text early and break its syntax.
bool separatesTerms(char32_t scalar) {
    return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || unicode::isWhitespace(scalar);
}

bool isQuote(char32_t scalar) {
    return scalar == U'"' || scalar == U'\u201C' || scalar == U'\u201D';
}

std::string likePattern(std::string_view term) {
    std::string pattern = "%";
    for (char character : term) {
        if (character == '\\' || character == '%' || character == '_') pattern += '\\';
        pattern += character;
    }
    pattern += '%';
    return pattern;
}

std::string phrase(std::string_view term) {
    return FullTextRank::quotedPhrase(term);
}

// The longest term in characters; the first of equally long ones.
const std::string& anchorTerm(const std::vector<std::string>& terms) {
    std::size_t best = 0;
    std::size_t bestLength = 0;
    for (std::size_t index = 0; index < terms.size(); ++index) {
        const std::size_t length = unicode::graphemeCount(terms[index]);
        if (index == 0 || length > bestLength) {
            best = index;
            bestLength = length;
        }
    }
    return terms[best];
}

// A short term's condition. Its body test depends on the statement: next to a full-text
// match the body of each candidate is tested directly; alone, the bodies are scanned once.
// Where a short term's condition looks for two CJK characters in a path.
enum class PathPairs {
    indexed, // the path bigram table holds every path's pairs
    scanned, // an index written before that table: every stored path is tested
};

void appendShortTerm(const std::string& term, bool withLongTerms, PathPairs pathPairs,
                     std::vector<std::string>& conditions, Database::Arguments& parameters) {
    const std::string pattern = likePattern(term);
    if (CJKBigrams::isPair(term)) {
        // Every branch is a set of row ids, so the planner unions three indexed look-ups
        // instead of testing each documents row. The path's pairs are their own table: a
        // sharer found through its holder's body must not be found through the holder's path.
        // Without that table, the path test reads only the path index: two CJK characters
        // contain no ASCII letter and no LIKE wildcard, so a plain substring test of the path
        // finds exactly what the escaped LIKE pattern would.
        conditions.emplace_back(
            std::string("(d.id IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR d.body_id "
                        "IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR ") +
            (pathPairs == PathPairs::indexed
                 ? "d.id IN (SELECT rowid FROM documents_path_cjk WHERE documents_path_cjk MATCH ?))"
                 : "d.id IN (SELECT id FROM documents WHERE instr(path, ?) > 0))"));
        parameters.insert(parameters.end(), {phrase(term), phrase(term),
                                             pathPairs == PathPairs::indexed ? phrase(term) : term});
        return;
    }
    const char* bodyTest = withLongTerms
                               ? "EXISTS (SELECT 1 FROM documents_fts b WHERE b.rowid = d.body_id AND "
                                 "b.body LIKE ? ESCAPE '\\')"
                               : "d.body_id IN (SELECT rowid FROM documents_fts WHERE body LIKE ? ESCAPE "
                                 "'\\')";
    conditions.push_back(std::string("(d.title LIKE ? ESCAPE '\\' OR d.path LIKE ? ESCAPE '\\' OR ") +
                         bodyTest +
                         " OR d.id IN (SELECT dt.document_id FROM document_tags dt JOIN tags tg ON tg.id = "
                         "dt.tag_id WHERE tg.name LIKE ? ESCAPE '\\'))");
    parameters.insert(parameters.end(), {pattern, pattern, pattern, pattern});
}

using IDs = std::vector<std::int64_t>;

IDs sortedUnique(IDs ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

IDs united(const IDs& left, const IDs& right) {
    IDs both;
    both.reserve(left.size() + right.size());
    std::set_union(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
    return both;
}

IDs intersected(const IDs& left, const IDs& right) {
    IDs both;
    std::set_intersection(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(both));
    return both;
}

// A fetch of one document's row by id costs about as much as this many steps of a walk over
// the modification time index.
constexpr double stepsPerFetch = 4;

// Whether a term held by this share of the documents is listed. Listing it costs each of its
// rows: the library's documents times the share. Not listing it costs, for each hit wanted,
// the tests of the documents without it met before the next hit, (1 - share) / share of them,
// each reading a whole body, which costs about as much as listing this many rows. Listing
// pays while the share stays below the root of share^2 = k (1 - share), k = wanted * that / documents:
// about 2/3 for a few thousand documents, under 1/3 for fifty thousand.
constexpr double listedRowsPerFailedTest = 30;
constexpr std::int64_t densitySample = 4096;

bool worthListing(double share, std::size_t wanted, std::int64_t documents) {
    const double k = static_cast<double>(wanted) * listedRowsPerFailedTest /
                     static_cast<double>(std::max<std::int64_t>(documents, 1));
    return share <= (std::sqrt(k * k + 4 * k) - k) / 2;
}

} // namespace

std::vector<std::string> LibraryQueries::searchTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::unordered_set<std::string> seen;
    const std::u32string scalars = unicode::codePoints(text);
    std::size_t start = 0;
    while (start < scalars.size() && terms.size() < maximumSearchTerms) {
        while (start < scalars.size() && separatesTerms(scalars[start]))
            ++start;
        std::size_t end = start;
        while (end < scalars.size() && !separatesTerms(scalars[end]))
            ++end;
        std::size_t first = start;
        std::size_t last = end;
        while (first < last && isQuote(scalars[first]))
            ++first;
        while (last > first && isQuote(scalars[last - 1]))
            --last;
        start = end;
        if (first == last) continue;
        std::string term;
        for (std::size_t index = first; index < last; ++index)
            unicode::appendCodePoint(term, scalars[index]);
        if (seen.insert(unicode::lowercased(term)).second) terms.push_back(std::move(term));
    }
    return terms;
}

LibraryQueries::SearchConditions
LibraryQueries::searchConditions(const std::vector<std::string>& terms,
                                 const std::optional<DocumentFilter>& within) {
    DocumentFilter filter; // all
    if (within) filter = resolved(*within);
    const Condition filterCondition = condition(filter, "d");

    SearchConditions result;
    std::vector<std::string> shortTerms;
    std::vector<std::string> phrases;
    for (const std::string& term : terms) {
        if (unicode::codePoints(term).size() >= 3)
            phrases.push_back(phrase(term));
        else
            shortTerms.push_back(term);
    }
    result.match = joined(phrases, " AND ");

    // A reader may open an index the writer has not brought to the current version yet.
    const PathPairs pathPairs = hasTable("documents_path_cjk") ? PathPairs::indexed : PathPairs::scanned;
    for (const std::string& term : shortTerms)
        appendShortTerm(term, !phrases.empty(), pathPairs, result.conditions, result.parameters);
    result.filter = filterCondition;
    result.conditions.push_back(filterCondition.text);
    result.parameters.insert(result.parameters.end(), filterCondition.parameters.begin(),
                             filterCondition.parameters.end());
    return result;
}

std::vector<SearchHit> LibraryQueries::search(const std::string& text,
                                              const std::optional<DocumentFilter>& within, std::int64_t limit,
                                              Snippets snippets) {
    // A search runs a dozen statements around its ranking: in one read transaction, they share
    // one look at the index's state rather than each taking and letting go its own, about 20 µs
    // apiece on a machine whose cores were busy elsewhere between searches.
    if (!db_.inTransaction())
        return db_.readTransaction([&] { return search(text, within, limit, snippets); });
    commonPhrases_.clear(); // of this search alone, or none
    const std::vector<std::string> terms = searchTerms(text);
    if (terms.empty()) return {};
    SearchConditions where = searchConditions(terms, within);
    std::vector<std::string>& conditions = where.conditions;
    Database::Arguments& conditionParameters = where.parameters;
    const std::string& anchor = anchorTerm(terms);
    const std::int64_t rowLimit = std::max<std::int64_t>(limit, 0);

    std::string sql;
    Database::Arguments parameters;
    // Pairs of CJK characters beside long terms are found by their tables once for the whole
    // library and leave out the ranked rows they do not hold.
    const bool pairTables = hasTable("documents_path_cjk");
    auto indexed = [&](const std::string& term) {
        return unicode::codePoints(term).size() >= 3 || (CJKBigrams::isPair(term) && pairTables);
    };
    if (!where.match.empty() && std::all_of(terms.begin(), terms.end(), indexed)) {
        // Ranked outside SQL, the conditions tested on the best ranked only.
        return searchHits(rankedHits(where, terms, rowLimit), terms, snippets);
    }
    if (!where.match.empty()) {
        const std::string& match = where.match;
        if (!hasSharedBodies()) {
            // Every full-text row speaks for its own document alone: the rows found are the
            // hits, ranked as they are found, with no union to build and no match to group.
            // The full-text table drives the join, so only matching rows meet the filter.
            sql = "SELECT d.id FROM documents_fts CROSS JOIN documents d ON d.id = documents_fts.rowid\n"
                  "WHERE documents_fts MATCH ?1 AND " +
                  joined(conditions, " AND ") +
                  "\nORDER BY documents_fts_bm25(documents_fts, 10.0, 4.0, 1.0, 8.0, ?1) LIMIT ?";
            parameters = {match};
        } else {
            // Documents that share another document's body row are found through that row, and
            // only its title and body speak for them (its path and tags are the holder's). Such a
            // row matches the column-restricted query only if it matches the whole query, so the
            // sharers are looked up from the rows already found. A few are ranked one row at a
            // time; many, by one evaluation of the restricted query over the whole table, which
            // costs about as much as the first query: a single look-up costs as much as ranking
            // some fifty rows in a pass. Each rank names its query (see FullTextRank.hpp), so the
            // single look-ups weigh the phrases once for all of them.
            sql =
                "WITH found AS MATERIALIZED (\n"
                "    SELECT rowid AS id, documents_fts_bm25(documents_fts, 10.0, 4.0, 1.0, 8.0, ?1) AS rank\n"
                "    FROM documents_fts WHERE documents_fts MATCH ?1\n"
                "),\n"
                "sharer AS MATERIALIZED (\n"
                "    SELECT c.id, c.body_id FROM found JOIN documents c ON c.body_id = found.id AND c.id != "
                "c.body_id\n"
                "),\n"
                "singly AS (SELECT (SELECT count(*) FROM sharer) * ?3 <= (SELECT count(*) FROM found) AS "
                "yes),\n"
                "restricted AS MATERIALIZED (\n"
                "    SELECT rowid AS id, documents_fts_bm25(documents_fts, 10.0, 4.0, 1.0, 8.0, ?2) AS rank\n"
                "    FROM documents_fts WHERE documents_fts MATCH ?2\n"
                "),\n"
                "hit AS (\n"
                "    SELECT id, rank FROM found\n"
                "    UNION ALL\n"
                "    SELECT s.id, (SELECT documents_fts_bm25(documents_fts, 10.0, 4.0, 1.0, 8.0, ?2) FROM "
                "documents_fts\n"
                "                  WHERE documents_fts MATCH ?2 AND documents_fts.rowid = s.body_id)\n"
                "    FROM sharer s WHERE (SELECT yes FROM singly)\n"
                "    UNION ALL\n"
                "    SELECT s.id, r.rank FROM sharer s JOIN restricted r ON r.id = s.body_id\n"
                "    WHERE NOT (SELECT yes FROM singly)\n"
                ")\n"
                "SELECT d.id FROM (SELECT id, min(rank) AS rank FROM hit WHERE rank IS NOT NULL GROUP BY id) "
                "m\n"
                "JOIN documents d ON d.id = m.id\n"
                "WHERE " +
                joined(conditions, " AND ") + "\nORDER BY m.rank LIMIT ?";
            parameters = {match, "{title body} : (" + match + ")", foundRowsPerSharer_};
        }
        parameters.insert(parameters.end(), conditionParameters.begin(), conditionParameters.end());
        parameters.emplace_back(rowLimit);
    } else if (std::vector<DocumentRecord> records; shortTermHits(terms, within, rowLimit, &records)) {
        return searchHits(std::move(records), terms, snippets);
    } else {
        // Equal keys go by id, the order in which a scan of every documents row meets them:
        // the look-ups the planner unions for two CJK characters meet them in another order.
        sql = "SELECT d.id FROM documents d\nWHERE " + joined(conditions, " AND ") +
              "\nORDER BY (instr(lower(d.title), lower(?)) > 0) DESC, d.mtime DESC, d.id LIMIT ?";
        parameters = std::move(conditionParameters);
        parameters.emplace_back(anchor);
        parameters.emplace_back(rowLimit);
    }

    // The ordering statement carries ids alone: with every column of a record in it, the tag
    // list among them, each of tens of thousands of rows matching a common term would be
    // built in full before the sort kept the first of them.
    const std::vector<std::int64_t> ids =
        db_.query(sql, parameters, [](const Statement::Row& row) { return row.integer(0); });
    return searchHits(ids, terms, snippets);
}

std::vector<SearchHit> LibraryQueries::searchHits(const std::vector<std::int64_t>& ids,
                                                  const std::vector<std::string>& terms, Snippets snippets) {
    return searchHits(documents(ids), terms, snippets);
}

std::vector<SearchHit> LibraryQueries::searchHits(std::vector<DocumentRecord> documents,
                                                  const std::vector<std::string>& terms, Snippets snippets) {
    std::vector<SearchHit> hits;
    hits.reserve(documents.size());
    for (DocumentRecord& document : documents)
        hits.push_back(SearchHit{std::move(document), std::string(), terms});
    if (snippets == Snippets::included) attachSnippets(hits);
    return hits;
}

std::int64_t LibraryQueries::searchCount(const std::string& text, const std::optional<DocumentFilter>& within,
                                         std::int64_t limit) {
    const std::vector<std::string> terms = searchTerms(text);
    if (terms.empty()) return 0;
    const SearchConditions where = searchConditions(terms, within);
    // Short terms alone: as many hits as there are, up to the limit, met through their tables.
    if (where.match.empty())
        if (const auto found = shortTermHits(terms, within, limit)) return std::ssize(*found);
    // The documents search would find, unranked: those whose own full-text row holds every
    // long term, and those sharing a row whose title and body hold them.
    std::string sql = "SELECT count(*) FROM (SELECT 1 FROM documents d\nWHERE ";
    Database::Arguments parameters;
    if (!where.match.empty() && !hasSharedBodies()) {
        // As the ranked search without sharers: the matching rows meet the filter.
        sql = "SELECT count(*) FROM (SELECT 1 FROM documents_fts CROSS JOIN documents d ON d.id = "
              "documents_fts.rowid\nWHERE documents_fts MATCH ? AND ";
        parameters = {where.match};
    } else if (!where.match.empty()) {
        sql += "(d.id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?) OR (d.body_id != d.id "
               "AND d.body_id IN (SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?))) AND ";
        parameters = {where.match, "{title body} : (" + where.match + ")"};
    }
    sql += joined(where.conditions, " AND ") + "\nLIMIT ?)";
    parameters.insert(parameters.end(), where.parameters.begin(), where.parameters.end());
    parameters.emplace_back(std::max<std::int64_t>(limit, 0));
    return db_.queryOne(sql, parameters, [](const Statement::Row& row) { return row.integer(0); })
        .value_or(0);
}

bool LibraryQueries::hasSharedBodies() {
    return !sharers().pairs.empty();
}

std::optional<std::uint32_t> LibraryQueries::NewestFirst::placeOf(std::int64_t id) const {
    if (!places.empty()) {
        if (id < first || id - first >= std::ssize(places)) return std::nullopt;
        const std::uint32_t place = places[static_cast<std::size_t>(id - first)];
        return place == none ? std::nullopt : std::optional(place);
    }
    const auto found =
        std::lower_bound(sparsePlaces.begin(), sparsePlaces.end(), id,
                         [](const auto& entry, std::int64_t wanted) { return entry.first < wanted; });
    if (found == sparsePlaces.end() || found->first != id) return std::nullopt;
    return found->second;
}

const LibraryQueries::NewestFirst* LibraryQueries::newestFirst() {
    const std::int64_t version = db_.dataVersion();
    if (newestFirst_ && newestFirst_->version == version) return &*newestFirst_;
    if (std::exchange(newestFirstAskedAt_, version) != version) return nullptr;
    NewestFirst order;
    order.version = version;
    if (newestFirst_) order.ids.reserve(newestFirst_->ids.size());
    walkNewestFirst([&](std::int64_t id) {
        order.ids.push_back(id);
        return false;
    });
    if (!order.ids.empty()) {
        const auto [lowest, highest] = std::minmax_element(order.ids.begin(), order.ids.end());
        order.first = *lowest;
        const std::int64_t span = *highest - *lowest + 1;
        if (span <= 4 * std::ssize(order.ids) + 1024) {
            order.places.assign(static_cast<std::size_t>(span), NewestFirst::none);
            for (std::size_t place = 0; place < order.ids.size(); ++place)
                order.places[static_cast<std::size_t>(order.ids[place] - order.first)] =
                    static_cast<std::uint32_t>(place);
        } else {
            order.sparsePlaces.reserve(order.ids.size());
            for (std::size_t place = 0; place < order.ids.size(); ++place)
                order.sparsePlaces.emplace_back(order.ids[place], static_cast<std::uint32_t>(place));
            std::sort(order.sparsePlaces.begin(), order.sparsePlaces.end());
        }
    }
    newestFirst_ = std::move(order);
    return &*newestFirst_;
}

bool LibraryQueries::walkNewestFirst(const std::function<bool(std::int64_t)>& meet) {
    // The index holds equal times in descending id order; each run of them is met in ascending.
    Statement& walk = db_.prepare("SELECT id, mtime FROM documents ORDER BY mtime DESC, id DESC");
    walk.bind({});
    IDs sameTime;
    double time = 0;
    bool done = false;
    auto meetSameTime = [&] {
        for (auto id = sameTime.rbegin(); id != sameTime.rend() && !done; ++id)
            done = meet(*id);
        sameTime.clear();
    };
    try {
        while (!done && walk.step()) {
            const double mtime = walk.real(1);
            if (!sameTime.empty() && mtime != time) meetSameTime();
            time = mtime;
            sameTime.push_back(walk.integer(0));
        }
    } catch (...) {
        walk.reset();
        throw;
    }
    walk.reset();
    if (!done) meetSameTime();
    return done;
}

const LibraryQueries::Sharers& LibraryQueries::sharers() {
    const std::int64_t version = db_.dataVersion();
    if (!sharers_ || sharers_->version != version) {
        // The index of the documents that share a body answers alone (an index of an earlier
        // version, without it: the index of bodies, one entry for every document); ordered by id,
        // the statement read every row of the table, which in a fresh process was most of the
        // cost of searching a large library for a rare word.
        sharers_ = Sharers{version, db_.query("SELECT id, body_id FROM documents WHERE body_id != id", {},
                                              [](const Statement::Row& row) {
                                                  return std::pair(row.integer(0), row.integer(1));
                                              })};
        std::sort(sharers_->pairs.begin(), sharers_->pairs.end());
        for (const auto& [sharer, holder] : sharers_->pairs)
            sharers_->byHolder.emplace_back(holder, sharer);
        std::sort(sharers_->byHolder.begin(), sharers_->byHolder.end());
    }
    return *sharers_;
}

std::vector<DocumentRecord> LibraryQueries::rankedHits(const SearchConditions& where,
                                                       const std::vector<std::string>& terms,
                                                       std::int64_t limit) {
    const Sharers& shared = sharers();
    const auto& sharing = shared.pairs;
    // The documents every pair of CJK characters finds: with the holders of the bodies some of
    // them share, the only rows whose ranks are wanted.
    std::optional<std::vector<std::int64_t>> holdingPairs;
    for (const std::string& term : terms)
        if (CJKBigrams::isPair(term))
            holdingPairs =
                holdingPairs ? intersected(*holdingPairs, pairDocuments(term)) : pairDocuments(term);
    if (holdingPairs && holdingPairs->empty()) return {};
    // Long terms, each a phrase whose rows are kept: the rows holding them all come in rank order
    // from the kept table, the documents sharing a body with their holder's, and of those only
    // the documents the pairs found, without ranking every row that holds them.
    std::vector<std::string> phrases;
    for (const std::string& term : terms)
        if (unicode::codePoints(term).size() >= 3) phrases.push_back(phrase(term));
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    // The walk reads only as far as the rows it hands out need, and takes the tables as this
    // search read them (see hasTable).
    if (auto walk = hasTable("kept_phrases")
                        ? KeptPhrases::Walk::open(db_, phrases, shared.byHolder, wanted, holdingPairs,
                                                  &keptChunks_, &tables_->names)
                        : std::nullopt) {
        commonPhrases_ = phrases; // searched again: the writer marks them used
        return firstPassing(where.filter, wanted, [&](std::vector<std::int64_t>& slice, std::size_t size) {
            while (slice.size() < size)
                if (const auto row = walk->next())
                    slice.push_back(*row);
                else
                    break;
        });
    }
    std::optional<IDs> wantedRows;
    if (holdingPairs) {
        IDs holders;
        for (const auto& [sharer, holder] : sharing)
            if (std::binary_search(holdingPairs->begin(), holdingPairs->end(), sharer))
                holders.push_back(holder);
        wantedRows = united(*holdingPairs, sortedUnique(std::move(holders)));
    }
    // A sharer is found through its holder's title and body (the first and third columns).
    FullTextRank::RankedRows ranked =
        rankedRows(phrases, sharing.empty() ? 0 : FullTextRank::titleAndBody, wantedRows);
    const std::vector<FullTextRank::RankedRow>& found = ranked.rows;
    // The rows' and candidates' memory goes back for the next search once this one is done.
    std::vector<RankedCandidate> candidates = std::move(candidatesKept_);
    struct KeptAgain {
        LibraryQueries& queries;
        FullTextRank::RankedRows& ranked;
        std::vector<RankedCandidate>& candidates;
        ~KeptAgain() {
            if (ranked.rows.capacity() <= rowsKept) queries.rankedRowsKept_ = std::move(ranked.rows);
            queries.rankedRowsKept_.clear();
            if (candidates.capacity() <= rowsKept) queries.candidatesKept_ = std::move(candidates);
            queries.candidatesKept_.clear();
        }
    } keptAgain{*this, ranked, candidates};

    // Ranking reads every row of each phrase: where they are many, the phrases are worth keeping.
    std::int64_t phraseRows = 0;
    for (const std::int64_t rows : ranked.phraseRows)
        phraseRows += rows;
    if (phraseRows > KeptPhrases::commonRows && hasTable("kept_phrases")) commonPhrases_ = phrases;

    candidates.clear();
    candidates.reserve(found.size());
    for (const FullTextRank::RankedRow& row : found)
        candidates.push_back({row.rank, row.row});
    // The rows are in ascending order: a sharer's holder, and the sharer's own row, are found
    // by bisection. A sharer found both ways keeps the better rank.
    auto rowOf = [&](std::int64_t id) {
        const auto at = std::lower_bound(
            found.begin(), found.end(), id,
            [](const FullTextRank::RankedRow& row, std::int64_t key) { return row.row < key; });
        return at != found.end() && at->row == id ? at - found.begin() : std::ptrdiff_t{-1};
    };
    for (const auto& [sharer, holder] : sharing) {
        const std::ptrdiff_t holderRow = rowOf(holder);
        if (holderRow < 0 || !found[static_cast<std::size_t>(holderRow)].inSubset) continue;
        const double rank = found[static_cast<std::size_t>(holderRow)].subsetRank;
        const std::ptrdiff_t ownRow = rowOf(sharer);
        if (ownRow < 0)
            candidates.push_back({rank, sharer});
        else
            candidates[static_cast<std::size_t>(ownRow)].rank =
                std::min(candidates[static_cast<std::size_t>(ownRow)].rank, rank);
    }

    // The pairs of CJK characters keep the documents their tables find.
    if (holdingPairs)
        std::erase_if(candidates, [&](const RankedCandidate& candidate) {
            return !std::binary_search(holdingPairs->begin(), holdingPairs->end(), candidate.id);
        });

    // The best ranked first, sorted a slice at a time as the filter asks for them.
    std::size_t sorted = 0;
    return firstPassing(where.filter, wanted, [&](std::vector<std::int64_t>& slice, std::size_t size) {
        const auto begin = candidates.begin() + static_cast<std::ptrdiff_t>(sorted);
        const auto end =
            candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), sorted + size));
        std::partial_sort(begin, end, candidates.end());
        for (auto candidate = begin; candidate != end; ++candidate)
            slice.push_back(candidate->id);
        sorted = static_cast<std::size_t>(end - candidates.begin());
    });
}

FullTextRank::RankedRows LibraryQueries::rankedRows(const std::vector<std::string>& phrases,
                                                    std::uint64_t subset,
                                                    const std::optional<std::vector<std::int64_t>>& wanted) {
    Database::Arguments arguments{joined(phrases, " AND "), static_cast<std::int64_t>(subset)};
    if (wanted) {
        Bytes blob(wanted->size() * sizeof(std::int64_t));
        std::memcpy(blob.data(), wanted->data(), blob.size());
        arguments.push_back(SQLValue::blob(std::move(blob)));
    }
    auto whole = [&] {
        return db_
            .queryOne(std::string("SELECT documents_fts_ranks(documents_fts, ?2, 10.0, 4.0, 1.0, 8.0, ?1") +
                          (wanted ? ", ?3" : "") +
                          ") FROM documents_fts WHERE documents_fts MATCH ?1 LIMIT 1",
                      arguments,
                      [](const Statement::Row& row) { return FullTextRank::rankedRows(row.blobView(0)); })
            .value_or(FullTextRank::RankedRows());
    };
    const std::size_t parts = rankingParts_;
    const bool ownFile = !path_.empty() && path_ != ":memory:" && !path_.starts_with("file:");
    // What this connection wrote and has not committed, the other connections do not see; a
    // state they read that this one does not is found below, as the parts' states differ.
    if (parts < 2 || !ownFile || reads_ != FileReads::mapped || db_.inWriteTransaction() ||
        !hasTable("documents_fts_docsize"))
        return whole();
    const std::int64_t highest = db_.queryOne("SELECT max(id) FROM documents_fts_docsize", {},
                                              [](const Statement::Row& row) { return row.integer(0); })
                                     .value_or(0);
    if (highest < splitRankingFromRows_) return whole();
    // The parts' threads wake while the phrases are counted.
    rankingConnections_->wake();

    // The rows holding each phrase among the first ids, counted without ranking, and the
    // processor time the counts took tell whether the query is worth ranking in parts: ranking
    // reads every row of each of its phrases, however few hold them all. Split, each range is
    // ranked on a connection of its own in a read transaction that also reads the table's totals
    // and segment structure, which every change of its rows rewrites: all equal, the parts were
    // read in one state of the table.
    constexpr std::int64_t probedShare = splitRankingProbedShare;
    const std::int64_t probedBelow = 1 + highest / probedShare;
    const ThreadClock::time_point countStarted = ThreadClock::now();
    // A phrase with a cover is counted through it, which also counts the rows holding the
    // cover's trigrams; it is then found through the cover where those are not many more than
    // the phrase's own, and weighs in the decision by those rows (see
    // splitRankingCoverRowWeight). The phrases are counted here, one after the other, while the
    // parts' threads wake: counted at once on connections of their own, they waited for the
    // threads.
    std::vector<std::optional<FullTextRank::CoverCount>> covers(phrases.size());
    std::int64_t probedRows = 0;
    for (std::size_t phrase = 0; phrase < phrases.size(); ++phrase) {
        covers[phrase] = FullTextRank::countThroughCover(db_, phrases[phrase], probedBelow);
        probedRows +=
            covers[phrase]
                ? covers[phrase]->coverRows * splitRankingCoverRowWeight
                : db_.queryOne(
                         "SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?1 AND rowid < ?2",
                         {phrases[phrase], probedBelow},
                         [](const Statement::Row& row) { return row.integer(0); })
                      .value_or(0);
    }
    const bool costly = probedRows * probedShare >= splitRankingFromQueryRows_ ||
                        ThreadClock::now() - countStarted >= splitRankingFromCountTime_;
    if (!costly || !rankingConnections_->ready(parts)) return whole();
    std::vector<FullTextRank::PhraseRoad> roads(phrases.size(), FullTextRank::PhraseRoad::phrase);
    for (std::size_t phrase = 0; phrase < phrases.size(); ++phrase)
        if (covers[phrase])
            roads[phrase] =
                covers[phrase]->coverRows <=
                        coverRowsPerPhraseRow * std::max<std::int64_t>(covers[phrase]->phraseRows, 1)
                    ? FullTextRank::PhraseRoad::cover
                    : FullTextRank::PhraseRoad::everyTrigram;
    static constexpr double weights[] = {KeptPhrases::titleWeight, KeptPhrases::pathWeight,
                                         KeptPhrases::bodyWeight, KeptPhrases::tagsWeight};
    const std::span<const std::int64_t> wantedRows =
        wanted ? std::span<const std::int64_t>(*wanted) : std::span<const std::int64_t>();
    const std::size_t ranges = parts * rangesPerRankingPart;
    auto boundary = [&](std::size_t index) {
        if (index == 0) return std::numeric_limits<std::int64_t>::min();
        if (index == ranges) return std::numeric_limits<std::int64_t>::max();
        return 1 + static_cast<std::int64_t>(static_cast<double>(highest) * static_cast<double>(index) /
                                             static_cast<double>(ranges));
    };
    std::vector<FullTextRank::RankParts> ranks = std::move(rankPartsKept_);
    ranks.resize(ranges);
    struct KeptAgain {
        LibraryQueries& queries;
        std::vector<FullTextRank::RankParts>& ranks;
        ~KeptAgain() {
            std::size_t rows = 0;
            for (const FullTextRank::RankParts& part : ranks)
                rows += part.rows.capacity();
            if (rows <= rowsKept) queries.rankPartsKept_ = std::move(ranks);
        }
    } keptAgain{*this, ranks};
    std::vector<std::string> states(ranges);
    // Each connection takes its own ranges first, the k-th of n ranges k, k + n and so on: a range
    // is then read by the connection that read it last, which holds its rows' sizes (the first
    // searches after the index opened or changed took a fifth longer while the ranges went to
    // whichever connection was free). A connection done with its own takes any range not taken.
    auto takeRanges = [](std::vector<std::atomic<bool>>& taken, std::size_t connections, std::size_t part,
                         const auto& read) {
        for (std::size_t index = part; index < taken.size(); index += connections)
            if (!taken[index].exchange(true)) read(index);
        for (std::size_t index = 0; index < taken.size(); ++index)
            if (!taken[index].exchange(true)) read(index);
    };
    auto eachRange = [&](std::size_t count, const auto& read) {
        std::vector<std::atomic<bool>> taken(count);
        const std::size_t connections = std::min(count, parts);
        rankingConnections_->together(db_, connections, [&](Database& connection, std::size_t part) {
            takeRanges(taken, connections, part, [&](std::size_t index) { read(connection, index); });
        });
    };
    // This connection's range is read in the search's transaction.
    auto inReadTransaction = [](Database& connection, const auto& read) {
        if (connection.inTransaction())
            read();
        else
            connection.readTransaction(read);
    };
    eachRange(ranges, [&](Database& connection, std::size_t index) {
        inReadTransaction(connection, [&] {
            connection.forEach(FullTextRank::tableStateQuery, {}, [&](const Statement::Row& row) {
                FullTextRank::addToTableState(states[index], row.blobView(0));
            });
            ranks[index] =
                FullTextRank::rankRange(connection, phrases, subset, weights, boundary(index),
                                        boundary(index + 1), wantedRows, roads, std::move(ranks[index]));
        });
    });
    ++searchesRankedInParts_;
    if (std::all_of(states.begin(), states.end(),
                    [&](const std::string& state) { return state == states[0]; }))
        if (std::optional<FullTextRank::RankedRows> ranked = FullTextRank::ranked(
                ranks,
                [&](std::size_t count, const std::function<void(std::size_t)>& rank) {
                    eachRange(count, [&](Database&, std::size_t index) { rank(index); });
                },
                std::move(rankedRowsKept_)))
            return std::move(*ranked);
    // The index changed while the parts were read: the whole query once more, on one connection.
    ++partsRankedAgain_;
    return whole();
}

std::vector<DocumentRecord>
LibraryQueries::firstPassing(const Condition& filter, std::size_t wanted,
                             const std::function<void(std::vector<std::int64_t>&, std::size_t)>& nextSlice) {
    // The filter passes most hits: the first slice is as many as are wanted, and the second what
    // the first missed and a quarter more. Each is tested by its ids, and the records of those
    // passing come with the test: no record is read only to be left out. Where two slices did
    // not fill the limit, the filter passes few documents: those are found once, the later
    // slices met against them and their records read after.
    std::optional<std::unordered_set<std::int64_t>> passingAll;
    std::vector<DocumentRecord> hits;
    std::vector<std::int64_t> slice;
    for (std::size_t sliceNumber = 0; hits.size() < wanted; ++sliceNumber) {
        const std::size_t missing = wanted - hits.size();
        const bool tested = sliceNumber < 2;
        slice.clear();
        nextSlice(slice, sliceNumber == 0 ? missing
                         : tested         ? std::min(Database::inListSliceSize, missing + missing / 4 + 8)
                                          : Database::inListSliceSize);
        if (slice.empty()) break;
        if (tested) {
            for (DocumentRecord& document : searchRecords(slice, filter))
                if (hits.size() < wanted) hits.push_back(std::move(document));
            continue;
        }
        if (!passingAll) {
            const std::vector<std::int64_t> passed =
                db_.query("SELECT d.id FROM documents d WHERE " + filter.text, filter.parameters,
                          [](const Statement::Row& row) { return row.integer(0); });
            passingAll.emplace(passed.begin(), passed.end());
        }
        std::vector<std::int64_t> passed;
        for (auto candidate = slice.begin(); candidate != slice.end() && hits.size() + passed.size() < wanted;
             ++candidate)
            if (passingAll->contains(*candidate)) passed.push_back(*candidate);
        for (DocumentRecord& document : documents(passed))
            hits.push_back(std::move(document));
    }
    return hits;
}

std::vector<DocumentRecord> LibraryQueries::searchRecords(const std::vector<std::int64_t>& ids,
                                                          const Condition& filter) {
    if (ids.size() > recordsKept) return documents(ids, &filter);
    const std::int64_t version = db_.dataVersion();
    if (!searchRecords_ || searchRecords_->version != version) searchRecords_ = SearchRecords{version, {}};
    auto& byFilter = searchRecords_->byFilter;
    auto filtered = std::find_if(byFilter.begin(), byFilter.end(),
                                 [&](const auto& entry) { return entry.first == filter; });
    if (filtered == byFilter.end()) {
        if (byFilter.size() == filtersKept) byFilter.clear();
        filtered = byFilter.emplace(byFilter.end(), filter, RecordsPassing());
    }
    RecordsPassing& kept = filtered->second;
    std::vector<std::int64_t> missing;
    for (const std::int64_t id : ids)
        if (!kept.contains(id)) missing.push_back(id);
    std::size_t held = 0;
    for (const auto& entry : byFilter)
        held += entry.second.size();
    if (held + missing.size() > recordsKept) {
        for (auto& entry : byFilter)
            entry.second.clear();
        missing = ids;
    }
    if (!missing.empty()) {
        for (const std::int64_t id : missing)
            kept.try_emplace(id);
        for (DocumentRecord& document : documents(missing, &filter)) {
            const std::int64_t id = document.id;
            kept[id] = std::move(document);
        }
    }
    // In the order of each id's first mention, as documents() gives them.
    std::vector<DocumentRecord> found;
    found.reserve(ids.size());
    std::unordered_set<std::int64_t> given;
    for (const std::int64_t id : ids)
        if (const auto at = kept.find(id); at != kept.end() && at->second && given.insert(id).second)
            found.push_back(*at->second);
    return found;
}

// The names are listed again whenever the schema changed: searching the schema for each name
// read every entry of it, several times a search.
bool LibraryQueries::hasTable(const char* name) {
    const std::int64_t version =
        db_.queryOne("PRAGMA schema_version", {}, [](const Statement::Row& row) { return row.integer(0); })
            .value_or(0);
    if (!tables_ || tables_->version != version) {
        tables_ = Tables{version, {}};
        db_.forEach("SELECT name FROM sqlite_schema WHERE type = 'table'", {},
                    [&](const Statement::Row& row) { tables_->names.insert(row.text(0)); });
    }
    return tables_->names.contains(std::string_view(name));
}

std::vector<std::int64_t> LibraryQueries::matchingRows(std::string_view table, const std::string& term) {
    const std::string name(table);
    return db_
        .queryOne("SELECT " + std::string(FullTextRank::matchingRowsFunctionName) + "(" + name + ") FROM " +
                      name + " WHERE " + name + " MATCH ? LIMIT 1",
                  {phrase(term)},
                  [](const Statement::Row& row) { return FullTextRank::rowIDs(row.blobView(0)); })
        .value_or(IDs());
}

// A document sharing a body is found through its holder's row, as the statements' tests of the
// body through body_id find it.
std::vector<std::int64_t> LibraryQueries::withSharers(const std::vector<std::int64_t>& rows) {
    IDs found;
    const auto& byHolder = sharers().byHolder;
    // Each row's sharers where the rows are fewer than the sharers; otherwise each sharer's holder
    // among the rows.
    if (rows.size() < byHolder.size())
        for (const std::int64_t row : rows)
            for (auto at = std::lower_bound(byHolder.begin(), byHolder.end(),
                                            std::pair(row, std::numeric_limits<std::int64_t>::min()));
                 at != byHolder.end() && at->first == row; ++at)
                found.push_back(at->second);
    else
        for (const auto& [holder, sharer] : byHolder)
            if (std::binary_search(rows.begin(), rows.end(), holder)) found.push_back(sharer);
    return united(rows, sortedUnique(std::move(found)));
}

std::vector<std::int64_t> LibraryQueries::pairDocuments(const std::string& term) {
    const std::int64_t version = db_.dataVersion();
    if (!pairDocuments_ || pairDocuments_->version != version) pairDocuments_ = PairDocuments{version, {}};
    auto& kept = pairDocuments_->documents;
    if (const auto found = kept.find(term); found != kept.end()) return found->second;
    if (kept.size() >= pairsKept) kept.clear();
    return kept
        .emplace(term, united(withSharers(matchingRows("documents_cjk", term)),
                              matchingRows("documents_path_cjk", term)))
        .first->second;
}

std::optional<std::vector<std::int64_t>>
LibraryQueries::shortTermHits(const std::vector<std::string>& terms,
                              const std::optional<DocumentFilter>& within, std::int64_t limit,
                              std::vector<DocumentRecord>* records) {
    const std::string& anchor = anchorTerm(terms);
    const std::optional<std::string> titleToken = ShortTerms::titleToken(anchor);
    if (!titleToken) return std::nullopt;
    for (const std::string& term : terms)
        if (!ShortTerms::token(term) && !CJKBigrams::isPair(term)) return std::nullopt;
    if (!hasTable("documents_short") || !hasTable("documents_path_cjk")) return std::nullopt;
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (wanted == 0) return IDs();

    // Every term's documents, or more: a pair of CJK characters is found exactly, in its tables as
    // its condition looks it up; letters and digits through their tokens, and tag names by their
    // condition's own test, so their whole condition is tested again on what is met. A term so
    // many documents hold that listing them costs more than the tests it saves (worthListing) is
    // not listed, and the test of its condition alone decides. No list stands for every document.
    DocumentFilter filter; // all
    if (within) filter = resolved(*within);
    const Condition filterCondition = condition(filter, "d");
    std::vector<std::string> tests;
    Database::Arguments testParameters;
    const auto [firstDocument, documentsAtMost] =
        db_.queryOne("SELECT (SELECT min(id) FROM documents), (SELECT max(id) FROM documents)", {},
                     [](const Statement::Row& row) { return std::pair(row.integer(0), row.integer(1)); })
            .value_or(std::pair<std::int64_t, std::int64_t>(0, 0));
    // As many documents as ids between the first and the last, or fewer.
    const std::int64_t documentSpan = documentsAtMost - firstDocument + 1;
    std::optional<IDs> candidates;
    bool everyTermListed = true;
    for (const std::string& term : terms) {
        IDs found;
        if (CJKBigrams::isPair(term)) {
            found = pairDocuments(term);
        } else {
            appendShortTerm(term, true, PathPairs::indexed, tests, testParameters);
            const std::string token = *ShortTerms::token(term);
            // The share is judged on the oldest ids alone: the table's rows are read in ascending
            // order, and a range at the start ends the reading early, where a range at the end
            // is reached only by reading every row before it.
            const std::int64_t sampled = std::min(documentSpan, densitySample);
            const std::int64_t rows =
                db_.queryOne(
                       "SELECT count(*) FROM documents_short WHERE documents_short MATCH ? AND rowid < ?",
                       {phrase(token), firstDocument + sampled},
                       [](const Statement::Row& row) { return row.integer(0); })
                    .value_or(0);
            if (!worthListing(static_cast<double>(rows) /
                                  static_cast<double>(std::max<std::int64_t>(sampled, 1)),
                              wanted, documentSpan)) {
                everyTermListed = false;
                continue;
            }
            found = withSharers(matchingRows("documents_short", token));
            found = united(
                found, sortedUnique(db_.query(
                           "SELECT dt.document_id FROM document_tags dt JOIN tags tg ON tg.id = "
                           "dt.tag_id WHERE tg.name LIKE ? ESCAPE '\\'",
                           {likePattern(term)}, [](const Statement::Row& row) { return row.integer(0); })));
        }
        candidates = candidates ? intersected(*candidates, found) : std::move(found);
    }
    tests.push_back(filterCondition.text);
    testParameters.insert(testParameters.end(), filterCondition.parameters.begin(),
                          filterCondition.parameters.end());

    // The candidates are tested in the statement's order, a slice at a time, until enough pass:
    // first those whose title holds the anchor, then the rest. The records of those passing come
    // with the test where they are wanted.
    IDs hits;
    IDs pending;
    Database::Arguments titleParameters = testParameters;
    titleParameters.emplace_back(anchor);
    Condition test{joined(tests, " AND ") + " AND instr(lower(d.title), lower(?)) > 0", titleParameters};
    auto flush = [&] {
        if (pending.empty()) return;
        if (records != nullptr) {
            for (DocumentRecord& document : searchRecords(pending, test)) {
                if (hits.size() == wanted) break;
                hits.push_back(document.id);
                records->push_back(std::move(document));
            }
            pending.clear();
            return;
        }
        std::unordered_set<std::int64_t> passing;
        db_.queryIn(
            "SELECT d.id FROM documents d WHERE " + test.text + " AND d.id IN (",
            Database::Arguments(pending.begin(), pending.end()), ")",
            [&](const Statement::Row& row) {
                passing.insert(row.integer(0));
                return 0;
            },
            test.parameters);
        for (std::int64_t id : pending) {
            if (hits.size() == wanted) break;
            if (passing.contains(id)) hits.push_back(id);
        }
        pending.clear();
    };
    // Where every term's documents were listed, nearly every candidate passes and a slice is the
    // hits still missing; otherwise somewhat more.
    auto meet = [&](std::int64_t id) {
        pending.push_back(id);
        const std::size_t missing = wanted - hits.size();
        const std::size_t slice = everyTermListed ? missing : missing + missing / 4 + 8;
        if (pending.size() >= std::min(Database::inListSliceSize, slice)) flush();
        return hits.size() >= wanted;
    };

    // Those of `among` (every document when nothing) but `except`, newest first, equal times by
    // id: a few are placed by their own rows; many are met on a walk down the modification
    // times, which ends as soon as enough of them passed. Where that order is held in memory,
    // a few are sorted by their places in it, and many met on a walk down it.
    const NewestFirst* const newest = newestFirst();
    auto meetNewestFirst = [&](const std::optional<IDs>& among, const IDs& except) {
        auto member = [&](std::int64_t id) {
            return (!among || std::binary_search(among->begin(), among->end(), id)) &&
                   !std::binary_search(except.begin(), except.end(), id);
        };
        const double size = among ? static_cast<double>(among->size()) : static_cast<double>(documentsAtMost);
        const double walked =
            static_cast<double>(wanted) * static_cast<double>(documentsAtMost) / std::max(size, 1.0);
        if (newest != nullptr) {
            if (among && size <= walked) {
                std::vector<std::pair<std::uint32_t, std::int64_t>> placed;
                placed.reserve(among->size());
                for (const std::int64_t id : *among)
                    if (!std::binary_search(except.begin(), except.end(), id))
                        if (const auto place = newest->placeOf(id)) placed.emplace_back(*place, id);
                std::sort(placed.begin(), placed.end());
                for (const auto& [place, id] : placed)
                    if (meet(id)) return true;
                return false;
            }
            for (const std::int64_t id : newest->ids)
                if (member(id) && meet(id)) return true;
            return false;
        }
        if (among && size * stepsPerFetch <= walked) {
            std::vector<std::pair<double, std::int64_t>> placed;
            db_.queryIn("SELECT mtime, id FROM documents WHERE id IN (",
                        Database::Arguments(among->begin(), among->end()), ")",
                        [&](const Statement::Row& row) {
                            if (member(row.integer(1))) placed.emplace_back(-row.real(0), row.integer(1));
                            return 0;
                        });
            std::sort(placed.begin(), placed.end());
            for (const auto& [negatedTime, id] : placed)
                if (meet(id)) return true;
            return false;
        }
        return walkNewestFirst([&](std::int64_t id) { return member(id) && meet(id); });
    };

    // The title's own tokens find every title holding the anchor, and the title is tested again.
    // The documents passing here are the first hits; every other candidate is tested again
    // without the title.
    const IDs titleRows = matchingRows("documents_short", *titleToken);
    if (meetNewestFirst(candidates ? intersected(titleRows, *candidates) : titleRows, {})) return hits;
    flush();
    const IDs first = sortedUnique(hits);
    test = Condition{joined(tests, " AND "), testParameters};
    if (!meetNewestFirst(candidates, first)) flush();
    return hits;
}

// MARK: - Snippets

namespace {

// SQL's lower() changes the letters A-Z alone, byte by byte.
char asciiLower(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

bool continuesCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Eight bytes at a time: the bytes of a word that continue a character (10xxxxxx) have their
// top bit set in the mask, and the bytes of a word below 0x80 none.
constexpr std::uint64_t topBits = 0x8080808080808080;

std::uint64_t wordAt(std::string_view bytes, std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

// How many of the bytes continue a character.
std::size_t continuationBytes(std::string_view bytes) {
    std::size_t count = 0;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t word = wordAt(bytes, at);
        // A 1 in the lowest bit of each such byte, summed across the word by the multiplication.
        const std::uint64_t ones = ((word & ~(word << 1) & topBits) >> 7);
        count += static_cast<std::size_t>((ones * 0x0101010101010101) >> 56);
    }
    for (; at < bytes.size(); ++at)
        count += continuesCharacter(bytes[at]) ? 1 : 0;
    return count;
}

// As `instr(lower(body), lower(term))`, without a lowered copy of the body: the 1-based
// character position of the first occurrence, 0 when there is none. Like instr(), it tries
// each character start and counts a byte with the continuation bytes after it as one.
std::int64_t firstOccurrence(std::string_view body, std::string_view term) {
    std::string needle(term);
    std::transform(needle.begin(), needle.end(), needle.begin(), asciiLower);
    if (needle.empty()) return 1;
    if (!continuesCharacter(needle.front())) {
        // Each byte but a continuation byte begins a character, and so does the first: a needle
        // beginning a character is found only where one begins, so the first place where its
        // first byte stands, in either case, and the rest follows is the first character start
        // that matches. The places of either case are sought apart, each again only once passed.
        const char lower = needle.front();
        const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
        auto seek = [&](char byte, std::size_t from) {
            const std::size_t found = body.find(byte, from);
            return found == std::string_view::npos ? body.size() : found;
        };
        // Without a second case, the upper place stands past every start and is never sought again.
        std::size_t lowerAt = seek(lower, 0);
        std::size_t upperAt = lower == upper ? body.size() : seek(upper, 0);
        for (std::size_t from = 0; from + needle.size() <= body.size();) {
            if (lowerAt < from) lowerAt = seek(lower, from);
            if (upperAt < from) upperAt = seek(upper, from);
            const std::size_t at = std::min(lowerAt, upperAt);
            if (at + needle.size() > body.size()) return 0;
            std::size_t index = 1;
            while (index < needle.size() && asciiLower(body[at + index]) == needle[index])
                ++index;
            if (index == needle.size())
                return at == 0
                           ? 1
                           : static_cast<std::int64_t>(at - continuationBytes(body.substr(1, at - 1))) + 1;
            from = at + 1;
        }
        return 0;
    }
    std::int64_t position = 1;
    for (std::size_t at = 0; at + needle.size() <= body.size();) {
        std::size_t index = 0;
        while (index < needle.size() && asciiLower(body[at + index]) == needle[index])
            ++index;
        if (index == needle.size()) return position;
        do
            ++at;
        while (at < body.size() && continuesCharacter(body[at]));
        ++position;
    }
    return 0;
}

// As `substr(body, first, count)` for a first position of 1 or more: the text ends at a NUL,
// and a byte of 0xC0 or more takes the continuation bytes after it into its character.
std::string_view characters(std::string_view body, std::int64_t first, std::int64_t count) {
    body = body.substr(0, body.find('\0'));
    auto skip = [&](std::size_t at) {
        if (static_cast<unsigned char>(body[at++]) >= 0xC0)
            while (at < body.size() && continuesCharacter(body[at]))
                ++at;
        return at;
    };
    std::size_t begin = 0;
    for (std::int64_t skipped = 1; skipped < first && begin < body.size();) {
        // Eight bytes below 0x80 are eight characters.
        if (first - skipped >= 8 && begin + 8 <= body.size() && (wordAt(body, begin) & topBits) == 0) {
            begin += 8;
            skipped += 8;
            continue;
        }
        begin = skip(begin);
        ++skipped;
    }
    std::size_t end = begin;
    for (std::int64_t taken = 0; taken < count && end < body.size(); ++taken)
        end = skip(end);
    return body.substr(begin, end - begin);
}

} // namespace

void LibraryQueries::attachSnippets(std::span<SearchHit> hits) {
    if (hits.empty()) return;
    // Every hit of a search carries the same terms; the excerpt is taken around the anchor.
    const std::string around = anchorTerm(hits.front().terms);
    // One statement for all hits rather than one per hit: the per-statement cost, not the
    // excerpt, dominated a page of 200 snippets. The body is read through its holder, so
    // documents sharing a body share its excerpt; a document whose holder has no full-text
    // row gives no row and keeps an empty snippet. The body is searched where SQLite holds
    // it: lowering it in SQL copied each whole body twice for an excerpt of 160 characters.
    // The body is read from the full-text table's own content rows (its third column), by the
    // rowid the full-text row has: the same text, without the virtual table's lookup per row.
    Database::Arguments ids;
    std::unordered_map<std::int64_t, std::size_t> position;
    for (std::size_t index = 0; index < hits.size(); ++index) {
        ids.emplace_back(hits[index].document.id);
        position.emplace(hits[index].document.id, index);
    }
    db_.queryIn(
        "SELECT d.id, c.c2 FROM documents d JOIN documents_fts_content c ON c.id = d.body_id WHERE d.id IN (",
        ids, ")", [&](const Statement::Row& row) {
            const std::string_view body = row.textView(1);
            const std::int64_t found = firstOccurrence(body, around);
            // From position 42 on, the excerpt no longer starts at the body's first character.
            hits[position.at(row.integer(0))].snippet =
                cleanSnippet(characters(body, std::max<std::int64_t>(1, found - 40), 160), found >= 42);
            return 0;
        });
}

std::string LibraryQueries::cleanSnippet(std::string_view excerpt, bool truncatedStart) {
    // A snippet is cleaned for every row in view of every search: one pass over the bytes
    // instead of decoding the excerpt to code points twice. An invalid sequence reads as one
    // U+FFFD, as decoding reads it, so the text is made valid first where it is not.
    std::string valid;
    if (!unicode::isValidUTF8(excerpt)) {
        for (std::size_t at = 0; at < excerpt.size();)
            unicode::appendCodePoint(valid, unicode::nextCodePoint(excerpt, at));
        excerpt = valid;
    }
    // The length of the line or tab separator at `at`, 0 where none starts there.
    auto separator = [&](std::size_t at) -> std::size_t {
        auto byte = [&](std::size_t offset) {
            return at + offset < excerpt.size() ? static_cast<unsigned char>(excerpt[at + offset]) : 0;
        };
        if (byte(0) == '\t' || (byte(0) >= '\n' && byte(0) <= '\r')) return 1;
        if (byte(0) == 0xC2 && byte(1) == 0x85) return 2; // U+0085
        if (byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
            return 3; // U+2028, U+2029
        return 0;
    };
    // The pieces between separators, those not empty, joined by single spaces; a run of n spaces
    // of the joined text is written as ceil(n / 2) of them.
    std::string cleaned = truncatedStart ? "\u2026" : "";
    const std::size_t head = cleaned.size();
    cleaned.reserve(head + excerpt.size());
    bool pendingSpace = false;
    std::size_t spaces = 0;
    auto put = [&](char byte) {
        spaces = byte == ' ' ? spaces + 1 : 0;
        if (byte != ' ' || spaces % 2 == 1) cleaned += byte;
    };
    // A byte above the space that begins no separator is put as it stands, with every such byte
    // after it: most of an excerpt is copied a run at a time.
    auto plain = [&](std::size_t at) {
        const auto byte = static_cast<unsigned char>(excerpt[at]);
        return byte > ' ' && byte != 0xC2 && byte != 0xE2;
    };
    for (std::size_t at = 0; at < excerpt.size();) {
        if (plain(at)) {
            std::size_t end = at + 1;
            while (end < excerpt.size() && plain(end))
                ++end;
            if (std::exchange(pendingSpace, false)) put(' ');
            cleaned.append(excerpt.substr(at, end - at));
            spaces = 0;
            at = end;
            continue;
        }
        if (const std::size_t length = separator(at)) {
            pendingSpace = pendingSpace || cleaned.size() > head;
            at += length;
            continue;
        }
        if (std::exchange(pendingSpace, false)) put(' ');
        put(excerpt[at++]);
    }
    // Trimmed of space separators at both ends.
    const std::string_view text = std::string_view(cleaned).substr(head);
    const std::string_view kept = unicode::trimmedSpacesAndTabs(text);
    const auto first = static_cast<std::size_t>(kept.data() - text.data());
    const std::size_t last = first + kept.size();
    cleaned.erase(head + last);
    cleaned.erase(head, first);
    return cleaned;
}

} // namespace quillet
