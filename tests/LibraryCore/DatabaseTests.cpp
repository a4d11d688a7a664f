#include "LibraryCore/Store/Database.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

namespace quillet {
namespace {

using testing::TemporaryDirectory;

struct BodyFailure : std::runtime_error {
    BodyFailure() : std::runtime_error("body failed") {}
};

class DatabaseTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    Database db{(folder / "test.sqlite").string()};

    std::int64_t count(const std::string& table) {
        return *db.queryOne("SELECT count(*) FROM " + table, {},
                            [](const Statement::Row& row) { return row.integer(0); });
    }
};

TEST(DatabaseOpenTest, MissingFolderFailsWithSQLiteCodeAndMessage) {
    TemporaryDirectory folder;
    for (auto access : {Database::Access::readWrite, Database::Access::readOnly}) {
        try {
            Database db((folder / "missing/Index.sqlite").string(), access);
            FAIL() << "opened a file in a missing folder";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
            EXPECT_EQ(error.message(), "unable to open database file");
            EXPECT_EQ(std::string(error.what()), "SQLite 14: unable to open database file");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(DatabaseOpenTest, ReadOnlyConnectionRefusesWritesAndNeverCreatesTheFile) {
    TemporaryDirectory folder;
    const std::string path = (folder / "Index.sqlite").string();
    EXPECT_THROW(Database(path, Database::Access::readOnly), DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(path));

    Database(path).execute("CREATE TABLE t (x INTEGER)");
    Database reader(path, Database::Access::readOnly);
    try {
        reader.run("INSERT INTO t (x) VALUES (1)");
        FAIL() << "a read-only connection wrote";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_READONLY);
    }
}

TEST(DatabaseErrorTest, DescribesItselfWithCodeAndMessage) {
    EXPECT_STREQ(DatabaseError(19, "M").what(), "SQLite 19: M");
    EXPECT_STREQ(DatabaseError(0, DatabaseError::openFailedMessage).what(), "SQLite 0: 无法打开数据库");
}

TEST_F(DatabaseTest, PrepareCachesByTextAndNeverCachesAFailure) {
    db.execute("CREATE TABLE t (x INTEGER)");
    EXPECT_EQ(&db.prepare("SELECT x FROM t"), &db.prepare("SELECT x FROM t"));
    EXPECT_NE(&db.prepare("SELECT x FROM t"), &db.prepare("SELECT x FROM t "));

    const std::string sql = "SELECT y FROM later";
    try {
        db.prepare(sql);
        FAIL() << "prepared a statement over a missing table";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_ERROR);
        EXPECT_EQ(error.message(), "no such table: later\n" + sql);
    }
    db.execute("CREATE TABLE later (y INTEGER)");
    EXPECT_NO_THROW(db.prepare(sql));

    try {
        db.prepare("   ");
        FAIL() << "a text without a statement was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_OK);
    }
}

TEST_F(DatabaseTest, BindsEveryConvertibleTypeAndReadsItBack) {
    struct Case {
        const char* name;
        SQLValue value;
        const char* storedType;
    };
    const std::vector<Case> cases = {
        {"int", SQLValue(42), "integer"},
        {"int64 max", SQLValue(std::numeric_limits<std::int64_t>::max()), "integer"},
        {"false", SQLValue(false), "integer"},
        {"true", SQLValue(true), "integer"},
        {"double", SQLValue(2.5), "real"},
        {"date", SQLValue(Date{1700000000.25}), "real"},
        {"string", SQLValue(std::string("你好")), "text"},
        {"string_view", SQLValue(std::string_view("a\0b", 3)), "text"},
        {"literal", SQLValue("lit"), "text"},
        {"bytes", SQLValue(Bytes{0, 1, 255}), "blob"},
        {"empty bytes", SQLValue(Bytes{}), "blob"},
        {"absent optional", SQLValue(std::optional<std::string>{}), "null"},
        {"present optional", SQLValue(std::optional<std::int64_t>{7}), "integer"},
        {"nullopt", SQLValue(std::nullopt), "null"},
    };
    db.execute("CREATE TABLE t (v)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.run("DELETE FROM t");
        db.run("INSERT INTO t (v) VALUES (?)", {c.value});
        auto stored = db.queryOne("SELECT typeof(v), v, length(v) FROM t", {}, [](const Statement::Row& row) {
            return std::make_tuple(row.text(0), row.value(1), row.isNull(2) ? -1 : row.integer(2));
        });
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::get<0>(*stored), c.storedType);
        EXPECT_EQ(std::get<1>(*stored), c.value);
    }
    EXPECT_EQ(SQLValue(true), SQLValue::integer(1));
    EXPECT_EQ(SQLValue(false), SQLValue::integer(0));
    EXPECT_EQ(SQLValue(std::string_view("a\0b", 3)).textValue().size(), 3u);
}

TEST_F(DatabaseTest, TypedColumnReadersConvertAndTellNullFromValue) {
    db.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
    db.run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", {1, Date{12.5}, "text", Bytes{9}, std::nullopt});
    db.queryOne("SELECT i, r, s, b, n FROM t", {}, [](const Statement::Row& row) {
        EXPECT_EQ(row.column<int>(0), 1);
        EXPECT_TRUE(row.column<bool>(0));
        EXPECT_EQ(row.column<Date>(1), Date{12.5});
        EXPECT_EQ(row.column<std::optional<Date>>(1), Date{12.5});
        EXPECT_EQ(row.column<std::string>(2), "text");
        EXPECT_EQ(row.column<std::string_view>(2), "text");
        EXPECT_EQ(row.column<Bytes>(3), Bytes{9});
        EXPECT_EQ(row.text(4), "");
        EXPECT_EQ(row.optionalText(4), std::nullopt);
        EXPECT_EQ(row.column<std::optional<std::int64_t>>(4), std::nullopt);
        EXPECT_EQ(row.column<std::optional<std::string>>(2), "text");
        EXPECT_EQ(row.columnType(4), SQLValue::Kind::null);
        return 0;
    });
}

TEST_F(DatabaseTest, StepAfterLastRowResetsSoTheNextStepStartsOver) {
    db.execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2);");
    Statement& statement = db.prepare("SELECT x FROM t ORDER BY x");
    statement.bind({});
    ASSERT_TRUE(statement.step());
    ASSERT_TRUE(statement.step());
    EXPECT_FALSE(statement.step());
    EXPECT_TRUE(statement.step());
    EXPECT_EQ(statement.integer(0), 1);
    statement.reset();
}

