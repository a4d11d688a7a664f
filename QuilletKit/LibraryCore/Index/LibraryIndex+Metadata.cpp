// Link metadata, aliases and snapshots. A write collects in its LinkWork which documents'
// links and which link keys must be resolved again; resolution runs once per write, after
// every row of the batch is in place, so a link always sees the batch whole. Snapshots keep
// the earlier body of a changed document, compressed, bounded per document and in total.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Index/SnapshotCodec.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Links/RankedCandidates.hpp"

#include <charconv>
#include <unordered_map>

namespace quillet {

namespace {

constexpr const char* backfillFlag = "metadata.backfill";
constexpr const char* backfillCursor = "metadata.backfillCursor";
constexpr const char* dedupeFlag = "fulltext.dedupe";

// A base-10 integer with an optional sign, as the whole text; anything else is no cursor.
std::int64_t parsedCursor(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') return 0;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

LinkKind storedLinkKind(std::int64_t code) {
    if (code == 1) return LinkKind::markdown;
    if (code == 2) return LinkKind::embed;
    return LinkKind::wiki;
}

} // namespace

std::set<std::string> LibraryIndex::aliasKeys(std::int64_t of) {
    auto keys = db_.query("SELECT alias_key FROM aliases WHERE document_id = ?", {of},
                          [](const Statement::Row& row) { return row.text(0); });
    return {std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end())};
}

void LibraryIndex::replaceFileMetadata(std::int64_t id, const DocumentMetadata& metadata, LinkWork& work) {
    for (auto& key : aliasKeys(id))
        work.keys.insert(key);
    db_.run("DELETE FROM aliases WHERE document_id = ?", {id});
    for (const auto& alias : metadata.aliases) {
        std::string key = LinkKey::normalize(alias);
        // The first spelling of a key wins.
        db_.run("INSERT INTO aliases (document_id, alias_key, alias) VALUES (?, ?, ?)\n"
                "ON CONFLICT(document_id, alias_key) DO NOTHING",
                {id, key, alias});
        work.keys.insert(std::move(key));
    }
    db_.run("DELETE FROM links WHERE source_id = ?", {id});
    for (const auto& link : metadata.links)
        db_.run("INSERT INTO links (source_id, target, target_key, anchor, alias, kind, line, context)\n"
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {id, link.target, link.key, link.anchor, link.alias, storedValue(link.kind), link.line,
                 link.context});
    work.sourceIDs.insert(id);
}

std::vector<LinkCandidate> LibraryIndex::linkCandidates(const std::string& forKey) {
    return db_.query(
        "SELECT id, path, project_root, tier, link_name IS ?1 FROM documents WHERE link_name = ?1\n"
        "UNION\n"
        "SELECT d.id, d.path, d.project_root, d.tier, d.link_name IS ?1 FROM documents d\n"
        "JOIN aliases a ON a.document_id = d.id WHERE a.alias_key = ?1",
        {forKey}, [](const Statement::Row& row) {
            return LinkCandidate{row.integer(0), row.text(1), row.optionalText(2),
                                 documentTierFromStored(row.integer(3)).value_or(DocumentTier::primary),
                                 row.integer(4) != 0};
        });
}

struct LibraryIndex::LinkRow {
    std::int64_t rowid;
    std::int64_t sourceID;
    std::string target;
    std::string targetKey;
    LinkKind kind;
    std::optional<std::int64_t> targetID;
};

namespace {

constexpr const char* linkColumns =
    "SELECT rowid, source_id, target, target_key, kind, target_id FROM links ";

LibraryIndex::LinkRow readLinkRow(const Statement::Row& row) {
    return {row.integer(0),
            row.integer(1),
            row.text(2),
            row.text(3),
            storedLinkKind(row.integer(4)),
            row.column<std::optional<std::int64_t>>(5)};
}

} // namespace

void LibraryIndex::resolveLinks(const LinkWork& work) {
    if (work.sourceIDs.empty() && work.keys.empty()) return;
    const bool deferring = deferredKeys_.has_value() && !work.keys.empty();
    if (deferring) {
        // Until the run's end the stored targets are not all final; a crash before it makes
        // the next open resolve every link again.
        setMeta(linkRankingKey, std::nullopt);
        deferredKeys_->insert(work.keys.begin(), work.keys.end());
    }
    std::vector<LinkRow> rows;
    const auto collect = [&](std::string_view head, const Database::Arguments& list) {
        auto found = db_.queryIn(head, list, ")", readLinkRow);
        rows.insert(rows.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    collect(std::string(linkColumns) + "WHERE source_id IN (",
            Database::Arguments(work.sourceIDs.begin(), work.sourceIDs.end()));
    if (!deferring)
        collect(std::string(linkColumns) + "WHERE target_key IN (",
                Database::Arguments(work.keys.begin(), work.keys.end()));
    // A link naming a key that waits for the run's end is resolved there, against the final
    // candidates; resolving it here as well would fetch and rank that key's candidates (every
    // README) again in each batch for a target the end replaces anyway.
    if (deferredKeys_ && !deferredKeys_->empty()) {
        const auto waiting =
            std::erase_if(rows, [&](const LinkRow& row) { return deferredKeys_->contains(row.targetKey); });
        // The key may have been put off by a batch that was rolled back, together with its
        // clearing of the ranking mark: this batch's transaction clears it again.
        if (waiting > 0 && !deferring) setMeta(linkRankingKey, std::nullopt);
    }
    resolve(rows);
}

// Every link of a key whose candidates changed during the run is resolved once, against the
// candidates as the run left them: the same targets as resolving after every batch, without
// going over a shared name's links (every README's) again in each batch. A chunk of keys at a
// time, so that memory holds one chunk's links.
void LibraryIndex::resolveDeferredLinks() {
    if (!deferredKeys_) return;
    const std::set<std::string> keys = std::move(*deferredKeys_);
    deferredKeys_.reset();
    db_.transaction([&] {
        Database::Arguments chunk;
        const auto flush = [&] {
            if (chunk.empty()) return;
            resolve(db_.queryIn(std::string(linkColumns) + "WHERE target_key IN (", chunk, ")", readLinkRow));
            chunk.clear();
        };
        for (const std::string& key : keys) {
            chunk.emplace_back(key);
            if (chunk.size() == Database::inListSliceSize) flush();
        }
        flush();
        setMeta(linkRankingKey, std::string(linkRanking));
    });
}

void LibraryIndex::resolve(const std::vector<LinkRow>& rows) {
    struct Source {
        std::string path;
        std::optional<std::string> projectRoot;
    };
    std::set<std::int64_t> handled;
    std::unordered_map<std::string, RankedCandidates> candidatesByKey;
    std::unordered_map<std::int64_t, std::optional<Source>> sources;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> changed;

    for (const auto& link : rows) {
        if (!handled.insert(link.rowid).second) continue;

        auto source = sources.find(link.sourceID);
        if (source == sources.end())
            source = sources
                         .emplace(link.sourceID,
                                  db_.queryOne("SELECT path, project_root FROM documents WHERE id = ?",
                                               {link.sourceID},
                                               [](const Statement::Row& row) {
                                                   return Source{row.text(0), row.optionalText(1)};
                                               }))
                         .first;
        if (!source->second) continue; // a vanished source keeps its stored target

        auto candidates = candidatesByKey.find(link.targetKey);
        if (candidates == candidatesByKey.end())
            candidates =
                candidatesByKey.emplace(link.targetKey, RankedCandidates(linkCandidates(link.targetKey)))
                    .first;

        const auto best = candidates->second.best(link.target, link.kind, source->second->path,
                                                  source->second->projectRoot);
        const std::optional<std::int64_t> chosen =
            best ? std::optional<std::int64_t>(best->id) : std::nullopt;
        if (chosen == link.targetID) continue;
        changed.emplace_back(link.rowid, chosen);
    }
    storeTargets(changed);
}

// One statement per many links: every statement that changes a link (a row with foreign keys)
// runs under a statement savepoint, and a savepoint makes the full-text tables write out what
// the batch has given them so far; a statement per link did that hundreds of times a batch.
// The chunk is always full (padded with rows that match no link), so one prepared statement
// serves every call.
void LibraryIndex::storeTargets(
    const std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>& targets) {
    constexpr std::size_t linksPerStatement = Database::inListSliceSize / 2;
    static const std::string sql = [] {
        std::string text = "WITH changed(link, target) AS (VALUES ";
        for (std::size_t i = 0; i < linksPerStatement; ++i)
            text += i == 0 ? "(?, ?)" : ", (?, ?)";
        return text +
               ")\nUPDATE links SET target_id = changed.target FROM changed WHERE links.rowid = changed.link";
    }();
    for (std::size_t start = 0; start < targets.size(); start += linksPerStatement) {
        Database::Arguments arguments;
        arguments.reserve(linksPerStatement * 2);
        for (std::size_t k = start; k < start + linksPerStatement; ++k) {
            if (k < targets.size()) {
                arguments.emplace_back(targets[k].first);
                arguments.emplace_back(targets[k].second);
            } else {
                arguments.emplace_back(SQLValue::null());
                arguments.emplace_back(SQLValue::null());
            }
        }
        db_.run(sql, arguments);
    }
}

// Links stored under an earlier ranking are resolved again, once, page by page so that a
// large library is never held in memory whole.
void LibraryIndex::resolveLinksRankedEarlier() {
    if (meta(linkRankingKey) == linkRanking) return;
    db_.transaction([&] {
        std::int64_t after = 0;
        for (;;) {
            const auto rows = db_.query(std::string(linkColumns) + "WHERE rowid > ? ORDER BY rowid LIMIT ?",
                                        {after, std::int64_t{20'000}}, readLinkRow);
            if (rows.empty()) break;
            resolve(rows);
            after = rows.back().rowid;
        }
        setMeta(linkRankingKey, std::string(linkRanking));
    });
}

std::int64_t LibraryIndex::backfillMetadataBatch(std::int64_t size) {
    const std::int64_t cursor = parsedCursor(meta(backfillCursor));
    struct Row {
        std::int64_t id;
        std::string path;
        std::string body;
    };
    const auto rows =
        db_.query("SELECT d.id, d.path, f.body FROM documents d JOIN documents_fts f ON f.rowid = d.body_id\n"
                  "WHERE d.id > ? ORDER BY d.id LIMIT ?",
                  {cursor, size}, [](const Statement::Row& row) {
                      return Row{row.integer(0), row.text(1), row.text(2)};
                  });
    if (rows.empty()) {
        setMeta(backfillFlag, std::nullopt);
        setMeta(backfillCursor, std::nullopt);
        return 0;
    }
    db_.transaction([&] {
        LinkWork work;
        for (const auto& row : rows)
            replaceFileMetadata(row.id, MetadataExtractor::extract(row.body, row.path), work);
        resolveLinks(work);
        setMeta(backfillCursor, std::to_string(rows.back().id));
    });
    return static_cast<std::int64_t>(rows.size());
}

std::int64_t LibraryIndex::dedupeFullTextBatch(std::int64_t size) {
    struct Row {
        std::int64_t id;
        std::int64_t holder;
        std::string title;
        std::string path;
    };
    const auto rows = db_.query(
        "SELECT d.id, g.holder, f.title, f.path FROM documents d\n"
        "JOIN (SELECT content_hash, MIN(id) AS holder FROM documents\n"
        "      WHERE body_id = id AND content_hash IS NOT NULL GROUP BY content_hash HAVING COUNT(*) > 1) g\n"
        "  ON g.content_hash = d.content_hash\n"
        "JOIN documents_fts f ON f.rowid = d.id\n"
        "WHERE d.body_id = d.id AND d.id != g.holder ORDER BY d.id LIMIT ?",
        {size}, [](const Statement::Row& row) {
            return Row{row.integer(0), row.integer(1), row.text(2), row.text(3)};
        });
    if (rows.empty()) return 0;
    db_.transaction([&] {
        for (const auto& row : rows) {
            replaceFullText(row.id, row.title, row.path, std::nullopt);
            db_.run("UPDATE documents SET body_id = ? WHERE body_id = ?", {row.holder, row.id});
        }
    });
    return static_cast<std::int64_t>(rows.size());
}

// The flag goes last, so that a pass stopped in between compacts again at the next start.
std::vector<std::function<void()>> LibraryIndex::dedupeFinishingSteps() {
    return {
        [this] { db_.execute("INSERT INTO documents_fts (documents_fts) VALUES ('optimize')"); },
        [this] { db_.execute("INSERT INTO documents_cjk (documents_cjk) VALUES ('optimize')"); },
        [this] { db_.execute("INSERT INTO documents_path_cjk (documents_path_cjk) VALUES ('optimize')"); },
        [this] { db_.execute("INSERT INTO documents_short (documents_short) VALUES ('optimize')"); },
        [this] { db_.execute("VACUUM"); },
        [this] { db_.execute("PRAGMA wal_checkpoint(TRUNCATE)"); },
        [this] { setMeta(dedupeFlag, std::nullopt); },
    };
}

bool LibraryIndex::saveSnapshotOfIndexedBody(std::int64_t id, const std::string& hash, double now) {
    const auto body =
        db_.queryOne("SELECT f.body FROM documents d JOIN documents_fts f ON f.rowid = d.body_id "
                     "WHERE d.id = ?",
                     {id}, [](const Statement::Row& row) { return row.text(0); });
    if (!body || body->empty()) return false;
    const auto data = SnapshotCodec::encode(*body);
    if (!data) return false; // a snapshot that cannot be compressed is skipped, not reported
    db_.run(
        "INSERT INTO snapshots (document_id, content_hash, data, size, created_at) VALUES (?, ?, ?, ?, ?)\n"
        "ON CONFLICT(document_id, content_hash) DO UPDATE SET created_at = excluded.created_at",
        {id, hash, Bytes(data->begin(), data->end()), static_cast<std::int64_t>(body->size()), now});
    db_.run("DELETE FROM snapshots WHERE document_id = ?1 AND id NOT IN (\n"
            "    SELECT id FROM snapshots WHERE document_id = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2)",
            {id, snapshotsPerDocument});
    return true;
}

void LibraryIndex::pruneSnapshotsIfNeeded(std::int64_t maximumBytes) {
    const std::int64_t total = db_.queryOne("SELECT COALESCE(SUM(LENGTH(data)), 0) FROM snapshots", {},
                                            [](const Statement::Row& row) { return row.integer(0); })
                                   .value_or(0);
    if (maximumBytes >= total) return;
    std::int64_t excess = total - maximumBytes * 9 / 10;
    struct Oldest {
        std::int64_t id;
        std::int64_t length;
    };
    const auto oldest =
        db_.query("SELECT id, LENGTH(data) FROM snapshots ORDER BY created_at ASC, id ASC LIMIT ?",
                  {snapshotsExaminedPerPrune}, [](const Statement::Row& row) {
                      return Oldest{row.integer(0), row.integer(1)};
                  });
    for (const auto& snapshot : oldest) {
        if (excess <= 0) break;
        db_.run("DELETE FROM snapshots WHERE id = ?", {snapshot.id});
        excess -= snapshot.length;
    }
}

} // namespace quillet
