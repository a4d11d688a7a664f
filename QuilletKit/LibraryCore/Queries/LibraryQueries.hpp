// The read side of the index: every question the application, the command-line tool and the
// desktop actions ask of the library is a method of this class, answered over a connection of
// its own that is switched to query-only, so nothing can ever be written through it.
// Not thread-safe by design: one owner (the service's executor, or one command-line reader)
// calls it, one read at a time. Each statement sees what the writer had committed when it
// started. SQL texts are fixed per filter case and per kind of query, so prepared statements
// come from the connection's cache; every value, user text above all, is a bound parameter.
#pragma once

#include "LibraryCore/Index/KeptPhrases.hpp"
#include "LibraryCore/Models/DocumentCollection.hpp"
#include "LibraryCore/Models/DocumentFilter.hpp"
#include "LibraryCore/Models/DocumentRecord.hpp"
#include "LibraryCore/Models/DocumentSort.hpp"
#include "LibraryCore/Models/DuplicateGroup.hpp"
#include "LibraryCore/Models/LibrarySummary.hpp"
#include "LibraryCore/Models/LinkRecords.hpp"
#include "LibraryCore/Models/SearchHit.hpp"
#include "LibraryCore/Models/SmartQuery.hpp"
#include "LibraryCore/Models/TagRecords.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/PromptPacker.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "LibraryCore/Store/ReadConnections.hpp"
#include "LibraryCore/Store/TierSQL.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet {

class TextEmbedder;

class LibraryQueries {
public:
    // A document counts as recently changed for this long after its content last changed.
    static constexpr double recentWindow = 604800.0;
    // A changed document: seen in some version, and the current content differs from it.
    // Unqualified columns of `documents`.
    static constexpr std::string_view changedCondition =
        "(seen_hash IS NOT NULL AND seen_hash != '' AND content_hash IS NOT NULL AND seen_hash != "
        "content_hash)";
    // Hashes shared by more than one primary document of non-zero size. Its columns refer to
    // its own FROM, whatever alias the enclosing statement uses.
    static constexpr auto duplicateHashText = "SELECT content_hash FROM documents\n"
                                              "WHERE content_hash IS NOT NULL AND size > 0 AND " +
                                              tierSQL::primary +
                                              "\nGROUP BY content_hash HAVING COUNT(*) > 1";
    static constexpr std::string_view duplicateHashSubquery = duplicateHashText.view();
    // Smart folders whose query has text list (and count) at most this many documents.
    static constexpr std::int64_t smartTextCap = 500;
    static constexpr std::size_t maximumSearchTerms = 8;

    // An SQL boolean expression and the values of its "?" placeholders, in order. Callers
    // splice the text into their statement and bind the values where the text stands.
    struct Condition {
        std::string text;
        Database::Arguments parameters;
        bool operator==(const Condition&) const = default;
    };

    // How the connection reads the file. Through its memory map, a long-lived reader ranks a
    // common word markedly faster once the pages it touches are mapped; but every mapped page a
    // statement touched stays resident, and the kernel maps its cached neighbours with it, so a
    // process that asks a question or two (the command-line tool) spends more on mapping the
    // file than it saves, and holds several times the memory. Such a process copies what it
    // reads into its bounded page cache instead.
    enum class FileReads { mapped, copied };

    enum class Snippets { omitted, included };
    enum class Diffs { omitted, included };
    enum class Orphans { omitted, included };

    // Opens the file read-write (created when missing, as the writer would) and switches the
    // connection to query-only. Throws DatabaseError; no reader exists afterwards.
    explicit LibraryQueries(const std::string& path, FileReads reads = FileReads::mapped);
    // For readers that must not create an index: a missing file throws NoteReadError::noIndex
    // and leaves nothing behind; opening errors pass through unchanged.
    static std::unique_ptr<LibraryQueries> openReadOnly(const std::string& databasePath,
                                                        FileReads reads = FileReads::mapped);

    // Reads that follow stop soon after `token` is cancelled (from any thread) and throw
    // DatabaseError with SQLITE_INTERRUPT.
    void stopWhen(CancellationToken token);

    ~LibraryQueries();
    LibraryQueries(const LibraryQueries&) = delete;
    LibraryQueries& operator=(const LibraryQueries&) = delete;

