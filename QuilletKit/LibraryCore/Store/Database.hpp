// One SQLite connection with its statement cache. A connection belongs to exactly one owner
// and is only touched from that owner's thread or executor, which is why it is opened without
// SQLite's internal mutex. The layer knows no schema: it opens, prepares (once per SQL text,
// cached for the connection's life), binds, steps and turns every failure into DatabaseError.
// Other connections, in this or other processes, meet it only through SQLite's file locks, the
// write-ahead log and a busy timeout of 5000 ms.
//
// Usage (arguments convert implicitly: integers, double, bool, text, Bytes, Date, optionals):
//
//     Database db(path);                                   // read-write, created when missing
//     db.run("UPDATE documents SET starred = ? WHERE id = ?", {true, id});
//     auto titles = db.query("SELECT title FROM documents WHERE tier = ?", {0},
//                            [](const Statement::Row& row) { return row.text(0); });
//     std::optional<std::int64_t> found = db.queryOne(
//         "SELECT id FROM documents WHERE path = ?", {path},
//         [](const Statement::Row& row) { return row.integer(0); });
//     db.transaction([&] { db.run(...); db.run(...); });  // BEGIN IMMEDIATE … COMMIT
//     Database::Arguments ids(documentIds.begin(), documentIds.end());   // any convertible range
//     auto rows = db.queryIn("SELECT id, path FROM documents WHERE id IN (", ids, ")", reader);
//
// Unsigned integers do not convert (cast a size to std::int64_t on purpose). A row reader may
// run other statements, but never the text it is being called from.
#pragma once

#include "LibraryCore/Store/DatabaseError.hpp"
#include "LibraryCore/Store/SQLValue.hpp"
#include "LibraryCore/Store/Statement.hpp"
#include "Platform/CancellationToken.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace quillet {

class Database {
public:
    using Arguments = std::vector<SQLValue>;

    enum class Access {
        readWrite, // read-write, the file created when missing
        readOnly,
    };

    // The most values one IN list binds; longer lists run one statement per slice.
    static constexpr std::size_t inListSliceSize = 400;
    static constexpr std::size_t inListStep = 32;
    static constexpr int busyTimeoutMilliseconds = 5000;

    // Opens the file. Throws DatabaseError with SQLite's code and message, or with
    // DatabaseError::openFailedMessage when SQLite produced no connection; nothing stays open.
    explicit Database(const std::string& path, Access access = Access::readWrite);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a text of one or more statements without parameters or results (pragmas, DDL).
    void execute(const std::string& sql);
    // The cached statement for this exact text; a failed preparation caches nothing.
    Statement& prepare(std::string_view sql);
    // Keeps `held` while the connection is open and lets it go as the connection closes, before
    // the cached statements: an object holding statements of its own on the connection (for
    // functions the connection calls, which know the connection alone) finalizes them in time.
    void keepUntilClose(std::shared_ptr<void> held) { keptUntilClose_.push_back(std::move(held)); }
    // Binds and steps to the end; result rows are discarded.
    void run(std::string_view sql, const Arguments& arguments = {});

    // All rows, each turned into a value by `reader(const Statement::Row&)`.
    template <class Reader>
    auto query(std::string_view sql, const Arguments& arguments, Reader&& reader)
        -> std::vector<std::invoke_result_t<Reader&, const Statement::Row&>>;
    // Hands every row to `visit(const Statement::Row&)` as it is stepped and keeps none: for
    // reads of a whole table that need no copy of it.
    template <class Visitor> void forEach(std::string_view sql, const Arguments& arguments, Visitor&& visit);
    // The first row's value, or nothing when there is no row.
    template <class Reader>
    auto queryOne(std::string_view sql, const Arguments& arguments, Reader&& reader)
        -> std::optional<std::invoke_result_t<Reader&, const Statement::Row&>>;

