// The rows of a few common search phrases, kept so that their best ranked rows are found without
// ranking every row that holds them. A single phrase found in thousands of full-text rows costs
// most of a search to rank (each row's positions are read); here each such row is stored once
// with what its rank is made of: the phrase's weighted count in it (and in its title and body
// alone, through which documents sharing its body are found) and its size. The rank of a
// query of that phrase alone orders rows the same way for any phrase weight, so the rows are read
// in the order of their reach (the rank's row part computed with the average row size of the day
// the phrase was kept), and the average of the day of the search changes that order only within
// a proven bound: a row is handed out once no row still unread can rank before it. A query of
// several kept phrases joined by AND reads their rows the same way, each row met looked up in the
// other phrases' rows by its id (once many are sought, through the counts kept for each chunk of
// 64 documents, one read for all of them), and hands a row out once no row unread in every list
// can rank before it. Where another condition has already found the only documents that may come (the
// pairs of CJK characters beside the phrases), the walk hands out those alone, in the same order:
// reading by reach passes over the others, or, where they are few, each is looked up in the
// phrases' rows by its id.
//
// Thread: the writer's methods run on the index's one writer (LibraryIndex); `Walk` reads on any
// connection of its own. Guarantees: while a phrase is kept, its rows are exactly the full-text
// rows holding it, with the counts and sizes the ranking functions give them, because the writer
// reports every write of a full-text row here in the same transaction; with no phrase kept a write
// costs nothing more. Failures: DatabaseError from SQLite; the caller's transaction rolls back.
#pragma once

#include "LibraryCore/Index/KeptChunk.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quillet {

class KeptPhrases {
public:
    // The column weights every search ranks with: title, path, body, tags.
    static constexpr double titleWeight = 10.0, pathWeight = 4.0, bodyWeight = 1.0, tagsWeight = 8.0;
    // A phrase is worth keeping when more rows hold it than this: ranking a thousand rows of
    // large documents takes about as long as a whole search from the kept rows, several times.
    static constexpr std::int64_t commonRows = 1000;
    // The most phrases kept; the one searched least recently goes. Each kept phrase adds to the
    // cost of every full-text write (one query of them all per row written), so they are few.
    static constexpr std::int64_t capacity = 32;
    // A write of this many documents or more lets every phrase go instead of paying for each of
    // them on every row (a scan's batches, an import): a phrase searched again is kept afresh.
    static constexpr std::int64_t bulkRows = 16;

    explicit KeptPhrases(Database& db) : db_(db) {}

    // Keeps the phrase (a full-text query of one quoted phrase) with every row that holds it, or,
    // when already kept, marks it used at `now`. Runs in a transaction of its own.
    void keep(const std::string& phrase, double now);
    // Whether the phrase is kept.
    bool isKept(const std::string& phrase);
    // After the full-text row `row` was inserted, inside the same transaction.
    void written(std::int64_t row);
    // Before the full-text row `row` is deleted, inside the same transaction.
    void removing(std::int64_t row);
    // Lets every phrase go, inside the caller's transaction (see `bulkRows`); after a rollback
    // the caller calls `forget`.
    void letAllGo();
    // How many times phrases were let go, all of them by `letAllGo` or the least recently
    // searched to make room for another, so that whoever remembers what it had kept knows to keep
    // it afresh.
    std::uint64_t timesLetGo() const { return timesLetGo_; }
    // After the tables were emptied, or a transaction that wrote them rolled back, outside this type.
    void forget() { phrases_.reset(); }

    // Every chunk of 64 documents of one kept phrase, ascending, as one read of its table gives
    // them (see KeptChunk): what stepping through the phrase's chunks reads.
    struct Chunks {
        struct Chunk {
            std::int64_t number;
            std::uint64_t bits;
            std::uint32_t firstEntry; // in `counts`, where the blob matches the bits
            bool consistent;
        };
        std::vector<Chunk> chunks;
        std::string counts;                // the entries of every consistent chunk, in order
        bool consistent = true;            // every chunk's counts match its bits
        std::vector<std::uint32_t> places; // by chunk number: 1 + its place in `chunks`, 0 for none

        // `rows` is about how many rows the phrase has: room for their counts is made at once.
        static Chunks read(Database& db, std::int64_t phrase, std::int64_t rows = 0);
        std::size_t bytes() const {
            return chunks.size() * sizeof(Chunk) + counts.size() + places.size() * sizeof(std::uint32_t);
        }
        // The counts of the phrase's row for the document, nothing where it has none. Only where
        // every chunk is consistent.
        std::optional<KeptChunk::Counts> find(std::int64_t document) const;
    };

