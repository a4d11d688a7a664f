// The rows of a three-character phrase of the trigram full-text table (one trigram) read
// straight from the segments of its index, the rows `documents_fts_data` holds: each segment's
// leaf pages keep every term with the list of the rows holding it and, for each, its positions
// column by column. A phrase query of the table's own interface hands each row to a callback
// through a cursor, a statement step or a function call per row; a common word of three letters
// is found in most rows of a large library, and ranking it spent most of its time there. Read
// here, a row costs the decoding of its row id and the counting of its positions' varints.
//
// A longer phrase is read through its cover (see coverOffsets): the lists of the two or three
// trigrams that pin its characters, each after the first read only for the rows the ones before
// hold, and in each row holding them all the positions where they line up. The table's own
// query of those trigrams cost several times as much per row, in its cursor and the calls per
// row; its phrase query also matches every trigram of the phrase.
//
// Only what this reader knows how to read is read: an index of the table's version 4 structure,
// and phrases of printable ASCII characters (each character one position, each trigram the
// phrase's bytes, upper case folded to lower case, as the tokenizer folds them): three of them,
// or four or more through a cover. Anything else, or a page that does not parse, gives nothing,
// and the caller asks the table's interface instead.
//
// The segments are read newest first: a row written again is found in the newest segment that
// holds it (its older entries no longer count), and an entry without positions there marks a
// row deleted since.
//
// Thread: one reader per connection and call, within the read transaction of the caller's
// statement, so that every page read is of one state of the index; never within a write
// transaction of the connection, whose rows the table still holds in memory. The readers of a
// thread read into the same buffers: a thread uses one reader at a time, on the thread that
// opened it. Every statement is reset after each use, so that the readers of a connection may
// share its Statements. Failures: none thrown; a failure of SQLite gives nothing as an
// unreadable page does.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_blob;
struct sqlite3_stmt;

namespace quillet {

class FullTextSegments {
public:
    // The columns whose instances are counted; a row with an instance in a column beyond them
    // is not read here.
    static constexpr std::size_t countedColumns = 8;
    using Counts = std::array<std::uint32_t, countedColumns>;
    struct Row {
        std::int64_t row = 0;
        Counts counts{}; // the phrase's instances in each column
    };

    // The SQLite varint format, of the index's pages and of the size table's entries: false
    // where it runs past `end`.
    static bool readVarint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value);
    // Adds the instances of the position list [at, end), whose first lies in `column`, to each
    // column's count, without decoding their offsets: false where the list does not end with a
    // varint or reaches a column beyond the counted ones.
    static bool countInstances(const unsigned char* at, const unsigned char* end, std::size_t column,
                               Counts& counts);

    // Whether the phrase is read here as one trigram: three characters, each printable ASCII.
    static bool readable(std::string_view phrase);

    // A phrase of four or more printable ASCII characters as the offsets of the trigrams that pin
    // each of its characters, its cover: the trigram at 0, one every three characters after it,
    // and the one ending the phrase. A row holds the phrase at a position exactly where it holds
    // each of them at its offset from there, as every trigram of the table starts one character
    // after the one before it. Of four characters, the cover is both of the phrase's trigrams:
    // read here, they still cost less than the table's query of the phrase. Empty for any other
    // phrase: one trigram is read as itself, and the characters of others are not one position
    // each.
    static std::vector<int> coverOffsets(std::string_view phrase);

    // A position of a list as its column above its offset, so that positions sort as a list
    // gives them.
    static std::uint64_t positionKey(std::uint64_t column, std::uint64_t offset) {
        return column << 32 | (offset & 0xffffffffu);
    }
    // Appends the positions of the list [at, end) to `into` (see positionKey), the list going on
    // from `position`: the key of column 0, offset 0 for a whole list. Each is a varint of the
    // offset's step plus 2, or 1, the column and the offset plus 2 where a column begins. False
    // where the list does not parse.
    static bool decodePositions(const unsigned char* at, const unsigned char* end, std::uint64_t position,
                                std::vector<std::uint64_t>& into);
    // Adds to each column's count the positions of the first of a cover's trigrams where every
    // other one is at its offset from it (`positions`, one ascending list per trigram, as
    // decodePositions gives them): the instances of the phrase. False where one lies in a column
    // beyond the counted ones.
    static bool countAligned(std::span<const std::vector<std::uint64_t>> positions,
                             std::span<const int> offsets, Counts& counts);
    // The same from the trigrams' position lists as a row's entries hold them, each a list
    // [at, end) as decodePositions reads it.
    struct PositionList {
        const unsigned char* at = nullptr;
        const unsigned char* end = nullptr;
    };
    static bool countAlignedLists(std::span<const PositionList> lists, std::span<const int> offsets,
                                  Counts& counts);