    // Runs `body` inside BEGIN IMMEDIATE … COMMIT and returns its result. When the body or the
    // commit throws, the transaction is rolled back (a failing rollback is ignored) and the
    // original error is rethrown. Transactions do not nest: a body, and everything it calls,
    // runs its statements directly; a nested call fails and the outer transaction rolls back.
    template <class Body> auto transaction(Body&& body) -> std::invoke_result_t<Body&>;

    // Runs `body` inside BEGIN … COMMIT, a read transaction for a reader: every statement of the
    // body reads the database as it was at the body's first read. Rolled back, and the error
    // rethrown, when the body throws. Not within another transaction.
    template <class Body> auto readTransaction(Body&& body) -> std::invoke_result_t<Body&>;
    // Whether a transaction is open on the connection, and whether it has written.
    bool inTransaction() const;
    bool inWriteTransaction() const;
    // PRAGMA data_version: changes whenever another connection committed a change. Read while
    // statements of this connection are stepping, it is the version of the state they read.
    std::int64_t dataVersion();

    // IN lists of any length: runs `head + "?,?,…" + tail` once per slice of at most
    // inListSliceSize values of `list`, binding `leading`, the slice, then `trailing`.
    // `head` ends with "IN (" and `tail` starts with ")". An empty list runs nothing. The list
    // is a set to SQL: a slice is bound as one of a few lengths (powers of two up to inListStep,
    // then its multiples, and the slice size), its last value repeated to fill it, so that each
    // head is prepared some twenty times in all rather than once for every length met.
    //     db.queryIn("SELECT document_id FROM document_tags WHERE tag_id = ? AND document_id IN (",
    //                ids, ")", reader, {tagId});
    template <class Reader>
    auto queryIn(std::string_view head, const Arguments& list, std::string_view tail, Reader&& reader,
                 const Arguments& leading = {}, const Arguments& trailing = {})
        -> std::vector<std::invoke_result_t<Reader&, const Statement::Row&>>;
    void runIn(std::string_view head, const Arguments& list, std::string_view tail,
               const Arguments& leading = {}, const Arguments& trailing = {});
    // "?,?,?" for `count` parameters (no blanks).
    static std::string placeholders(std::size_t count);

    // From now on, a statement stepping while `token` is cancelled stops within a few thousand
    // virtual-machine steps and throws DatabaseError with SQLITE_INTERRUPT. The token may be
    // cancelled from any thread; a new call replaces the previous token.
    void stopWhen(CancellationToken token);

    // While it lives, statements of the connection also stop (SQLITE_INTERRUPT) once `check`
    // says so, a COMMIT among them: its transaction is then rolled back whole. Afterwards the
    // token of `stopWhen`, if any, is in force again. `check` may be asked on any statement
    // of this connection and must outlive the scope.
    class StopScope {
    public:
        StopScope(Database& db, const std::function<bool()>& check);
        ~StopScope();
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        Database& db_;
    };

    // How many statements the connection keeps prepared.
    std::size_t preparedStatements() const { return statementCache_.size(); }

    // Row id of the last successful insert, and rows changed by the last statement.
    std::int64_t lastInsertRowId() const;
    int changes() const;

private:
    friend struct FullTextRank; // registers a function on the raw connection

    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    void close() noexcept;
    void rollbackQuietly() noexcept;
    // `body` between the statement `begin` and COMMIT, rolled back when it throws.
    template <class Body> auto enclosed(const char* begin, Body& body) -> std::invoke_result_t<Body&>;
    void installStopToken() noexcept;
    template <class Function>
    void forEachSlice(std::string_view head, const Arguments& list, std::string_view tail,
                      const Arguments& leading, const Arguments& trailing, Function&& function);

    sqlite3* handle_ = nullptr;
    // Heap-held so that the progress handler's pointer survives moves of the Database.
    std::unique_ptr<CancellationToken> stopToken_;
    std::unordered_map<std::string, std::unique_ptr<Statement>, TextHash, std::equal_to<>> statementCache_;
    std::vector<std::shared_ptr<void>> keptUntilClose_;
};

