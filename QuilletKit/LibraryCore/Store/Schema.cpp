#include "LibraryCore/Store/Schema.hpp"

#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/KeptChunk.hpp"
#include "LibraryCore/Index/ShortTerms.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Store/VectorCode.hpp"

#include <bit>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet {

namespace {

// WAL persists in the file; the other two hold for the writer's connection only.
constexpr const char* connectionPragmas = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; "
                                          "PRAGMA foreign_keys = ON;";

constexpr const char* version1 = R"sql(
CREATE TABLE documents (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    file_key TEXT,
    size INTEGER NOT NULL DEFAULT 0,
    mtime REAL NOT NULL DEFAULT 0,
    content_hash TEXT,
    title TEXT NOT NULL,
    project_root TEXT,
    project_name TEXT,
    source TEXT NOT NULL,
    kind TEXT NOT NULL,
    tier INTEGER NOT NULL DEFAULT 0,
    is_placeholder INTEGER NOT NULL DEFAULT 0,
    first_seen_at REAL NOT NULL,
    changed_at REAL,
    opened_at REAL,
    seen_hash TEXT,
    starred INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX documents_file_key ON documents(file_key);
CREATE INDEX documents_hash ON documents(content_hash);
CREATE INDEX documents_project ON documents(project_root);
CREATE INDEX documents_changed ON documents(changed_at);
CREATE INDEX documents_mtime ON documents(mtime);
CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tokenize = 'trigram');
CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql";

constexpr const char* version2 = R"sql(
CREATE VIRTUAL TABLE documents_cjk USING fts5(text, content = '', detail = 'none', tokenize = 'unicode61');
)sql";

constexpr const char* version3 = R"sql(
ALTER TABLE documents ADD COLUMN summary TEXT;
ALTER TABLE documents ADD COLUMN ai_kind TEXT;
ALTER TABLE documents ADD COLUMN tags_locked INTEGER NOT NULL DEFAULT 0;
ALTER TABLE documents ADD COLUMN link_name TEXT;
CREATE INDEX documents_link_name ON documents(link_name);
CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    color INTEGER NOT NULL DEFAULT 0,
    emoji TEXT,
    pinned INTEGER NOT NULL DEFAULT 0,
    created_at REAL NOT NULL
);
CREATE TABLE document_tags (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    source INTEGER NOT NULL,
    confidence REAL,
    pending INTEGER NOT NULL DEFAULT 0,
    created_at REAL NOT NULL,
    PRIMARY KEY (document_id, tag_id)
);
CREATE INDEX document_tags_tag ON document_tags(tag_id);
CREATE TABLE collections (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    emoji TEXT,
    query TEXT,
    position INTEGER NOT NULL DEFAULT 0,
    created_at REAL NOT NULL
);
CREATE TABLE collection_documents (
    collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    added_at REAL NOT NULL,
    PRIMARY KEY (collection_id, document_id)
);
CREATE TABLE snapshots (
    id INTEGER PRIMARY KEY,
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    content_hash TEXT NOT NULL,
    data BLOB NOT NULL,
    size INTEGER NOT NULL,
    created_at REAL NOT NULL,
    UNIQUE (document_id, content_hash)
);
CREATE INDEX snapshots_created ON snapshots(created_at);
CREATE TABLE links (
    source_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    target TEXT NOT NULL,
    target_key TEXT NOT NULL,
    target_id INTEGER REFERENCES documents(id) ON DELETE SET NULL,
    anchor TEXT,
    alias TEXT,
    kind INTEGER NOT NULL,
    line INTEGER NOT NULL,
    context TEXT
);
CREATE INDEX links_source ON links(source_id);
CREATE INDEX links_target_key ON links(target_key);
CREATE INDEX links_target_id ON links(target_id);
CREATE TABLE aliases (
    document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,
    alias_key TEXT NOT NULL,
    alias TEXT NOT NULL,
    PRIMARY KEY (document_id, alias_key)
);
CREATE INDEX aliases_key ON aliases(alias_key);
CREATE TABLE ai_state (
    document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    content_hash TEXT,
    size INTEGER NOT NULL DEFAULT 0,
    status INTEGER NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    processed_at REAL NOT NULL,
    error TEXT
);
CREATE TABLE embeddings (
    document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,
    content_hash TEXT NOT NULL,
    model TEXT NOT NULL,
    vector BLOB NOT NULL
);
CREATE INDEX embeddings_model ON embeddings(model);
CREATE VIRTUAL TABLE documents_fts_v3 USING fts5(title, path, body, tags, tokenize = 'trigram');
INSERT INTO documents_fts_v3 (rowid, title, path, body, tags)
    SELECT rowid, title, path, body, '' FROM documents_fts;