    // Record reading, shared by every read that returns whole documents.
    // The select list of a DocumentRecord for a table name or alias.
    static std::string columns(std::string_view table);
    // The same list for reads of many records at once: where no document has a tag, the tag
    // column is the empty text every row's would come to, and no row runs the tag look-up.
    std::string manyRecordColumns(std::string_view table);
    // The row must start with the columns of `columns`; never fails.
    static DocumentRecord record(const Statement::Row& row);
    // The tag column: tags joined by U+001E, fields by U+001F; malformed pieces are dropped,
    // the rest sorted by name in the Finder's order (stable).
    static std::vector<TagRef> parseTags(std::string_view text);

    // Filters.
    static Condition condition(const DocumentFilter& filter, std::string_view table);
    static Condition smartCondition(const SmartQuery& query, std::string_view table);
    // A folder that stores a smart query becomes that smart query; everything else is
    // returned unchanged.
    DocumentFilter resolved(const DocumentFilter& filter);

    // Lists and counts. `limit` below zero reads as zero.
    std::vector<DocumentRecord> documents(const DocumentFilter& filter, DocumentSort sort,
                                          std::int64_t limit);
    std::int64_t count(const DocumentFilter& filter);
    std::vector<std::int64_t> unreadIDs(const DocumentFilter& filter);
    // Any tier; none when nothing is stored under the id or the exact path.
    std::optional<DocumentRecord> document(std::int64_t id);
    std::optional<DocumentRecord> document(const std::string& path);

    LibrarySummary summary();
    // A value of the library's state as the writer stored it; none when it has none.
    std::optional<std::string> meta(const std::string& key);

    std::vector<DuplicateGroup> duplicateGroups();
    // The other documents of any tier with the same non-empty content, by path.
    std::vector<DocumentRecord> duplicates(std::int64_t of);

    // The excerpt as a snippet shows it: lines and tabs as single spaces, runs of spaces
    // halved, trimmed, "…" in front when the excerpt does not start the body.
    static std::string cleanSnippet(std::string_view excerpt, bool truncatedStart);

