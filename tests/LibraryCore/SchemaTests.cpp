#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/KeptChunk.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "Support/OlderIndexFormat.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sqlite3.h>
#include <tuple>

namespace quillet {
namespace {

using testing::TemporaryDirectory;
using Strings = std::vector<std::string>;

// The file formats written before the current one, as those versions created them.
constexpr const char* version1Fixture = R"sql(
CREATE TABLE documents (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, file_key TEXT,
    size INTEGER NOT NULL DEFAULT 0, mtime REAL NOT NULL DEFAULT 0, content_hash TEXT, title TEXT NOT NULL,
    project_root TEXT, project_name TEXT, source TEXT NOT NULL, kind TEXT NOT NULL,
    tier INTEGER NOT NULL DEFAULT 0, is_placeholder INTEGER NOT NULL DEFAULT 0, first_seen_at REAL NOT NULL,
    changed_at REAL, opened_at REAL, seen_hash TEXT, starred INTEGER NOT NULL DEFAULT 0);
CREATE INDEX documents_file_key ON documents(file_key);
CREATE INDEX documents_hash ON documents(content_hash);
CREATE INDEX documents_project ON documents(project_root);
CREATE INDEX documents_changed ON documents(changed_at);
CREATE INDEX documents_mtime ON documents(mtime);
CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tokenize = 'trigram');
CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
PRAGMA user_version = 1;
)sql";

constexpr const char* version2Addition = R"sql(
CREATE VIRTUAL TABLE documents_cjk USING fts5(text, content = '', detail = 'none', tokenize = 'unicode61');
PRAGMA user_version = 2;
)sql";

// Takes a current file back to how versions before 11 stored their vectors.
// The columns versions 11 and 16 added, and the table version 17 added, taken out of a current
// file made to look older.
constexpr const char* withoutLaterColumns =
    "DROP INDEX embeddings_codes; ALTER TABLE embeddings DROP COLUMN code; "
    "ALTER TABLE documents DROP COLUMN added_by_hand; DROP TABLE kept_phrase_counts;";

std::int64_t integer(Database& db, const std::string& sql, const Database::Arguments& arguments = {}) {
    return db.queryOne(sql, arguments, [](const Statement::Row& row) { return row.integer(0); }).value_or(-1);
}

Strings texts(Database& db, const std::string& sql, const Database::Arguments& arguments = {}) {
    return db.query(sql, arguments, [](const Statement::Row& row) { return row.text(0); });
}

std::vector<std::int64_t> integers(Database& db, const std::string& sql,
                                   const Database::Arguments& arguments = {}) {
    return db.query(sql, arguments, [](const Statement::Row& row) { return row.integer(0); });
}

Strings columns(Database& db, const std::string& table) {
    return texts(db, "SELECT name FROM pragma_table_info(?) ORDER BY cid", {table});
}

std::map<std::string, std::string> meta(Database& db) {
    std::map<std::string, std::string> values;
    db.query("SELECT key, value FROM meta", {}, [&](const Statement::Row& row) {
        values[row.text(0)] = row.text(1);
        return 0;
    });
    return values;
}

void insertDocument(Database& db, std::int64_t id, const std::string& path, const std::string& title,
                    const std::string& body) {
    db.run("INSERT INTO documents (id, path, title, source, kind, size, first_seen_at, starred) "
           "VALUES (?, ?, ?, 'claudeCode', 'note', ?, 100.5, ?)",
           {id, path, title, id * 10, id % 2 == 1});
    db.run("INSERT INTO documents_fts (rowid, title, path, body) VALUES (?, ?, ?, ?)",
           {id, title, path, body});
}

class SchemaTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string path = (folder / "Index.sqlite").string();

    // A version-2 library with two documents, their full-text and bigram rows and some state.
    void writeVersion2Library() {
        Database db(path);
        db.execute(version1Fixture);
        db.execute(version2Addition);
        insertDocument(db, 3, "/notes/Alpha.md", "Alpha", "你好世界");
        insertDocument(db, 8, "/notes/项目 计划.MARKDOWN", "项目计划", "plain");
        for (std::int64_t id : {3, 8}) {
            db.run(
                "INSERT INTO documents_cjk (rowid, text) SELECT rowid, ? FROM documents_fts WHERE rowid = ?",
                {CJKBigrams::text(id == 3 ? "Alpha\n你好世界" : "项目计划\nplain"), id});
        }
        db.run("INSERT INTO meta (key, value) VALUES ('scan.scannedRoots', '[\"/notes\"]')");
    }
};

