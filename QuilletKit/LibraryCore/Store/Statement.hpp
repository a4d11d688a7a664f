// One prepared SQLite statement, owned by its connection's statement cache. Every use starts
// with bind() (reset and clear) and ends with a reset (on done, on error, or by the caller), so
// a cached statement is never left active between two operations of its owner.
// A row reader receives the statement positioned on a row as `const Statement::Row&`: the
// column readers are const, stepping and binding are not, so a reader can only read.
#pragma once

#include "LibraryCore/Store/SQLValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillet {

class Statement {
public:
    using Row = Statement;

    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Resets, clears all bindings, then binds the values to parameters 1, 2, 3, … in order.
    // Throws DatabaseError at the first value SQLite refuses; later values stay unbound.
    void bind(const std::vector<SQLValue>& values);
    // Binds an object to parameter `parameter` (1-based) after `bind`, for a function of the
    // connection that takes it by `type` (SQLite's pointer passing); SQL sees NULL.
    void bindPointer(int parameter, void* pointer, const char* type);
    // True when a row is available; false when done (the statement is then reset).
    // On failure the statement is reset and DatabaseError is thrown.
    bool step();
    void reset() noexcept;

    // Column readers, by zero-based column index.
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const; // NULL reads as ""
    std::optional<std::string> optionalText(int column) const;
    // Valid until the statement steps, resets or is re-bound.
    std::string_view textView(int column) const;
    Bytes blob(int column) const; // copied; NULL reads as empty
    // Valid until the statement steps, resets or is re-bound; NULL reads as empty.
    std::string_view blobView(int column) const;
    SQLValue::Kind columnType(int column) const;
    bool isNull(int column) const { return columnType(column) == SQLValue::Kind::null; }
    SQLValue value(int column) const;
    int columnCount() const;
    // Typed reader: row.column<std::int64_t>(0), row.column<std::optional<Date>>(3), …
    template <class T> T column(int index) const;

    const std::string& sql() const noexcept { return sql_; }

private:
    friend class Database;
    // Prepares with the persistent flag; throws DatabaseError ("<message>\n<sql>").
    Statement(sqlite3* connection, std::string_view sql);

    sqlite3_stmt* handle_ = nullptr;
    sqlite3* connection_; // borrowed: the owning Database outlives its statements
    std::string sql_;
};

// Specialised for every readable type with `static T read(const Statement&, int column)`.
template <class T> struct SQLColumnTraits;

template <std::signed_integral T> struct SQLColumnTraits<T> {
    static T read(const Statement& row, int column) { return static_cast<T>(row.integer(column)); }
};
template <> struct SQLColumnTraits<bool> {
    static bool read(const Statement& row, int column) { return row.integer(column) != 0; }
};
template <> struct SQLColumnTraits<double> {
    static double read(const Statement& row, int column) { return row.real(column); }
};
template <> struct SQLColumnTraits<std::string> {
    static std::string read(const Statement& row, int column) { return row.text(column); }
};
template <> struct SQLColumnTraits<std::string_view> {
    static std::string_view read(const Statement& row, int column) { return row.textView(column); }
};
template <> struct SQLColumnTraits<Bytes> {
    static Bytes read(const Statement& row, int column) { return row.blob(column); }
};
template <> struct SQLColumnTraits<Date> {
    static Date read(const Statement& row, int column) { return Date{row.real(column)}; }
};
template <> struct SQLColumnTraits<SQLValue> {
    static SQLValue read(const Statement& row, int column) { return row.value(column); }
};
template <class T> struct SQLColumnTraits<std::optional<T>> {
    static std::optional<T> read(const Statement& row, int column) {
        if (row.isNull(column)) return std::nullopt;
        return SQLColumnTraits<T>::read(row, column);
    }
};

template <class T> T Statement::column(int index) const {
    return SQLColumnTraits<T>::read(*this, index);
}

} // namespace quillet