    // The row of `documents_fts_data` that holds the table's structure.
    static constexpr std::int64_t structureRow = 10;
    // The leaf pages of each segment the table's structure lists, newest first: of a segment
    // being merged into another, the pages not merged yet. Nothing where the structure is not in
    // the format read here.
    static std::optional<std::vector<std::int64_t>> segmentPages(std::string_view structure);

    // The statements a reader looks the index up with, of one connection: each prepared as a
    // reader first needs it, and kept for the readers after. Prepared afresh, they cost each
    // reader about 45 µs, as much as reading a rare phrase's rows, and a search opens a reader
    // for each phrase of each part it ranks. Let go before the connection closes.
    class Statements {
    public:
        explicit Statements(sqlite3* connection) : connection_(connection) {}
        ~Statements();
        Statements(const Statements&) = delete;
        Statements& operator=(const Statements&) = delete;

    private:
        friend class FullTextSegments;
        // The statement of `sql` in `slot`, prepared there when missing; nullptr where SQLite
        // failed.
        sqlite3_stmt* prepared(sqlite3_stmt*& slot, const char* sql);
        sqlite3* connection_;
        sqlite3_stmt* version_ = nullptr;
        sqlite3_stmt* structure_ = nullptr;
        sqlite3_stmt* pageOfTerm_ = nullptr;
        sqlite3_stmt* pageAfterTerm_ = nullptr;
    };

    // Opens the reader on the connection's `documents_fts` table, with the connection's `kept`
    // statements where they are given; nothing when its index is not in the format read here,
    // or within a write transaction of the connection.
    static std::optional<FullTextSegments> open(sqlite3* connection, Statements* kept = nullptr);
    FullTextSegments(FullTextSegments&&) noexcept;
    FullTextSegments& operator=(FullTextSegments&&) = delete;
    ~FullTextSegments();

    // Every row in [from, to) holding the phrase (see `readable`), ascending, with its instances
    // in each column, as the table's phrase query finds them; nothing where a page could not be
    // read.
    std::optional<std::vector<Row>> phraseRows(std::string_view phrase,
                                               std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                                               std::int64_t to = std::numeric_limits<std::int64_t>::max());
    // Every row in [from, to) holding the phrase of four or more printable ASCII characters,
    // found through its cover (see coverOffsets), ascending, with its instances in each column,
    // as the table's phrase query finds them; and how many rows in the range hold every trigram
    // read. With `everyTrigram`, the phrase's other trigrams are read too, their rows alone: in
    // a row holding the cover without the phrase, decoding the cover's positions costs more than
    // passing over the entries of the other lists. Nothing where the phrase has no cover, a page
    // could not be read or an instance lies beyond the counted columns.
    struct CoverRows {
        std::vector<Row> rows;
        std::int64_t holdingCover = 0;
    };
    enum class Lists : std::uint8_t { cover, everyTrigram };
    std::optional<CoverRows> coverRows(std::string_view phrase,
                                       std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                                       std::int64_t to = std::numeric_limits<std::int64_t>::max(),
                                       Lists lists = Lists::cover);

private:
    struct Segment {
        std::int64_t id = 0;
        std::int64_t firstPage = 0, lastPage = 0;
    };
    // One entry of the term's list in one segment: its instances counted in each column, or
    // (Keep::positions) where its positions begin in the buffers' `positions` and how many bytes
    // they take, the first two counts, or (Keep::rows) its row alone; one that does not hold the
    // term marks its row deleted.
    struct Entry {
        std::int64_t row;
        bool holds;
        Counts counts;
        std::uint32_t positionsAt() const { return counts[0]; }
        std::uint32_t positionsSize() const { return counts[1]; }
    };
    enum class Keep : std::uint8_t { counts, positions, rows };
    // The rows read: those in [from, to), and of those only the ones in `only` (ascending) where
    // it is given.
    struct Range {
        std::int64_t from, to;
        const std::vector<std::int64_t>* only = nullptr;
        bool holds(std::int64_t row) const { return row >= from && row < to; }
    };

