/*
 * Wraps a SQLite statement handle from preparation to finalizing and turns SQLite's result codes
 * into DatabaseError. A run goes through bind, then step until it returns false, with the column
 * readers used between steps while a row is current. The readers share the handle and keep no copy
 * of the row, so what they return depends on where the last step left it. value and optionalText
 * build on columnType, which is asked before a reader can convert the column.
 */
#include "LibraryCore/Store/Statement.hpp"

#include "LibraryCore/Store/DatabaseError.hpp"

#include <sqlite3.h>

namespace quillet {

namespace {

// Reads the connection's message before anything (a reset) can replace it.
[[noreturn]] void throwFailure(sqlite3* connection, int code) {
    throw DatabaseError(code, sqlite3_errmsg(connection));
}

} // namespace

// Prepares from the owned copy because a string_view need not end in a NUL, which the length -1
// relies on. With no tail pointer passed, SQL after the first statement is not compiled.
Statement::Statement(sqlite3* connection, std::string_view sql) : connection_(connection), sql_(sql) {
    const int code =
        sqlite3_prepare_v3(connection, sql_.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &handle_, nullptr);
    // Empty or comment-only SQL gives SQLITE_OK with a null handle, so the code alone does not
    // prove there is something to run.
    if (code != SQLITE_OK || handle_ == nullptr) {
        std::string message = sqlite3_errmsg(connection);
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        throw DatabaseError(code, message + "\n" + sql_);
    }
}

Statement::~Statement() {
    sqlite3_finalize(handle_);
}

void Statement::bind(const std::vector<SQLValue>& values) {
    // SQLite refuses to bind while a statement is mid-run, and a reset alone keeps the old
    // bindings. Clearing them makes parameters beyond the given values NULL instead of leftovers
    // from the previous run.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SQLValue& value = values[i];
        // values[0] goes to parameter 1. A value beyond the statement's last parameter fails with
        // SQLITE_RANGE.
        const int parameter = static_cast<int>(i) + 1;
        int code = SQLITE_OK;
        switch (value.kind()) {
        case SQLValue::Kind::integer:
            code = sqlite3_bind_int64(handle_, parameter, value.integerValue());
            break;
        case SQLValue::Kind::real:
            code = sqlite3_bind_double(handle_, parameter, value.realValue());
            break;
        case SQLValue::Kind::text: {
            const std::string& text = value.textValue();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's values may be
            // temporaries that die before the first step.
            code = sqlite3_bind_text64(handle_, parameter, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
            break;
        }
        case SQLValue::Kind::blob: {
            // An empty buffer must stay a zero-length blob: SQLite reads a null pointer as NULL.
            const Bytes& bytes = value.blobValue();
            code = bytes.empty() ? sqlite3_bind_zeroblob(handle_, parameter, 0)
                                 : sqlite3_bind_blob64(handle_, parameter, bytes.data(), bytes.size(),
                                                       SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::null:
            code = sqlite3_bind_null(handle_, parameter);
            break;
        }
        if (code != SQLITE_OK) throwFailure(connection_, code);
    }
}

bool Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) {
        // The bindings survive this reset, so another step would run the statement again from its
        // start.
        sqlite3_reset(handle_);
        return false;
    }
    DatabaseError error(code, sqlite3_errmsg(connection_));
    sqlite3_reset(handle_);
    throw error;
}

void Statement::bindPointer(int parameter, void* pointer, const char* type) {
    // The null destructor leaves ownership with the caller: the object must outlive its use by the
    // statement.
    const int code = sqlite3_bind_pointer(handle_, parameter, pointer, type, nullptr);
    if (code != SQLITE_OK) throw DatabaseError(code, sqlite3_errmsg(connection_));
}

void Statement::reset() noexcept {
    sqlite3_reset(handle_);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(handle_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(handle_, column);
}

std::string_view Statement::textView(int column) const {
    // The text is fetched before its size because the fetch may convert the value: an integer 42
    // becomes "42", and the size is then 2.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    if (text == nullptr) return {};
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

std::string Statement::text(int column) const {
    return std::string(textView(column));
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::string_view Statement::blobView(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle_, column));
    const int count = sqlite3_column_bytes(handle_, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; only columnType
    // tells the two apart.
    if (bytes == nullptr || count <= 0) return {};
    return std::string_view(bytes, static_cast<std::size_t>(count));
}

Bytes Statement::blob(int column) const {
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
    const int count = sqlite3_column_bytes(handle_, column);
    if (bytes == nullptr || count <= 0) return {};
    return Bytes(bytes, bytes + count);
}

SQLValue::Kind Statement::columnType(int column) const {
    // This is the type of the current row's value, not the column's declared type, so it can
    // differ between rows.
    switch (sqlite3_column_type(handle_, column)) {
    case SQLITE_INTEGER:
        return SQLValue::Kind::integer;
    case SQLITE_FLOAT:
        return SQLValue::Kind::real;
    case SQLITE_TEXT:
        return SQLValue::Kind::text;
    case SQLITE_BLOB:
        return SQLValue::Kind::blob;
    default:
        return SQLValue::Kind::null;
    }
}

SQLValue Statement::value(int column) const {
    switch (columnType(column)) {
    case SQLValue::Kind::integer:
        return SQLValue::integer(integer(column));
    case SQLValue::Kind::real:
        return SQLValue::real(real(column));
    case SQLValue::Kind::text:
        return SQLValue::text(text(column));
    case SQLValue::Kind::blob:
        return SQLValue::blob(blob(column));
    case SQLValue::Kind::null:
        break;
    }
    return SQLValue::null();
}

int Statement::columnCount() const {
    return sqlite3_column_count(handle_);
}

} // namespace quillet
