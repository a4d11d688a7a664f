// The function repeats bm25() step by step (the same constants, the same order of floating
// point operations, the document frequencies counted by the same phrase queries), so that the
// ranks it gives, and with them the order of every search, are the ones bm25() gives. The
// row's size is the sum of the per-column token counts stored as varints in the size table,
// which is what bm25()'s own size lookup reads; a row the cursor does not find takes the slow
// lookup rather than a wrong size.
#include "LibraryCore/Store/FullTextRank.hpp"

#include "LibraryCore/Store/FullTextSegments.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace {

// Rows further apart than this are reached by a new seek rather than by stepping.
constexpr sqlite3_int64 longestStep = 16;

// The entries of the size table read in this process (see FullTextRank::rowSizesRead).
std::atomic<std::uint64_t> sizeEntriesRead = 0;

// What bm25() computes once per query, before the first row: the average row size and each
// phrase's weight.
struct QueryWeights {
    double averageSize = 0;
    std::vector<double> inverseFrequency; // per phrase
};

// The rows' sizes over all columns that the connection's cursors over the size table have read,
// indexed by row id (-1 where none was read), while the database is the one of `version`, or
// another whose full-text table is in the same `state`.
struct RowSizes {
    std::optional<unsigned> version;
    std::optional<std::string> state;
    int columns = 0;
    std::vector<std::int32_t> sizes;
    // Ids beyond this are not kept: a few rows of very large ids would make a large array.
    std::size_t highestKept = 0;

    std::optional<int> find(sqlite3_int64 row) const {
        const auto at = static_cast<std::size_t>(row);
        if (row < 0 || at >= sizes.size() || sizes[at] < 0) return std::nullopt;
        return sizes[at];
    }
    void keep(sqlite3_int64 row, int size) {
        const auto at = static_cast<std::size_t>(row);
        if (row < 0 || at > highestKept) return;
        if (at >= sizes.size())
            sizes.resize(std::min(std::max(at + 1, sizes.size() * 2), highestKept + 1), -1);
        sizes[at] = size;
    }
};

// The connection's weights by query text, valid while the database is unchanged. A query
// evaluated once per outer row (the rank of a single row, looked up for each row of another
// statement) would otherwise count every phrase's rows over the whole table each time.
struct ConnectionData {
    static constexpr std::size_t capacity = 64;
    struct Entry {
        unsigned version = 0;
        QueryWeights weights;
    };

    sqlite3* connection = nullptr;
    // The segment readers' statements, which the Database lets go before it closes.
    FullTextSegments::Statements* segmentStatements = nullptr;
    std::unordered_map<std::string, Entry> weights;
    RowSizes rowSizes;

    // The database's data version, which changes with every change committed to it by any
    // connection; nothing when it cannot be told, or within a write transaction of this
    // connection, whose changes count only once it commits.
    std::optional<unsigned> version() const {
        if (sqlite3_txn_state(connection, "main") == SQLITE_TXN_WRITE) return std::nullopt;
        unsigned value = 0;
        if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_DATA_VERSION, &value) != SQLITE_OK)
            return std::nullopt;
        return value;
    }

    // The full-text table's state (see FullTextRank::tableStateQuery); nothing where it cannot be
    // read.
    std::optional<std::string> tableState() const {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, FullTextRank::tableStateQuery, -1, &statement, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(statement);
            return std::nullopt;
        }
        std::string state;
        int code = SQLITE_ROW;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* block = static_cast<const char*>(sqlite3_column_blob(statement, 0));
            FullTextRank::addToTableState(
                state,
                block == nullptr
                    ? std::string_view()
                    : std::string_view(block, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
        }
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE) return std::nullopt;
        return state;
    }

    // The sizes read while the full-text table is as the connection reads it now, forgotten once
    // it changed; nothing within a write transaction of the connection's own. Most commits leave
    // the table as it was (a document opened or starred, a phrase kept): its state is read
    // again once the database changed, and the sizes are kept where it is the same, so that the
    // search after such a commit does not step the size table through every row it ranks.
    RowSizes* knownRowSizes(int columns, sqlite3_int64 tableRows) {
        const auto now = version();
        if (!now) return nullptr;
        if (rowSizes.version != now || rowSizes.columns != columns) {
            std::optional<std::string> state = tableState();
            if (!state || !rowSizes.state || *state != *rowSizes.state || rowSizes.columns != columns) {
                rowSizes.sizes.clear();
                rowSizes.highestKept =
                    static_cast<std::size_t>(4 * std::max<sqlite3_int64>(tableRows, 0) + 4096);
            }
            rowSizes.version = now;
            rowSizes.state = std::move(state);
            rowSizes.columns = columns;
        }
        return &rowSizes;
    }
};

// A size table entry's total over `columns` columns, when it holds exactly that many counts.
bool entryTotal(sqlite3_stmt* statement, int column, int columns, int& size) {
    const auto* at = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
    const auto* end = at + sqlite3_column_bytes(statement, column);
    int total = 0;
    for (int index = 0; index < columns; ++index) {
        std::uint64_t count = 0;
        if (!FullTextSegments::readVarint(at, end, count)) return false;
        total += static_cast<int>(count);
    }
    if (at != end) return false;
    size = total;
    return true;
}

struct QueryData : QueryWeights {
    ConnectionData* shared;
    std::vector<double> frequency; // per phrase, the current row's weighted count

    sqlite3_stmt* sizes = nullptr; // positioned on `sizeRow` while `onRow`
    sqlite3_int64 sizeRow = 0;
    bool onRow = false;
    bool sizeRowReadable = false; // and whether its entry held `sizeRowSize`
    int sizeRowSize = 0;
    sqlite3_int64 tableRows = 0;
    RowSizes* known = nullptr; // every size the cursors read goes there
    bool askedForKnown = false;
    std::uint64_t entriesRead = 0; // added to sizeEntriesRead once the query is done

    QueryData(ConnectionData& connection, sqlite3_int64 rows) : shared(&connection), tableRows(rows) {}
    QueryData(const QueryData&) = delete;
    QueryData& operator=(const QueryData&) = delete;
    ~QueryData() {
        sqlite3_finalize(sizes);
        sizeEntriesRead.fetch_add(entriesRead, std::memory_order_relaxed);
    }