TEST_F(SchemaTest, NewFileGetsEveryTableColumnAndIndex) {
    const std::map<std::string, Strings> expectedColumns = {
        {"documents", {"id",           "path",      "file_key",       "size",          "mtime",
                       "content_hash", "title",     "project_root",   "project_name",  "source",
                       "kind",         "tier",      "is_placeholder", "first_seen_at", "changed_at",
                       "opened_at",    "seen_hash", "starred",        "summary",       "ai_kind",
                       "tags_locked",  "link_name", "body_id",        "holds_secret",  "added_by_hand"}},
        {"documents_fts", {"title", "path", "body", "tags"}},
        {"documents_cjk", {"text"}},
        {"documents_path_cjk", {"text"}},
        {"documents_short", {"text"}},
        {"meta", {"key", "value"}},
        {"tags", {"id", "name", "color", "emoji", "pinned", "created_at"}},
        {"document_tags", {"document_id", "tag_id", "source", "confidence", "pending", "created_at"}},
        {"collections", {"id", "name", "emoji", "query", "position", "created_at"}},
        {"collection_documents", {"collection_id", "document_id", "added_at"}},
        {"snapshots", {"id", "document_id", "content_hash", "data", "size", "created_at"}},
        {"links",
         {"source_id", "target", "target_key", "target_id", "anchor", "alias", "kind", "line", "context"}},
        {"aliases", {"document_id", "alias_key", "alias"}},
        {"ai_state", {"document_id", "content_hash", "size", "status", "attempts", "processed_at", "error"}},
        {"embeddings", {"document_id", "content_hash", "model", "vector", "code"}},
        {"scope_decisions", {"path", "state", "decided_at"}},
        {"kept_phrases", {"id", "phrase", "average_size", "rows", "title_body_rows", "used"}},
        {"kept_phrase_rows", {"phrase_id", "document", "reach", "frequency", "title_body_frequency", "size"}},
        {"kept_phrase_documents", {"phrase_id", "chunk", "bits"}},
        {"kept_phrase_counts", {"key", "bits", "counts"}},
    };
    const std::set<std::string> expectedIndexes = {
        "documents_file_key", "documents_hash",      "documents_project", "documents_changed",
        "documents_mtime",    "documents_link_name", "documents_body",    "document_tags_tag",
        "snapshots_created",  "links_source",        "links_target_key",  "links_target_id",
        "aliases_key",        "embeddings_model",    "embeddings_codes",  "kept_phrase_rows_by_reach",
        "documents_sharers"};

    // A path where no file exists, and an existing empty file: both are version 0.
    for (bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists ? "empty file" : "no file");
        std::filesystem::remove(path);
        if (fileExists) folder.write("Index.sqlite", "");
        Database db(path);
        Schema::migrate(db);

        EXPECT_EQ(Schema::userVersion(db), Schema::version);
        const Strings tables =
            texts(db, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type IN "
                      "('table', 'virtual') AND name NOT LIKE 'sqlite%' ORDER BY name");
        EXPECT_EQ(tables.size(), expectedColumns.size());
        for (const auto& [table, names] : expectedColumns)
            EXPECT_EQ(columns(db, table), names) << table;
        const Strings indexes =
            texts(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
        EXPECT_EQ(std::set<std::string>(indexes.begin(), indexes.end()), expectedIndexes);

        EXPECT_TRUE(meta(db).empty());
        EXPECT_EQ(texts(db, "PRAGMA journal_mode"), Strings{"wal"});
        EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
        EXPECT_EQ(integer(db, "PRAGMA synchronous"), 1); // NORMAL
    }
}

TEST_F(SchemaTest, FullTextTablesFindChineseSubstringsAndBigrams) {
    Database db(path);
    Schema::migrate(db);
    db.run(
        "INSERT INTO documents_fts (rowid, title, path, body, tags) VALUES (1, '你好世界', '/a.md', '', '')");
    EXPECT_EQ(integers(db, "SELECT rowid FROM documents_fts WHERE documents_fts MATCH ?", {"\"好世界\""}),
              std::vector<std::int64_t>{1});

    const std::string bigrams = CJKBigrams::text("你好世界");
    ASSERT_EQ(bigrams, "你好 好世 世界");
    db.run("INSERT INTO documents_cjk (rowid, text) VALUES (1, ?)", {bigrams});
    const std::string match = "SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?";
    EXPECT_EQ(integers(db, match, {"你好"}), std::vector<std::int64_t>{1});
    EXPECT_EQ(integers(db, match, {"世界"}), std::vector<std::int64_t>{1});
    EXPECT_TRUE(integers(db, match, {"你世"}).empty());

    // Contentless: a row goes only with the exact text it was inserted with.
    db.run("INSERT INTO documents_cjk (documents_cjk, rowid, text) VALUES ('delete', 1, ?)", {bigrams});
    EXPECT_TRUE(integers(db, match, {"你好"}).empty());
}

TEST_F(SchemaTest, Version1GetsBigramRowsForTextWithAdjacentCJK) {
    {
        Database db(path);
        db.execute(version1Fixture);
        struct Row {
            std::int64_t id;
            std::optional<std::string> title;
            std::optional<std::string> body;
        };
        for (const Row& row : std::vector<Row>{
                 {1, "你好世界", "English only"},
                 {2, "Title", "中文内容"},
                 {3, "a中b文c", "plain"},
                 {4, "甲", "乙"}, // title and body do not join across the line break
                 {5, std::nullopt, "韩国어"},
                 {6, "English", std::nullopt},
             }) {
            db.run("INSERT INTO documents_fts (rowid, title, path, body) VALUES (?, ?, '/x', ?)",
                   {row.id, row.title, row.body});
        }
    }
    Database db(path);
    Schema::migrate(db);
    EXPECT_EQ(integers(db, "SELECT rowid FROM documents_cjk ORDER BY rowid"),
              (std::vector<std::int64_t>{1, 2, 5}));
    const std::string match = "SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?";
    EXPECT_EQ(integers(db, match, {"你好"}), std::vector<std::int64_t>{1});
    EXPECT_EQ(integers(db, match, {"内容"}), std::vector<std::int64_t>{2});
    EXPECT_EQ(integers(db, match, {"国어"}), std::vector<std::int64_t>{5});
    EXPECT_EQ(texts(db, "SELECT tags FROM documents_fts ORDER BY rowid"), Strings(6, ""));
}