    // Keyword search. Within no filter means the primary documents.
    std::vector<SearchHit> search(const std::string& text, const std::optional<DocumentFilter>& within,
                                  std::int64_t limit, Snippets snippets);
    // The snippet of each of the hits of one keyword search, around its anchor term, in one
    // statement per 400 hits: a search without snippets followed by this for some of its hits
    // gives those hits the snippets the search with snippets would have given them. This is
    // where every keyword snippet is decided.
    void attachSnippets(std::span<SearchHit> hits);
    // The number of documents `search` finds for the text within the filter, up to `limit`,
    // without ranking them.
    std::int64_t searchCount(const std::string& text, const std::optional<DocumentFilter>& within,
                             std::int64_t limit);
    // Documents sharing a found body are ranked one at a time while the rows found number at
    // least this many for each of them; with more of them, by one pass of the title-and-body
    // query over the whole table. Both give the same ranks; 0 always takes single look-ups.
    static constexpr std::int64_t defaultFoundRowsPerSharer = 64;
    void setFoundRowsPerSharer(std::int64_t rows) { foundRowsPerSharer_ = rows; }
    // Ranking every row of a query reads each of its phrases' rows; in a table whose row ids
    // reach at least `fromRows`, where the first of splitRankingProbedShare ranges of the ids
    // says that the rows holding each phrase (or its cover, see splitRankingCoverRowWeight),
    // counted apart and summed, number at least `fromQueryRows`, or took `fromCountTime` of
    // processor time to count (summed over the phrases; splitRankingFromCountTime unless
    // given), the rows are ranked in ranges of ids on `parts` connections at once, each of its
    // own (see ReadConnections and rangesPerRankingPart), and the ranks and order stay the
    // same. One part ranks on this connection alone, as does a reader of an unnamed or
    // in-memory file or one that copies its reads (a process asking a question or two would
    // open connections for one search). The default parts are the processor's cores, at most
    // mostRankingParts.
    // Eight parts rank a common word of a library of 50,000 in a quarter less time than four on
    // a machine of fifteen cores (a two-word query in a third less); a phrase of a few hundred
    // rows, in about the same.
    static constexpr std::size_t mostRankingParts = 8;
    // The ids are cut into this many ranges for each part, each connection taking the next range
    // as it is free: ranges of equal ids hold unequal work ("note draft": 1.5 ms in one of eight,
    // 2.7 in another), and the slowest range set the search's time. Two ranges a part took a
    // seventh less for two common words, three a further 4 %.
    static constexpr std::size_t rangesPerRankingPart = 2;
    static constexpr std::int64_t defaultSplitRankingFromRows = 16384;
    static constexpr std::int64_t defaultSplitRankingFromQueryRows = 8192;
    // Phrases each common in the table but seldom together leave few rows to rank, yet reading
    // each phrase's rows, as ranking does in full, takes milliseconds: so each is counted apart.
    // The range counted is small, as the count runs before the parts, on this connection alone
    // while their threads wake; about half of its time is opening the phrases' lists, whatever
    // the range.
    static constexpr std::int64_t splitRankingProbedShare = 64;
    // A phrase found through its cover counts toward `fromQueryRows` the rows holding every
    // trigram of its cover, each this many times. On one connection a long phrase is found by
    // the table's own query, which reads the rows of every one of its trigrams, and the commonest
    // of them ("ion" of "migration") hold many times the phrase's rows; in parts, by its cover.
    // Counted by its own rows, "schema" (76 among the first 785 ids of a generated library of
    // 50,000) stayed on one connection, 5.1 ms against 1.8 ms in four parts, and "migration" (31)
    // went either way as its count's time came out: 8-15 ms or 1.9. "opposite" (7 in a real one)
    // costs the same either way.
    static constexpr std::int64_t splitRankingCoverRowWeight = 16;
    static constexpr std::chrono::microseconds splitRankingFromCountTime{160};
    // Ranked in parts, a phrase is found through its cover (see FullTextRank::PhraseRoad) where
    // the same count finds at most this many rows holding the cover's trigrams per row holding
    // the phrase: each such row costs the pass a look at its positions, which the phrase's own
    // query saves on the rows it leaves out, yet "migration", with 2.9 times its rows, still
    // costs a third less through its three trigrams of seven. Beyond that, the phrase is found
    // through every trigram, the cover's positions read only in the rows holding them all
    // ("draft", with 17 times its rows through its cover, costs a fifth less than its own query).
    static constexpr std::int64_t coverRowsPerPhraseRow = 3;
    void setRankingParts(std::size_t parts, std::int64_t fromRows, std::int64_t fromQueryRows,
                         std::chrono::microseconds fromCountTime = splitRankingFromCountTime) {
        rankingParts_ = parts;
        splitRankingFromRows_ = fromRows;
        splitRankingFromQueryRows_ = fromQueryRows;
        splitRankingFromCountTime_ = fromCountTime;
    }
    // How many searches since the reader opened ranked their rows in parts, and how many of
    // those found the parts read in different states of the index and ranked again here alone.
    std::uint64_t searchesRankedInParts() const { return searchesRankedInParts_; }
    std::uint64_t partsRankedAgain() const { return partsRankedAgain_; }
    // The phrases of the last search of long terms, beside pairs of CJK characters or not, whose
    // ranking read more rows of them than KeptPhrases::commonRows, or that read them from their
    // kept rows, each as a full-text query, for the writer to keep or mark used; taken once.
    // None where the index cannot keep them (an older index).
    std::vector<std::string> takeCommonPhrases() { return std::exchange(commonPhrases_, {}); }
    // Whether some document shares another's full-text row. Read again only after another
    // connection committed a change; without sharers, search ranks the rows found directly.
    bool hasSharedBodies();
    // The query's terms: split at white space, stripped of straight and curly double quotes,
    // the first spelling of each case-insensitive duplicate kept, at most eight.
    static std::vector<std::string> searchTerms(std::string_view text);

    // Tags and folders.
    std::vector<TagSummary> allTags();
    std::vector<DocumentTag> documentTags(std::int64_t documentID);
    std::vector<DocumentCollection> collections();