    // The row's total token count over `columns` columns, when the size table holds it.
    bool rowSize(sqlite3_int64 row, int columns, int& size) {
        if (!askedForKnown) {
            known = shared->knownRowSizes(columns, tableRows);
            askedForKnown = true;
        }
        if (known != nullptr)
            if (const std::optional<int> found = known->find(row)) {
                size = *found;
                return true;
            }
        if (sizes == nullptr &&
            sqlite3_prepare_v2(shared->connection,
                               "SELECT id, sz FROM documents_fts_docsize WHERE id >= ? ORDER BY id", -1,
                               &sizes, nullptr) != SQLITE_OK)
            return false;
        // Every entry the cursor passes is kept, so that the next query holding these rows finds
        // them without a step.
        auto arrived = [&] {
            sizeRow = sqlite3_column_int64(sizes, 0);
            sizeRowReadable = entryTotal(sizes, 1, columns, sizeRowSize);
            ++entriesRead;
            if (sizeRowReadable && known != nullptr) known->keep(sizeRow, sizeRowSize);
        };
        if (!onRow || row < sizeRow || row - sizeRow > longestStep) {
            sqlite3_reset(sizes);
            sqlite3_bind_int64(sizes, 1, row);
            onRow = sqlite3_step(sizes) == SQLITE_ROW;
            if (onRow) arrived();
        }
        while (onRow && sizeRow < row) {
            onRow = sqlite3_step(sizes) == SQLITE_ROW;
            if (onRow) arrived();
        }
        if (!onRow || sizeRow != row || !sizeRowReadable) return false;
        size = sizeRowSize;
        return true;
    }
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// A phrase's weight by the number of rows that hold it, as bm25() computes it.
double inverseFrequency(sqlite3_int64 rows, sqlite3_int64 hits) {
    double weight = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    if (weight <= 0.0) weight = 1e-6;
    return weight;
}

// A row's rank from each phrase's weighted count in it, summed in phrase order as bm25() sums.
double rankFrom(std::span<const double> inverseFrequency, const double* frequency, double size,
                double averageSize) {
    double score = 0.0;
    for (std::size_t phrase = 0; phrase < inverseFrequency.size(); ++phrase)
        score += inverseFrequency[phrase] * FullTextRank::rowPart(frequency[phrase], size, averageSize);
    return -1.0 * score;
}

// The same rank from each phrase's rowPart in the row, computed before: the same operations on
// the same values.
double rankFromParts(std::span<const double> inverseFrequency, const double* part) {
    double score = 0.0;
    for (std::size_t phrase = 0; phrase < inverseFrequency.size(); ++phrase)
        score += inverseFrequency[phrase] * part[phrase];
    return -1.0 * score;
}

// The average row size, from the totals bm25() reads.
int averageRowSize(const Fts5ExtensionApi* api, Fts5Context* context, double& averageSize) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int code = api->xRowCount(context, &rows);
    if (code == SQLITE_OK) code = api->xColumnTotalSize(context, -1, &tokens);
    if (code == SQLITE_OK) averageSize = static_cast<double>(tokens) / static_cast<double>(rows);
    return code;
}

// As bm25() does it: the average row size and each phrase's weight by the number of rows
// that hold it.
int computeWeights(const Fts5ExtensionApi* api, Fts5Context* context, QueryWeights& weights) {
    const int phrases = api->xPhraseCount(context);
    weights.inverseFrequency.assign(static_cast<std::size_t>(phrases), 0.0);
    sqlite3_int64 rows = 0;
    int code = api->xRowCount(context, &rows);
    if (code == SQLITE_OK) code = averageRowSize(api, context, weights.averageSize);
    for (int phrase = 0; code == SQLITE_OK && phrase < phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        code = api->xQueryPhrase(context, phrase, &hits, countRow);
        if (code == SQLITE_OK)
            weights.inverseFrequency[static_cast<std::size_t>(phrase)] = inverseFrequency(rows, hits);
    }
    return code;
}

// The weights of the query `key` names (its MATCH text), from the connection's store while
// the database is unchanged since they were computed.
int sharedWeights(const Fts5ExtensionApi* api, Fts5Context* context, ConnectionData& shared, std::string key,
                  QueryWeights& weights) {
    const auto version = shared.version();
    if (version) {
        const auto found = shared.weights.find(key);
        if (found != shared.weights.end() && found->second.version == *version &&
            found->second.weights.inverseFrequency.size() ==
                static_cast<std::size_t>(api->xPhraseCount(context))) {
            weights = found->second.weights;
            return SQLITE_OK;
        }
    }
    const int code = computeWeights(api, context, weights);
    if (code != SQLITE_OK || !version) return code;
    if (shared.weights.size() >= ConnectionData::capacity) shared.weights.clear();
    shared.weights[std::move(key)] = {*version, weights};
    return code;
}

// Once per query: the weights, and the scratch space of the rows' counts.
int queryData(const Fts5ExtensionApi* api, Fts5Context* context, std::optional<std::string_view> key,
              QueryData*& data) {
    data = static_cast<QueryData*>(api->xGetAuxdata(context, 0));
    if (data != nullptr) return SQLITE_OK;
    auto& shared = *static_cast<ConnectionData*>(api->xUserData(context));
    sqlite3_int64 rows = 0;
    if (api->xRowCount(context, &rows) != SQLITE_OK) rows = 0;
    auto* created = new QueryData(shared, rows);
    int code = key ? sharedWeights(api, context, shared, std::string(*key), *created)
                   : computeWeights(api, context, *created);
    created->frequency.assign(created->inverseFrequency.size(), 0.0);
    if (code == SQLITE_OK)
        code = api->xSetAuxdata(context, created, [](void* held) { delete static_cast<QueryData*>(held); });
    else
        delete created;
    if (code == SQLITE_OK) data = created;
    return code;
}

void rank(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int weightCount,
          sqlite3_value** weights) {
    // A text after the column weights names the query (see the header). It is read for every
    // row but copied only when the query's data is made.
    std::optional<std::string_view> key;
    if (weightCount > 0 && sqlite3_value_type(weights[weightCount - 1]) == SQLITE_TEXT) {
        --weightCount;
        key.emplace(reinterpret_cast<const char*>(sqlite3_value_text(weights[weightCount])),
                    static_cast<std::size_t>(sqlite3_value_bytes(weights[weightCount])));
    }
    QueryData* data = nullptr;
    int code = queryData(api, context, key, data);
    int instances = 0;
    if (code == SQLITE_OK) {
        std::fill(data->frequency.begin(), data->frequency.end(), 0.0);
        code = api->xInstCount(context, &instances);
    }
    for (int index = 0; code == SQLITE_OK && index < instances; ++index) {
        int phrase = 0, column = 0, offset = 0;
        code = api->xInst(context, index, &phrase, &column, &offset);
        if (code == SQLITE_OK)
            data->frequency[static_cast<std::size_t>(phrase)] +=
                weightCount > column ? sqlite3_value_double(weights[column]) : 1.0;
    }
    double size = 0.0;
    if (code == SQLITE_OK) {
        int tokens = 0;
        if (!data->rowSize(api->xRowid(context), api->xColumnCount(context), tokens))
            code = api->xColumnSize(context, -1, &tokens);
        size = static_cast<double>(tokens);
    }
    if (code == SQLITE_OK)
        sqlite3_result_double(
            result, rankFrom(data->inverseFrequency, data->frequency.data(), size, data->averageSize));
    else
        sqlite3_result_error_code(result, code);
}

// One row of one phrase's pass: the phrase's weighted count in the row, in every column and in
// the subset's columns alone, and, in the first phrase's pass, the row's size.
struct PhraseRow {
    sqlite3_int64 row = 0;
    double frequency = 0;
    double subsetFrequency = 0;
    int size = 0;
};

// Whether `column` is among the bit set `columns` (bit 0 the first column).
bool inColumns(std::uint64_t columns, int column) {
    return column >= 0 && column < 64 && ((columns >> column) & 1) != 0;
}

// The columns' weights of a statement, 1 for a column without one.
struct ColumnWeights {
    static constexpr int countedColumns = 8;
    // Every weight a whole number of at most this: sums of them stay exact.
    static constexpr double largestWholeWeight = 1 << 20;
    std::vector<double> weights;
    bool whole = false;

    ColumnWeights() = default;
    explicit ColumnWeights(std::vector<double> columnWeights) : weights(std::move(columnWeights)) {
        whole = std::all_of(weights.begin(), weights.end(), [](double weight) {
            return weight == std::floor(weight) && std::fabs(weight) <= largestWholeWeight;
        });
    }
    double of(int column) const {
        return static_cast<std::size_t>(column) < weights.size() ? weights[static_cast<std::size_t>(column)]
                                                                 : 1.0;
    }
};