DROP TABLE documents_fts;
ALTER TABLE documents_fts_v3 RENAME TO documents_fts;
)sql";

// Flags the link and alias backfill; only a library with documents has anything to backfill.
constexpr const char* flagMetadataBackfill =
    "INSERT OR REPLACE INTO meta (key, value) SELECT 'metadata.backfill', '1' WHERE EXISTS (SELECT 1 FROM "
    "documents)";

constexpr const char* version6 = R"sql(
ALTER TABLE documents ADD COLUMN body_id INTEGER;
UPDATE documents SET body_id = id;
CREATE INDEX documents_body ON documents(body_id);
INSERT OR REPLACE INTO meta (key, value) SELECT 'fulltext.dedupe', '1' WHERE EXISTS (SELECT 1 FROM documents);
)sql";

constexpr const char* version7 = R"sql(
CREATE TABLE scope_decisions (
    path TEXT PRIMARY KEY,
    state INTEGER NOT NULL,
    decided_at REAL NOT NULL
);
)sql";

// Two CJK characters are found in a path through the path's character pairs instead of a
// substring test of every stored path. The pairs are kept apart from those of title, body and
// tags, because a document that shares another's body is found through that body, never
// through the other document's path.
constexpr const char* version8 = "CREATE VIRTUAL TABLE documents_path_cjk USING fts5(text, content = '', "
                                 "detail = 'none', tokenize = 'unicode61')";

// Whether a document's indexed body holds something that looks like a credential: written with
// the body, so that what the index hands out beside a document (search excerpts, link contexts)
// is decided on the whole document once per version instead of on each excerpt. NULL: not yet
// known, to be tested when it is needed. The stored bodies are tested by the service's
// background pass, which the flag asks for: reading every body here would hold the opening
// of a large library for seconds.
constexpr const char* version10 = R"sql(
ALTER TABLE documents ADD COLUMN holds_secret INTEGER;
INSERT OR REPLACE INTO meta (key, value) SELECT 'secrets.backfill', '1' WHERE EXISTS (SELECT 1 FROM documents);
)sql";

// Each vector's compact code (see VectorCode.hpp), in an index of its own ordered as the vectors
// are compared: a search by meaning in a fresh process reads the codes of one model from there
// rather than every vector of the table. NULL: a vector without a code, compared in full.
constexpr const char* version11 = R"sql(
ALTER TABLE embeddings ADD COLUMN code BLOB;
CREATE INDEX embeddings_codes ON embeddings(model, document_id, code);
)sql";

// Terms of one or two letters or digits, and the title test of the order their hits take, are
// narrowed through the tokens of ShortTerms instead of a substring test of every title, path,
// body and tag.
constexpr const char* version12 = "CREATE VIRTUAL TABLE documents_short USING fts5(text, content = '', "
                                  "detail = 'none', tokenize = 'ascii')";

// The rows of the few common phrases kept for their ranking (see KeptPhrases.hpp): none until a
// phrase is searched often enough.
constexpr const char* version13 = R"sql(
CREATE TABLE kept_phrases (
    id INTEGER PRIMARY KEY,
    phrase TEXT NOT NULL UNIQUE,
    average_size REAL NOT NULL,
    rows INTEGER NOT NULL,
    title_body_rows INTEGER NOT NULL,
    used REAL NOT NULL
);
CREATE TABLE kept_phrase_rows (
    phrase_id INTEGER NOT NULL,
    reach REAL NOT NULL,
    document INTEGER NOT NULL,
    frequency REAL NOT NULL,
    title_body_frequency REAL NOT NULL,
    size INTEGER NOT NULL,
    PRIMARY KEY (phrase_id, reach DESC, document)
) WITHOUT ROWID;
CREATE INDEX kept_phrase_rows_documents ON kept_phrase_rows(document);
)sql";

// The documents that share another's body, in an index of their own: a search reads them all
// before it ranks, and a process that asks once found them by reading the whole index of
// bodies, one entry for every document, most of a rare word's search in a large library. In
// the order of the index of bodies, so that a look-up by body meets them as before.
constexpr const char* version14 =
    "CREATE INDEX documents_sharers ON documents(body_id, id) WHERE body_id != id";