    // A phrase's rows in the order of its table's reach index (descending reach, then ascending
    // document), from its chunks: the reach of each is computed as it was when the row was kept,
    // from the same counts and the phrase's average size. A walk rarely reads more than the first
    // few thousand, so the order is sorted a batch at a time as far as it is read.
    class ReachOrder {
    public:
        struct Row {
            double reach;
            std::int64_t document;
            std::uint32_t entry; // of its counts in the chunks' `counts`
        };
        ReachOrder(std::shared_ptr<const Chunks> chunks, double averageSize);
        // The row at this place of the order; nothing past the last.
        const Row* at(std::size_t place) {
            if (place >= rows_.size()) return nullptr;
            while (place >= sorted_)
                sortBatch();
            return &rows_[place];
        }
        KeptChunk::Counts counts(const Row& row) const {
            return KeptChunk::entry(chunks_->counts, row.entry);
        }
        std::size_t bytes() const { return rows_.size() * sizeof(Row); }
        const std::shared_ptr<const Chunks>& chunks() const { return chunks_; }

    private:
        void sortBatch();
        std::shared_ptr<const Chunks> chunks_;
        std::vector<Row> rows_;
        std::size_t sorted_ = 0; // [0, sorted_) are in order and before every row after them
    };

    // The chunks of the phrases a connection stepped through last, and their rows in reach order,
    // kept while the index stays as it was (its data version): a query typed a key at a time
    // reads its first phrases' rows again on every key, and reading them from the tables was most
    // of a search of two common words. One store serves one connection, whose data version it
    // compares.
    class ChunkStore {
    public:
        // Past this many bytes, the store is emptied before it keeps another phrase.
        static constexpr std::size_t bytesKept = 32 * 1024 * 1024;
        // The phrase's chunks as the connection reads them now (`rows` as for Chunks::read).
        std::shared_ptr<const Chunks> chunks(Database& db, std::int64_t phrase, std::int64_t rows = 0);
        // The phrase's rows in reach order, from those chunks; nothing where a chunk's counts do
        // not match its bits. `averageSize` is the phrase's, as kept.
        std::shared_ptr<ReachOrder> reachOrder(Database& db, std::int64_t phrase, double averageSize,
                                               std::int64_t rows = 0);

    private:
        // Empties the store when the index changed since it was filled.
        void follow(Database& db);
        void makeRoom(std::size_t bytes);
        std::int64_t version_ = std::numeric_limits<std::int64_t>::min();
        std::unordered_map<std::int64_t, std::shared_ptr<const Chunks>> kept_;
        std::unordered_map<std::int64_t, std::shared_ptr<ReachOrder>> orders_;
        std::size_t bytes_ = 0;
    };

    // The rows holding every one of a few kept phrases, in the rank order of the query of those
    // phrases joined by AND: ascending rank as the ranking functions give it, equal ranks by
    // ascending row id. Each phrase's rows are read by reach; a row read from one is looked up
    // in the others by its id. Where going on that way would cost more than stepping through all
    // their rows in document order, the walk steps through them instead, a chunk of 64 documents
    // at a time where the index keeps their counts; it does so from the start where the phrases'
    // shares of all rows say that reading by reach would cost more. Holds statements of the
    // connection until destroyed.
    class Walk {
    public:
        // Nothing when a phrase is not kept or the index has no such table (a reader of an older
        // index). `phrases` are in the query's order, each a full-text query of one quoted phrase.
        // `sharersByHolder` lists (holder, document), ascending, for every document that shares
        // its holder's body: such a document is also found through its holder's title and body,
        // and ranked there by that query, as the ranking function's subset ranks it.
        // `wanted` is about how many rows the caller takes: it chooses how rows are read, never
        // which rows come or in what order. With `among` (ascending documents), only the documents
        // among them come, each in its place of the whole order. With `store` (the connection's),
        // the phrases' chunks are read from there, and kept there once read. With `tables`, the
        // names of the index's tables as the caller read them last, which are not read again.
        static std::optional<Walk>
        open(Database& db, const std::vector<std::string>& phrases,
             const std::vector<std::pair<std::int64_t, std::int64_t>>& sharersByHolder, std::size_t wanted,
             const std::optional<std::vector<std::int64_t>>& among = std::nullopt,
             ChunkStore* store = nullptr, const std::set<std::string, std::less<>>* tables = nullptr);
        // A walk moved from holds no statement: its lists and look-up go with the move.
        Walk(Walk&& other) noexcept = default;
        Walk& operator=(Walk&&) = delete;
        ~Walk();
        // The next row, nothing after the last.
        std::optional<std::int64_t> next();
        // How many rows were read by reach from the phrases' lists, and whether the walk went on
        // to step through every row of them in document order, or to look up each of the
        // documents it may hand out, instead.
        std::int64_t rowsRead() const { return rowsRead_; }
        bool steppedThroughEveryRow() const { return whole_ && !lookedUpEach_; }
        // ... through the chunks of 64 documents that hold their counts, rather than row by row.
        bool steppedThroughChunks() const { return chunksStepped_; }
        bool lookedUpEachDocument() const { return lookedUpEach_; }