// The instances of a phrase in the current row, counted per column straight from the position
// list its iterator walks, without a call per instance (see FullTextSegments::countInstances).
// xPhraseFirst() leaves the iterator on the first instance, `column`, with the bytes [a, b) the
// list after it. False, counting nothing, where a column is beyond the counts.
bool countInstances(const Fts5PhraseIter& iterator, int column,
                    std::array<std::int64_t, ColumnWeights::countedColumns>& counts) {
    static_assert(ColumnWeights::countedColumns == FullTextSegments::countedColumns);
    if (column < 0 || column >= ColumnWeights::countedColumns) return false;
    FullTextSegments::Counts found{};
    ++found[static_cast<std::size_t>(column)];
    if (!FullTextSegments::countInstances(iterator.a, iterator.b, static_cast<std::size_t>(column), found))
        return false;
    std::copy(found.begin(), found.end(), counts.begin());
    return true;
}

// Whether the position lists are read straight from their bytes (countInstances,
// readPositions). The iterator's fields are SQLite's own: the first rows read in the process are
// also read through xPhraseNext(), and one disagreement turns the direct reading off for good.
struct DirectPositionCounts {
    static constexpr int checkedRows = 256;
    std::atomic<int> toCheck{checkedRows};
    std::atomic<bool> disagreed{false};
};
DirectPositionCounts directPositionCounts;

// Reads `value` from a row's position list: straight from its bytes through `direct`, which
// tells whether they parsed, or through the phrase's iterator with `iterated`, into a value
// fresh as Value{}, where they did not or the direct reading is off. The first rows read
// directly are read through the iterator too, and compared.
template <class Value, class Direct, class Iterated>
void readPositionList(Value& value, const Direct& direct, const Iterated& iterated) {
    DirectPositionCounts& check = directPositionCounts;
    if (check.disagreed.load(std::memory_order_relaxed) || !direct(value)) {
        value = Value{};
        iterated(value);
        return;
    }
    if (check.toCheck.load(std::memory_order_relaxed) <= 0) return;
    check.toCheck.fetch_sub(1, std::memory_order_relaxed);
    Value byIterator{};
    iterated(byIterator);
    if (byIterator == value) return;
    check.disagreed.store(true, std::memory_order_relaxed);
    value = std::move(byIterator);
}

// The phrase's instances in the current row, read straight from its position list (the same
// instances xInst() lists, without building its array), each weighed by its column: summed
// over every column into `frequency`, and over those of `subsetColumns` into `subsetFrequency`,
// both 0 before. Inline: ranking a common phrase calls it for each of tens of thousands of rows.
[[gnu::always_inline]] inline int weighInstances(const Fts5ExtensionApi* api, Fts5Context* context,
                                                 int phrase, const ColumnWeights& weights,
                                                 std::uint64_t subsetColumns, double& frequency,
                                                 double& subsetFrequency) {
    Fts5PhraseIter iterator;
    int column = 0, offset = 0;
    int code = api->xPhraseFirst(context, phrase, &iterator, &column, &offset);
    double all = 0, subset = 0;
    if (weights.whole && api->xColumnCount(context) <= ColumnWeights::countedColumns) {
        // Whole weights summed instance by instance make whole numbers, exactly; so do the
        // instances counted per column, each count times its column's weight.
        std::array<std::int64_t, ColumnWeights::countedColumns> counts{};
        readPositionList(
            counts,
            [&](std::array<std::int64_t, ColumnWeights::countedColumns>& into) {
                return code == SQLITE_OK && countInstances(iterator, column, into);
            },
            [&](std::array<std::int64_t, ColumnWeights::countedColumns>& into) {
                for (int at = column, step = offset; code == SQLITE_OK && at >= 0;
                     api->xPhraseNext(context, &iterator, &at, &step))
                    ++into[static_cast<std::size_t>(at)];
            });
        for (int counted = 0; counted < ColumnWeights::countedColumns; ++counted) {
            if (counts[static_cast<std::size_t>(counted)] == 0) continue;
            const double sum =
                static_cast<double>(counts[static_cast<std::size_t>(counted)]) * weights.of(counted);
            all += sum;
            if (inColumns(subsetColumns, counted)) subset += sum;
        }
    } else {
        for (; code == SQLITE_OK && column >= 0; api->xPhraseNext(context, &iterator, &column, &offset)) {
            const double weight = weights.of(column);
            all += weight;
            if (inColumns(subsetColumns, column)) subset += weight;
        }
    }
    frequency = all;
    subsetFrequency = subset;
    return code;
}

struct PhrasePass {
    ColumnWeights weights;
    std::uint64_t subsetColumns = 0;
    QueryData* sizes = nullptr; // null: the sizes are not wanted
    // With `restricted`, the only rows kept, ascending. The rows and the rows in the subset are
    // counted all the same, as the phrase's weights need them.
    bool restricted = false;
    std::span<const sqlite3_int64> wanted;
    std::size_t nextWanted = 0;
    sqlite3_int64 count = 0;
    sqlite3_int64 inSubset = 0;
    std::vector<PhraseRow> rows;

    // Counts a row holding the phrase, the rows coming in ascending order, and tells whether it
    // is wanted.
    bool meet(sqlite3_int64 row) {
        ++count;
        if (!restricted) return true;
        while (nextWanted < wanted.size() && wanted[nextWanted] < row)
            ++nextWanted;
        return nextWanted < wanted.size() && wanted[nextWanted] == row;
    }
};

int collectPhraseRow(const Fts5ExtensionApi* api, Fts5Context* context, void* user) {
    auto& pass = *static_cast<PhrasePass*>(user);
    PhraseRow row;
    row.row = api->xRowid(context);
    if (!pass.meet(row.row)) {
        // Of a row not wanted only whether the phrase occurs in the subset counts: its instances
        // are read up to the first there, and none without a subset.
        if (pass.subsetColumns == 0) return SQLITE_OK;
        Fts5PhraseIter iterator;
        int column = 0, offset = 0;
        int code = api->xPhraseFirst(context, 0, &iterator, &column, &offset);
        for (; code == SQLITE_OK && column >= 0; api->xPhraseNext(context, &iterator, &column, &offset))
            if (inColumns(pass.subsetColumns, column)) {
                ++pass.inSubset;
                break;
            }
        return code;
    }
    int code =
        weighInstances(api, context, 0, pass.weights, pass.subsetColumns, row.frequency, row.subsetFrequency);
    if (row.subsetFrequency > 0) ++pass.inSubset;
    if (code == SQLITE_OK && pass.sizes != nullptr &&
        !pass.sizes->rowSize(row.row, api->xColumnCount(context), row.size))
        code = api->xColumnSize(context, -1, &row.size);
    pass.rows.push_back(row);
    return code;
}

// What meeting a row of counted instances came to (see meetCounted).
enum class Meeting { kept, left, beyondColumns };

// Meets a row holding the phrase `counts` times in each column, weighed as weighInstances weighs
// them with whole weights, into `row`: kept, left where the pass does not keep it, and nothing
// met where a count lies at or beyond `columns`. As collectPhraseRow counts it, a row left is in
// the subset where the phrase occurs there, a kept one where it weighs anything there. Inline:
// ranking a common phrase meets tens of thousands of rows.
[[gnu::always_inline]] inline Meeting meetCounted(PhrasePass& pass, std::int64_t id,
                                                  const FullTextSegments::Counts& counts, int columns,
                                                  PhraseRow& row) {
    row.row = id;
    bool inSubset = false;
    for (int column = 0; column < ColumnWeights::countedColumns; ++column) {
        const std::uint32_t count = counts[static_cast<std::size_t>(column)];
        if (count == 0) continue;
        if (column >= columns) return Meeting::beyondColumns;
        const double sum = static_cast<double>(count) * pass.weights.of(column);
        row.frequency += sum;
        if (inColumns(pass.subsetColumns, column)) {
            row.subsetFrequency += sum;
            inSubset = true;
        }
    }
    const bool kept = pass.meet(id);
    if (kept ? row.subsetFrequency > 0 : inSubset) ++pass.inSubset;
    return kept ? Meeting::kept : Meeting::left;
}