TEST_F(SchemaTest, Version2KeepsItsDocumentsAndGainsEverythingLater) {
    writeVersion2Library();
    {
        Database db(path);
        db.run("INSERT INTO meta (key, value) VALUES ('metadata.backfillCursor', '5')");
    }
    Database db(path);
    Schema::migrate(db);

    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    auto documents = db.query(
        "SELECT id, path, title, size, starred, link_name, body_id, tags_locked FROM documents ORDER BY id",
        {}, [](const Statement::Row& row) {
            return std::make_tuple(row.integer(0), row.text(1), row.text(2), row.integer(3), row.integer(4),
                                   row.text(5), row.integer(6), row.integer(7));
        });
    using Document = std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::int64_t,
                                std::string, std::int64_t, std::int64_t>;
    EXPECT_EQ(documents, (std::vector<Document>{
                             {3, "/notes/Alpha.md", "Alpha", 30, 1, "alpha", 3, 0},
                             {8, "/notes/项目 计划.MARKDOWN", "项目计划", 80, 0, "项目 计划", 8, 0}}));

    auto fullText = db.query("SELECT rowid, title, path, body, tags FROM documents_fts ORDER BY rowid", {},
                             [](const Statement::Row& row) {
                                 return std::make_tuple(row.integer(0), row.text(1), row.text(2), row.text(3),
                                                        row.optionalText(4));
                             });
    using FullText =
        std::tuple<std::int64_t, std::string, std::string, std::string, std::optional<std::string>>;
    EXPECT_EQ(fullText, (std::vector<FullText>{{3, "Alpha", "/notes/Alpha.md", "你好世界", ""},
                                               {8, "项目计划", "/notes/项目 计划.MARKDOWN", "plain", ""}}));
    EXPECT_EQ(integers(db, "SELECT rowid FROM documents_fts WHERE documents_fts MATCH '\"好世界\"'"),
              std::vector<std::int64_t>{3});
    EXPECT_EQ(integers(db, "SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH '项目'"),
              std::vector<std::int64_t>{8});
    // The path's own pairs: "目计" is in the title only, the blank splits the path's.
    const std::string pathMatch = "SELECT rowid FROM documents_path_cjk WHERE documents_path_cjk MATCH ?";
    EXPECT_EQ(integers(db, pathMatch, {"计划"}), std::vector<std::int64_t>{8});
    EXPECT_TRUE(integers(db, pathMatch, {"目计"}).empty());

    EXPECT_EQ(meta(db), (std::map<std::string, std::string>{{"scan.scannedRoots", "[\"/notes\"]"},
                                                            {"metadata.backfill", "1"},
                                                            {"fulltext.dedupe", "1"},
                                                            {"secrets.backfill", "1"}}));
    EXPECT_EQ(columns(db, "scope_decisions"), (Strings{"path", "state", "decided_at"}));
}