// A kept row is looked up by its phrase and document in one seek, as a search of phrases joined
// by AND does for every row it reads, and the rows are read by reach through an index that holds
// every column; beside them, for each phrase, which documents it has rows for, 64 to an integer,
// so that a search looks up only the rows that are there. The rows kept so far stay (the bits of
// distinct documents add up to their union).
constexpr const char* version15 = R"sql(
CREATE TABLE kept_phrase_rows_by_document (
    phrase_id INTEGER NOT NULL,
    document INTEGER NOT NULL,
    reach REAL NOT NULL,
    frequency REAL NOT NULL,
    title_body_frequency REAL NOT NULL,
    size INTEGER NOT NULL,
    PRIMARY KEY (phrase_id, document)
) WITHOUT ROWID;
INSERT INTO kept_phrase_rows_by_document (phrase_id, document, reach, frequency, title_body_frequency, size)
    SELECT phrase_id, document, reach, frequency, title_body_frequency, size FROM kept_phrase_rows;
DROP TABLE kept_phrase_rows;
ALTER TABLE kept_phrase_rows_by_document RENAME TO kept_phrase_rows;
CREATE INDEX kept_phrase_rows_by_reach
    ON kept_phrase_rows(phrase_id, reach DESC, document, frequency, size, title_body_frequency);
CREATE TABLE kept_phrase_documents (
    phrase_id INTEGER NOT NULL,
    chunk INTEGER NOT NULL,
    bits INTEGER NOT NULL,
    PRIMARY KEY (phrase_id, chunk)
) WITHOUT ROWID;
INSERT INTO kept_phrase_documents (phrase_id, chunk, bits)
    SELECT phrase_id, document >> 6, sum(1 << (document & 63)) FROM kept_phrase_rows
    GROUP BY phrase_id, document >> 6;
)sql";

// A file the user brought into the library by hand (imported where it lies, or dropped on a tag
// or folder) stays there whatever the import filter says of its source, as an opened one does.
constexpr const char* version16 = "ALTER TABLE documents ADD COLUMN added_by_hand INTEGER NOT NULL DEFAULT 0";

// For each chunk of 64 documents a kept phrase has rows for, those rows' counts beside their
// bits, so that one read answers the look-ups of all of them (see KeptChunk.hpp). Keyed by one
// integer (the phrase's id times 2^32, plus the chunk): rows of a kilobyte in a table keyed by
// its columns leave a few keys to each of its inner pages, and a seek goes down ten levels. The
// chunks of the phrases kept so far are filled from their rows.
constexpr const char* version17 = R"sql(
CREATE TABLE kept_phrase_counts (
    key INTEGER PRIMARY KEY,
    bits INTEGER NOT NULL,
    counts BLOB NOT NULL
)
)sql";

// The full-text tables as the latest version defines them.
constexpr const char* fullTextTable =
    "CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tags, tokenize = 'trigram')";
constexpr const char* bigramTable = "CREATE VIRTUAL TABLE documents_cjk USING fts5(text, content = '', "
                                    "detail = 'none', tokenize = 'unicode61')";

// SQLite gives a new row the largest id plus one, so the id of the last document deleted
// came back for the next one inserted: an id an agent kept could later name another document.
// AUTOINCREMENT remembers the largest id ever given. SQLite cannot add it to an existing
// table, so the table is made anew from its own definition, which holds every column added
// since version 1.
constexpr std::string_view integerKey = "id INTEGER PRIMARY KEY";
constexpr const char* rebuiltDocuments = "documents_rebuilt";

[[noreturn]] void refuseNewerVersion(int version) {
    char message[160];
    std::snprintf(message, sizeof message, "索引数据库来自更新版本的 Quillet（版本 %d），无法写入", version);
    throw DatabaseError(SQLITE_CANTOPEN, message);
}

// Fills the counts of every chunk of the kept rows, read in the order of their documents.
void fillKeptChunks(Database& db) {
    KeptChunk::Gathering chunks([&](std::int64_t phrase, std::int64_t chunk, const KeptChunk& gathered) {
        db.run("INSERT INTO kept_phrase_counts (key, bits, counts) VALUES (?, ?, ?)",
               {KeptChunk::key(phrase, chunk), static_cast<std::int64_t>(gathered.bits),
                SQLValue::blob(Bytes(gathered.counts.begin(), gathered.counts.end()))});
    });
    db.forEach("SELECT phrase_id, document, frequency, title_body_frequency, size FROM kept_phrase_rows "
               "ORDER BY phrase_id, document",
               {}, [&](const Statement::Row& row) {
                   chunks.add(row.integer(0), row.integer(1),
                              {row.real(2), row.real(3), static_cast<std::int32_t>(row.integer(4))});
               });
    chunks.finish();
}