// The full-text query of the trigrams at `offsets` of a phrase, joined by AND.
std::string trigramsQuery(std::string_view phrase, std::span<const int> offsets) {
    std::string query;
    for (const int offset : offsets) {
        if (!query.empty()) query += " AND ";
        query += FullTextRank::quotedPhrase(phrase.substr(static_cast<std::size_t>(offset), 3));
    }
    return query;
}

// The positions of a phrase in the current row (see FullTextSegments::positionKey), read
// straight from the position list the iterator walks, as countInstances reads it. False where
// the list does not parse.
bool readPositions(const Fts5PhraseIter& iterator, int column, int offset, std::vector<std::uint64_t>& into) {
    const std::uint64_t first =
        FullTextSegments::positionKey(static_cast<std::uint64_t>(column), static_cast<std::uint32_t>(offset));
    into.push_back(first);
    return FullTextSegments::decodePositions(iterator.a, iterator.b, first, into);
}

// The phrase's instances in the current row of its cover query, per column (see
// FullTextSegments::countAligned). False where a column is beyond the counts.
bool coverInstances(const Fts5ExtensionApi* api, Fts5Context* context, std::span<const int> offsets,
                    FullTextSegments::Counts& counts, int& code) {
    thread_local std::vector<std::vector<std::uint64_t>> positions;
    positions.resize(std::max(positions.size(), offsets.size()));
    for (std::size_t phrase = 0; phrase < offsets.size(); ++phrase) {
        std::vector<std::uint64_t>& found = positions[phrase];
        found.clear();
        Fts5PhraseIter iterator;
        int column = 0, offset = 0;
        code = api->xPhraseFirst(context, static_cast<int>(phrase), &iterator, &column, &offset);
        if (code != SQLITE_OK) return false;
        if (column < 0) return true; // not in the row: no instance
        readPositionList(
            found,
            [&](std::vector<std::uint64_t>& into) { return readPositions(iterator, column, offset, into); },
            [&](std::vector<std::uint64_t>& into) {
                for (int at = column, step = offset; at >= 0;
                     api->xPhraseNext(context, &iterator, &at, &step))
                    into.push_back(FullTextSegments::positionKey(static_cast<std::uint64_t>(at),
                                                                 static_cast<std::uint32_t>(step)));
            });
    }
    return FullTextSegments::countAligned(std::span(positions.data(), offsets.size()), offsets, counts);
}

// One row of a cover query's pass, counted and weighed as collectPhraseRow counts a row of the
// phrase's own query; a row holding the trigrams but not the phrase is not the phrase's.
int collectCoverRow(const Fts5ExtensionApi* api, Fts5Context* context, PhrasePass& pass,
                    std::span<const int> offsets) {
    FullTextSegments::Counts counts{};
    int code = SQLITE_OK;
    if (!coverInstances(api, context, offsets, counts, code)) return code == SQLITE_OK ? SQLITE_ERROR : code;
    if (std::all_of(counts.begin(), counts.end(), [](std::uint32_t count) { return count == 0; }))
        return SQLITE_OK;
    PhraseRow row;
    if (meetCounted(pass, api->xRowid(context), counts, ColumnWeights::countedColumns, row) != Meeting::kept)
        return SQLITE_OK;
    if (pass.sizes != nullptr && !pass.sizes->rowSize(row.row, api->xColumnCount(context), row.size))
        code = api->xColumnSize(context, -1, &row.size);
    pass.rows.push_back(row);
    return code;
}

// The pass of a phrase of plain text over the rows the index's segments give for it, rather
// than through a query of the table: counted and weighed as collectPhraseRow counts them. False,
// leaving the pass as it was, where a row's size could not be read or a count lies beyond the
// table's columns.
bool passFromRows(const std::vector<FullTextSegments::Row>& found, int columns, PhrasePass& pass) {
    if (!pass.weights.whole || columns > ColumnWeights::countedColumns) return false;
    PhrasePass read = pass;
    read.rows.reserve(found.size());
    for (const FullTextSegments::Row& holding : found) {
        PhraseRow row;
        const Meeting met = meetCounted(read, holding.row, holding.counts, columns, row);
        if (met == Meeting::beyondColumns) return false;
        if (met == Meeting::left) continue;
        if (read.sizes != nullptr && !read.sizes->rowSize(row.row, columns, row.size)) return false;
        read.rows.push_back(row);
    }
    pass = std::move(read);
    return true;
}

// The pass of a phrase of one trigram, read from the index's segments (see passFromRows).
bool passFromSegments(FullTextSegments& segments, std::string_view phrase, int columns, PhrasePass& pass,
                      std::int64_t from = std::numeric_limits<std::int64_t>::min(),
                      std::int64_t to = std::numeric_limits<std::int64_t>::max()) {
    if (!pass.weights.whole || columns > ColumnWeights::countedColumns) return false;
    const std::optional<std::vector<FullTextSegments::Row>> found = segments.phraseRows(phrase, from, to);
    return found && passFromRows(*found, columns, pass);
}

// The pass of a phrase of four or more printable ASCII characters in [from, to), read through
// its cover from the index's segments (see passFromRows), and the rows holding the whole cover.
bool passFromCover(FullTextSegments& segments, std::string_view phrase, int columns, PhrasePass& pass,
                   std::int64_t from, std::int64_t to, FullTextSegments::Lists lists,
                   std::int64_t& holdingCover) {
    if (!pass.weights.whole || columns > ColumnWeights::countedColumns) return false;
    const std::optional<FullTextSegments::CoverRows> found = segments.coverRows(phrase, from, to, lists);
    if (!found || !passFromRows(found->rows, columns, pass)) return false;
    holdingCover = found->holdingCover;
    return true;
}