// A version-4 file is the current format without what versions 5 to 8 added.
TEST_F(SchemaTest, Version4DropsTagsReadFromFilesAndTheTagsLeftUnused) {
    {
        Database db(path);
        Schema::migrate(db);
        insertDocument(db, 1, "/a.md", "A", "");
        // id, name, color, emoji, pinned; then how document 1 uses it (-1: not at all).
        struct Tag {
            std::int64_t id;
            const char* name;
            int color;
            std::optional<std::string> emoji;
            bool pinned;
            int source;
        };
        for (const Tag& tag : std::vector<Tag>{
                 {1, "plain-unused", 0, std::nullopt, false, -1},
                 {2, "plain-manual", 0, std::nullopt, false, 0},
                 {3, "plain-ai", 0, std::nullopt, false, 1},
                 {4, "plain-from-file", 0, std::nullopt, false, 2},
                 {5, "pinned-from-file", 0, std::nullopt, true, 2},
                 {6, "coloured-unused", 3, std::nullopt, false, -1},
                 {7, "emoji-unused", 0, "🌱", false, -1},
             }) {
            db.run("INSERT INTO tags (id, name, color, emoji, pinned, created_at) VALUES (?, ?, ?, ?, ?, 0)",
                   {tag.id, tag.name, tag.color, tag.emoji, tag.pinned});
            if (tag.source >= 0) {
                db.run(
                    "INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (1, ?, ?, 0)",
                    {tag.id, tag.source});
            }
        }
        db.run("INSERT INTO meta (key, value) VALUES ('metadata.backfillCursor', '42')");
        db.execute("DROP TABLE documents_short; DROP TABLE kept_phrase_rows; DROP INDEX documents_sharers; "
                   "DROP TABLE kept_phrases; DROP "
                   "TABLE kept_phrase_documents; DROP "
                   "TABLE documents_path_cjk; DROP TABLE scope_decisions; "
                   "DROP INDEX documents_body; "
                   "ALTER TABLE documents DROP COLUMN "
                   "body_id; ALTER TABLE documents DROP COLUMN holds_secret;" +
                   std::string(withoutLaterColumns) + "PRAGMA user_version = 4;");
    }
    Database db(path);
    Schema::migrate(db);
    EXPECT_EQ(texts(db, "SELECT name FROM tags ORDER BY id"),
              (Strings{"plain-manual", "plain-ai", "pinned-from-file", "coloured-unused", "emoji-unused"}));
    EXPECT_EQ(integers(db, "SELECT tag_id FROM document_tags ORDER BY tag_id"),
              (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(integers(db, "SELECT body_id FROM documents"), std::vector<std::int64_t>{1});
    // The backfill restart belongs to files older than version 4; this one keeps its cursor.
    EXPECT_EQ(meta(db),
              (std::map<std::string, std::string>{
                  {"metadata.backfillCursor", "42"}, {"fulltext.dedupe", "1"}, {"secrets.backfill", "1"}}));
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
}

// Version 7 lacks the table of the paths' CJK pairs; the step fills it from every full-text
// row's path and leaves what the user chose alone.
TEST_F(SchemaTest, Version7GainsThePathPairsAndKeepsTheUsersState) {
    {
        Database db(path);
        Schema::migrate(db);
        insertDocument(db, 1, "/笔记/项目计划.md", "Plan", "body");
        insertDocument(db, 2, "/notes/plain.md", "计划", "项目");
        db.execute("INSERT INTO tags (id, name, created_at) VALUES (5, '工作', 0);"
                   "INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (2, 5, 0, 0);"
                   "INSERT INTO collections (id, name, created_at) VALUES (4, '收藏', 0);"
                   "INSERT INTO collection_documents (collection_id, document_id, added_at) VALUES (4, 1, 0);"
                   "UPDATE documents SET opened_at = 7, seen_hash = 'h' WHERE id = 1;"
                   "DROP TABLE documents_path_cjk; DROP TABLE documents_short; DROP TABLE kept_phrase_rows; "
                   "DROP INDEX documents_sharers; DROP TABLE kept_phrases; DROP TABLE kept_phrase_documents; "
                   "ALTER TABLE documents DROP "
                   "COLUMN holds_secret;" +
                   std::string(withoutLaterColumns) + "PRAGMA user_version = 7;");
    }
    Database db(path);
    Schema::migrate(db);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    const std::string pathMatch = "SELECT rowid FROM documents_path_cjk WHERE documents_path_cjk MATCH ?";
    EXPECT_EQ(integers(db, pathMatch, {"计划"}), std::vector<std::int64_t>{1});
    EXPECT_EQ(integers(db, pathMatch, {"笔记"}), std::vector<std::int64_t>{1});
    EXPECT_TRUE(integers(db, pathMatch, {"项目计划"}).empty()); // one pair per token
    EXPECT_EQ(integers(db, "SELECT id FROM documents WHERE starred = 1 ORDER BY id"),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(integers(db, "SELECT document_id FROM document_tags WHERE tag_id = 5"),
              std::vector<std::int64_t>{2});
    EXPECT_EQ(integers(db, "SELECT document_id FROM collection_documents WHERE collection_id = 4"),
              std::vector<std::int64_t>{1});
    EXPECT_EQ(texts(db, "SELECT seen_hash FROM documents WHERE opened_at = 7"), Strings{"h"});
}

// Version 8 gave a new document the largest id plus one, so a deleted document's id came back
// for the next one. The step rebuilds the documents table without touching an id or what
// belongs to a document, keeps the foreign keys working, and no id is handed out twice after.
TEST_F(SchemaTest, Version8KeepsEveryIdAndNeverHandsOutADeletedOneAgain) {
    Strings currentIndexes;
    {
        // A version-8 file: the current format as it was before the ids were remembered.
        Database current((folder / "current.sqlite").string());
        Schema::migrate(current);
        currentIndexes =
            texts(current, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL "
                           "ORDER BY name");
        const Strings shadows = texts(current, "SELECT name FROM pragma_table_list WHERE type = 'shadow'");
        const Strings definitions =
            texts(current, "SELECT sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite%'");
        Database db(path);
        for (const std::string& definition : definitions) {
            if (std::any_of(shadows.begin(), shadows.end(), [&](const std::string& shadow) {
                    return definition.find("TABLE " + shadow + "(") != std::string::npos ||
                           definition.find("TABLE '" + shadow + "'") != std::string::npos ||
                           definition.find("TABLE \"" + shadow + "\"") != std::string::npos;
                }))
                continue;
            std::string old = definition;
            if (const auto at = old.find(" AUTOINCREMENT"); at != std::string::npos) old.erase(at, 14);
            db.execute(old);
        }
        // The secret flag came after version 9, the vectors' codes after version 10, the short
        // terms after version 11.
        db.execute("DROP TABLE documents_short; DROP TABLE kept_phrase_rows; DROP INDEX documents_sharers; "
                   "DROP TABLE kept_phrases; DROP "
                   "TABLE kept_phrase_documents; ALTER "
                   "TABLE documents DROP COLUMN holds_secret;" +
                   std::string(withoutLaterColumns) + "PRAGMA user_version = 8; PRAGMA foreign_keys = ON;");
        for (std::int64_t id : {1, 2, 3, 4})
            insertDocument(db, id, "/notes/" + std::to_string(id) + ".md", "Note",
                           "body " + std::to_string(id));
        db.execute("INSERT INTO tags (id, name, created_at) VALUES (5, '工作', 0);"
                   "INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (3, 5, 0, 0);"
                   "INSERT INTO collections (id, name, created_at) VALUES (6, '收藏', 0);"
                   "INSERT INTO collection_documents (collection_id, document_id, added_at) VALUES (6, 2, 0);"
                   "INSERT INTO links (source_id, target, target_key, target_id, kind, line) "
                   "VALUES (2, 'x', 'x', 4, 0, 1);"
                   "UPDATE documents SET opened_at = 7, summary = 's', body_id = 2 WHERE id = 2;");
        ASSERT_EQ(integer(db, "SELECT count(*) FROM sqlite_schema WHERE sql LIKE '%AUTOINCREMENT%'"), 0);
    }
    Database db(path);
    Schema::migrate(db);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(integers(db, "SELECT id FROM documents ORDER BY id"), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(integers(db, "SELECT id FROM documents WHERE starred = 1 ORDER BY id"),
              (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(integers(db, "SELECT document_id FROM document_tags WHERE tag_id = 5"),
              std::vector<std::int64_t>{3});
    EXPECT_EQ(integers(db, "SELECT document_id FROM collection_documents"), std::vector<std::int64_t>{2});
    EXPECT_EQ(texts(db, "SELECT summary || opened_at || body_id FROM documents WHERE id = 2"),
              Strings{"s7.02"});
    EXPECT_EQ(integers(db, "SELECT rowid FROM documents_fts WHERE documents_fts MATCH '\"body 3\"'"),
              std::vector<std::int64_t>{3});
    EXPECT_EQ(
        texts(db, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL ORDER BY name"),
        currentIndexes);
    EXPECT_TRUE(texts(db, "PRAGMA foreign_key_check").empty());

    // The foreign keys still lead to the rebuilt table: removing a document takes along what
    // belongs to it, and nothing can belong to a document that is not there.
    db.run("DELETE FROM documents WHERE id = 3");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM document_tags"), 0);
    EXPECT_THROW(db.run("INSERT INTO aliases (document_id, alias_key, alias) VALUES (3, 'k', 'a')"),
                 DatabaseError);

    // The largest id, deleted, is not handed out again, neither at once nor after reopening.
    db.run("DELETE FROM documents WHERE id = 4");
    EXPECT_EQ(integer(db, "SELECT count(*) FROM links WHERE target_id IS NULL"), 1);
    db.run(
        "INSERT INTO documents (path, title, source, kind, first_seen_at) VALUES ('/n/5.md', 'N', 'other', "
        "'note', 0)");
    EXPECT_EQ(db.lastInsertRowId(), 5);
    db.run("DELETE FROM documents WHERE id = 5");
    Database reopened(path);
    Schema::migrate(reopened);
    reopened.run("INSERT INTO documents (path, title, source, kind, first_seen_at) VALUES ('/n/6.md', 'N', "
                 "'other', 'note', 0)");
    EXPECT_EQ(reopened.lastInsertRowId(), 6);
}

// Version 8 does not know which documents hold secrets. The step reads no body (a large library
// would wait seconds for its window): it asks for the pass that tests every stored body once, a
// document sharing another's body included, and marks one without a body as holding none.
TEST_F(SchemaTest, Version8AsksForTheTestOfEveryStoredBodyAndThePassFlagsThem) {
    {
        Database db(path);
        Schema::migrate(db);
        insertDocument(db, 1, "/notes/keys.md", "Keys",
                       "backup\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
        insertDocument(db, 2, "/notes/plain.md", "Plain", "the password must be long");
        insertDocument(db, 3, "/notes/copy.md", "Copy", "");
        insertDocument(db, 4, "/notes/huge.md", "Huge", "");
        db.execute(
            "UPDATE documents SET body_id = id WHERE id IN (1, 2); UPDATE documents SET body_id = 1 WHERE id "
            "= 3; DROP TABLE documents_short; DROP TABLE kept_phrase_rows; DROP INDEX documents_sharers; "
            "DROP TABLE kept_phrases; DROP "
            "TABLE kept_phrase_documents; ALTER "
            "TABLE documents DROP COLUMN holds_secret;" +
            std::string(withoutLaterColumns) + "PRAGMA user_version = 8;");
    }
    {
        Database db(path);
        Schema::migrate(db);
        EXPECT_EQ(integers(db, "SELECT COUNT(*) FROM documents WHERE holds_secret IS NULL"),
                  (std::vector<std::int64_t>{4}));
    }
    LibraryIndex index(path);
    EXPECT_EQ(index.meta(LibraryIndex::secretFlagsKey), "1");
    EXPECT_EQ(index.flagSecretsBatch(0, 2), 2);
    EXPECT_EQ(index.flagSecretsBatch(2, 2), 3);
    EXPECT_EQ(index.flagSecretsBatch(3, 2), std::nullopt);
    EXPECT_EQ(index.meta(LibraryIndex::secretFlagsKey), std::nullopt);
    Database db(path);
    EXPECT_EQ(integers(db, "SELECT holds_secret FROM documents ORDER BY id"),
              (std::vector<std::int64_t>{1, 0, 1, 0}));
}

// Version 10 has no table of short terms; the step fills it from every full-text row: each
// letter, digit and pair of them in any column, and the title's own, pairs of CJK characters
// included, with ASCII letter case ignored.
TEST_F(SchemaTest, Version11GainsTheShortTermsOfEveryFullTextRow) {
    {
        Database db(path);
        Schema::migrate(db);
        insertDocument(db, 1, "/notes/a.md", "Plan 周报", "body with IO");
        insertDocument(db, 2, "/notes/Db/b.md", "Other", "nothing here");
        db.execute("UPDATE documents_fts SET tags = 'x9' WHERE rowid = 2");
    }
    testing::takeIndexBackTo(path, 11);
    Database db(path);
    Schema::migrate(db);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    struct Case {
        const char* token;
        std::vector<std::int64_t> rows;
    };
    for (const Case& c : std::vector<Case>{{"io", {1}},
                                           {"db", {2}},
                                           {"x9", {2}},
                                           {"o", {1, 2}},
                                           {"ttpl", {1}},
                                           {"tt周报", {1}},
                                           {"ttio", {}},
                                           {"ttx", {}},
                                           {"qq", {}}})
        EXPECT_EQ(integers(db,
                           "SELECT rowid FROM documents_short WHERE documents_short MATCH ? ORDER BY rowid",
                           {"\"" + std::string(c.token) + "\""}),
                  c.rows)
            << c.token;
}

// Version 12 keeps no search phrases: a reader searches it as before, and the writer's step adds
// the tables empty, so that no write pays for a phrase until one is kept.
TEST_F(SchemaTest, Version12IsSearchedAsBeforeAndGainsTheKeptPhrasesEmpty) {
    {
        Database db(path);
        Schema::migrate(db);
        for (std::int64_t id = 1; id <= 3; ++id)
            insertDocument(db, id, "/notes/" + std::to_string(id) + ".md", "Note", "the plan and the rest");
    }
    testing::takeIndexBackTo(path, 12);
    EXPECT_EQ(LibraryQueries(path).search("the", std::nullopt, 10, LibraryQueries::Snippets::omitted).size(),
              3u);
    LibraryIndex index(path);
    index.keepPhrase("\"zzz\""); // no row holds it: nothing kept
    Database db(path);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(integers(db, "SELECT count(*) FROM kept_phrases"), std::vector<std::int64_t>{0});
    EXPECT_EQ(integers(db, "SELECT count(*) FROM kept_phrase_rows"), std::vector<std::int64_t>{0});
}

// Version 13 has no index of the documents that share a body: a reader finds them through the
// index of bodies as before, and the writer's step indexes every one of them, and them alone.
TEST_F(SchemaTest, Version13IsSearchedAsBeforeAndGainsTheIndexOfSharers) {
    {
        Database db(path);
        Schema::migrate(db);
        for (std::int64_t id = 1; id <= 5; ++id)
            insertDocument(db, id, "/notes/" + std::to_string(id) + ".md", "Note " + std::to_string(id),
                           id == 1 ? "the shared plan" : "");
        db.run("UPDATE documents SET body_id = CASE WHEN id IN (2, 4) THEN 1 ELSE id END");
    }
    testing::takeIndexBackTo(path, 13);
    const auto found = [&] {
        LibraryQueries reader(path, LibraryQueries::FileReads::copied);
        std::vector<std::int64_t> ids;
        for (const SearchHit& hit :
             reader.search("shared plan", std::nullopt, 10, LibraryQueries::Snippets::omitted))
            ids.push_back(hit.document.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    EXPECT_EQ(found(), (std::vector<std::int64_t>{1, 2, 4}));
    LibraryIndex index(path);
    Database db(path);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(
        integers(db, "SELECT id FROM documents INDEXED BY documents_sharers WHERE body_id != id ORDER BY id"),
        (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(found(), (std::vector<std::int64_t>{1, 2, 4}));
}

// Notes 1 to `count`, each holding "the plan" after a run of its own length, every third "the"
// and "plan" twice: phrases to keep whose counts and sizes differ from note to note.
void insertPlanNotes(Database& db, std::int64_t count) {
    for (std::int64_t id = 1; id <= count; ++id)
        insertDocument(db, id, "/notes/" + std::to_string(id) + ".md", "Note " + std::to_string(id),
                       std::string(static_cast<std::size_t>(id % 7), 'x') + " the plan" +
                           (id % 3 == 0 ? " and the rest of the plan" : ""));
}

// Version 13 kept its phrases' rows ordered by reach, found by document through an index of their
// own. A reader searches them as they are; the writer's step moves every kept row to the table
// that finds a phrase's row by document in one seek, notes which documents each phrase has rows
// for, and the searches give what they gave.
TEST_F(SchemaTest, Version13KeepsItsKeptRowsAndTheirSearches) {
    {
        Database db(path);
        Schema::migrate(db);
        insertPlanNotes(db, 40);
    }
    {
        LibraryIndex index(path);
        index.keepPhrase("\"the\"");
        index.keepPhrase("\"plan\"");
    }
    auto keptRows = [&](Database& db) {
        return db.query("SELECT phrase_id, document, reach, frequency, title_body_frequency, size FROM "
                        "kept_phrase_rows ORDER BY phrase_id, document",
                        {}, [](const Statement::Row& row) {
                            return std::tuple(row.integer(0), row.integer(1), row.real(2), row.real(3),
                                              row.real(4), row.integer(5));
                        });
    };
    auto hits = [&] {
        std::vector<std::vector<std::int64_t>> found;
        LibraryQueries queries(path);
        for (const char* text : {"the", "plan", "plan the"}) {
            found.emplace_back();
            for (const SearchHit& hit :
                 queries.search(text, std::nullopt, 10, LibraryQueries::Snippets::omitted))
                found.back().push_back(hit.document.id);
        }
        return found;
    };
    const auto searched = hits();
    ASSERT_EQ(searched.front().size(), 10u);
    std::vector<std::tuple<std::int64_t, std::int64_t, double, double, double, std::int64_t>> kept;
    {
        Database db(path);
        kept = keptRows(db);
        ASSERT_FALSE(kept.empty());
    }
    testing::takeIndexBackTo(path, 13);
    EXPECT_EQ(hits(), searched) << "a reader of version 13";
    LibraryIndex index(path);
    Database db(path);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(keptRows(db), kept);
    EXPECT_EQ(integers(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'kept_phrase_rows_documents'"),
              std::vector<std::int64_t>{0});
    // Which documents each phrase has rows for, one bit each.
    EXPECT_EQ(
        integers(db, "SELECT sum(bits) FROM kept_phrase_documents GROUP BY phrase_id ORDER BY phrase_id"),
        integers(db,
                 "SELECT sum(1 << document) FROM kept_phrase_rows GROUP BY phrase_id ORDER BY phrase_id"));
    EXPECT_EQ(hits(), searched);
}

// Version 16 kept which documents each phrase has rows for, without their counts beside them. A
// reader searches it as it is; the writer's step fills every chunk's counts from the kept rows,
// over several chunks of 64 documents, and the searches give what they gave.
TEST_F(SchemaTest, Version16FillsTheCountsOfEveryKeptChunk) {
    {
        Database db(path);
        Schema::migrate(db);
        insertPlanNotes(db, 150);
        db.run("DELETE FROM documents_fts WHERE rowid % 11 = 0");
    }
    {
        LibraryIndex index(path);
        index.keepPhrase("\"the\"");
        index.keepPhrase("\"plan\"");
    }
    auto hits = [&] {
        std::vector<std::vector<std::int64_t>> found;
        LibraryQueries queries(path);
        for (const char* text : {"plan the", "the plan"}) {
            found.emplace_back();
            for (const SearchHit& hit :
                 queries.search(text, std::nullopt, 30, LibraryQueries::Snippets::omitted))
                found.back().push_back(hit.document.id);
        }
        return found;
    };
    // Every chunk's entries, in bit order, against the kept rows of its documents.
    using Entry = std::tuple<std::int64_t, std::int64_t, double, double, std::int64_t>;
    auto chunked = [&](Database& db) {
        std::vector<Entry> entries;
        db.forEach("SELECT key >> 32, key & 4294967295, bits, counts FROM kept_phrase_counts ORDER BY key",
                   {}, [&](const Statement::Row& row) {
                       KeptChunk chunk;
                       chunk.bits = static_cast<std::uint64_t>(row.integer(2));
                       chunk.counts = std::string(row.blobView(3));
                       EXPECT_TRUE(chunk.consistent());
                       for (unsigned bit = 0; bit < 64; ++bit)
                           if (const auto counts = chunk.find(bit))
                               entries.emplace_back(row.integer(0), row.integer(1) * 64 + bit,
                                                    counts->frequency, counts->titleBodyFrequency,
                                                    counts->size);
                   });
        return entries;
    };
    auto keptRows = [&](Database& db) {
        return db.query(
            "SELECT phrase_id, document, frequency, title_body_frequency, size FROM kept_phrase_rows "
            "ORDER BY phrase_id, document",
            {}, [](const Statement::Row& row) {
                return Entry{row.integer(0), row.integer(1), row.real(2), row.real(3), row.integer(4)};
            });
    };
    const auto searched = hits();
    ASSERT_EQ(searched.front().size(), 30u);
    {
        Database db(path);
        ASSERT_EQ(integer(db, "SELECT count(DISTINCT key & 4294967295) FROM kept_phrase_counts"), 3);
    }
    testing::takeIndexBackTo(path, 16);
    {
        Database db(path);
        EXPECT_EQ(integer(db, "SELECT count(*) FROM sqlite_schema WHERE name = 'kept_phrase_counts'"), 0);
    }
    EXPECT_EQ(hits(), searched) << "a reader of version 16";
    LibraryIndex index(path);
    Database db(path);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(chunked(db), keptRows(db));
    EXPECT_EQ(hits(), searched);
}

// Version 15 had no mark for a file brought in by hand: the step adds it unset, what was kept
// stays kept, and a marked file is kept by the scan's read as by the filter's.
TEST_F(SchemaTest, Version15GainsTheHandMarkUnsetAndKeepsWhatWasKept) {
    {
        Database db(path);
        Schema::migrate(db);
        // Odd ids are starred: the even ones are kept only when opened or marked.
        for (std::int64_t id = 2; id <= 6; id += 2)
            insertDocument(db, id, "/notes/" + std::to_string(id) + ".md", "Note", "");
        db.run("UPDATE documents SET opened_at = 7 WHERE id = 2");
    }
    testing::takeIndexBackTo(path, 15);
    LibraryIndex index(path);
    {
        Database db(path);
        EXPECT_EQ(Schema::userVersion(db), Schema::version);
        EXPECT_EQ(integers(db, "SELECT count(*) FROM documents WHERE added_by_hand = 0"),
                  std::vector<std::int64_t>{3});
    }
    EXPECT_EQ(index.keptPaths(), std::set<std::string>{"/notes/2.md"});
    index.markAddedByHand(6);
    const std::set<std::string> kept{"/notes/2.md", "/notes/6.md"};
    EXPECT_EQ(index.keptPaths(), kept);
    EXPECT_EQ(index.storedFiles().kept, kept);
}

TEST_F(SchemaTest, CurrentVersionOnlyGetsThePragmas) {
    {
        Database db(path);
        Schema::migrate(db);
        insertDocument(db, 1, "/a.md", "A", "");
    }
    Database db(path);
    Schema::migrate(db);
    // The flags a re-run of any step would set for an existing document stay absent.
    EXPECT_TRUE(meta(db).empty());
    EXPECT_EQ(integer(db, "PRAGMA foreign_keys"), 1);
}

TEST_F(SchemaTest, NewerVersionIsRefusedAndLeftByteForByteUntouched) {
    {
        Database db(path);
        db.execute("CREATE TABLE documents (id INTEGER PRIMARY KEY, future TEXT); PRAGMA user_version = 99;");
    }
    const std::string before = TemporaryDirectory::read(path);
    {
        Database db(path);
        try {
            Schema::migrate(db);
            FAIL() << "a newer file was accepted for writing";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.message(), "索引数据库来自更新版本的 Quillet（版本 99），无法写入");
            EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
        }
    }
    EXPECT_EQ(TemporaryDirectory::read(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
}

TEST_F(SchemaTest, FailedMigrationLeavesTheOldVersionAndContents) {
    writeVersion2Library();
    {
        Database db(path);
        // The file may not grow: the first new page fails as a full disk would.
        const std::int64_t pages = integer(db, "PRAGMA page_count");
        db.execute("PRAGMA max_page_count = " + std::to_string(pages));
        try {
            Schema::migrate(db);
            FAIL() << "migration succeeded on a full disk";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), SQLITE_FULL);
        }
    }
    Database db(path);
    EXPECT_EQ(Schema::userVersion(db), 2);
    EXPECT_EQ(columns(db, "documents").size(), 18u);
    EXPECT_EQ(columns(db, "documents_fts"), (Strings{"title", "path", "body"}));
    EXPECT_TRUE(columns(db, "tags").empty());
    EXPECT_EQ(meta(db), (std::map<std::string, std::string>{{"scan.scannedRoots", "[\"/notes\"]"}}));
    EXPECT_EQ(integers(db, "SELECT id FROM documents ORDER BY id"), (std::vector<std::int64_t>{3, 8}));

    // With room again the same file migrates.
    Schema::migrate(db);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
}

TEST_F(SchemaTest, DeletingADocumentCascadesToEverythingThatBelongsToIt) {
    Database db(path);
    Schema::migrate(db);
    insertDocument(db, 1, "/a.md", "A", "");
    insertDocument(db, 2, "/b.md", "B", "");
    db.execute(R"sql(
        INSERT INTO tags (id, name, created_at) VALUES (1, 'Tag', 0);
        INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (1, 1, 0, 0), (2, 1, 0, 0);
        INSERT INTO collections (id, name, created_at) VALUES (1, 'C', 0);
        INSERT INTO collection_documents (collection_id, document_id, added_at) VALUES (1, 1, 0), (1, 2, 0);
        INSERT INTO snapshots (document_id, content_hash, data, size, created_at) VALUES (1, 'h', x'00', 1, 0);
        INSERT INTO links (source_id, target, target_key, target_id, kind, line) VALUES (1, 'b', 'b', 2, 0, 1);
        INSERT INTO links (source_id, target, target_key, target_id, kind, line) VALUES (2, 'a', 'a', 1, 0, 1);
        INSERT INTO aliases (document_id, alias_key, alias) VALUES (1, 'x', 'X');
        INSERT INTO ai_state (document_id, status, processed_at) VALUES (1, 0, 0);
        INSERT INTO embeddings (document_id, content_hash, model, vector) VALUES (1, 'h', 'm', x'00');
    )sql");
    db.run("DELETE FROM documents WHERE id = 1");

    for (const char* sql :
         {"SELECT count(*) FROM document_tags WHERE document_id = 1",
          "SELECT count(*) FROM collection_documents WHERE document_id = 1", "SELECT count(*) FROM snapshots",
          "SELECT count(*) FROM links WHERE source_id = 1", "SELECT count(*) FROM aliases",
          "SELECT count(*) FROM ai_state", "SELECT count(*) FROM embeddings",
          "SELECT count(*) FROM links WHERE target_id = 1"}) {
        EXPECT_EQ(integer(db, sql), 0) << sql;
    }
    EXPECT_EQ(integer(db, "SELECT count(*) FROM links WHERE source_id = 2 AND target_id IS NULL"), 1);
    EXPECT_EQ(integer(db, "SELECT count(*) FROM tags"), 1);

    try {
        db.run("INSERT INTO document_tags (document_id, tag_id, source, created_at) VALUES (99, 1, 0, 0)");
        FAIL() << "a tag row for a missing document was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    }
    // Tag names are unique regardless of letter case.
    EXPECT_THROW(db.run("INSERT INTO tags (name, created_at) VALUES ('tag', 0)"), DatabaseError);
}

} // namespace
} // namespace quillet