    // For the read-only note reader.
    // The index file's user version, 0 when the pragma gives no row.
    int schemaVersion();
    // The folder patterns the application excluded from AI; none when the meta row is
    // missing, NULL or not a JSON array of texts.
    std::optional<std::vector<std::string>> sharedExcludedPatterns();
    // Non-ignored documents whose link name or one of whose alias keys is `key`: those named so
    // before those that only list it as an alias, then primary before dependency before held,
    // shorter path first; at most 20.
    std::vector<DocumentRecord> documents(const std::string& namedKey);
    // Those of `ids` whose indexed body looks as if it holds a credential. The flag written
    // with the body decides; a document not yet flagged (an index of an earlier format
    // included) has its body tested now.
    std::set<std::int64_t> documentsHoldingSecrets(const std::vector<std::int64_t>& ids);
    // Search by meaning: the phrase's date, source and kind words as filters and preferences,
    // the rest compared by vector and by keyword rank. Within no filter means all documents.
    std::vector<SearchHit> semanticSearch(const std::string& phrase,
                                          const std::optional<DocumentFilter>& within, std::int64_t limit);
    // The stored vectors of one model and dimension for primary documents, row after row in
    // one array (vectors of another size are left out).
    struct EmbeddingTable {
        std::size_t dimension = 0;
        std::vector<std::int64_t> ids;
        std::vector<float> values; // ids.size() rows of `dimension` floats
        const float* row(std::size_t index) const { return values.data() + index * dimension; }
    };
    // The table of `embeddingTable`, read again only after another connection committed a change
    // or for another dimension.
    const EmbeddingTable& cachedEmbeddings(const std::string& model, std::size_t dimension);
    // The embedder search by meaning uses (the process's shared one unless set).
    void useEmbedder(TextEmbedder& embedder) { embedder_ = &embedder; }

    // Links of one document.
    std::vector<OutgoingLink> outgoingLinks(std::int64_t documentID);
    std::vector<Backlink> backlinks(std::int64_t documentID);
    // Linking document → the link targets written there that resolved to the document.
    std::unordered_map<std::int64_t, std::set<std::string>> incomingLinkTargets(std::int64_t documentID);
    std::vector<UnlinkedMention> unlinkedMentions(std::int64_t documentID, std::int64_t limit);

    // Link graphs.
    std::pair<std::vector<DocumentRecord>, std::vector<LinkEdge>>
    localGraph(std::int64_t documentID, std::int64_t depth, std::int64_t maxNodes);
    std::unordered_map<std::int64_t, std::int64_t> linkDegrees(const std::vector<std::int64_t>& ids);
    LinkGraph libraryGraph(Orphans orphans, std::int64_t limit);
    LinkTargetIndex linkTargetIndex();
    // The documents the link-target index holds under one link key, in its order: those named
    // so first, then those listing it as an alias.
    std::vector<LinkCandidate> linkCandidates(const std::string& key);

    // Stored versions, newest first, and their texts.
    std::vector<DocumentVersion> versions(std::int64_t documentID);
    std::optional<std::string> snapshotText(std::int64_t documentID, const std::string& hash);
    std::optional<std::string> lastSeenText(std::int64_t documentID);