TEST_F(DatabaseTest, FailingStatementStaysUsable) {
    db.execute("CREATE TABLE t (x INTEGER UNIQUE)");
    db.run("INSERT INTO t (x) VALUES (?)", {1});
    try {
        db.run("INSERT INTO t (x) VALUES (?)", {1});
        FAIL() << "duplicate accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        EXPECT_STREQ(error.what(), "SQLite 19: UNIQUE constraint failed: t.x");
    }
    db.run("INSERT INTO t (x) VALUES (?)", {2});
    EXPECT_EQ(db.lastInsertRowId(), 2);
    EXPECT_EQ(db.changes(), 1);

    // Too many values for the parameters: the bind fails, and the statement still works after.
    EXPECT_THROW(db.run("INSERT INTO t (x) VALUES (?)", {3, 4}), DatabaseError);
    db.run("INSERT INTO t (x) VALUES (?)", {3});
    EXPECT_EQ(count("t"), 3);
}

TEST_F(DatabaseTest, QueryReturnsRowsInOrderAndQueryOneTheFirstOrNothing) {
    db.execute("CREATE TABLE t (x INTEGER, s TEXT)");
    for (int i = 1; i <= 3; ++i)
        db.run("INSERT INTO t VALUES (?, ?)", {i, "v" + std::to_string(i)});
    auto all = db.query("SELECT s FROM t WHERE x >= ? ORDER BY x", {2},
                        [](const Statement::Row& row) { return row.text(0); });
    EXPECT_EQ(all, (std::vector<std::string>{"v2", "v3"}));
    auto none = db.queryOne("SELECT s FROM t WHERE x = ?", {9},
                            [](const Statement::Row& row) { return row.text(0); });
    EXPECT_EQ(none, std::nullopt);

    // A failing row reader ends the query with its own error and leaves the statement reusable.
    auto failing = [](const Statement::Row&) -> int { throw BodyFailure(); };
    EXPECT_THROW(db.query("SELECT x FROM t", {}, failing), BodyFailure);
    EXPECT_THROW(db.queryOne("SELECT x FROM t", {}, failing), BodyFailure);
    EXPECT_EQ(
        db.query("SELECT x FROM t", {}, [](const Statement::Row& row) { return row.integer(0); }).size(), 3u);
}