// The phrases of a MATCH text of quoted phrases joined by AND, each unquoted; nothing for any
// other text.
std::optional<std::vector<std::string>> quotedPhrases(std::string_view text) {
    std::vector<std::string> phrases;
    std::size_t at = 0;
    for (;;) {
        if (at >= text.size() || text[at] != '"') return std::nullopt;
        std::string phrase;
        for (++at;; ++at) {
            if (at >= text.size()) return std::nullopt;
            if (text[at] == '"') {
                if (at + 1 < text.size() && text[at + 1] == '"') {
                    phrase += '"';
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            phrase += text[at];
        }
        phrases.push_back(std::move(phrase));
        if (at == text.size()) return phrases;
        constexpr std::string_view joint = " AND ";
        if (text.substr(at, joint.size()) != joint) return std::nullopt;
        at += joint.size();
    }
}

// Each phrase's part of a row's rank before its weight (rowPart), from its weighted counts in
// the row, in all columns into `part` and in the subset's into `subsetPart` (0 where the phrase
// is not among them).
void rowPartsFrom(std::size_t phrases, const double* frequency, const double* subsetFrequency, double size,
                  double averageSize, double* part, double* subsetPart) {
    for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
        part[phrase] = FullTextRank::rowPart(frequency[phrase], size, averageSize);
        subsetPart[phrase] = subsetFrequency[phrase] > 0
                                 ? FullTextRank::rowPart(subsetFrequency[phrase], size, averageSize)
                                 : 0.0;
    }
}

// A row of the ranking functions' result from each phrase's weights and parts in it (see
// rowPartsFrom), as the functions and FullTextRank::ranked compute it alike.
FullTextRank::RankedRow rankedRow(std::int64_t id, std::span<const double> weight,
                                  std::span<const double> subsetWeight, const double* part,
                                  const double* subsetPart) {
    FullTextRank::RankedRow row;
    row.row = id;
    row.rank = rankFromParts(weight, part);
    // A phrase's part is above 0 exactly where it occurs.
    row.inSubset =
        std::all_of(subsetPart, subsetPart + subsetWeight.size(), [](double counted) { return counted > 0; });
    if (row.inSubset) row.subsetRank = rankFromParts(subsetWeight, subsetPart);
    return row;
}

// Each phrase's pass over the rows of a query, or of a range of its rows, and the table's totals
// where the pass read them (in the function's statement; FullTextRank::rankRange reads its own).
struct RankingPasses {
    std::vector<PhrasePass> passes;
    std::vector<std::size_t> order; // the order the passes were read in
    sqlite3_int64 rows = 0;
    double averageSize = 0;
    bool nothingWanted = false; // an empty blob of wanted rows: no result at all
    int code = SQLITE_OK;

    // Hands every row read holding every phrase to `visit(row, size, frequencies,
    // subset frequencies)`, ascending, each phrase's counts in the query's phrase order.
    template <class Visit> void forEachRow(Visit&& visit) const {
        if (order.empty()) return;
        const std::span<const PhraseRow> firstRows = passes[order.front()].rows;
        std::vector<std::size_t> at(passes.size(), 0);
        std::vector<double> frequency(passes.size()), subsetFrequency(passes.size());
        for (const PhraseRow& first : firstRows) {
            bool everywhere = true;
            for (std::size_t phrase = 0; phrase < passes.size() && everywhere; ++phrase) {
                const std::vector<PhraseRow>& found = passes[phrase].rows;
                std::size_t& next = at[phrase];
                while (next < found.size() && found[next].row < first.row)
                    ++next;
                everywhere = next < found.size() && found[next].row == first.row;
                if (!everywhere) break;
                frequency[phrase] = found[next].frequency;
                subsetFrequency[phrase] = found[next].subsetFrequency;
            }
            if (everywhere) visit(first.row, first.size, frequency.data(), subsetFrequency.data());
        }
    }
};

// The phrases' order of reading: the longer first, as the longer is most often the rarer, and
// each after the first only in the rows every phrase before it holds: its other rows are counted
// for its weights alone, as none of them is ranked.
template <class Size> std::vector<std::size_t> readingOrder(std::size_t phrases, const Size& size) {
    std::vector<std::size_t> order(phrases);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t left, std::size_t right) { return size(left) > size(right); });
    return order;
}

// Reads the phrases' passes in `read.order`, `readPass(phrase, pass)` reading one; the pass of
// each phrase after the first ranks only the rows of the one before it.
template <class ReadPass>
void readInOrder(RankingPasses& read, std::uint64_t subsetColumns, const ColumnWeights& weights,
                 std::span<const sqlite3_int64> wanted, const ReadPass& readPass) {
    bool restricted = !wanted.empty();
    std::vector<sqlite3_int64> held; // the rows of the phrase read last
    for (std::size_t step = 0; read.code == SQLITE_OK && step < read.order.size(); ++step) {
        PhrasePass& pass = read.passes[read.order[step]];
        pass.subsetColumns = subsetColumns;
        pass.restricted = restricted;
        pass.wanted = wanted;
        pass.weights = weights;
        read.code = readPass(step, read.order[step], pass);
        if (step + 1 < read.order.size()) {
            held.clear();
            for (const PhraseRow& row : pass.rows)
                held.push_back(row.row);
            wanted = held;
            restricted = true;
        }
    }
}

RankingPasses readPasses(const Fts5ExtensionApi* api, Fts5Context* context, int argumentCount,
                         sqlite3_value** arguments) {
    auto& shared = *static_cast<ConnectionData*>(api->xUserData(context));
    RankingPasses read;
    const int phrases = api->xPhraseCount(context);
    read.passes.resize(static_cast<std::size_t>(phrases));
    read.code = api->xRowCount(context, &read.rows);
    QueryData sizes(shared, read.rows);
    if (read.code == SQLITE_OK) read.code = averageRowSize(api, context, read.averageSize);
    // A blob after the weights lists the wanted rows.
    std::span<const sqlite3_int64> wanted;
    if (argumentCount > 1 && sqlite3_value_type(arguments[argumentCount - 1]) == SQLITE_BLOB) {
        --argumentCount;
        wanted = std::span(static_cast<const sqlite3_int64*>(sqlite3_value_blob(arguments[argumentCount])),
                           static_cast<std::size_t>(sqlite3_value_bytes(arguments[argumentCount])) /
                               sizeof(sqlite3_int64));
        if (wanted.empty()) {
            read.nothingWanted = true;
            return read;
        }
    }
    // A text after the weights is the statement's MATCH text: its phrases of plain text, each one
    // token as the query counts it, are read from the segments.
    std::vector<std::optional<std::string>> plain(static_cast<std::size_t>(phrases));
    if (argumentCount > 1 && sqlite3_value_type(arguments[argumentCount - 1]) == SQLITE_TEXT) {
        --argumentCount;
        std::optional<std::vector<std::string>> unquoted = quotedPhrases(
            std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(arguments[argumentCount])),
                             static_cast<std::size_t>(sqlite3_value_bytes(arguments[argumentCount]))));
        if (unquoted && unquoted->size() == plain.size())
            for (std::size_t phrase = 0; phrase < plain.size(); ++phrase)
                if (FullTextSegments::readable((*unquoted)[phrase]) &&
                    api->xPhraseSize(context, static_cast<int>(phrase)) == 1)
                    plain[phrase] = std::move((*unquoted)[phrase]);
    }
    std::optional<FullTextSegments> segments =
        std::any_of(plain.begin(), plain.end(), [](const auto& phrase) { return phrase.has_value(); })
            ? FullTextSegments::open(shared.connection, shared.segmentStatements)
            : std::optional<FullTextSegments>();
    read.order = readingOrder(read.passes.size(), [&](std::size_t phrase) {
        return api->xPhraseSize(context, static_cast<int>(phrase));
    });
    std::vector<double> weightValues;
    for (int column = 1; column < argumentCount; ++column)
        weightValues.push_back(sqlite3_value_double(arguments[column]));
    const int columns = api->xColumnCount(context);
    readInOrder(read, static_cast<std::uint64_t>(sqlite3_value_int64(arguments[0])),
                ColumnWeights(std::move(weightValues)), wanted,
                [&](std::size_t step, std::size_t phrase, PhrasePass& pass) {
                    pass.sizes = step == 0 ? &sizes : nullptr;
                    if (segments && plain[phrase] &&
                        passFromSegments(*segments, *plain[phrase], columns, pass))
                        return SQLITE_OK;
                    return api->xQueryPhrase(context, static_cast<int>(phrase), &pass, collectPhraseRow);
                });
    return read;
}