// Fills the bigram table from the full-text rows that exist before it.
void fillBigrams(Database& db) {
    Statement& rows = db.prepare("SELECT rowid, title, body FROM documents_fts");
    rows.bind({});
    try {
        while (rows.step()) {
            const std::string bigrams = CJKBigrams::text(rows.text(1) + "\n" + rows.text(2));
            if (bigrams.empty()) continue;
            db.run("INSERT INTO documents_cjk (rowid, text) VALUES (?, ?)", {rows.integer(0), bigrams});
        }
    } catch (...) {
        rows.reset();
        throw;
    }
}

// Fills the path pairs from the full-text rows' paths, which are what a later delete removes.
void fillPathBigrams(Database& db) {
    Statement& rows = db.prepare("SELECT rowid, path FROM documents_fts");
    rows.bind({});
    try {
        while (rows.step()) {
            const std::string bigrams = CJKBigrams::text(rows.textView(1));
            if (bigrams.empty()) continue;
            db.run("INSERT INTO documents_path_cjk (rowid, text) VALUES (?, ?)", {rows.integer(0), bigrams});
        }
    } catch (...) {
        rows.reset();
        throw;
    }
}

// Codes for the vectors stored before they had one.
void fillVectorCodes(Database& db) {
    static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian floats");
    Statement& rows = db.prepare("SELECT document_id, vector FROM embeddings");
    rows.bind({});
    std::vector<std::pair<std::int64_t, Bytes>> codes;
    try {
        std::vector<float> vector;
        while (rows.step()) {
            const std::string_view bytes = rows.blobView(1);
            vector.resize(bytes.size() / sizeof(float));
            std::memcpy(vector.data(), bytes.data(), vector.size() * sizeof(float));
            codes.emplace_back(rows.integer(0), VectorCode::encode(vector));
        }
    } catch (...) {
        rows.reset();
        throw;
    }
    for (const auto& [id, code] : codes)
        db.run("UPDATE embeddings SET code = ? WHERE document_id = ?", {code, id});
}

// Fills the short terms from the full-text rows, whose columns are what a later delete removes.
void fillShortTerms(Database& db) {
    Statement& rows = db.prepare("SELECT rowid, title, path, body, tags FROM documents_fts");
    rows.bind({});
    try {
        while (rows.step()) {
            const std::string tokens =
                ShortTerms::text(rows.textView(1), rows.textView(2), rows.textView(3), rows.textView(4));
            if (tokens.empty()) continue;
            db.run("INSERT INTO documents_short (rowid, text) VALUES (?, ?)", {rows.integer(0), tokens});
        }
    } catch (...) {
        rows.reset();
        throw;
    }
}

} // namespace

int Schema::userVersion(Database& db) {
    return static_cast<int>(db.queryOne("PRAGMA user_version", {}, [](const Statement::Row& row) {
                                  return row.integer(0);
                              }).value_or(0));
}

void Schema::migrateToVersion3(Database& db) {
    db.execute(version3);
    db.run(flagMetadataBackfill);
    const auto documents = db.query("SELECT id, path FROM documents", {}, [](const Statement::Row& row) {
        return std::pair(row.integer(0), row.text(1));
    });
    for (const auto& [id, path] : documents) {
        db.run("UPDATE documents SET link_name = ? WHERE id = ?", {LinkKey::forFile(path), id});
    }
}

void Schema::migrateToVersion9(Database& db) {
    const auto text = [](const Statement::Row& row) { return row.text(0); };
    if (db.queryOne("PRAGMA foreign_keys", {}, [](const Statement::Row& row) {
              return row.integer(0);
          }).value_or(1) != 0)
        throw DatabaseError(SQLITE_MISUSE, "rebuilding the documents table with foreign keys on");
    std::string definition =
        db.queryOne("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'documents'", {}, text)
            .value_or("");
    const std::size_t key = definition.find(integerKey);
    const std::size_t name = definition.find("documents");
    if (key == std::string::npos || name == std::string::npos)
        throw DatabaseError(SQLITE_CORRUPT, "the documents table has no integer key");
    if (definition.find("AUTOINCREMENT") != std::string::npos) return;
    definition.insert(key + integerKey.size(), " AUTOINCREMENT");
    definition.replace(name, std::string_view("documents").size(), rebuiltDocuments);
    // Indexes and triggers go with the old table; their definitions are made again on the new.
    const std::vector<std::string> dependents = db.query(
        "SELECT sql FROM sqlite_schema WHERE tbl_name = 'documents' AND type IN ('index', 'trigger') "
        "AND sql IS NOT NULL ORDER BY type, name",
        {}, text);
    db.execute(definition);
    db.execute(std::string("INSERT INTO ") + rebuiltDocuments + " SELECT * FROM documents");
    db.execute("DROP TABLE documents");
    db.execute(std::string("ALTER TABLE ") + rebuiltDocuments + " RENAME TO documents");
    for (const std::string& dependent : dependents)
        db.execute(dependent);
}