TEST_F(DatabaseTest, RowReaderMayRunOtherStatements) {
    db.execute("CREATE TABLE a (x INTEGER); CREATE TABLE b (x INTEGER); INSERT INTO a VALUES (1), (2);");
    db.query("SELECT x FROM a", {}, [&](const Statement::Row& row) {
        db.run("INSERT INTO b (x) VALUES (?)", {row.integer(0) * 10});
        return 0;
    });
    EXPECT_EQ(
        db.query("SELECT x FROM b ORDER BY x", {}, [](const Statement::Row& row) { return row.integer(0); }),
        (std::vector<std::int64_t>{10, 20}));
}

TEST_F(DatabaseTest, TransactionCommitsItsBodyAndReturnsItsValue) {
    db.execute("CREATE TABLE t (x INTEGER)");
    int value = db.transaction([&] {
        db.run("INSERT INTO t (x) VALUES (1)");
        return 5;
    });
    EXPECT_EQ(value, 5);
    EXPECT_EQ(count("t"), 1);
}

TEST_F(DatabaseTest, FailedTransactionLeavesTheDatabaseAsItWasAndRethrowsTheBodysError) {
    db.execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1);");
    struct Case {
        const char* name;
        std::function<void()> body;
    };
    const std::vector<Case> cases = {
        {"body throws",
         [&] {
             db.run("INSERT INTO t (x) VALUES (2)");
             db.run("DELETE FROM t WHERE x = 1");
             throw BodyFailure();
         }},
        // SQLite has no transaction left to roll back: the rollback fails and is ignored.
        {"rollback fails",
         [&] {
             db.run("INSERT INTO t (x) VALUES (2)");
             db.execute("ROLLBACK");
             throw BodyFailure();
         }},
        // Transactions do not nest: the inner BEGIN fails and takes the outer one down with it.
        {"nested transaction",
         [&] {
             db.run("INSERT INTO t (x) VALUES (2)");
             db.transaction([&] { db.run("INSERT INTO t (x) VALUES (3)"); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(db.transaction(c.body));
        EXPECT_EQ(db.query("SELECT x FROM t", {}, [](const Statement::Row& row) { return row.integer(0); }),
                  (std::vector<std::int64_t>{1}));
        // No transaction is left open.
        EXPECT_NO_THROW(db.transaction([] {}));
    }
    EXPECT_THROW(db.transaction(cases[0].body), BodyFailure);
    EXPECT_THROW(db.transaction(cases[1].body), BodyFailure);
    EXPECT_THROW(db.transaction(cases[2].body), DatabaseError);
}

TEST_F(DatabaseTest, FailedCommitRollsBack) {
    db.execute("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
               "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
               "PRAGMA foreign_keys = ON;");
    try {
        db.transaction([&] { db.run("INSERT INTO child (parent_id) VALUES (7)"); });
        FAIL() << "commit with a broken deferred key succeeded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    EXPECT_EQ(count("child"), 0);
    EXPECT_NO_THROW(db.transaction([] {}));
}

TEST_F(DatabaseTest, InListsOfAnyLengthRunInSlices) {
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, tag INTEGER)");
    db.transaction([&] {
        for (int id = 1; id <= 1000; ++id)
            db.run("INSERT INTO t (id, tag) VALUES (?, ?)", {id, id % 2});
    });
    for (std::size_t length : {0u, 1u, 399u, 400u, 401u, 800u, 1000u}) {
        SCOPED_TRACE(length);
        Database::Arguments ids;
        for (std::size_t i = 0; i < length; ++i)
            ids.emplace_back(static_cast<std::int64_t>(length - i));
        auto found = db.queryIn("SELECT id FROM t WHERE id IN (", ids, ")",
                                [](const Statement::Row& row) { return row.integer(0); });
        std::sort(found.begin(), found.end());
        std::vector<std::int64_t> expected(length);
        std::iota(expected.begin(), expected.end(), 1);
        EXPECT_EQ(found, expected);

        // Values bound before and after the list land on the right parameters in every slice.
        auto odd = db.queryIn("SELECT id FROM t WHERE tag = ? AND id IN (", ids, ") AND id > ?",
                              [](const Statement::Row& row) { return row.integer(0); }, {1}, {0});
        EXPECT_EQ(odd.size(), (length + 1) / 2);
    }

    // One statement per slice: an aggregate answers once for each.
    Database::Arguments all;
    for (int id = 1; id <= 1000; ++id)
        all.emplace_back(id);
    EXPECT_EQ(db.queryIn("SELECT count(*) FROM t WHERE id IN (", all, ")",
                         [](const Statement::Row& row) { return row.integer(0); }),
              (std::vector<std::int64_t>{400, 400, 200}));

    // A slice is bound as one of a few lengths, its last value repeated: the rows stay those of
    // the values as a set, in and out of the list, and every length up to a slice prepares at
    // most twenty statements.
    const std::size_t prepared = db.preparedStatements();
    for (std::size_t length = 1; length <= Database::inListSliceSize; ++length) {
        SCOPED_TRACE(length);
        Database::Arguments ids;
        for (std::size_t i = 0; i < length; ++i)
            ids.emplace_back(static_cast<std::int64_t>(3 * i + 1));
        EXPECT_EQ(db.queryIn("SELECT count(*) FROM t WHERE id IN (", ids, ")",
                             [](const Statement::Row& row) { return row.integer(0); }),
                  (std::vector<std::int64_t>{static_cast<std::int64_t>(std::min<std::size_t>(length, 334))}));
        EXPECT_EQ(db.queryIn("SELECT count(*) FROM t WHERE id NOT IN (", ids, ")",
                             [](const Statement::Row& row) { return row.integer(0); }),
                  (std::vector<std::int64_t>{1000 -
                                             static_cast<std::int64_t>(std::min<std::size_t>(length, 334))}));
    }
    EXPECT_LE(db.preparedStatements() - prepared, 2u * 20u);

    Database::Arguments doomed;
    for (int id = 1; id <= 1000; id += 2)
        doomed.emplace_back(id);
    db.runIn("DELETE FROM t WHERE id IN (", doomed, ") AND tag = ?", {}, {1});
    EXPECT_EQ(count("t"), 500);
    EXPECT_EQ(Database::placeholders(3), "?,?,?");
}

TEST_F(DatabaseTest, MovedConnectionKeepsItsStatements) {
    db.execute("CREATE TABLE t (x INTEGER)");
    Statement* cached = &db.prepare("SELECT x FROM t");
    Database moved = std::move(db);
    EXPECT_EQ(&moved.prepare("SELECT x FROM t"), cached);
    moved.run("INSERT INTO t (x) VALUES (1)");
}

// A statement that would never end stops soon after its token is cancelled from another
// thread; the connection then serves the next statement under a new token.
TEST_F(DatabaseTest, ACancelledTokenStopsARunningStatement) {
    CancellationToken token;
    db.stopWhen(token);
    std::atomic<std::chrono::steady_clock::time_point> cancelled{};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the statement under way
        cancelled = std::chrono::steady_clock::now();
        token.cancel();
    });
    try {
        db.queryOne("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n",
                    {}, [](const Statement::Row& row) { return row.integer(0); });
        ADD_FAILURE() << "the endless statement returned";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_INTERRUPT);
    }
    const auto stopped = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(std::chrono::duration<double>(stopped - cancelled.load()).count(), 1.0);

    db.stopWhen(CancellationToken());
    EXPECT_EQ(db.queryOne("SELECT 7", {}, [](const Statement::Row& row) { return row.integer(0); }), 7);
}

} // namespace
} // namespace quillet