// Every row of the statement's query with its rank (see the header). Each phrase's rows are
// read in one pass, in ascending row order; a row holds the query when every pass holds it.
void rankAll(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int argumentCount,
             sqlite3_value** arguments) {
    if (argumentCount < 1) {
        sqlite3_result_error(result, "documents_fts_ranks: the subset's columns are missing", -1);
        return;
    }
    const RankingPasses read = readPasses(api, context, argumentCount, arguments);
    if (read.nothingWanted) {
        sqlite3_result_null(result);
        return;
    }
    if (read.code != SQLITE_OK) {
        sqlite3_result_error_code(result, read.code);
        return;
    }
    const std::vector<PhrasePass>& passes = read.passes;

    // Each phrase's weight in the whole query and in the query restricted to the subset.
    std::vector<double> weight, subsetWeight;
    for (const PhrasePass& pass : passes) {
        weight.push_back(inverseFrequency(read.rows, pass.count));
        subsetWeight.push_back(inverseFrequency(read.rows, pass.inSubset));
    }

    // Each phrase's count of rows, then the ranked rows, written straight into the result's
    // buffer, sized for every row of the phrase read first: the rows of tens of thousands of matches
    // are neither grown into place nor copied again by SQLite.
    const std::size_t firstRows = read.order.empty() ? 0 : passes[read.order.front()].rows.size();
    const std::size_t headerSize = (passes.size() + 1) * sizeof(std::int64_t);
    auto* blob =
        static_cast<char*>(sqlite3_malloc64(headerSize + firstRows * sizeof(FullTextRank::RankedRow)));
    if (blob == nullptr) {
        sqlite3_result_error_nomem(result);
        return;
    }
    std::size_t used = 0;
    auto append = [&](const auto& value) {
        std::memcpy(blob + used, &value, sizeof value);
        used += sizeof value;
    };
    append(static_cast<std::int64_t>(passes.size()));
    for (const PhrasePass& pass : passes)
        append(static_cast<std::int64_t>(pass.count));
    std::vector<double> part(passes.size()), subsetPart(passes.size());
    read.forEachRow([&](sqlite3_int64 row, int size, const double* frequency, const double* subsetFrequency) {
        rowPartsFrom(passes.size(), frequency, subsetFrequency, static_cast<double>(size), read.averageSize,
                     part.data(), subsetPart.data());
        append(rankedRow(row, weight, subsetWeight, part.data(), subsetPart.data()));
    });
    sqlite3_result_blob64(result, blob, used, sqlite3_free);
}

// The object a statement of FullTextRank::rankRange hands its function, by this type.
constexpr const char* rowPassType = "quillet-phrase-pass";
struct RowPass {
    PhrasePass pass;
    // The statement's query is the phrase's cover (see FullTextSegments::coverOffsets).
    std::vector<int> cover;
    bool sized = false; // the pass reads the rows' sizes
    std::unique_ptr<QueryData> sizes;
};

// One row of a phrase's pass over the rows of its statement (see FullTextRank::rankRange).
void passRow(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int argumentCount,
             sqlite3_value** arguments) {
    auto* row =
        argumentCount < 1 ? nullptr : static_cast<RowPass*>(sqlite3_value_pointer(arguments[0], rowPassType));
    if (row == nullptr) {
        sqlite3_result_error(result, "documents_fts_pass: the pass is missing", -1);
        return;
    }
    if (row->sized && !row->sizes) {
        sqlite3_int64 rows = 0;
        if (api->xRowCount(context, &rows) != SQLITE_OK) rows = 0;
        row->sizes =
            std::make_unique<QueryData>(*static_cast<ConnectionData*>(api->xUserData(context)), rows);
        row->pass.sizes = row->sizes.get();
    }
    const int code = row->cover.empty() ? collectPhraseRow(api, context, &row->pass)
                                        : collectCoverRow(api, context, row->pass, row->cover);
    if (code == SQLITE_OK)
        sqlite3_result_null(result);
    else
        sqlite3_result_error_code(result, code);
}

// What FullTextRank::rankRange asks of `documents_fts_range`, by this type: one phrase's pass
// over the rows of a range, read from the index's segments, as one trigram or through its cover.
constexpr const char* rangePassType = "quillet-range-pass";
struct RangePass {
    std::string_view phrase; // as the segments read it, unquoted
    std::int64_t from = 0, to = 0;
    PhrasePass* pass = nullptr;
    bool sized = false;        // the pass reads the rows' sizes
    bool throughCover = false; // read through the phrase's cover
    // Read through the cover: its trigrams' lists alone, or the phrase's other trigrams' too.
    FullTextSegments::Lists lists = FullTextSegments::Lists::cover;
    bool done = false;             // false: the segments could not be read, and the pass is as it was
    std::int64_t holdingCover = 0; // read through the cover: the rows holding all its trigrams
};

void rangePass(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int argumentCount,
               sqlite3_value** arguments) {
    auto* range = argumentCount < 1
                      ? nullptr
                      : static_cast<RangePass*>(sqlite3_value_pointer(arguments[0], rangePassType));
    if (range == nullptr) {
        sqlite3_result_error(result, "documents_fts_range: the range is missing", -1);
        return;
    }
    sqlite3_result_null(result);
    auto& shared = *static_cast<ConnectionData*>(api->xUserData(context));
    std::optional<FullTextSegments> segments =
        FullTextSegments::open(shared.connection, shared.segmentStatements);
    sqlite3_int64 rows = 0;
    if (!segments || api->xRowCount(context, &rows) != SQLITE_OK) return;
    QueryData sizes(shared, rows);
    range->pass->sizes = range->sized ? &sizes : nullptr;
    const int columns = api->xColumnCount(context);
    range->done =
        range->throughCover
            ? passFromCover(*segments, range->phrase, columns, *range->pass, range->from, range->to,
                            range->lists, range->holdingCover)
            : passFromSegments(*segments, range->phrase, columns, *range->pass, range->from, range->to);
    range->pass->sizes = nullptr;
}

// Runs `documents_fts_range` for the range on the connection, in its statement's read
// transaction: whether the segments gave the pass.
bool runRangePass(Database& db, RangePass& range) {
    Statement& fromSegments = db.prepare(std::string("SELECT ") + FullTextRank::rangeFunctionName +
                                         "(documents_fts, ?1) FROM documents_fts LIMIT 1");
    fromSegments.bind({SQLValue()});
    fromSegments.bindPointer(1, &range, rangePassType);
    while (fromSegments.step()) {
    }
    return range.done;
}

// What a single phrase's ranks are made of (see the header).
void phraseParts(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result,
                 int argumentCount, sqlite3_value** arguments) {
    if (argumentCount < 1) {
        sqlite3_result_error(result, "documents_fts_phrase_rows: the mode is missing", -1);
        return;
    }
    const auto mode = sqlite3_value_int64(arguments[0]);
    std::vector<double> weightValues;
    for (int column = 1; column < argumentCount; ++column)
        weightValues.push_back(sqlite3_value_double(arguments[column]));
    const ColumnWeights weights(std::move(weightValues));
    FullTextRank::PhraseTotals totals;
    sqlite3_int64 rows = 0;
    int code = api->xRowCount(context, &rows);
    totals.rows = rows;
    if (code == SQLITE_OK) code = averageRowSize(api, context, totals.averageSize);
    std::string blob(reinterpret_cast<const char*>(&totals), sizeof totals);
    if (code == SQLITE_OK && mode == FullTextRank::everyRowOfThePhrase) {
        auto& shared = *static_cast<ConnectionData*>(api->xUserData(context));
        QueryData sizes(shared, rows);
        PhrasePass pass;
        pass.weights = weights;
        pass.sizes = &sizes;
        pass.subsetColumns = FullTextRank::titleAndBody;
        code = api->xQueryPhrase(context, 0, &pass, collectPhraseRow);
        for (const PhraseRow& row : pass.rows) {
            const FullTextRank::PhraseRow found{row.row, row.frequency, row.subsetFrequency, row.size};
            blob.append(reinterpret_cast<const char*>(&found), sizeof found);
        }
    } else if (code == SQLITE_OK && mode == FullTextRank::thisRowOfEachPhrase) {
        // Each phrase's instances in the statement's current row, as collectPhraseRow counts them.
        const int phrases = api->xPhraseCount(context);
        int size = 0;
        code = api->xColumnSize(context, -1, &size);
        for (int phrase = 0; code == SQLITE_OK && phrase < phrases; ++phrase) {
            FullTextRank::PhraseRow found{api->xRowid(context), 0, 0, size};
            code = weighInstances(api, context, phrase, weights, FullTextRank::titleAndBody, found.frequency,
                                  found.subsetFrequency);
            blob.append(reinterpret_cast<const char*>(&found), sizeof found);
        }
    }
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(result, code);
        return;
    }
    sqlite3_result_blob64(result, blob.data(), blob.size(), SQLITE_TRANSIENT);
}