    private:
        struct Entry {
            double rank;
            std::int64_t row;
            bool operator>(const Entry& other) const {
                return rank > other.rank || (rank == other.rank && row > other.row);
            }
            bool operator<(const Entry& other) const { return other > *this; }
        };
        // One phrase's rows by descending reach.
        struct List {
            std::int64_t id = 0;
            std::int64_t rows = 0;
            Statement* cursor = nullptr;
            double boundWeight = 0; // the larger of the weights a read row may be ranked with
            double reachFactor = 1; // bounds a row's rank part from its reach
            double lastReach = 0;   // of the row read last: no unread row reaches further
            bool held = false;      // the cursor stands on a row not read yet
            // Once read: the rows it holds (see `hasBit`).
            std::vector<std::uint64_t> documents;
            bool documentsRead = false;
            std::size_t misses = 0; // rows met in other lists and looked up here in vain
            // The chunks of 64 documents read so far, each with the counts of its rows; none for
            // one whose counts do not match its bits, whose rows are then sought one by one.
            std::unordered_map<std::int64_t, std::optional<KeptChunk>> chunks;
            // Rows are sought one by one until this many were: a chunk costs somewhat more to read
            // than a row, and pays only where several rows of it are sought.
            std::size_t lookups = 0, lookupsBeforeChunks = 0;
            // Where the connection's store holds the phrase's rows, they are read from there in
            // reach order and looked up in the order's chunks, rather than through the statements.
            std::shared_ptr<ReachOrder> order;
            std::size_t place = 0; // of the next row of `order`
            bool holds(std::int64_t row) const { return hasBit(documents, row); }
        };
        // Bit d % 64 of word d / 64 for each row or document d of a set.
        static bool hasBit(const std::vector<std::uint64_t>& bits, std::int64_t row) {
            const auto at = static_cast<std::uint64_t>(row);
            return at / 64 < bits.size() && ((bits[at / 64] >> (at % 64)) & 1) != 0;
        }
        static void setBit(std::vector<std::uint64_t>& bits, std::int64_t row);
        Walk() = default;
        // The best score a row not read from any list can have.
        double unreadBest() const;
        // Reads the next row of the list, ranks it when it holds every phrase; false at its end.
        bool readOne(std::size_t list);
        void place(std::int64_t row, double size);
        // Every row of a whole read passes here: inline.
        void add(double rank, std::int64_t document) {
            if (restricted_ && !hasBit(among_, document)) return;
            read_.push_back(Entry{rank, document});
            if (!whole_) std::push_heap(read_.begin(), read_.end(), std::greater<Entry>());
        }
        void readDocuments(List& list);
        // Looks the row up in the list's rows: false when it has none.
        bool lookUp(std::size_t list, std::int64_t row, double& size);
        // Seeks the row in the list's rows themselves: false when it has none.
        bool seekRow(std::size_t list, std::int64_t row, double& size);
        void beginWhole();
        void readWhole();
        void stepThroughChunks();
        // Only in the walk's own source: `arguments(list)` binds a list's statement, `keyOf(list,
        // first column)` gives a row's key, `meet(key, statements)` takes each key all lists have.
        template <class Arguments, class KeyOf, class Meet>
        void stepTogether(const std::string& sql, const Arguments& arguments, const KeyOf& keyOf,
                          const Meet& meet);
        void lookUpEach();
        void release() noexcept;