    // Bulk reads. Records of the ids that exist, in the order of the ids (any tier).
    std::vector<DocumentRecord> documents(const std::vector<std::int64_t>& ids);
    std::optional<std::string> indexedBody(std::int64_t documentID);
    EmbeddingTable embeddingTable(const std::string& model, std::size_t dimension);
    // The rows of `embeddingTable` as they are read, in its order, without keeping them: for a
    // connection that copies its reads and so keeps no table either. `visit` gets the document's
    // id and its `dimension` components.
    void forEachEmbedding(const std::string& model, std::size_t dimension,
                          const std::function<void(std::int64_t, const float*)>& visit);
    std::vector<PromptItem> promptItems(const std::vector<std::int64_t>& ids, Diffs diffs);

private:
    // Whether a smart query's text is more than white space (line breaks count as text).
    static bool hasText(const std::string& text);
    static bool isSmartWithText(const DocumentFilter& filter) {
        return filter.kind() == DocumentFilter::Kind::smart && hasText(filter.smartQuery().text);
    }
    // The road of a smart folder with text: hits of a search restricted by its other
    // conditions, at most `smartTextCap`.
    std::vector<DocumentRecord> smartTextDocuments(const SmartQuery& query, std::int64_t limit);
    std::int64_t countWhere(const Condition& condition);
    std::vector<DocumentRecord> records(std::string_view sql, const Database::Arguments& arguments);
    // A keyword search's conditions for the alias `d`: the short terms', then the filter's,
    // with their values in order; and the full-text query of the long terms (empty without).
    struct SearchConditions {
        std::vector<std::string> conditions;
        Database::Arguments parameters;
        std::string match;
        Condition filter; // the last of the conditions, with its own values
    };
    SearchConditions searchConditions(const std::vector<std::string>& terms,
                                      const std::optional<DocumentFilter>& within);
    // The hits of a query of long terms and pairs of CJK characters, in rank order: every row
    // matching the long terms ranked by one call of the full-text table's ranking function,
    // those without every pair's documents left out, then the filter tested on the best ranked
    // first until `limit` pass. Documents sharing a found body take the rank of the holder's
    // title and body, as the ranked statement gives them. Common phrases the index keeps the rows
    // of (KeptPhrases), alone or joined, are read in rank order from there, and only as far as
    // needed, beside pairs restricted to the pairs' documents.
    std::vector<DocumentRecord> rankedHits(const SearchConditions& where,
                                           const std::vector<std::string>& terms, std::int64_t limit);
    // The records of those of `ids` that pass `filter` (every one without), in the order of their
    // first mention.
    std::vector<DocumentRecord> documents(const std::vector<std::int64_t>& ids, const Condition* filter);
    // The records of the first `wanted` documents passing the filter, met in the order
    // `nextSlice(slice, size)` hands them over, a slice at a time (it appends up to `size` ids;
    // none at the end).
    std::vector<DocumentRecord>
    firstPassing(const Condition& filter, std::size_t wanted,
                 const std::function<void(std::vector<std::int64_t>&, std::size_t)>& nextSlice);
    // The documents, in ascending order, whose condition for two CJK characters holds: those
    // whose own bigram row or whose body holder's holds the pair, and those whose path does.
    // Kept while the data version stays (see pairDocuments_).
    std::vector<std::int64_t> pairDocuments(const std::string& term);
    // The rows of one of the full-text tables that `term`, as one phrase, matches; ascending.
    std::vector<std::int64_t> matchingRows(std::string_view table, const std::string& term);
    // `rows` of full-text rows and the documents sharing their bodies; ascending.
    std::vector<std::int64_t> withSharers(const std::vector<std::int64_t>& rows);
    // The hits of a query of short terms alone, in the order of its statement: the documents
    // each term's tables find, the conditions tested again on those met in that order until
    // `limit` pass, with their records in `records` where given. Nothing where a term has no such
    // table (a single character outside ASCII letters and digits, for one) or the index was
    // written before them.
    std::optional<std::vector<std::int64_t>> shortTermHits(const std::vector<std::string>& terms,
                                                           const std::optional<DocumentFilter>& within,
                                                           std::int64_t limit,
                                                           std::vector<DocumentRecord>* records = nullptr);
    bool hasTable(const char* name);

    void readCounts(LibrarySummary& summary);
    std::vector<HeldProject> heldProjects();
    std::vector<ProjectSummary> projects();
    std::int64_t collectionCount(const DocumentCollection& collection);

    std::string mentionSnippet(std::int64_t documentID, const std::string& name);

    // Whether this connection reads the file through its memory map or through read() calls
    // into its bounded page cache. A mapped page that a statement touched stays resident, and
    // the kernel maps its cached neighbours with it, so a scan of rows spread over the whole
    // file makes most of the file resident. A connection opened to copy its reads never maps.
    void useMemoryMap(bool mapped);
    // Whether the index keeps its vectors' codes (one of an earlier format has none).
    bool hasVectorCodes();

    // Every row of the query of the phrases joined by AND with its rank, as documents_fts_ranks
    // gives them for the subset's columns and, where given, the only rows wanted (ascending); in
    // parts where the table is large (see setRankingParts).
    FullTextRank::RankedRows rankedRows(const std::vector<std::string>& phrases, std::uint64_t subset,
                                        const std::optional<std::vector<std::int64_t>>& wanted);