fts5_api* fullTextInterface(sqlite3* connection) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

// The ids of every row holding the query's first phrase (see the header).
void matchingRowIDs(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int,
                    sqlite3_value**) {
    std::vector<std::int64_t> rows;
    const int code = api->xQueryPhrase(
        context, 0, &rows, [](const Fts5ExtensionApi* phraseAPI, Fts5Context* phraseContext, void* user) {
            static_cast<std::vector<std::int64_t>*>(user)->push_back(phraseAPI->xRowid(phraseContext));
            return SQLITE_OK;
        });
    if (code != SQLITE_OK) {
        sqlite3_result_error_code(result, code);
        return;
    }
    sqlite3_result_blob64(result, rows.empty() ? "" : static_cast<const void*>(rows.data()),
                          rows.size() * sizeof(std::int64_t), SQLITE_TRANSIENT);
}

} // namespace

double FullTextRank::phraseWeight(std::int64_t rows, std::int64_t hits) {
    return inverseFrequency(rows, hits);
}

double FullTextRank::rowPart(double frequency, double size, double averageSize) {
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    return (frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * size / averageSize));
}

double FullTextRank::rowRank(std::span<const double> weights, std::span<const double> frequencies,
                             double size, double averageSize) {
    return rankFrom(weights.first(std::min(weights.size(), frequencies.size())), frequencies.data(), size,
                    averageSize);
}

FullTextRank::PhraseRows FullTextRank::phraseRows(std::string_view blob) {
    PhraseRows found;
    if (blob.size() < sizeof(PhraseTotals)) return found;
    std::memcpy(&found.totals, blob.data(), sizeof(PhraseTotals));
    blob.remove_prefix(sizeof(PhraseTotals));
    found.rows.resize(blob.size() / sizeof(PhraseRow));
    if (!found.rows.empty())
        std::memcpy(found.rows.data(), blob.data(), found.rows.size() * sizeof(PhraseRow));
    return found;
}

std::vector<std::int64_t> FullTextRank::rowIDs(std::string_view blob) {
    std::vector<std::int64_t> rows(blob.size() / sizeof(std::int64_t));
    if (!rows.empty()) std::memcpy(rows.data(), blob.data(), rows.size() * sizeof(std::int64_t));
    return rows;
}

FullTextRank::RankedRows FullTextRank::rankedRows(std::string_view blob) {
    RankedRows found;
    std::int64_t phrases = 0;
    if (blob.size() < sizeof phrases) return found;
    std::memcpy(&phrases, blob.data(), sizeof phrases);
    blob.remove_prefix(sizeof phrases);
    if (phrases < 0 || static_cast<std::size_t>(phrases) > blob.size() / sizeof(std::int64_t)) return found;
    found.phraseRows.resize(static_cast<std::size_t>(phrases));
    if (phrases > 0)
        std::memcpy(found.phraseRows.data(), blob.data(), found.phraseRows.size() * sizeof phrases);
    blob.remove_prefix(found.phraseRows.size() * sizeof phrases);
    found.rows.resize(blob.size() / sizeof(RankedRow));
    if (!found.rows.empty())
        std::memcpy(found.rows.data(), blob.data(), found.rows.size() * sizeof(RankedRow));
    return found;
}