    FullTextSegments(sqlite3* connection, Statements* kept);
    bool readStructure();
    // The segments the structure lists, newest first; nothing where it does not parse.
    static std::optional<std::vector<Segment>> segmentsOf(std::string_view structure);
    // The page's bytes, in `page_`; false where it cannot be read.
    bool readPage(std::int64_t segment, std::int64_t page);
    // The page of the segment where the term's list begins, or after it where `statement` is
    // Statements::pageAfterTerm_: its number as the term index gives it, 0 where none does;
    // nothing where SQLite failed.
    static std::optional<std::int64_t> firstPage(const Segment& segment, const std::string& term,
                                                 sqlite3_stmt* statement);
    // The page of the segment where the term's list begins, as firstPage gives it, looked up once
    // for each reader: the order of a cover's lists, the reading of each and the pages passed
    // over before a range all ask for it.
    std::optional<std::int64_t> termPage(const Segment& segment, const std::string& term);
    // The first page of the segment after the term's list that begins a term, or one past its
    // last page; nothing where SQLite failed. The pages between hold the rest of the list alone.
    std::optional<std::int64_t> pageAfter(const Segment& segment, const std::string& term);
    // About how many pages the term's list spans in the segment.
    std::optional<std::int64_t> listPages(const Segment& segment, const std::string& term);
    // The id of the first row beginning on a page that holds no term; nothing where none begins
    // there or the page does not parse.
    std::optional<std::int64_t> firstRowOn(const Segment& segment, std::int64_t page);
    // The last page after `listPage`, the page the term's list begins on with the row `firstRow`,
    // of the pages holding the rest of the list alone, where a row at or before `row` begins;
    // nothing where none is found.
    std::optional<std::int64_t> pageOfRow(const Segment& segment, const std::string& term,
                                          std::int64_t listPage, std::int64_t firstRow, std::int64_t row);
    // Appends the term's entries of rows in the range in one segment to `into`, ascending; false
    // where a page does not parse.
    bool segmentEntries(const Segment& segment, const std::string& term, Range range, Keep keep,
                        std::vector<Entry>& into);
    // Reads the term's entries of the range in every segment, tells `expect(entries)` how many
    // were read (of every segment, rows written again and deleted among them), then hands the
    // newest entry of each row holding the term to `visit(const Entry&)`, ascending; false where
    // a page does not parse.
    template <class Expect, class Visit>
    bool newestEntries(const std::string& term, Range range, Keep keep, Expect&& expect, Visit&& visit);

    sqlite3* connection_;
    sqlite3_blob* blob_ = nullptr;
    std::unique_ptr<Statements> own_; // where none were given
    Statements* statements_;          // the connection's kept, or own_
    std::vector<Segment> segments_;   // newest first
    // The pages of the terms looked up, by segment and term (see termPage and pageAfter).
    struct TermPages {
        std::int64_t segment;
        std::string term;
        std::optional<std::int64_t> first, after;
    };
    std::vector<TermPages> termPages_;
    TermPages& termPagesOf(const Segment& segment, const std::string& term);
    // What a reader reads into, one set for each thread and kept from one reader to the next:
    // a common trigram's entries take megabytes, and memory taken afresh for each search cost
    // the first touch of each of its pages again. A set grown beyond `keptBytes` is let go.
    struct Buffers {
        std::string page;
        std::string spill; // the positions of an entry read across pages
        // The pages holding the entries kept (Keep::positions), whole, and the positions of
        // those read across pages.
        std::string positions;
        std::vector<Entry> entries; // every segment's entries of the term read last
    };
    static constexpr std::size_t keptBytes = std::size_t{32} << 20;
    static Buffers& threadBuffers();
    Buffers* buffers_ = &threadBuffers();
};

} // namespace quillet