        // Reading a row by reach, and seeking a row in another list, cost about as much as this
        // many steps through a list in document order.
        static constexpr double readCost = 1.5, lookupCost = 4;
        // Reading a chunk of 64 documents' counts costs about half as much again as seeking a row;
        // a look-up in a chunk read before, next to nothing.
        static constexpr double chunkCost = 6, chunkLookupCost = 0.1;
        // Stepping to a list's next chunk in key order, with its blob, costs about as much as
        // stepping to its next row.
        static constexpr double chunkStepCost = 1;
        // Ranking a row that every list holds, once its counts are read, costs about a fifth of a step.
        static constexpr double rankCost = 0.2;
        // From the store, in memory: reading a row by reach, or looking a row up in a list's chunks,
        // costs about a step, as stepping to a list's next chunk does. Each touches memory that the
        // work between two searches has pushed out of the processor's caches, and where rows are
        // met at random that weighs most. Ranking is then no longer small beside reading, so
        // reading every row at once is weighed with its ranking.
        static constexpr double memoryReadCost = 1, memoryLookupCost = 1;
        // The walk by reach weighs reading every row at once each time it has cost this share of that.
        static constexpr double checkShare = 0.5;
        // Looked up in vain this often, a list's documents are read: a word of them for every 64
        // documents costs about a step, far less than the seeks it spares.
        static constexpr std::size_t missesBeforeDocuments = 64;

        Database* database_ = nullptr;
        ChunkStore* store_ = nullptr;
        double readCost_ = readCost, lookupCost_ = lookupCost, placeCost_ = 0;
        std::vector<List> lists_;
        // Resets a statement of the connection when the walk is done with it.
        struct Reset {
            void operator()(Statement* statement) const noexcept;
        };
        std::unique_ptr<Statement, Reset> lookup_; // a row's counts in another list
        bool knowsDocuments_ = false;              // each list's `documents` tells which rows it holds
        bool knowsCounts_ = false;                 // the chunks of documents hold their rows' counts
        bool exhausted_ = false;     // a list was read to its end: every row holding all phrases was read
        bool whole_ = false;         // every row holding all phrases is ranked in `read_`
        bool lookedUpEach_ = false;  // ... found by looking up each of `candidateRows_`
        bool chunksStepped_ = false; // ... found by stepping through the lists' chunks
        // With documents to hand out among: those (`among_`), and the rows that may rank them,
        // theirs and their holders' (`candidates_`, and ascending in `candidateRows_`).
        bool restricted_ = false;
        std::vector<std::uint64_t> among_, candidates_;
        std::vector<std::int64_t> candidateRows_;
        std::vector<double> weights_;
        std::vector<double> titleBodyWeights_;
        std::vector<double> frequencies_, titleBodyFrequencies_; // scratch, per phrase
        double averageSize_ = 0;
        std::size_t wanted_ = 0;
        std::size_t handed_ = 0;
        double cost_ = 0;      // of the walk by reach so far, in steps
        double wholeCost_ = 0; // of the cheaper way of reading every row at once
        double stepCost_ = 0;  // of stepping through every row of the lists
        double chunksCost_ = std::numeric_limits<double>::infinity(); // ... through their chunks
        double eachCost_ = 0;                                         // of looking up each candidate row
        double nextCheck_ = 0; // the walk's cost at which it weighs stepping through every row
        std::int64_t rowsRead_ = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> sharersByHolder_; // (holder, sharer), ascending
        std::unordered_set<std::int64_t> handedOut_; // where a document can be met twice
        std::vector<std::uint64_t> readRows_;        // a bit each, only for more than one phrase
        // Ranked, not handed out: a heap, best first, while reading by reach; once every row is read,
        // in no order but the best of them sorted, [nextRead_, sortedRead_) still to hand out.
        std::vector<Entry> read_;
        std::size_t nextRead_ = 0, sortedRead_ = 0;
        std::vector<std::uint64_t> holders_; // rows whose body other documents share
    };

    // The reach of a row: its rank part computed with a fixed average size.
    static double reach(double frequency, double size, double averageSize);

private:
    struct Phrase {
        std::int64_t id;
        std::string text;
    };
    const std::vector<Phrase>& phrases();
    void insertRow(std::int64_t phrase, const FullTextRank::PhraseRow& row, double averageSize);
    static KeptChunk::Counts countsOf(const FullTextRank::PhraseRow& row);
    // The chunk of a phrase's documents as stored (empty where none is); nothing where its
    // counts do not match its bits.
    static std::optional<KeptChunk> readChunk(Database& db, std::int64_t phrase, std::int64_t chunk);
    KeptChunk storedChunk(std::int64_t phrase, std::int64_t chunk);
    void storeChunk(std::int64_t phrase, std::int64_t chunk, const KeptChunk& stored);

    Database& db_;
    std::optional<std::vector<Phrase>> phrases_;
    std::uint64_t timesLetGo_ = 0;
};

} // namespace quillet
