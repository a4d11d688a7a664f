#include "LibraryCore/Index/LibraryIndex.hpp"

#include "LibraryCore/Index/FileIdentity.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "Platform/Date.hpp"

#include <sqlite3.h>

namespace quillet {

struct LibraryIndex::StoredRow {
    std::int64_t id = 0;
    std::optional<std::string> hash;
    std::string path;
    std::int64_t size = 0;
    double modifiedAt = 0;

    // From "id, content_hash, path, size, mtime".
    static StoredRow of(const Statement::Row& r) {
        return StoredRow{r.integer(0), r.optionalText(1), r.text(2), r.integer(3), r.real(4)};
    }
};

// A moved file's row, or none for a new document. `otherSpelling` is set instead when the
// upsert's path is only another spelling of a file whose row stands under the spelling its folder
// lists.
struct LibraryIndex::Match {
    std::optional<StoredRow> moved;
    bool otherSpelling = false;
};

namespace {

LibraryIndex::Clock wallClock() {
    return [] { return Date::now().secondsSince1970; };
}

// The last path component without its last extension (a leading dot is part of the name).
std::string defaultTitle(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// From "id, size, mtime" and whether the row has no hash and is no placeholder. A file that
// was never read (unreadable when it was found) must not look unchanged to the scanner, or it
// would stay without content after it became readable: a chmod changes no modification time.
Fingerprint comparedFingerprint(std::int64_t id, std::int64_t size, double modifiedAt, bool unhashed) {
    const bool neverRead = unhashed && size <= DocumentReader::maximumFileSize;
    return Fingerprint{id, neverRead ? Fingerprint::neverReadSize : size, modifiedAt};
}

// A document the user has touched: opened, starred, tags locked, brought in by hand or in a
// folder. The import filter never takes it out of the library.
constexpr const char* keptCondition =
    "(opened_at IS NOT NULL OR starred = 1 OR tags_locked = 1 OR added_by_hand = 1\n"
    "    OR id IN (SELECT document_id FROM collection_documents))";

// The exclusive upper bound of the paths below a folder: "/" is followed by "0".
std::pair<std::string, std::string> belowBounds(const std::string& folder) {
    return {folder + "/", folder + "0"};
}

} // namespace

LibraryIndex::LibraryIndex(const std::string& path, Clock clock)
    : db_(path, Database::Access::readWrite), clock_(clock ? std::move(clock) : wallClock()) {
    Schema::migrate(db_);
    // The kept phrases are found through the ranking functions.
    FullTextRank::install(db_);
    Schema::dropDiscarded(db_);
    decisions_ = loadDecisions(db_);
    restoreLeftoverBulkSettings();
    resolveLinksRankedEarlier();
}

std::unordered_map<std::string, Fingerprint> LibraryIndex::fingerprints() {
    std::unordered_map<std::string, Fingerprint> result;
    for (auto& [path, print] :
         db_.query("SELECT path, id, size, mtime, content_hash IS NULL AND is_placeholder = 0 FROM documents",
                   {}, [](const Statement::Row& row) {
                       return std::pair{row.text(0), comparedFingerprint(row.integer(1), row.integer(2),
                                                                         row.real(3), row.integer(4) != 0)};
                   }))
        result.emplace(std::move(path), print);
    return result;
}

LibraryIndex::StoredFiles LibraryIndex::storedFiles() {
    StoredFiles stored;
    db_.forEach(std::string("SELECT path, id, size, mtime,\n    ") + keptCondition +
                    ",\n    content_hash IS NULL AND is_placeholder = 0\nFROM documents",
                {}, [&](const Statement::Row& row) {
                    const std::string_view path = row.textView(0);
                    if (row.integer(4) != 0) stored.kept.emplace(path);
                    stored.fingerprints.add(path, comparedFingerprint(row.integer(1), row.integer(2),
                                                                      row.real(3), row.integer(5) != 0));
                });
    return stored;
}

std::optional<Fingerprint> LibraryIndex::fingerprint(const std::string& path) {
    return db_.queryOne(
        "SELECT id, size, mtime, content_hash IS NULL AND is_placeholder = 0 FROM documents WHERE path = ?",
        {path}, [](const Statement::Row& row) {
            return comparedFingerprint(row.integer(0), row.integer(1), row.real(2), row.integer(3) != 0);
        });
}

std::vector<std::string> LibraryIndex::paths(const std::string& under) {
    const auto [lower, upper] = belowBounds(under);
    return db_.query("SELECT path FROM documents WHERE path >= ? AND path < ?", {lower, upper},
                     [](const Statement::Row& row) { return row.text(0); });
}

std::vector<LibraryIndex::SourceEntry> LibraryIndex::documentSources() {
    return db_.query("SELECT id, path, source, mtime FROM documents", {}, [](const Statement::Row& row) {
        return SourceEntry{row.integer(0), row.text(1), documentSourceFromStored(row.textView(2)),
                           row.real(3)};
    });
}

void LibraryIndex::setSources(const std::vector<SourceEntry>& sources) {
    if (sources.empty()) return;
    db_.transaction([&] {
        for (const SourceEntry& entry : sources)
            if (entry.source)
                db_.run("UPDATE documents SET source = ? WHERE id = ? AND path = ?",
                        {std::string(storedName(*entry.source)), entry.id, entry.path});
    });
}

std::set<std::string> LibraryIndex::keptPaths() {
    auto rows = db_.query(std::string("SELECT path FROM documents WHERE ") + keptCondition, {},
                          [](const Statement::Row& row) { return row.text(0); });
    return {std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())};
}

std::vector<std::string> LibraryIndex::allPaths() {
    return db_.query("SELECT path FROM documents", {}, [](const Statement::Row& row) { return row.text(0); });
}

void LibraryIndex::forEachPath(const std::function<void(std::string_view)>& visit) {
    db_.forEach("SELECT path FROM documents", {}, [&](const Statement::Row& row) { visit(row.textView(0)); });
}

// The paths below the folders form one range of the path index per folder; the rest of the
// index lies in the gaps between those ranges, which are all that is read.
std::vector<std::string> LibraryIndex::pathsOutside(const std::vector<std::string>& folders) {
    std::vector<std::pair<std::string, std::string>> ranges;
    for (const std::string& folder : folders)
        ranges.push_back(folder == "/" ? std::pair<std::string, std::string>("/", "0") : belowBounds(folder));
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::string> outside;
    const auto collect = [&](const Statement::Row& row) {
        std::string path = row.text(0);
        if (std::find(folders.begin(), folders.end(), path) == folders.end())
            outside.push_back(std::move(path));
    };
    std::optional<std::string> from; // none: from the first path on
    for (const auto& [lower, upper] : ranges) {
        if (from && *from >= lower) {
            *from = std::max(*from, upper); // nested or overlapping ranges
            continue;
        }
        if (from)
            db_.forEach("SELECT path FROM documents WHERE path >= ? AND path < ?", {*from, lower}, collect);
        else
            db_.forEach("SELECT path FROM documents WHERE path < ?", {lower}, collect);
        from = upper;
    }
    if (from)
        db_.forEach("SELECT path FROM documents WHERE path >= ?", {*from}, collect);
    else
        db_.forEach("SELECT path FROM documents", {}, collect);
    return outside;
}

IndexDelta LibraryIndex::apply(const std::vector<DocumentUpsert>& upserts,
                               const std::vector<std::string>& removals, const StopCheck& shouldStop) {
    if (upserts.empty() && removals.empty()) return {};
    const bool tuning = beforeBulkWrites_ && !fullTextTunedForBulk_;
    // Long statements give way too, not only the loop between documents: one large document's
    // full-text rows, the batch's link resolution. The batch is then rolled back whole.
    std::optional<Database::StopScope> stopping;
    if (shouldStop) stopping.emplace(db_, shouldStop);
    // A large batch would pay for every kept phrase on every row it writes: the phrases go.
    const bool bulk = std::ssize(upserts) + std::ssize(removals) >= KeptPhrases::bulkRows;
    IndexDelta result;
    try {
        result = db_.transaction([&] {
            if (tuning) tuneFullTextForBulkWrites();
            if (bulk) keptPhrases_.letAllGo();
            const double now = clock_();
            IndexDelta delta;
            LinkWork links;
            for (const auto& upsert : upserts) {
                if (shouldStop && shouldStop()) throw Interrupted();
                write(upsert, now, delta, links);
            }

            // Sharers leave before their holders, so no body is handed to a row that is about to go.
            const std::set<std::string> holders = holderPaths(removals);
            for (const auto& path : removals)
                if (!holders.contains(path)) removeRow(path, delta, links);
            for (const auto& path : removals)
                if (holders.contains(path)) removeRow(path, delta, links);

            resolveLinks(links);
            if (links.snapshots > 0) pruneSnapshotsIfNeeded(snapshotStoreCap);
            return delta;
        });
    } catch (const DatabaseError& error) {
        if (bulk) keptPhrases_.forget();
        if (error.code() == SQLITE_INTERRUPT && shouldStop()) throw Interrupted();
        throw;
    } catch (...) {
        if (bulk) keptPhrases_.forget();
        throw;
    }
    if (tuning) fullTextTunedForBulk_ = true;
    return result;
}

void LibraryIndex::write(const DocumentUpsert& upsert, double now, IndexDelta& delta, LinkWork& links) {
    const FileStat& file = upsert.file;
    const DocumentTier computedTier =
        tier(file.path, upsert.classification.projectRoot, upsert.classification.tier);
    const std::string linkName = LinkKey::forFile(file.path);
    const std::string storedKey = FileIdentity::storedKey(file.path, file.fileKey);

    std::optional<StoredRow> row =
        db_.queryOne("SELECT id, content_hash, path, size, mtime FROM documents WHERE path = ?", {file.path},
                     StoredRow::of);
    if (!row) {
        Match match = movedRow(upsert, storedKey);
        if (match.otherSpelling) return;
        row = std::move(match.moved);
    }
    if (row)
        updateRow(upsert, *row, computedTier, linkName, storedKey, now, delta, links);
    else
        insertRow(upsert, computedTier, linkName, storedKey, now, delta, links);
}

// A row of the same file under another path whose file is gone: the file moved, and the row
// (with its id, tags, star, folders and history) follows it. The inode alone does not prove
// it is the same file, because a freed inode is handed out again at once; the stored key
// carries the inode's generation where the file system reports one, and without it the move
// is believed only for the same size and content hash. A row written while its file was
// being renamed away may hold the key without the generation (the file could no longer be
// opened to read it); it is recognised by that key under the same size-and-hash rule, and so
// is a row with the generation when the file can no longer be opened to read it now (its
// folder was renamed again or closed since the crawl found it).
LibraryIndex::Match LibraryIndex::movedRow(const DocumentUpsert& upsert, const std::string& storedKey) {
    const FileStat& file = upsert.file;
    if (storedKey.empty()) return {}; // no identity, nothing to recognise
    const std::optional<std::string> newHash = upsert.content ? upsert.content->hash : std::nullopt;
    struct Candidate {
        StoredRow row;
        bool provenByKey = false;
        bool otherGeneration = false; // the inode was handed to another file since
    };
    const bool withGeneration = FileIdentity::carriesGeneration(storedKey);
    const auto rows = db_.query("SELECT id, content_hash, path, size, mtime, file_key FROM documents WHERE "
                                "file_key >= ? AND file_key < ? AND path != ?",
                                {file.fileKey, file.fileKey + ";", file.path}, [&](const Statement::Row& r) {
                                    const std::string_view key = r.textView(5);
                                    if (key != file.fileKey && !key.starts_with(file.fileKey + ":"))
                                        return Candidate{};
                                    const bool proven = key == storedKey && withGeneration;
                                    const bool other = withGeneration &&
                                                       FileIdentity::carriesGeneration(key) &&
                                                       key != storedKey;
                                    return Candidate{StoredRow::of(r), proven, other};
                                });
    for (const auto& [row, provenByKey, otherGeneration] : rows) {
        if (row.id == 0 || otherGeneration) continue;
        // A second hard link is a document of its own. On a file system that ignores letter
        // case, a spelling its folder does not list is only another name for a listed one: a
        // stored row under such a name has moved to the listed one, and an upsert under it
        // (an event for the name a file had before a change of case) is no document at all.
        if (!FileStat::isGone(row.path) && FileStat::isListed(row.path)) {
            if (!FileStat::isListed(file.path)) return {std::nullopt, true};
            continue;
        }
        if (!provenByKey && !(newHash && row.hash == newHash && row.size == file.size)) continue;
        db_.run("UPDATE documents SET path = ? WHERE id = ?", {file.path, row.id});
        return {row, false};
    }
    return {};
}

IndexDelta LibraryIndex::relocate(const std::vector<std::string>& paths, const Locator& locate,
                                  const std::function<DocumentClassification(const std::string&)>& classify) {
    if (paths.empty()) return {};
    return db_.transaction([&] {
        const double now = clock_();
        IndexDelta delta;
        LinkWork links;
        for (const std::string& stored : paths) {
            struct Found {
                StoredRow row;
                std::string key;
            };
            const auto found = db_.queryOne(
                "SELECT id, content_hash, path, size, mtime, file_key FROM documents WHERE path = ?",
                {stored}, [](const Statement::Row& r) {
                    return Found{StoredRow::of(r), r.text(5)};
                });
            if (!found || !FileStat::isGone(stored)) continue;
            const std::optional<std::string> path = locate(stored, found->key);
            if (!path || *path == stored) continue;
            if (db_.queryOne("SELECT id FROM documents WHERE path = ?", {*path},
                             [](const Statement::Row& r) { return r.integer(0); }))
                continue;
            db_.run("UPDATE documents SET path = ? WHERE id = ?", {*path, found->row.id});
            DocumentUpsert upsert;
            upsert.file.path = *path;
            upsert.file.size = found->row.size;
            upsert.file.modifiedAt = found->row.modifiedAt;
            upsert.classification = classify(*path);
            const DocumentTier computedTier =
                tier(*path, upsert.classification.projectRoot, upsert.classification.tier);
            updateRow(upsert, found->row, computedTier, LinkKey::forFile(*path), found->key, now, delta,
                      links);
        }
        resolveLinks(links);
        return delta;
    });
}

void LibraryIndex::updateRow(const DocumentUpsert& upsert, const StoredRow& row, DocumentTier computedTier,
                             const std::string& linkName, const std::string& storedKey, double now,
                             IndexDelta& delta, LinkWork& links) {
    const FileStat& file = upsert.file;
    const auto& classification = upsert.classification;
    // A failed read says nothing about the content: the row keeps its hash, title, body, links
    // and snapshots as for an upsert without content, and keeps its stored size and time as
    // well, so that the next scan or file event finds the file changed and reads it again.
    const bool readFailed = upsert.content && upsert.content->readFailed;
    const DocumentReader::Content* content = upsert.content && !readFailed ? &*upsert.content : nullptr;

    std::optional<std::string> newHash = row.hash;
    bool contentChanged = false;
    if (content) {
        newHash = content->hash ? content->hash : row.hash;
        contentChanged = content->hash != row.hash;
    }

    if (contentChanged && row.hash && row.size <= snapshotSizeLimit &&
        saveSnapshotOfIndexedBody(row.id, *row.hash, now))
        ++links.snapshots;

    // A document the user ignored stays ignored whatever the scan now computes for it.
    static constexpr auto update =
        "UPDATE documents SET\n"
        "    size = ?, mtime = ?, file_key = ?, content_hash = ?, title = COALESCE(?, title),\n"
        "    project_root = ?, project_name = ?, source = ?, kind = ?,\n"
        "    tier = CASE WHEN " +
        tierSQL::ignored + " THEN " + tierSQL::number(DocumentTier::ignored) +
        " ELSE ? END, is_placeholder = ?,\n"
        "    changed_at = CASE WHEN ? THEN ? ELSE changed_at END, link_name = ?\n"
        "WHERE id = ?";
    db_.run(update,
            {readFailed ? row.size : file.size, readFailed ? row.modifiedAt : file.modifiedAt, storedKey,
             newHash, content ? std::optional<std::string>(content->title) : std::nullopt,
             classification.projectRoot, classification.projectName,
             std::string(storedName(classification.source)), std::string(storedName(classification.kind)),
             storedValue(computedTier), file.isPlaceholder, contentChanged, now, linkName, row.id});

    bool contentWork = contentChanged;
    if (row.path != file.path) {
        links.keys.insert(LinkKey::forFile(row.path));
        links.keys.insert(linkName);
        links.sourceIDs.insert(row.id);
        if (content)
            contentWork = true;
        else
            updateFullTextPath(row.id, file.path);
    }
    if (contentWork) {
        if (content->metadata) replaceFileMetadata(row.id, *content->metadata, links);
        if (contentChanged) handOffBody(row.id);
        storeFullText(row.id, content->title, file.path, content->hash, content->body);
    }

    delta.changed.insert(row.id);
    if (contentChanged) delta.contentChanged.insert(row.id);
    ++delta.updated;
}

void LibraryIndex::insertRow(const DocumentUpsert& upsert, DocumentTier computedTier,
                             const std::string& linkName, const std::string& storedKey, double now,
                             IndexDelta& delta, LinkWork& links) {
    const FileStat& file = upsert.file;
    const auto& content = upsert.content;
    const auto& classification = upsert.classification;

    const std::string title = content ? content->title : defaultTitle(file.path);
    const std::optional<std::string> hash = content ? content->hash : std::nullopt;
    std::optional<std::string> seenHash;
    if (upsert.isBaseline) seenHash = hash.value_or("");
    const SQLValue changedAt = upsert.isBaseline ? SQLValue::null() : SQLValue::real(now);

    db_.run("INSERT INTO documents (\n"
            "    path, file_key, size, mtime, content_hash, title, project_root, project_name, source, kind, "
            "tier,\n"
            "    is_placeholder, first_seen_at, changed_at, seen_hash, link_name\n"
            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {file.path, storedKey, file.size, file.modifiedAt, hash, title, classification.projectRoot,
             classification.projectName, std::string(storedName(classification.source)),
             std::string(storedName(classification.kind)), storedValue(computedTier), file.isPlaceholder, now,
             changedAt, seenHash, linkName});
    const std::int64_t id = db_.lastInsertRowId();
    links.keys.insert(linkName);

    if (content && content->metadata) replaceFileMetadata(id, *content->metadata, links);
    storeFullText(id, title, file.path, hash, content ? content->body : std::nullopt);

    delta.changed.insert(id);
    delta.contentChanged.insert(id);
    ++delta.inserted;
}

void LibraryIndex::removeRow(const std::string& path, IndexDelta& delta, LinkWork& links) {
    struct Removed {
        std::int64_t id;
        std::optional<std::string> linkName;
    };
    const auto row = db_.queryOne("SELECT id, link_name FROM documents WHERE path = ?", {path},
                                  [](const Statement::Row& r) {
                                      return Removed{r.integer(0), r.optionalText(1)};
                                  });
    if (!row) return;
    if (row->linkName) links.keys.insert(*row->linkName);
    for (auto& key : aliasKeys(row->id))
        links.keys.insert(key);
    handOffBody(row->id);
    deleteFullText(row->id);
    db_.run("DELETE FROM documents WHERE id = ?", {row->id});
    delta.changed.insert(row->id);
    ++delta.removed;
}

void LibraryIndex::markOpened(std::int64_t id) {
    db_.run(
        "UPDATE documents SET opened_at = ?, seen_hash = COALESCE(content_hash, seen_hash, '') WHERE id = ?",
        {clock_(), id});
}

void LibraryIndex::markAddedByHand(std::int64_t id) {
    db_.run("UPDATE documents SET added_by_hand = 1 WHERE id = ?", {id});
}

void LibraryIndex::markRead(const std::vector<std::int64_t>& ids) {
    db_.transaction([&] {
        for (std::int64_t id : ids)
            db_.run("UPDATE documents SET seen_hash = COALESCE(content_hash, '') WHERE id = ?", {id});
    });
}

void LibraryIndex::markAllRead() {
    db_.run("UPDATE documents SET seen_hash = COALESCE(content_hash, seen_hash, '')");
}

void LibraryIndex::markUnread(std::int64_t id) {
    db_.run("UPDATE documents SET seen_hash = NULL WHERE id = ?", {id});
}

void LibraryIndex::setIgnored(const std::vector<std::int64_t>& ids, bool ignored) {
    const DocumentTier newTier = ignored ? DocumentTier::ignored : DocumentTier::primary;
    db_.transaction([&] {
        for (std::int64_t id : ids)
            db_.run("UPDATE documents SET tier = ? WHERE id = ?", {storedValue(newTier), id});
    });
}

void LibraryIndex::setStarred(std::int64_t id, bool starred) {
    db_.run("UPDATE documents SET starred = ? WHERE id = ?", {starred, id});
}

std::optional<std::string> LibraryIndex::meta(const std::string& key) {
    return db_.queryOne("SELECT value FROM meta WHERE key = ?", {key},
                        [](const Statement::Row& row) { return row.text(0); });
}

void LibraryIndex::setMeta(const std::string& key, const std::optional<std::string>& value) {
    if (value)
        db_.run("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
                "excluded.value",
                {key, *value});
    else
        db_.run("DELETE FROM meta WHERE key = ?", {key});
}

void LibraryIndex::reset() {
    // Foreign keys can only be switched outside a transaction; they are on again whatever
    // happens to the emptying.
    db_.execute("PRAGMA foreign_keys = OFF");
    try {
        db_.transaction([&] { Schema::emptyAll(db_); });
    } catch (...) {
        keptPhrases_.forget();
        db_.execute("PRAGMA foreign_keys = ON");
        throw;
    }
    keptPhrases_.forget();
    db_.execute("PRAGMA foreign_keys = ON");
    decisions_.clear();
}

// A scan cut short by the reset may have left its log uncopied; the compaction's commit copies
// it together with the compacted file.
void LibraryIndex::tidyAfterReset() {
    restoreCheckpointInterval();
    Schema::dropDiscarded(db_);
    db_.execute("VACUUM");
}

} // namespace quillet