template <class Reader>
auto Database::query(std::string_view sql, const Arguments& arguments, Reader&& reader)
    -> std::vector<std::invoke_result_t<Reader&, const Statement::Row&>> {
    Statement& statement = prepare(sql);
    statement.bind(arguments);
    std::vector<std::invoke_result_t<Reader&, const Statement::Row&>> rows;
    try {
        while (statement.step())
            rows.push_back(reader(static_cast<const Statement::Row&>(statement)));
    } catch (...) {
        statement.reset();
        throw;
    }
    return rows;
}

template <class Visitor>
void Database::forEach(std::string_view sql, const Arguments& arguments, Visitor&& visit) {
    Statement& statement = prepare(sql);
    statement.bind(arguments);
    try {
        while (statement.step())
            visit(static_cast<const Statement::Row&>(statement));
    } catch (...) {
        statement.reset();
        throw;
    }
}

template <class Reader>
auto Database::queryOne(std::string_view sql, const Arguments& arguments, Reader&& reader)
    -> std::optional<std::invoke_result_t<Reader&, const Statement::Row&>> {
    Statement& statement = prepare(sql);
    statement.bind(arguments);
    std::optional<std::invoke_result_t<Reader&, const Statement::Row&>> result;
    try {
        if (statement.step()) result.emplace(reader(static_cast<const Statement::Row&>(statement)));
    } catch (...) {
        statement.reset();
        throw;
    }
    statement.reset();
    return result;
}

template <class Body> auto Database::transaction(Body&& body) -> std::invoke_result_t<Body&> {
    return enclosed("BEGIN IMMEDIATE", body);
}

template <class Body> auto Database::readTransaction(Body&& body) -> std::invoke_result_t<Body&> {
    return enclosed("BEGIN", body);
}

template <class Body> auto Database::enclosed(const char* begin, Body& body) -> std::invoke_result_t<Body&> {
    execute(begin);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            execute("COMMIT");
        } else {
            auto result = body();
            execute("COMMIT");
            return result;
        }
    } catch (...) {
        rollbackQuietly();
        throw;
    }
}

template <class Function>
void Database::forEachSlice(std::string_view head, const Arguments& list, std::string_view tail,
                            const Arguments& leading, const Arguments& trailing, Function&& function) {
    for (std::size_t start = 0; start < list.size(); start += inListSliceSize) {
        const std::size_t count = std::min(inListSliceSize, list.size() - start);
        const std::size_t bound = std::min(
            inListSliceSize,
            count <= inListStep ? std::bit_ceil(count) : (count + inListStep - 1) / inListStep * inListStep);
        std::string sql;
        sql.reserve(head.size() + bound * 2 + tail.size());
        sql.append(head).append(placeholders(bound)).append(tail);
        Arguments arguments;
        arguments.reserve(leading.size() + bound + trailing.size());
        arguments.insert(arguments.end(), leading.begin(), leading.end());
        arguments.insert(arguments.end(), list.begin() + static_cast<std::ptrdiff_t>(start),
                         list.begin() + static_cast<std::ptrdiff_t>(start + count));
        arguments.insert(arguments.end(), bound - count, list[start + count - 1]);
        arguments.insert(arguments.end(), trailing.begin(), trailing.end());
        function(sql, arguments);
    }
}

template <class Reader>
auto Database::queryIn(std::string_view head, const Arguments& list, std::string_view tail, Reader&& reader,
                       const Arguments& leading, const Arguments& trailing)
    -> std::vector<std::invoke_result_t<Reader&, const Statement::Row&>> {
    std::vector<std::invoke_result_t<Reader&, const Statement::Row&>> rows;
    forEachSlice(head, list, tail, leading, trailing,
                 [&](const std::string& sql, const Arguments& arguments) {
                     auto slice = query(sql, arguments, reader);
                     rows.insert(rows.end(), std::make_move_iterator(slice.begin()),
                                 std::make_move_iterator(slice.end()));
                 });
    return rows;
}

} // namespace quillet
