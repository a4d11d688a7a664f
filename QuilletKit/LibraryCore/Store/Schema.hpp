// The index file's format and the one function that brings a file of any earlier version
// (a new, empty file included) to the current one. Only the writer migrates, right after
// opening the file read-write; readers never do. The version lives in SQLite's user_version
// and moves only together with all of a migration's steps, in one committed transaction.
#pragma once

#include "LibraryCore/Store/Database.hpp"

namespace quillet {

struct Schema {
    static constexpr int version = 17;
    // The oldest format the readers (LibraryQueries) still read as it is: they look for what
    // later versions added before they use it.
    static constexpr int oldestReadVersion = 7;

    // Applies the writer's pragmas and migrates to `version`. A file already at `version` only
    // gets the pragmas. A file of a later version is refused before anything is written to it:
    // this writer does not know that format. Throws DatabaseError; on failure the file keeps
    // its old version and contents.
    static void migrate(Database& db);

    // The file's user_version (0 for a new file).
    static int userVersion(Database& db);

    // Empties every table of a current file, within the caller's transaction: the four
    // full-text tables are set aside under other names and created afresh as a new file has
    // them (deleting their rows one at a time takes seconds for a large library, and even
    // dropping them takes a while). Foreign keys must be off, so that the other tables are
    // emptied whole rather than row by row.
    static void emptyAll(Database& db);
    // Drops the full-text tables an emptying set aside, if any (also those of an emptying
    // that was cut short).
    static void dropDiscarded(Database& db);

private:
    static void migrateToVersion3(Database& db);
    // Rebuilds the documents table so that its ids are never handed out again once deleted,
    // keeping every row, id and column and the table's indexes. Foreign keys must be off: with
    // them on, dropping the old table would delete what belongs to its documents.
    static void migrateToVersion9(Database& db);
};

} // namespace quillet