void Schema::emptyAll(Database& db) {
    for (const char* statement : {"DELETE FROM links",
                                  "DELETE FROM aliases",
                                  "DELETE FROM snapshots",
                                  "DELETE FROM embeddings",
                                  "DELETE FROM ai_state",
                                  "DELETE FROM document_tags",
                                  "DELETE FROM collection_documents",
                                  "DELETE FROM documents",
                                  "DELETE FROM sqlite_sequence WHERE name = 'documents'", // ids from 1 again
                                  "DELETE FROM tags",
                                  "DELETE FROM collections",
                                  "DELETE FROM scope_decisions",
                                  "DELETE FROM meta",
                                  "DELETE FROM kept_phrase_rows",
                                  "DELETE FROM kept_phrase_documents",
                                  "DELETE FROM kept_phrase_counts",
                                  "DELETE FROM kept_phrases",
                                  "DROP TABLE IF EXISTS discarded_fts",
                                  "DROP TABLE IF EXISTS discarded_cjk",
                                  "DROP TABLE IF EXISTS discarded_path_cjk",
                                  "DROP TABLE IF EXISTS discarded_short",
                                  "ALTER TABLE documents_fts RENAME TO discarded_fts",
                                  fullTextTable,
                                  "ALTER TABLE documents_cjk RENAME TO discarded_cjk",
                                  bigramTable,
                                  "ALTER TABLE documents_path_cjk RENAME TO discarded_path_cjk",
                                  version8,
                                  "ALTER TABLE documents_short RENAME TO discarded_short",
                                  version12})
        db.run(statement);
}

void Schema::dropDiscarded(Database& db) {
    for (const char* table : {"discarded_fts", "discarded_cjk", "discarded_path_cjk", "discarded_short"}) {
        const bool present = db.queryOne("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?",
                                         {std::string(table)}, [](const Statement::Row&) { return true; })
                                 .value_or(false);
        if (present) db.execute(std::string("DROP TABLE ") + table);
    }
}

void Schema::migrate(Database& db) {
    // Read before the pragmas: a file of a later version must not be touched at all, and
    // switching its journal mode would already write to it.
    const int found = userVersion(db);
    if (found > version) refuseNewerVersion(found);
    db.execute(connectionPragmas);
    if (found == version) return;

    // Foreign keys can only be switched outside a transaction; they are off while the documents
    // table is rebuilt and on again afterwards, whatever happened.
    const bool rebuildsDocuments = found < 9;
    if (rebuildsDocuments) db.execute("PRAGMA foreign_keys = OFF");
    struct ForeignKeysBackOn {
        Database& db;
        bool active;
        ~ForeignKeysBackOn() {
            if (!active) return;
            try {
                db.execute("PRAGMA foreign_keys = ON");
            } catch (...) {
            }
        }
    } foreignKeysBackOn{db, rebuildsDocuments};

    db.transaction([&] {
        if (found < 1) db.execute(version1);
        if (found < 2) {
            db.execute(version2);
            fillBigrams(db);
        }
        if (found < 3) migrateToVersion3(db);
        if (found < 4) {
            // The link and alias backfill starts again from the beginning.
            db.run(flagMetadataBackfill);
            db.run("DELETE FROM meta WHERE key = 'metadata.backfillCursor'");
        }
        if (found < 5) {
            // Tags read from the files are derived again by the backfill; tags left without
            // documents and without anything the user chose for them go with them.
            db.run("DELETE FROM document_tags WHERE source = 2");
            db.run("DELETE FROM tags WHERE pinned = 0 AND color = 0 AND emoji IS NULL\n"
                   "AND id NOT IN (SELECT DISTINCT tag_id FROM document_tags)");
        }
        if (found < 6) db.execute(version6);
        if (found < 7) db.execute(version7);
        if (found < 8) {
            db.execute(version8);
            fillPathBigrams(db);
        }
        if (found < 9) migrateToVersion9(db);
        if (found < 10) db.execute(version10);
        if (found < 11) {
            db.execute(version11);
            fillVectorCodes(db);
        }
        if (found < 12) {
            db.execute(version12);
            fillShortTerms(db);
        }
        if (found < 13) db.execute(version13);
        if (found < 14) db.execute(version14);
        if (found < 15) db.execute(version15);
        if (found < 16) db.execute(version16);
        if (found < 17) {
            db.execute(version17);
            fillKeptChunks(db);
        }
        db.execute("PRAGMA user_version = " + std::to_string(version));
    });
}

} // namespace quillet
