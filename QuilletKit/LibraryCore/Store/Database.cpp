#include "LibraryCore/Store/Database.hpp"

#include <sqlite3.h>
#include <utility>

namespace quillet {

namespace {

// Once per process, before its first connection: SQLite keeps no count of the memory it holds.
// Counting takes a lock of the whole process at every allocation, and connections reading on
// several threads at once waited on one another for it.
void configureOnce() {
    static const bool configured = [] {
        // Refused, harmlessly, where SQLite was already started in the process.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

} // namespace

Database::Database(const std::string& path, Access access) {
    configureOnce();
    const int flags = access == Access::readOnly
                          ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                          : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    sqlite3* connection = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &connection, flags, nullptr);
    if (code == SQLITE_OK && connection != nullptr) {
        sqlite3_busy_timeout(connection, busyTimeoutMilliseconds);
        // A cached statement keeps its plan whatever is bound to it. Without this, SQLite
        // prepares a statement with `LIKE ?` anew at every binding, in case a prefix of the
        // pattern could seek an index; every pattern bound here starts with "%", so none can,
        // and a search of a short term paid a parse of its statements on every run.
        sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
        handle_ = connection;
        return;
    }
    std::string message =
        connection != nullptr ? sqlite3_errmsg(connection) : DatabaseError::openFailedMessage;
    sqlite3_close_v2(connection);
    throw DatabaseError(code, std::move(message));
}

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), stopToken_(std::move(other.stopToken_)),
      statementCache_(std::move(other.statementCache_)), keptUntilClose_(std::move(other.keptUntilClose_)) {
    other.statementCache_.clear();
    other.keptUntilClose_.clear();
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        stopToken_ = std::move(other.stopToken_);
        statementCache_ = std::move(other.statementCache_);
        other.statementCache_.clear();
        keptUntilClose_ = std::move(other.keptUntilClose_);
        other.keptUntilClose_.clear();
    }
    return *this;
}

void Database::close() noexcept {
    // Statements first: a connection closes fully only once its statements are finalized.
    keptUntilClose_.clear();
    statementCache_.clear();
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

namespace {
constexpr int stepsBetweenChecks = 4000;
}

void Database::stopWhen(CancellationToken token) {
    stopToken_ = std::make_unique<CancellationToken>(std::move(token));
    installStopToken();
}

void Database::installStopToken() noexcept {
    if (!stopToken_) {
        sqlite3_progress_handler(handle_, 0, nullptr, nullptr);
        return;
    }
    sqlite3_progress_handler(
        handle_, stepsBetweenChecks,
        [](void* context) { return static_cast<const CancellationToken*>(context)->isCancelled() ? 1 : 0; },
        stopToken_.get());
}

Database::StopScope::StopScope(Database& db, const std::function<bool()>& check) : db_(db) {
    sqlite3_progress_handler(
        db_.handle_, stepsBetweenChecks,
        [](void* context) {
            const auto& check = *static_cast<const std::function<bool()>*>(context);
            return check() ? 1 : 0;
        },
        const_cast<std::function<bool()>*>(&check));
}

Database::StopScope::~StopScope() {
    db_.installStopToken();
}

void Database::execute(const std::string& sql) {
    char* errorText = nullptr;
    const int code = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &errorText);
    if (code == SQLITE_OK) return;
    std::string message = errorText != nullptr ? errorText : sqlite3_errmsg(handle_);
    sqlite3_free(errorText);
    throw DatabaseError(code, std::move(message));
}

Statement& Database::prepare(std::string_view sql) {
    if (auto found = statementCache_.find(sql); found != statementCache_.end()) return *found->second;
    std::unique_ptr<Statement> statement(new Statement(handle_, sql));
    Statement& prepared = *statement;
    statementCache_.emplace(std::string(sql), std::move(statement));
    return prepared;
}

void Database::run(std::string_view sql, const Arguments& arguments) {
    Statement& statement = prepare(sql);
    statement.bind(arguments);
    while (statement.step()) {
    }
}

void Database::runIn(std::string_view head, const Arguments& list, std::string_view tail,
                     const Arguments& leading, const Arguments& trailing) {
    forEachSlice(head, list, tail, leading, trailing,
                 [&](const std::string& sql, const Arguments& arguments) { run(sql, arguments); });
}

std::string Database::placeholders(std::size_t count) {
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i)
        text.append(i == 0 ? "?" : ",?");
    return text;
}

void Database::rollbackQuietly() noexcept {
    try {
        execute("ROLLBACK");
    } catch (...) {
        // The body's error is the one that matters; a failed rollback (for instance when SQLite
        // already rolled back on its own) must not replace it.
    }
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle_);
}

int Database::changes() const {
    return sqlite3_changes(handle_);
}

bool Database::inTransaction() const {
    return sqlite3_get_autocommit(handle_) == 0;
}

bool Database::inWriteTransaction() const {
    return sqlite3_txn_state(handle_, "main") == SQLITE_TXN_WRITE;
}

std::int64_t Database::dataVersion() {
    return queryOne("PRAGMA data_version", {}, [](const Statement::Row& row) { return row.integer(0); })
        .value_or(0);
}

} // namespace quillet
