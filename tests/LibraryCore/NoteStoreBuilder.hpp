// Writes a synthetic Notes database ("NoteStore.sqlite") for the mirror's tests: the object
// table ZICCLOUDSYNCINGOBJECT in the column variants the reader detects (any column but the
// keys can be left out), note bodies in ZICNOTEDATA, and the entity names of Z_PRIMARYKEY.
// Media and fallback pictures are plain files the tests put into the container themselves.
#pragma once

#include "LibraryCore/Store/Database.hpp"
#include "NotesEncoding.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quillet::testing {

// Methods that add an object return its Z_PK, which the caller passes on as the folder, parent,
// owner or media of a later row. Referenced rows are therefore added first. All these rows share
// one table and one key counter, and the Z_ENT value tells their kinds apart.
class NoteStoreBuilder {
public:
    // Z_PK and Z_ENT are not listed because the constructor creates them itself, so they cannot be
    // omitted. A column that a method below writes must also appear here, or `insert` drops its
    // value silently.
    static inline const std::vector<std::string> allColumns{"ZIDENTIFIER",
                                                            "ZTITLE1",
                                                            "ZTITLE2",
                                                            "ZSNIPPET",
                                                            "ZFOLDER",
                                                            "ZCREATIONDATE3",
                                                            "ZCREATIONDATE1",
                                                            "ZCREATIONDATE",
                                                            "ZMODIFICATIONDATE1",
                                                            "ZMODIFICATIONDATE",
                                                            "ZISPASSWORDPROTECTED",
                                                            "ZMARKEDFORDELETION",
                                                            "ZNOTEDATA",
                                                            "ZPARENT",
                                                            "ZFOLDERTYPE",
                                                            "ZOWNER",
                                                            "ZNAME",
                                                            "ZTYPEUTI",
                                                            "ZMEDIA",
                                                            "ZFILENAME",
                                                            "ZURLSTRING",
                                                            "ZTITLE",
                                                            "ZALTTEXT",
                                                            "ZTOKENCONTENTIDENTIFIER",
                                                            "ZMERGEABLEDATA1",
                                                            "ZMERGEABLEDATA",
                                                            "ZPARENTATTACHMENT"};

    struct Note {
        std::string id;
        std::string title;
        std::string snippet;
        // The key returned by `folder`; without one the note's ZFOLDER is NULL.
        std::optional<std::int64_t> folder;
        // The default 0 is a real date, the start of 2001. Reset the optional to store NULL
        // instead.
        std::optional<double> created = 0; // seconds since 2001
        std::optional<double> modified = 0;
        bool locked = false;
        SQLValue deleted; // ZMARKEDFORDELETION: NULL, 0 or 1
        // Without a body no ZICNOTEDATA row is written and ZNOTEDATA stays NULL. An empty list
        // still gets its own row.
        std::optional<ByteList> body;
    };

    // Each unset optional is stored as NULL, so a test names just the fields its kind of
    // attachment needs.
    struct Attachment {
        std::string id;
        std::optional<std::string> uti;
        // The key returned by `media`.
        std::optional<std::int64_t> media;
        std::optional<std::string> url;
        std::optional<std::string> title;
        std::optional<std::string> altText;
        std::optional<std::string> token;
        std::optional<ByteList> mergeable;
        // The key of the attachment this one belongs to, written to ZPARENTATTACHMENT.
        std::optional<std::int64_t> parent;
    };

    // Creates the database at `container`/NoteStore.sqlite without the `omitted` columns.
    explicit NoteStoreBuilder(const std::filesystem::path& container, std::set<std::string> omitted = {},
                              bool withAccountEntity = true)
        : db_(prepare(container)) {
        db_.execute("PRAGMA synchronous = OFF"); // a fixture: no need to wait for the disk
        // Keeps the order of `allColumns`. A name in `omitted` that is not listed there has no
        // effect.
        for (const std::string& column : allColumns)
            if (!omitted.contains(column)) columns_.push_back(column);
        // The optional columns get no declared type, so SQLite applies no conversion and stores
        // each value with the type it was bound with.
        std::string table = "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER";
        for (const std::string& column : columns_)
            table += ", " + column;
        db_.execute(table + ")");
        // Creating the index would fail if the column had been left out.
        if (has("ZIDENTIFIER"))
            db_.execute("CREATE INDEX identifiers ON ZICCLOUDSYNCINGOBJECT (ZIDENTIFIER)");
        db_.execute("CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZDATA BLOB)");
        db_.execute("CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME TEXT, Z_SUPER INTEGER, "
                    "Z_MAX INTEGER)");
        // Without the account entity just its name is missing from Z_PRIMARYKEY; `account` can
        // still add rows with that Z_ENT.
        for (const auto& [name, entity] : entities)
            if (withAccountEntity || name != "ICAccount")
                db_.run("INSERT INTO Z_PRIMARYKEY (Z_ENT, Z_NAME) VALUES (?, ?)", {entity, name});
    }

    // Supplies both the Z_PRIMARYKEY rows and the Z_ENT of each inserted object, so the two agree.
    // `insert` looks names up with `at`, which throws for a name not listed here.
    static inline const std::map<std::string, std::int64_t> entities{
        {"ICAccount", 3}, {"ICAttachment", 5}, {"ICFolder", 14}, {"ICMedia", 11}, {"ICNote", 12}};

    std::int64_t account(const std::string& identifier, std::optional<std::string> name) {
        return insert("ICAccount", {{"ZIDENTIFIER", identifier}, {"ZNAME", name}});
    }

