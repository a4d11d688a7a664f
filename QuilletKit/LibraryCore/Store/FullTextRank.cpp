// The function repeats bm25() step by step (the same constants, the same order of floating
// point operations, the document frequencies counted by the same phrase queries), so that the
// ranks it gives, and with them the order of every search, are the ones bm25() gives. The
// row's size is the sum of the per-column token counts stored as varints in the size table,
// which is what bm25()'s own size lookup reads; a row the cursor does not find takes the slow
// lookup rather than a wrong size.
#include "LibraryCore/Store/FullTextRank.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace {

// Rows further apart than this are reached by a new seek rather than by stepping.
constexpr sqlite3_int64 longestStep = 16;

// What bm25() computes once per query, before the first row: the average row size and each
// phrase's weight.
struct QueryWeights {
    double averageSize = 0;
    std::vector<double> inverseFrequency; // per phrase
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
    std::unordered_map<std::string, Entry> weights;

    // The database's data version, which changes with every change committed to it by any
    // connection; nothing when it cannot be told.
    std::optional<unsigned> version() const {
        unsigned value = 0;
        if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_DATA_VERSION, &value) != SQLITE_OK)
            return std::nullopt;
        return value;
    }
};

struct QueryData : QueryWeights {
    sqlite3* connection = nullptr;
    std::vector<double> frequency; // per phrase, the current row's weighted count

    sqlite3_stmt* sizes = nullptr; // positioned on `sizeRow` while `onRow`
    sqlite3_int64 sizeRow = 0;
    bool onRow = false;

    ~QueryData() { sqlite3_finalize(sizes); }

    // The SQLite varint format; a column's count fits 32 bits.
    static bool readVarint(const unsigned char*& at, const unsigned char* end, std::uint32_t& value) {
        std::uint64_t result = 0;
        for (int index = 0; index < 9; ++index) {
            if (at == end) return false;
            const unsigned char byte = *at++;
            if (index == 8) {
                result = (result << 8) | byte;
                break;
            }
            result = (result << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) break;
        }
        value = static_cast<std::uint32_t>(result);
        return true;
    }

    // The row's total token count over `columns` columns, when the size table holds it.
    bool rowSize(sqlite3_int64 row, int columns, int& size) {
        if (sizes == nullptr &&
            sqlite3_prepare_v2(connection,
                               "SELECT id, sz FROM documents_fts_docsize WHERE id >= ? ORDER BY id", -1,
                               &sizes, nullptr) != SQLITE_OK)
            return false;
        if (!onRow || row < sizeRow || row - sizeRow > longestStep) {
            sqlite3_reset(sizes);
            sqlite3_bind_int64(sizes, 1, row);
            onRow = sqlite3_step(sizes) == SQLITE_ROW;
            if (onRow) sizeRow = sqlite3_column_int64(sizes, 0);
        }
        while (onRow && sizeRow < row) {
            onRow = sqlite3_step(sizes) == SQLITE_ROW;
            if (onRow) sizeRow = sqlite3_column_int64(sizes, 0);
        }
        if (!onRow || sizeRow != row) return false;
        const auto* at = static_cast<const unsigned char*>(sqlite3_column_blob(sizes, 1));
        const auto* end = at + sqlite3_column_bytes(sizes, 1);
        int total = 0;
        for (int column = 0; column < columns; ++column) {
            std::uint32_t count = 0;
            if (!readVarint(at, end, count)) return false;
            total += static_cast<int>(count);
        }
        if (at != end) return false;
        size = total;
        return true;
    }
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// As bm25() does it: the average row size and each phrase's weight by the number of rows
// that hold it.
int computeWeights(const Fts5ExtensionApi* api, Fts5Context* context, QueryWeights& weights) {
    const int phrases = api->xPhraseCount(context);
    weights.inverseFrequency.assign(static_cast<std::size_t>(phrases), 0.0);
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int code = api->xRowCount(context, &rows);
    if (code == SQLITE_OK) code = api->xColumnTotalSize(context, -1, &tokens);
    if (code == SQLITE_OK) weights.averageSize = static_cast<double>(tokens) / static_cast<double>(rows);
    for (int phrase = 0; code == SQLITE_OK && phrase < phrases; ++phrase) {
        sqlite3_int64 hits = 0;
        code = api->xQueryPhrase(context, phrase, &hits, countRow);
        if (code == SQLITE_OK) {
            double weight =
                std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
            if (weight <= 0.0) weight = 1e-6;
            weights.inverseFrequency[static_cast<std::size_t>(phrase)] = weight;
        }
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
    auto* created = new QueryData();
    created->connection = shared.connection;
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
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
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
    double score = 0.0;
    for (std::size_t phrase = 0; code == SQLITE_OK && phrase < data->frequency.size(); ++phrase) {
        const double frequency = data->frequency[phrase];
        score += data->inverseFrequency[phrase] *
                 ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * size / data->averageSize)));
    }
    if (code == SQLITE_OK)
        sqlite3_result_double(result, -1.0 * score);
    else
        sqlite3_result_error_code(result, code);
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

} // namespace

void FullTextRank::install(Database& db) {
    fts5_api* api = fullTextInterface(db.handle_);
    if (api == nullptr || api->iVersion < 2)
        throw DatabaseError(SQLITE_ERROR, "SQLite has no full-text search (FTS5)");
    auto shared = std::make_unique<ConnectionData>();
    shared->connection = db.handle_;
    // The function owns the data once registered; a failed registration leaves it here.
    const int code = api->xCreateFunction(api, functionName, shared.get(), rank,
                                          [](void* held) { delete static_cast<ConnectionData*>(held); });
    if (code == SQLITE_OK) shared.release();
    if (code != SQLITE_OK) throw DatabaseError(code, sqlite3_errstr(code));
}

} // namespace quillet
