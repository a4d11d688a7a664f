/*
 * Turns rows of the Notes database into plain structs and resolves attachments to files on disk.
 * The constructor records the table's column names and the entity numbers; the query builders
 * consult the first and notes() the second, so the SQL fits the database that was opened. Folders
 * and accounts are loaded into maps before the notes are read, and each note is joined to them in
 * memory. Notes and attachments then serve as keys for further calls: bodies and children are
 * found by pk, files by identifier. File lookups leave the connection alone and try the account
 * folders before the container itself.
 */
#include "LibraryCore/AppleNotes/AppleNotesStore.hpp"

#include "LibraryCore/AppleNotes/Gzip.hpp"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace quillet {
namespace {

// Bounds the walk up the parents, so folders that name each other as parent cannot loop forever:
// such a chain stops after 64 names.
constexpr int folderChainLimit = 64;

// Links are followed, so a link to a file counts and a dangling one does not. Whatever exists and
// is not a folder passes.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// lstat looks at the link itself, so a linked folder is not a real one. As isRegularFile rejects
// it too, walkFiles skips it.
bool isRealDirectory(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Identifiers from the database become single path components: nothing that climbs or nests.
bool isSafeComponent(const std::string& name) {
    // "." and ".." contain no slash and need their own test. A zero byte would end the path early
    // once it is handed over as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Nothing stands both for a NULL column and for gzip data that do not inflate. A blob without the
// gzip signature comes back unchanged.
std::optional<Bytes> inflatedBlob(const Statement::Row& row, int column) {
    if (row.isNull(column)) return std::nullopt;
    return Gzip::decompressIfNeeded(row.blob(column));
}

} // namespace

std::vector<std::string> AppleNotesStore::sortedNames(const std::string& folder, bool* failed) {
    std::vector<std::string> names;
    DIR* directory = ::opendir(folder.c_str());
    // Written on success as well, so the caller's flag needs no initial value.
    if (failed) *failed = directory == nullptr;
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory)) {
        // The view points into readdir's buffer, which the next call may overwrite; emplace_back
        // copies the name out in time.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> AppleNotesStore::containerPath(const std::optional<std::string>& configured) {
    if (!configured) return std::nullopt;
    std::string path = *configured;
    // The size test keeps the root: "/a/b//" becomes "/a/b", while "/" stays as it is. An empty
    // setting counts as none.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty()) return std::nullopt;
    return path;
}

std::string AppleNotesStore::databasePath(const std::string& container) {
    return container + "/NoteStore.sqlite";
}

// db_ is opened from container_, not from the moved-from parameter. This relies on container_
// being declared before db_ in the class.
AppleNotesStore::AppleNotesStore(std::string container)
    : container_(std::move(container)), db_(databasePath(container_), Database::Access::readOnly) {
    db_.forEach("PRAGMA table_info(ZICCLOUDSYNCINGOBJECT)", {},
                [&](const Statement::Row& row) { columns_.insert(row.text(1)); });
    if (columns_.empty()) throw DatabaseError(notNotesDatabaseCode, notNotesDatabaseMessage);
    // Z_ENT tells the kinds of object in the shared table apart. Its numbers are looked up by
    // entity name here rather than written into the queries.
    db_.forEach("SELECT Z_NAME, Z_ENT FROM Z_PRIMARYKEY", {},
                [&](const Statement::Row& row) { entities_.emplace(row.text(0), row.integer(1)); });
}

// The first alternative present wins: with only ZMODIFICATIONDATE in the table, the pair used by
// notes() gives "o.ZMODIFICATIONDATE". Queries using the result must alias the table as o. The
// names become SQL text, so they have to be constants.
std::string AppleNotesStore::column(std::initializer_list<const char*> alternatives) const {
    for (const char* name : alternatives)
        if (columns_.contains(name)) return std::string("o.") + name;
    return "NULL";
}

// --- notes ------------------------------------------------------------------------------------

std::optional<AppleNotesStore::FolderPath>
AppleNotesStore::path(std::optional<std::int64_t> folder, const std::map<std::int64_t, Folder>& folders) {
    // Two outcomes must be kept apart: an empty path is a note without a known folder and is still
    // listed, while nullopt means trash and drops the note.
    FolderPath path;
    if (!folder || folders.empty()) return path;
    std::optional<std::int64_t> current = folder;
    for (int step = 0; step < folderChainLimit && current; ++step) {
        const auto found = folders.find(*current);
        // A parent that is not in the map ends the chain; the names gathered so far are kept.
        if (found == folders.end()) break;
        // Tested at each level, so a note in a subfolder of a trash folder is dropped too.
        if (found->second.isTrash) return std::nullopt;
        // The walk runs from the inside out, so each name goes in front: "Work" inside "Projects"
        // gives first {Work}, then {Projects, Work}.
        path.names.insert(path.names.begin(), found->second.title);
        // The innermost folder that has an owner decides the account.
        if (!path.owner) path.owner = found->second.owner;
        current = found->second.parent;
    }
    return path;
}

std::vector<AppleNotesStore::Note> AppleNotesStore::notes() {
    const auto note = entities_.find("ICNote");
    const auto folder = entities_.find("ICFolder");
    // Without both entity numbers there is nothing to select by; the result is an empty list, not
    // an error.
    if (note == entities_.end() || folder == entities_.end()) return {};

    std::map<std::int64_t, Folder> folders;
    db_.forEach("SELECT o.Z_PK, " + column({"ZTITLE2"}) + ", " + column({"ZPARENT"}) + ", " +
                    column({"ZFOLDERTYPE"}) + ", " + column({"ZOWNER"}) +
                    "\nFROM ZICCLOUDSYNCINGOBJECT o WHERE o.Z_ENT = ?",
                {folder->second}, [&](const Statement::Row& row) {
                    // Folder type 1 marks the trash, which path() tests.
                    folders[row.integer(0)] =
                        Folder{row.text(1), row.column<std::optional<std::int64_t>>(2), row.integer(3) == 1,
                               row.column<std::optional<std::int64_t>>(4)};
                });

    // Account pk to its identifier and name. The map stays empty when there is no ICAccount
    // entity, and notes then carry no account.
    std::map<std::int64_t, std::pair<std::optional<std::string>, std::optional<std::string>>> accounts;
    if (const auto account = entities_.find("ICAccount"); account != entities_.end())
        db_.forEach("SELECT o.Z_PK, o.ZIDENTIFIER, " + column({"ZNAME"}) +
                        " FROM ZICCLOUDSYNCINGOBJECT o WHERE o.Z_ENT = ?",
                    {account->second}, [&](const Statement::Row& row) {
                        accounts[row.integer(0)] = {row.optionalText(1), row.optionalText(2)};
                    });

    std::vector<Note> notes;
    // The callback reads these columns by position, 0 to 7, so a change of order must be made in
    // both places. COALESCE lets a NULL deletion mark count as live, which also covers a database
    // without that column.
    const std::string sql =
        "SELECT o.Z_PK, o.ZIDENTIFIER, " + column({"ZTITLE1"}) + ", " + column({"ZSNIPPET"}) + ", " +
        column({"ZFOLDER"}) + ",\n       " + column({"ZCREATIONDATE3", "ZCREATIONDATE1", "ZCREATIONDATE"}) +
        ",\n       " + column({"ZMODIFICATIONDATE1", "ZMODIFICATIONDATE"}) + ", " +
        column({"ZISPASSWORDPROTECTED"}) + "\nFROM ZICCLOUDSYNCINGOBJECT o\nWHERE o.Z_ENT = ? AND COALESCE(" +
        column({"ZMARKEDFORDELETION"}) + ", 0) = 0 AND o.ZIDENTIFIER IS NOT NULL";
    db_.forEach(sql, {note->second}, [&](const Statement::Row& row) {
        const auto where = path(row.column<std::optional<std::int64_t>>(4), folders);
        if (!where) return; // in the trash
        Note entry;
        entry.pk = row.integer(0);
        entry.id = row.text(1);
        entry.title = row.text(2);
        entry.snippet = row.text(3);
        entry.folders = where->names;
        if (where->owner)
            if (const auto account = accounts.find(*where->owner); account != accounts.end()) {
                entry.accountID = account->second.first;
                entry.accountName = account->second.second;
            }
        // Stored times count from 2001: a stored 0 becomes 978307200. A NULL creation date stays
        // absent, a NULL modification date stays 0.
        if (!row.isNull(5)) entry.createdAt = row.real(5) + referenceDateOffset;
        if (!row.isNull(6)) entry.modifiedAt = row.real(6) + referenceDateOffset;
        entry.isLocked = row.integer(7) == 1;
        notes.push_back(std::move(entry));
    });
    return notes;
}

std::optional<Bytes> AppleNotesStore::noteData(const Note& note) {
    auto body = db_.queryOne("SELECT d.ZDATA FROM ZICNOTEDATA d JOIN ZICCLOUDSYNCINGOBJECT o ON o.ZNOTEDATA "
                             "= d.Z_PK WHERE o.Z_PK = ?",
                             {note.pk}, [](const Statement::Row& row) { return inflatedBlob(row, 0); });
    // A missing row, a NULL body and a failed inflation all end up as nothing.
    return body ? *body : std::nullopt;
}

// --- attachments ------------------------------------------------------------------------------

std::string AppleNotesStore::attachmentQuery(const std::string& condition) const {
    // column() writes the alias "o.", but attachments are read as a, so the prefix is exchanged. A
    // plain "NULL" stays untouched.
    std::string uti = column({"ZTYPEUTI"});
    if (uti.starts_with("o.")) uti.replace(0, 2, "a.");
    // attachmentRow reads these columns by position, 0 to 9; keep the two in step.
    std::string sql = "SELECT a.Z_PK, a.ZIDENTIFIER, " + uti + ",\n       m.ZIDENTIFIER, m.";
    // The "m." is already written, so the substitute must be a real column of m; "NULL" would not
    // do here.
    sql += columns_.contains("ZFILENAME") ? "ZFILENAME" : "ZIDENTIFIER";
    sql += ",\n       ";
    const char* optional[] = {"ZURLSTRING", "ZTITLE", "ZALTTEXT", "ZTOKENCONTENTIDENTIFIER"};
    for (std::size_t index = 0; index < std::size(optional); ++index) {
        if (index) sql += ", ";
        sql += columns_.contains(optional[index]) ? std::string("a.") + optional[index] : std::string("NULL");
    }
    sql += ",\n       ";
    sql += columns_.contains("ZMERGEABLEDATA1")  ? "a.ZMERGEABLEDATA1"
           : columns_.contains("ZMERGEABLEDATA") ? "a.ZMERGEABLEDATA"
                                                 : "NULL";
    sql += "\nFROM ZICCLOUDSYNCINGOBJECT a\nLEFT JOIN ZICCLOUDSYNCINGOBJECT m ON m.Z_PK = ";
    // A comparison with NULL matches no row, so without ZMEDIA the join leaves the media columns
    // NULL and the attachment is still returned.
    sql += columns_.contains("ZMEDIA") ? "a.ZMEDIA" : "NULL";
    // The condition is pasted in as text, so values belong in bound arguments. It may end in an
    // open "IN (", which queryIn completes.
    sql += "\nWHERE " + condition;
    return sql;
}

namespace {

// Takes the columns in the order attachmentQuery selects them. Being a free function, it can be
// handed directly to queryIn.
AppleNotesStore::Attachment attachmentRow(const Statement::Row& row) {
    AppleNotesStore::Attachment attachment;
    attachment.pk = row.integer(0);
    attachment.id = row.text(1);
    attachment.uti = row.text(2);
    attachment.mediaID = row.optionalText(3);
    if (attachment.mediaID) attachment.mediaFileName = row.optionalText(4);
    attachment.urlString = row.optionalText(5);
    attachment.title = row.optionalText(6);
    attachment.altText = row.optionalText(7);
    attachment.tokenIdentifier = row.optionalText(8);
    attachment.mergeableData = inflatedBlob(row, 9);
    return attachment;
}

} // namespace

std::map<std::string, AppleNotesStore::Attachment>
AppleNotesStore::attachments(const std::string& condition, const Database::Arguments& values) {
    std::map<std::string, Attachment> found;
    db_.forEach(attachmentQuery(condition), values, [&](const Statement::Row& row) {
        Attachment attachment = attachmentRow(row);
        // A later row with the same identifier is ignored.
        found.try_emplace(attachment.id, std::move(attachment));
    });
    return found;
}

std::map<std::string, AppleNotesStore::Attachment>
AppleNotesStore::attachments(const std::vector<std::string>& ids) {
    std::map<std::string, Attachment> found;
    if (ids.empty()) return found;
    // Bound in slices: a note with thousands of attachments stays below SQLite's variable limit.
    const Database::Arguments values(ids.begin(), ids.end());
    const std::string head = attachmentQuery("a.ZIDENTIFIER IN (");
    for (Attachment& attachment : db_.queryIn(head, values, ")", attachmentRow))
        found.try_emplace(attachment.id, std::move(attachment));
    return found;
}

std::vector<AppleNotesStore::Attachment> AppleNotesStore::children(const Attachment& parent) {
    if (!columns_.contains("ZPARENTATTACHMENT")) return {};
    std::vector<Attachment> children;
    // The map yields the children by identifier, hence the sort by pk afterwards.
    for (auto& [id, child] : attachments("a.ZPARENTATTACHMENT = ?", {parent.pk}))
        children.push_back(std::move(child));
    std::stable_sort(children.begin(), children.end(),
                     [](const Attachment& a, const Attachment& b) { return a.pk < b.pk; });
    return children;
}

// --- files ------------------------------------------------------------------------------------

std::vector<std::string> AppleNotesStore::accountDirectories() const {
    std::vector<std::string> folders;
    const std::string accounts = container_ + "/Accounts";
    for (const std::string& name : AppleNotesStore::sortedNames(accounts))
        folders.push_back(accounts + "/" + name);
    // The container comes last, so a file in an account folder is preferred. If "Accounts" cannot
    // be listed, the container is the only entry.
    folders.push_back(container_);
    return folders;
}

namespace {

// Pre-order walk in sorted order; hidden entries and everything below them are left out, and
// linked folders are not entered (no cycles). True when the preferred name was found.
bool walkFiles(const std::string& folder, const std::optional<std::string>& preferring,
               std::optional<std::string>& first) {
    for (const std::string& name : AppleNotesStore::sortedNames(folder)) {
        if (name.starts_with(".")) continue;
        const std::string path = folder + "/" + name;
        if (isRealDirectory(path)) {
            // A true result is passed up at once, so no outer level goes on searching. `first` is
            // shared by all levels.
            if (walkFiles(path, preferring, first)) return true;
            continue;
        }
        if (!isRegularFile(path)) continue;
        // The preferred name replaces an earlier find: with "a.png" and "b.png" in a folder and
        // "b.png" preferred, `first` is set to a.png and then to b.png.
        if (preferring && name == *preferring) {
            first = path;
            return true;
        }
        if (!first) first = path;
    }
    return false;
}

} // namespace

std::optional<std::string> AppleNotesStore::firstFile(const std::string& folder,
                                                      const std::optional<std::string>& preferring) {
    std::optional<std::string> first;
    // The result is not needed: `first` holds the preferred file, the fallback or nothing.
    walkFiles(folder, preferring, first);
    return first;
}

std::optional<std::string> AppleNotesStore::mediaFile(const Attachment& attachment) const {
    // The identifier becomes part of a path below, so it is checked first.
    if (!attachment.mediaID || !isSafeComponent(*attachment.mediaID)) return std::nullopt;
    // The first folder with any file for this identifier ends the search, even if the preferred
    // name exists only in a later one.
    for (const std::string& folder : accountDirectories())
        if (auto file = firstFile(folder + "/Media/" + *attachment.mediaID, attachment.mediaFileName))
            return file;
    return std::nullopt;
}

std::optional<std::string> AppleNotesStore::fallbackImage(const Attachment& attachment) const {
    if (!isSafeComponent(attachment.id)) return std::nullopt;
    for (const std::string& folder : accountDirectories()) {
        const std::string base = folder + "/FallbackImages";
        // The order is the preference: png wins over jpg, and jpg over jpeg.
        for (const char* extension : {"png", "jpg", "jpeg"})
            if (const std::string candidate = base + "/" + attachment.id + "." + extension;
                isRegularFile(candidate))
                return candidate;
        // Failing a single file, the image may lie in a folder named after the identifier. Both
        // forms are tried in one account folder before the next.
        if (auto file = firstFile(base + "/" + attachment.id, std::nullopt)) return file;
    }
    return std::nullopt;
}

} // namespace quillet
