// Read-only reader of the Notes app's database ("NoteStore.sqlite" in its container folder).
// It learns which columns this database version has and asks only for those (a missing column
// reads as NULL), lists live notes with their folder chain and account, and finds note bodies,
// attachment rows and their files on disk. It never writes: the connection is read-only.
// One store serves one mirror pass on one thread; every statement comes from the connection's
// cache and is bound, never built from stored text.
#pragma once

#include "LibraryCore/Store/Database.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillet {

class AppleNotesStore {
public:
    struct Note {
        std::int64_t pk = 0;
        std::string id;
        std::string title;
        std::string snippet;
        std::vector<std::string> folders; // outermost first
        std::optional<std::string> accountID;
        std::optional<std::string> accountName;
        std::optional<double> createdAt; // seconds since 1970
        double modifiedAt = 0;
        bool isLocked = false;
        bool operator==(const Note&) const = default;
    };

    struct Attachment {
        std::int64_t pk = 0;
        std::string id;
        std::string uti;
        std::optional<std::string> mediaID;
        std::optional<std::string> mediaFileName;
        std::optional<std::string> urlString;
        std::optional<std::string> title;
        std::optional<std::string> altText;
        std::optional<std::string> tokenIdentifier;
        std::optional<Bytes> mergeableData; // inflated
        bool operator==(const Attachment&) const = default;
    };

    // Seconds between 1970-01-01 and 2001-01-01, the database's epoch.
    static constexpr double referenceDateOffset = 978307200;
    static constexpr int notNotesDatabaseCode = 14;
    static constexpr const char* notNotesDatabaseMessage = "不是备忘录的数据库";

    // The configured Notes container folder, or nothing when none is configured. There is no
    // Notes app here to say where its folder lies, so the folder is a setting of its own.
    static std::optional<std::string> containerPath(const std::optional<std::string>& configured);
    // The database file inside a container.
    static std::string databasePath(const std::string& container);

    // Opens the container's database read-only. Throws DatabaseError; code 14 with
    // "不是备忘录的数据库" when it has no ZICCLOUDSYNCINGOBJECT table.
    explicit AppleNotesStore(std::string container);

    // Live notes in the database's order: not deleted, not in a trash folder. Throws.
    std::vector<Note> notes();
    // The note's body, gzip removed; nothing without a body or when it does not inflate.
    std::optional<Bytes> noteData(const Note& note);
    // Attachment rows by identifier; the first row of an identifier wins. Throws.
    std::map<std::string, Attachment> attachments(const std::vector<std::string>& ids);
    // Child attachments (a gallery's pictures), ascending by pk. Throws.
    std::vector<Attachment> children(const Attachment& parent);
    std::optional<std::string> mediaFile(const Attachment& attachment) const;
    std::optional<std::string> fallbackImage(const Attachment& attachment) const;

    // The account folders of the container ("Accounts/<name>", sorted), then the container.
    std::vector<std::string> accountDirectories() const;
    // The first regular file below `folder` outside hidden folders, in sorted order; a file
    // named `preferring` wins at once.
    static std::optional<std::string> firstFile(const std::string& folder,
                                                const std::optional<std::string>& preferring);

    // The names in a folder, sorted (the system lists them in no fixed order); empty, with
    // `failed` set when given, when the folder cannot be listed.
    static std::vector<std::string> sortedNames(const std::string& folder, bool* failed = nullptr);

    const std::string& container() const { return container_; }
    const std::set<std::string>& columns() const { return columns_; }

private:
    struct Folder {
        std::string title;
        std::optional<std::int64_t> parent;
        bool isTrash = false;
        std::optional<std::int64_t> owner;
    };
    struct FolderPath {
        std::vector<std::string> names;
        std::optional<std::int64_t> owner;
    };

    std::string column(std::initializer_list<const char*> alternatives) const;
    std::string attachmentQuery(const std::string& condition) const;
    std::map<std::string, Attachment> attachments(const std::string& condition,
                                                  const Database::Arguments& values);
    static std::optional<FolderPath> path(std::optional<std::int64_t> folder,
                                          const std::map<std::int64_t, Folder>& folders);

    std::string container_;
    Database db_;
    std::set<std::string> columns_;
    std::map<std::string, std::int64_t> entities_;
};

} // namespace quillet