    std::string path_;
    Database db_;
    FileReads reads_;
    std::unique_ptr<ReadConnections> rankingConnections_;
    std::size_t rankingParts_;
    std::int64_t splitRankingFromRows_ = defaultSplitRankingFromRows;
    std::int64_t splitRankingFromQueryRows_ = defaultSplitRankingFromQueryRows;
    std::chrono::microseconds splitRankingFromCountTime_ = splitRankingFromCountTime;
    std::uint64_t searchesRankedInParts_ = 0, partsRankedAgain_ = 0;
    struct EmbeddingCacheEntry {
        std::int64_t version = 0;
        EmbeddingTable table;
    };
    std::unordered_map<std::string, EmbeddingCacheEntry> embeddingCache_;
    TextEmbedder* embedder_ = nullptr;
    std::int64_t foundRowsPerSharer_ = defaultFoundRowsPerSharer;
    std::vector<std::string> commonPhrases_;
    // The data version at which sharers were last looked for, each sharer's id with its
    // holder's, by id, and the same pairs as (holder, sharer), by holder.
    struct Sharers {
        std::int64_t version = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
        std::vector<std::pair<std::int64_t, std::int64_t>> byHolder;
    };
    std::optional<Sharers> sharers_;
    // The documents of the pairs of CJK characters last searched, at the data version they were
    // read at: each key typed after a pair searches the pair again, and listing a common pair
    // was two fifths of searching it.
    static constexpr std::size_t pairsKept = 16;
    struct PairDocuments {
        std::int64_t version = 0;
        std::unordered_map<std::string, std::vector<std::int64_t>> documents;
    };
    std::optional<PairDocuments> pairDocuments_;
    // The kept phrases' chunks this connection stepped through, while the data version stays.
    KeptPhrases::ChunkStore keptChunks_;
    // The records searches read last, for each of the last few conditions they were tested
    // against, each with whether it passed (none where it did not), at the data version they
    // were read at: as a query is typed, each key's hits are mostly the key before's, and reading
    // 200 records was half of searching a common word whose rows are kept. Emptied, not trimmed,
    // past `recordsKept` records or `filtersKept` conditions.
    static constexpr std::size_t recordsKept = 4096, filtersKept = 4;
    using RecordsPassing = std::unordered_map<std::int64_t, std::optional<DocumentRecord>>;
    struct SearchRecords {
        std::int64_t version = 0;
        std::vector<std::pair<Condition, RecordsPassing>> byFilter;
    };
    std::optional<SearchRecords> searchRecords_;
    // The ranked rows of a search and its candidates, their memory kept from one search to the
    // next: tens of thousands of rows of a common phrase, in memory taken afresh each time, cost
    // the first touch of each of its pages again (see rankedHits).
    struct RankedCandidate {
        double rank;
        std::int64_t id;
        bool operator<(const RankedCandidate& other) const {
            return rank < other.rank || (rank == other.rank && id < other.id);
        }
    };
    std::vector<FullTextRank::RankedRow> rankedRowsKept_;
    std::vector<RankedCandidate> candidatesKept_;
    // A library's rows are kept; a far larger result is let go.
    static constexpr std::size_t rowsKept = std::size_t{1} << 20;
    // The same for the parts a common phrase's rows are ranked in: let go, their memory cost a
    // search of "the and" (35,000 rows) 0.65 ms to return, and the next its first touch again.
    std::vector<FullTextRank::RankParts> rankPartsKept_;
    // documents(ids, &filter) for a search, through searchRecords_.
    std::vector<DocumentRecord> searchRecords(const std::vector<std::int64_t>& ids, const Condition& filter);
    // Every document in the order short terms' hits are met: newest first, equal modification
    // times by ascending id; with the data version it was read at, and each id's place in it.
    struct NewestFirst {
        std::int64_t version = 0;
        std::vector<std::int64_t> ids;
        // Each id's place in `ids`: at id - `first` where the ids lie close together (`none`
        // for an id that no document has), otherwise as (id, place) pairs by id.
        static constexpr std::uint32_t none = 0xFFFFFFFF;
        std::int64_t first = 0;
        std::vector<std::uint32_t> places;
        std::vector<std::pair<std::int64_t, std::uint32_t>> sparsePlaces;
        std::optional<std::uint32_t> placeOf(std::int64_t id) const;
    };
    std::optional<NewestFirst> newestFirst_;
    std::optional<std::int64_t> newestFirstAskedAt_; // the data version of the last search asking for it
    // The schema version at which the index's tables were last listed, and their names.
    struct Tables {
        std::int64_t version = 0;
        std::set<std::string, std::less<>> names;
    };
    std::optional<Tables> tables_;
    // The hits of these documents in this order, with the search's terms and their snippets
    // where asked.
    std::vector<SearchHit> searchHits(const std::vector<std::int64_t>& ids,
                                      const std::vector<std::string>& terms, Snippets snippets);
    std::vector<SearchHit> searchHits(std::vector<DocumentRecord> documents,
                                      const std::vector<std::string>& terms, Snippets snippets);
    const Sharers& sharers();
    // The order above once two searches in turn asked for it at one data version: a library
    // being written to is walked in its table instead, and one at rest from memory. Nothing
    // while it is not held.
    const NewestFirst* newestFirst();
    // Meets every document in that order, read from the modification times' index, until `meet`
    // says enough; whether it did.
    bool walkNewestFirst(const std::function<bool(std::int64_t)>& meet);
};

} // namespace quillet