    // The identifier is built from the key the row is about to get: a folder added after one
    // account has key 2 and identifier "F2". This holds because `next_` advances only inside
    // `insert`, after the values have been built.
    std::int64_t folder(const std::string& title, std::optional<std::int64_t> parent = {},
                        std::optional<std::int64_t> owner = {}, std::int64_t type = 0) {
        return insert("ICFolder", {{"ZIDENTIFIER", "F" + std::to_string(next_)},
                                   {"ZTITLE2", title},
                                   {"ZPARENT", parent},
                                   {"ZOWNER", owner},
                                   {"ZFOLDERTYPE", type}});
    }

    // The body is stored first because the note row needs its key. Those keys come from SQLite's
    // own numbering of ZICNOTEDATA and are independent of `next_`, so a note with key 5 may point
    // to body 1.
    std::int64_t note(const Note& note) {
        std::optional<std::int64_t> data;
        if (note.body) {
            db_.run("INSERT INTO ZICNOTEDATA (ZDATA) VALUES (?)",
                    {Bytes(note.body->begin(), note.body->end())});
            data = db_.lastInsertRowId();
        }
        std::string created = "ZCREATIONDATE3";
        // Just one creation column is filled, the first that exists in this order; any others stay
        // NULL. With ZCREATIONDATE3 omitted, the date goes to ZCREATIONDATE1. If all three are
        // omitted, the name keeps its initial value and `insert` skips the date.
        for (const char* name : {"ZCREATIONDATE3", "ZCREATIONDATE1", "ZCREATIONDATE"})
            if (has(name)) {
                created = name;
                break;
            }
        // The same choice between two columns; if both are omitted, the date is skipped.
        const std::string modified = has("ZMODIFICATIONDATE1") ? "ZMODIFICATIONDATE1" : "ZMODIFICATIONDATE";
        return insert("ICNote", {{"ZIDENTIFIER", note.id},
                                 {"ZTITLE1", note.title},
                                 {"ZSNIPPET", note.snippet},
                                 {"ZFOLDER", note.folder},
                                 {created, note.created},
                                 {modified, note.modified},
                                 {"ZISPASSWORDPROTECTED", note.locked ? 1 : 0},
                                 {"ZMARKEDFORDELETION", note.deleted},
                                 {"ZNOTEDATA", data}});
    }

    std::int64_t media(const std::string& identifier, std::optional<std::string> fileName) {
        return insert("ICMedia", {{"ZIDENTIFIER", identifier}, {"ZFILENAME", fileName}});
    }

    std::int64_t attachment(const Attachment& a) {
        std::optional<Bytes> mergeable;
        if (a.mergeable) mergeable = Bytes(a.mergeable->begin(), a.mergeable->end());
        // When both columns exist, ZMERGEABLEDATA1 alone gets the data and ZMERGEABLEDATA stays
        // NULL.
        const std::string data = has("ZMERGEABLEDATA1") ? "ZMERGEABLEDATA1" : "ZMERGEABLEDATA";
        return insert("ICAttachment", {{"ZIDENTIFIER", a.id},
                                       {"ZTYPEUTI", a.uti},
                                       {"ZMEDIA", a.media},
                                       {"ZURLSTRING", a.url},
                                       {"ZTITLE", a.title},
                                       {"ZALTTEXT", a.altText},
                                       {"ZTOKENCONTENTIDENTIFIER", a.token},
                                       {data, mergeable},
                                       {"ZPARENTATTACHMENT", a.parent}});
    }

    // Runs any statement on the database (to damage it, or change a row).
    Database& database() { return db_; }

private:
    // Removes an earlier database so the CREATE TABLE statements start from nothing; removing a
    // file that does not exist is no error. It is static because it runs while `db_` is being
    // initialised, before the other members exist.
    static std::string prepare(const std::filesystem::path& container) {
        std::filesystem::create_directories(container);
        std::filesystem::remove(container / "NoteStore.sqlite");
        return (container / "NoteStore.sqlite").string();
    }

    // Knows just the optional columns, so it answers false for Z_PK and Z_ENT even though the
    // table has them.
    bool has(const std::string& column) const {
        return std::find(columns_.begin(), columns_.end(), column) != columns_.end();
    }

    // Column names and arguments grow in step, starting with the key and the entity. With ZOWNER
    // omitted, a first folder "Work" gives the columns Z_PK, Z_ENT, ZIDENTIFIER, ZTITLE2, ZPARENT,
    // ZFOLDERTYPE and the six arguments 1, 14, "F1", "Work", NULL, 0.
    std::int64_t insert(const std::string& entity,
                        const std::vector<std::pair<std::string, SQLValue>>& values) {
        std::string names = "Z_PK, Z_ENT";
        Database::Arguments arguments{next_, entities.at(entity)};
        for (const auto& [column, value] : values) {
            // Lets the callers pass all their fields whatever columns the table has; naming a
            // missing column would make the statement fail.
            if (!has(column)) continue;
            names += ", " + column;
            arguments.push_back(value);
        }
        db_.run("INSERT INTO ZICCLOUDSYNCINGOBJECT (" + names + ") VALUES (" +
                    Database::placeholders(arguments.size()) + ")",
                arguments);
        // Reached only if the statement succeeded, so an insert that throws does not use up a key.
        return next_++;
    }

    // Declared first, so it is open before the constructor body creates the tables through it.
    Database db_;
    std::vector<std::string> columns_;
    // The Z_PK of the next object, whatever its kind. A row added directly through `database()`
    // does not advance it, so such a row needs a key that this counter will not reach.
    std::int64_t next_ = 1;
};

} // namespace quillet::testing
