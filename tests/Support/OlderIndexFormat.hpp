// Takes a current index file, documents and all, back to the format an earlier version stored:
// what each later version added is taken out again, newest first. For the versions the readers
// still read (7 and later), which an application update finds on disk.
#pragma once

#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/Schema.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::testing {

inline void takeIndexBackTo(const std::string& path, int version) {
    if (version < Schema::oldestReadVersion || version >= Schema::version)
        throw std::invalid_argument("no earlier format the readers read");
    Database db(path);
    const auto text = [](const Statement::Row& row) { return row.text(0); };
    db.execute("PRAGMA foreign_keys = OFF");
    db.transaction([&] {
        if (version < 17) db.execute("DROP TABLE kept_phrase_counts");
        if (version < 16) db.execute("ALTER TABLE documents DROP COLUMN added_by_hand");
        if (version < 15)
            // The kept rows as versions 13 and 14 stored them, rows and all: ordered by reach,
            // found by document through an index of their own, no note of their documents.
            db.execute(R"sql(
CREATE TABLE kept_phrase_rows_older (
    phrase_id INTEGER NOT NULL,
    reach REAL NOT NULL,
    document INTEGER NOT NULL,
    frequency REAL NOT NULL,
    title_body_frequency REAL NOT NULL,
    size INTEGER NOT NULL,
    PRIMARY KEY (phrase_id, reach DESC, document)
) WITHOUT ROWID;
INSERT INTO kept_phrase_rows_older SELECT phrase_id, reach, document, frequency, title_body_frequency, size
    FROM kept_phrase_rows;
DROP TABLE kept_phrase_rows;
ALTER TABLE kept_phrase_rows_older RENAME TO kept_phrase_rows;
CREATE INDEX kept_phrase_rows_documents ON kept_phrase_rows(document);
DROP TABLE kept_phrase_documents;
)sql");
        if (version < 14) db.execute("DROP INDEX documents_sharers");
        if (version < 13) db.execute("DROP TABLE kept_phrase_rows; DROP TABLE kept_phrases;");
        if (version < 12) db.execute("DROP TABLE documents_short");
        if (version < 11) db.execute("DROP INDEX embeddings_codes; ALTER TABLE embeddings DROP COLUMN code;");
        if (version < 10)
            db.execute("ALTER TABLE documents DROP COLUMN holds_secret; DELETE FROM meta WHERE key = "
                       "'secrets.backfill';");
        if (version < 9) {
            // The documents table as it was before its ids were remembered, rows, ids and
            // indexes kept.
            std::string definition = *db.queryOne(
                "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'documents'", {}, text);
            definition.erase(definition.find(" AUTOINCREMENT"), std::string(" AUTOINCREMENT").size());
            definition.replace(definition.find("documents"), std::string("documents").size(),
                               "documents_older");
            const std::vector<std::string> indexes =
                db.query("SELECT sql FROM sqlite_schema WHERE tbl_name = 'documents' AND type = 'index' AND "
                         "sql IS NOT NULL",
                         {}, text);
            db.execute(definition);
            db.execute(
                "INSERT INTO documents_older SELECT * FROM documents; DROP TABLE documents; ALTER TABLE "
                "documents_older RENAME TO documents; DELETE FROM sqlite_sequence;");
            for (const std::string& index : indexes)
                db.execute(index);
        }
        if (version < 8) db.execute("DROP TABLE documents_path_cjk");
        db.execute("PRAGMA user_version = " + std::to_string(version));
    });
    db.execute("PRAGMA foreign_keys = ON");
}

} // namespace quillet::testing
