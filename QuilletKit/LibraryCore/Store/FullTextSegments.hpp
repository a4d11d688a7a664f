// The rows of a three-character phrase of the trigram full-text table (one trigram) read
// straight from the segments of its index, the rows `documents_fts_data` holds: each segment's
// leaf pages keep every term with the list of the rows holding it and, for each, its positions
// column by column. A phrase query of the table's own interface hands each row to a callback
// through a cursor, a statement step or a function call per row; a common word of three letters
// is found in most rows of a large library, and ranking it spent most of its time there. Read
// here, a row costs the decoding of its row id and the counting of its positions' varints. (A
// longer phrase is several trigrams whose lists the table walks in step, skipping what it can:
// read here it was no faster, so it is left to the table.)
//
// Only what this reader knows how to read is read: an index of the table's version 4 structure,
// and phrases of three printable ASCII characters (whose trigram is the phrase's bytes, upper
// case folded to lower case, as the tokenizer folds them). Anything else, or a page that does
// not parse, gives nothing, and the caller asks the table's interface instead.
//
// The segments are read newest first: a row written again is found in the newest segment that
// holds it (its older entries no longer count), and an entry without positions there marks a
// row deleted since.
//
// Thread: one reader per connection and call, within the read transaction of the caller's
// statement, so that every page read is of one state of the index; never within a write
// transaction of the connection, whose rows the table still holds in memory. Failures: none
// thrown; a failure of SQLite gives nothing as an unreadable page does.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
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

    // Whether the phrase is read here: three characters, each printable ASCII.
    static bool readable(std::string_view phrase);

    // Opens the reader on the connection's `documents_fts` table; nothing when its index is not
    // in the format read here, or within a write transaction of the connection.
    static std::optional<FullTextSegments> open(sqlite3* connection);
    FullTextSegments(FullTextSegments&&) noexcept;
    FullTextSegments& operator=(FullTextSegments&&) = delete;
    ~FullTextSegments();

    // Every row in [from, to) holding the phrase (see `readable`), ascending, with its instances
    // in each column, as the table's phrase query finds them; nothing where a page could not be
    // read.
    std::optional<std::vector<Row>> phraseRows(std::string_view phrase,
                                               std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                                               std::int64_t to = std::numeric_limits<std::int64_t>::max());

private:
    struct Segment {
        std::int64_t id = 0;
        std::int64_t firstPage = 0, lastPage = 0;
    };
    // One entry of the term's list in one segment, its instances counted; one that does not hold
    // the term marks its row deleted.
    struct Entry {
        std::int64_t row;
        bool holds;
        Counts counts;
    };
    struct Range {
        std::int64_t from, to;
        bool holds(std::int64_t row) const { return row >= from && row < to; }
    };

    explicit FullTextSegments(sqlite3* connection) : connection_(connection) {}
    bool readStructure();
    // The page's bytes, in `page_`; false where it cannot be read.
    bool readPage(std::int64_t segment, std::int64_t page);
    // Appends the term's entries of rows in the range in one segment to `into`, ascending; false
    // where a page does not parse.
    bool segmentEntries(const Segment& segment, const std::string& term, Range range,
                        std::vector<Entry>& into);

    sqlite3* connection_;
    sqlite3_blob* blob_ = nullptr;
    sqlite3_stmt* pageOfTerm_ = nullptr;
    std::vector<Segment> segments_; // newest first
    std::string page_;
    std::string spill_;          // the positions of an entry read across pages
    std::vector<Entry> entries_; // every segment's entries of the term read last
};

} // namespace quillet