std::string FullTextRank::quotedPhrase(std::string_view text) {
    std::string quoted = "\"";
    for (const char character : text) {
        if (character == '"') quoted += '"';
        quoted += character;
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> FullTextRank::coverQuery(std::string_view phraseQuery) {
    const std::optional<std::vector<std::string>> unquoted = quotedPhrases(phraseQuery);
    if (!unquoted || unquoted->size() != 1) return std::nullopt;
    const std::vector<int> offsets = FullTextSegments::coverOffsets(unquoted->front());
    if (offsets.empty()) return std::nullopt;
    return trigramsQuery(unquoted->front(), offsets);
}

std::optional<FullTextRank::CoverCount>
FullTextRank::countThroughCover(Database& db, std::string_view phraseQuery, std::int64_t below) {
    const std::optional<std::vector<std::string>> unquoted = quotedPhrases(phraseQuery);
    if (!unquoted || unquoted->size() != 1) return std::nullopt;
    RowPass row;
    row.cover = FullTextSegments::coverOffsets(unquoted->front());
    if (row.cover.empty()) return std::nullopt;
    // Weights of 1 are whole, as the cover's pass needs; only the rows are counted.
    row.pass.weights = ColumnWeights({1.0});
    PhrasePass counting = row.pass;
    RangePass range{
        unquoted->front(), std::numeric_limits<std::int64_t>::min(), below, &counting, false, true};
    if (runRangePass(db, range)) return CoverCount{counting.count, range.holdingCover};
    Statement& statement = db.prepare(
        std::string("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?2 AND rowid < ?3 "
                    "AND ") +
        passFunctionName + "(documents_fts, ?1) IS NULL");
    statement.bind({SQLValue(), trigramsQuery(unquoted->front(), row.cover), below});
    statement.bindPointer(1, &row, rowPassType);
    CoverCount counted;
    if (statement.step()) counted.coverRows = statement.integer(0);
    while (statement.step()) {
    }
    counted.phraseRows = row.pass.count;
    return counted;
}

std::optional<FullTextRank::PhraseTotals> FullTextRank::tableTotals(Database& db) {
    // The totals take no weights.
    return db.queryOne(
        std::string("SELECT ") + phraseRowsFunctionName + "(documents_fts, ?) FROM documents_fts LIMIT 1",
        {totalsOnly}, [](const Statement::Row& row) { return phraseRows(row.blobView(0)).totals; });
}

FullTextRank::RankParts FullTextRank::rankRange(Database& db, std::span<const std::string> phrases,
                                                std::uint64_t subset, std::span<const double> weights,
                                                std::int64_t from, std::int64_t to,
                                                std::span<const std::int64_t> wanted,
                                                std::span<const PhraseRoad> roads) {
    return rankRange(db, phrases, subset, weights, from, to, wanted, roads, RankParts());
}

FullTextRank::RankParts FullTextRank::rankRange(Database& db, std::span<const std::string> phrases,
                                                std::uint64_t subset, std::span<const double> weights,
                                                std::int64_t from, std::int64_t to,
                                                std::span<const std::int64_t> wanted,
                                                std::span<const PhraseRoad> roads, RankParts into) {
    RankParts parts = std::move(into);
    parts.phraseRows.clear();
    parts.phraseSubsetRows.clear();
    parts.rows.clear();
    parts.rowParts.clear();
    parts.subsetRowParts.clear();
    const PhraseTotals totals = tableTotals(db).value_or(PhraseTotals());
    parts.tableRows = totals.rows;
    parts.averageSize = totals.averageSize;

    RankingPasses read;
    read.passes.resize(phrases.size());
    read.order = readingOrder(phrases.size(), [&](std::size_t phrase) { return phrases[phrase].size(); });
    // The function is called in the condition and the rows are only counted: a step returns once,
    // not with a row for each row read.
    Statement& statement =
        db.prepare(std::string("SELECT count(*) FROM documents_fts WHERE documents_fts MATCH ?2 AND "
                               "rowid >= ?3 AND rowid < ?4 AND ") +
                   passFunctionName + "(documents_fts, ?1) IS NULL");
    const std::vector<sqlite3_int64> wantedRows(wanted.begin(), wanted.end());
    readInOrder(read, subset, ColumnWeights(std::vector<double>(weights.begin(), weights.end())), wantedRows,
                [&](std::size_t step, std::size_t phrase, PhrasePass& pass) {
                    const std::optional<std::vector<std::string>> unquoted = quotedPhrases(phrases[phrase]);
                    const bool plain = unquoted && unquoted->size() == 1;
                    const PhraseRoad road = phrase < roads.size() ? roads[phrase] : PhraseRoad::phrase;
                    const std::vector<int> cover = plain && road != PhraseRoad::phrase && pass.weights.whole
                                                       ? FullTextSegments::coverOffsets(unquoted->front())
                                                       : std::vector<int>();
                    // A phrase of plain text is read from the index's segments, in one call: a
                    // trigram's list, or the lists of the phrase's cover.
                    if (plain && (!cover.empty() || FullTextSegments::readable(unquoted->front()))) {
                        RangePass range{unquoted->front(), from, to, &pass, step == 0, !cover.empty()};
                        if (road == PhraseRoad::everyTrigram)
                            range.lists = FullTextSegments::Lists::everyTrigram;
                        if (runRangePass(db, range)) return SQLITE_OK;
                    }
                    RowPass row;
                    row.pass = std::move(pass);
                    row.sized = step == 0;
                    // Where the segments could not be read, the table's query of every trigram is
                    // the phrase's own.
                    if (road == PhraseRoad::cover) row.cover = cover;
                    const std::string query =
                        row.cover.empty() ? phrases[phrase] : trigramsQuery(unquoted->front(), row.cover);
                    statement.bind({SQLValue(), query, from, to});
                    statement.bindPointer(1, &row, rowPassType);
                    while (statement.step()) {
                    }
                    pass = std::move(row.pass);
                    pass.sizes = nullptr;
                    return SQLITE_OK;
                });
    for (const PhrasePass& pass : read.passes) {
        parts.phraseRows.push_back(pass.count);
        parts.phraseSubsetRows.push_back(pass.inSubset);
    }
    // Sized for every row of the phrase read first, which holds every row of the query, and cut
    // to the rows read.
    const std::size_t count = phrases.size();
    const std::size_t most = read.order.empty() ? 0 : read.passes[read.order.front()].rows.size();
    parts.rows.reserve(most);
    parts.rowParts.resize(most * count);
    parts.subsetRowParts.resize(most * count);
    read.forEachRow([&](sqlite3_int64 row, int size, const double* frequency, const double* subsetFrequency) {
        const std::size_t at = parts.rows.size() * count;
        parts.rows.push_back(row);
        rowPartsFrom(count, frequency, subsetFrequency, static_cast<double>(size), parts.averageSize,
                     parts.rowParts.data() + at, parts.subsetRowParts.data() + at);
    });
    parts.rowParts.resize(parts.rows.size() * count);
    parts.subsetRowParts.resize(parts.rows.size() * count);
    return parts;
}

std::optional<FullTextRank::RankedRows> FullTextRank::ranked(std::span<const RankParts> parts,
                                                             const Together& together,
                                                             std::vector<RankedRow> into) {
    RankedRows ranked;
    ranked.rows = std::move(into);
    ranked.rows.clear();
    if (parts.empty()) return ranked;
    const RankParts& first = parts.front();
    const std::size_t phrases = first.phraseRows.size();
    std::vector<std::int64_t> inSubset(phrases, 0);
    ranked.phraseRows.assign(phrases, 0);
    // Where each part's rows go in the whole, ascending as the parts are.
    std::vector<std::size_t> starts;
    starts.reserve(parts.size());
    std::size_t rows = 0;
    std::optional<std::int64_t> last;
    for (const RankParts& part : parts) {
        if (part.tableRows != first.tableRows || part.averageSize != first.averageSize ||
            part.phraseRows.size() != phrases || part.phraseSubsetRows.size() != phrases ||
            part.rowParts.size() != part.rows.size() * phrases ||
            part.subsetRowParts.size() != part.rowParts.size())
            return std::nullopt;
        if (!part.rows.empty()) {
            if (last && part.rows.front() <= *last) return std::nullopt;
            last = part.rows.back();
        }
        for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
            ranked.phraseRows[phrase] += part.phraseRows[phrase];
            inSubset[phrase] += part.phraseSubsetRows[phrase];
        }
        starts.push_back(rows);
        rows += part.rows.size();
    }
    std::vector<double> weight, subsetWeight;
    for (std::size_t phrase = 0; phrase < phrases; ++phrase) {
        weight.push_back(inverseFrequency(first.tableRows, ranked.phraseRows[phrase]));
        subsetWeight.push_back(inverseFrequency(first.tableRows, inSubset[phrase]));
    }
    ranked.rows.resize(rows);
    auto rankPart = [&](std::size_t index) {
        const RankParts& part = parts[index];
        FullTextRank::RankedRow* into = ranked.rows.data() + starts[index];
        for (std::size_t row = 0; row < part.rows.size(); ++row)
            into[row] = rankedRow(part.rows[row], weight, subsetWeight, part.rowParts.data() + row * phrases,
                                  part.subsetRowParts.data() + row * phrases);
    };
    if (together)
        together(parts.size(), rankPart);
    else
        for (std::size_t index = 0; index < parts.size(); ++index)
            rankPart(index);
    return ranked;
}

void FullTextRank::addToTableState(std::string& state, std::string_view block) {
    state += std::to_string(block.size()) + ":";
    state += block;
}

std::uint64_t FullTextRank::rowSizesRead() {
    return sizeEntriesRead.load(std::memory_order_relaxed);
}

bool FullTextRank::countsPositionListsDirectly() {
    return !directPositionCounts.disagreed.load(std::memory_order_relaxed);
}

void FullTextRank::install(Database& db) {
    fts5_api* api = fullTextInterface(db.handle_);
    if (api == nullptr || api->iVersion < 2)
        throw DatabaseError(SQLITE_ERROR, "SQLite has no full-text search (FTS5)");
    auto shared = std::make_unique<ConnectionData>();
    shared->connection = db.handle_;
    auto statements = std::make_shared<FullTextSegments::Statements>(db.handle_);
    shared->segmentStatements = statements.get();
    db.keepUntilClose(std::move(statements));
    // The function owns the data once registered; a failed registration leaves it here.
    int code = api->xCreateFunction(api, functionName, shared.get(), rank,
                                    [](void* held) { delete static_cast<ConnectionData*>(held); });
    if (code == SQLITE_OK) {
        ConnectionData* data = shared.release();
        // The second function shares the first's data, which the first owns.
        code = api->xCreateFunction(api, allRanksFunctionName, data, rankAll, nullptr);
        if (code == SQLITE_OK) code = api->xCreateFunction(api, passFunctionName, data, passRow, nullptr);
        if (code == SQLITE_OK) code = api->xCreateFunction(api, rangeFunctionName, data, rangePass, nullptr);
        if (code == SQLITE_OK)
            code = api->xCreateFunction(api, phraseRowsFunctionName, data, phraseParts, nullptr);
        if (code == SQLITE_OK)
            code = api->xCreateFunction(api, matchingRowsFunctionName, data, matchingRowIDs, nullptr);
    }
    if (code != SQLITE_OK) throw DatabaseError(code, sqlite3_errstr(code));
}

} // namespace quillet
