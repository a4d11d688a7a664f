// Shared full-text bodies: identical content is indexed once. The holder's full-text row
// carries the body; every other document of that content points at the holder through
// `body_id` and keeps a row with its own title, path and tags but an empty body. The bigram
// table is contentless, so a row can only be deleted with exactly the text it was given;
// that text is rebuilt from the full-text row, which is therefore always rewritten together
// with it. The same holds for the table of the path's bigrams, rebuilt from the full-text
// row's path, and for the table of short terms, rebuilt from all of the row's columns. The rows
// of the kept search phrases follow each insert and delete of a full-text row. Each
// document also records whether its body holds something that looks like a credential, tested
// once when the body is written. Everything here runs inside the caller's transaction, but for
// the pass that tests the bodies an older index stored untested: each of its batches is a
// transaction of its own.
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Index/ShortTerms.hpp"
#include "LibraryCore/NoteReader/SensitiveContent.hpp"

namespace quillet {

namespace {

std::string joinedTags(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

std::string bigramText(std::string_view title, std::string_view body, std::string_view tags) {
    std::string source;
    source.reserve(title.size() + body.size() + tags.size() + 2);
    source.append(title).append("\n").append(body).append("\n").append(tags);
    return CJKBigrams::text(source);
}

} // namespace

std::set<std::string> LibraryIndex::holderPaths(const std::vector<std::string>& among) {
    std::set<std::string> result;
    if (among.empty()) return result;
    const Database::Arguments list(among.begin(), among.end());
    for (auto& path : db_.queryIn("SELECT path FROM documents WHERE body_id = id AND path IN (", list, ")",
                                  [](const Statement::Row& row) { return row.text(0); }))
        result.insert(std::move(path));
    return result;
}

void LibraryIndex::storeFullText(std::int64_t id, const std::string& title, const std::string& path,
                                 const std::optional<std::string>& hash,
                                 const std::optional<std::string>& body) {
    const bool isHolder =
        db_.queryOne("SELECT body_id = id FROM documents WHERE id = ?", {id},
                     [](const Statement::Row& row) { return !row.isNull(0) && row.integer(0) != 0; })
            .value_or(false);
    std::optional<std::int64_t> holder;
    if (hash && body && !isHolder)
        holder = db_.queryOne(
            "SELECT id FROM documents WHERE content_hash = ? AND body_id = id AND id != ? LIMIT 1",
            {*hash, id}, [](const Statement::Row& row) { return row.integer(0); });

    replaceFullText(id, title, path, holder ? std::nullopt : body);

    // A body shared with a holder is the holder's text, already tested.
    if (holder) {
        db_.run("UPDATE documents SET body_id = ?1, holds_secret = (SELECT holds_secret FROM documents WHERE "
                "id = "
                "?1) WHERE id = ?2",
                {*holder, id});
    } else {
        const std::int64_t holdsSecret = body && SensitiveContent::containsSecrets(*body) ? 1 : 0;
        db_.run("UPDATE documents SET body_id = ?, holds_secret = ? WHERE id = ?",
                {body ? std::optional<std::int64_t>(id) : std::nullopt, holdsSecret, id});
    }
}

std::optional<std::int64_t> LibraryIndex::flagSecretsBatch(std::int64_t after, std::int64_t size) {
    std::vector<std::pair<std::int64_t, bool>> flags;
    // CROSS JOIN keeps the documents outside: the planner would otherwise read every full-text
    // row for each batch.
    db_.forEach("SELECT d.id, f.body FROM documents d CROSS JOIN documents_fts f ON f.rowid = d.body_id\n"
                "WHERE d.id > ? AND d.holds_secret IS NULL ORDER BY d.id LIMIT ?",
                {after, size}, [&](const Statement::Row& row) {
                    flags.emplace_back(row.integer(0), SensitiveContent::containsSecrets(row.textView(1)));
                });
    db_.transaction([&] {
        for (const auto& [id, holds] : flags)
            db_.run("UPDATE documents SET holds_secret = ? WHERE id = ?", {std::int64_t{holds ? 1 : 0}, id});
        if (!flags.empty()) return;
        db_.run("UPDATE documents SET holds_secret = 0 WHERE holds_secret IS NULL AND body_id IS NULL");
        setMeta(secretFlagsKey, std::nullopt);
    });
    if (flags.empty()) return std::nullopt;
    return flags.back().first;
}

void LibraryIndex::handOffBody(std::int64_t from) {
    const auto heir =
        db_.queryOne("SELECT id FROM documents WHERE body_id = ?1 AND id != ?1 ORDER BY id LIMIT 1", {from},
                     [](const Statement::Row& row) { return row.integer(0); });
    if (heir) {
        struct HeirText {
            std::string title, path, body;
        };
        const auto text = db_.queryOne("SELECT h.title, h.path, b.body FROM documents_fts h, documents_fts b "
                                       "WHERE h.rowid = ? AND b.rowid = ?",
                                       {*heir, from}, [](const Statement::Row& row) {
                                           return HeirText{row.text(0), row.text(1), row.text(2)};
                                       });
        if (text) {
            replaceFullText(*heir, text->title, text->path, text->body);
            db_.run("UPDATE documents SET body_id = ? WHERE body_id = ? AND id != ?", {*heir, from, from});
        }
    }
    db_.run("UPDATE documents SET body_id = NULL WHERE id = ?", {from});
}

void LibraryIndex::replaceFullText(std::int64_t id, const std::string& title, const std::string& path,
                                   const std::optional<std::string>& body) {
    deleteFullText(id);
    const std::string tags = joinedTags(tagNames(id));
    const std::string& bodyText = body ? *body : std::string();
    db_.run("INSERT INTO documents_fts (rowid, title, path, body, tags) VALUES (?, ?, ?, ?, ?)",
            {id, title, path, bodyText, tags});
    keptPhrases_.written(id);
    const std::string bigrams = bigramText(title, bodyText, tags);
    if (!bigrams.empty()) db_.run("INSERT INTO documents_cjk (rowid, text) VALUES (?, ?)", {id, bigrams});
    const std::string pathBigrams = CJKBigrams::text(path);
    if (!pathBigrams.empty())
        db_.run("INSERT INTO documents_path_cjk (rowid, text) VALUES (?, ?)", {id, pathBigrams});
    const std::string shortTerms = ShortTerms::text(title, path, bodyText, tags);
    if (!shortTerms.empty())
        db_.run("INSERT INTO documents_short (rowid, text) VALUES (?, ?)", {id, shortTerms});
}

void LibraryIndex::deleteFullText(std::int64_t id) {
    struct Row {
        std::string title, body, tags, path;
    };
    const auto row = db_.queryOne("SELECT title, body, tags, path FROM documents_fts WHERE rowid = ?", {id},
                                  [](const Statement::Row& r) {
                                      return Row{r.text(0), r.text(1), r.text(2), r.text(3)};
                                  });
    if (!row) return;
    const std::string bigrams = bigramText(row->title, row->body, row->tags);
    if (!bigrams.empty())
        db_.run("INSERT INTO documents_cjk (documents_cjk, rowid, text) VALUES ('delete', ?, ?)",
                {id, bigrams});
    const std::string pathBigrams = CJKBigrams::text(row->path);
    if (!pathBigrams.empty())
        db_.run("INSERT INTO documents_path_cjk (documents_path_cjk, rowid, text) VALUES ('delete', ?, ?)",
                {id, pathBigrams});
    const std::string shortTerms = ShortTerms::text(row->title, row->path, row->body, row->tags);
    if (!shortTerms.empty())
        db_.run("INSERT INTO documents_short (documents_short, rowid, text) VALUES ('delete', ?, ?)",
                {id, shortTerms});
    keptPhrases_.removing(id);
    db_.run("DELETE FROM documents_fts WHERE rowid = ?", {id});
}

void LibraryIndex::updateFullTextPath(std::int64_t id, const std::string& path) {
    struct Row {
        std::string title, body;
    };
    const auto row = db_.queryOne("SELECT title, body FROM documents_fts WHERE rowid = ?", {id},
                                  [](const Statement::Row& r) {
                                      return Row{r.text(0), r.text(1)};
                                  });
    if (row) replaceFullText(id, row->title, path, row->body);
}

void LibraryIndex::refreshFullTextTags(const std::vector<std::int64_t>& ids) {
    struct Row {
        std::string title, path, body;
    };
    for (std::int64_t id : ids) {
        const auto row = db_.queryOne("SELECT title, path, body FROM documents_fts WHERE rowid = ?", {id},
                                      [](const Statement::Row& r) {
                                          return Row{r.text(0), r.text(1), r.text(2)};
                                      });
        if (row) replaceFullText(id, row->title, row->path, row->body);
    }
}

void LibraryIndex::refreshFullTextTags(const std::set<std::int64_t>& ids) {
    refreshFullTextTags(std::vector<std::int64_t>(ids.begin(), ids.end()));
}

void LibraryIndex::keepPhrase(const std::string& phrase) {
    keptPhrases_.keep(phrase, clock_());
}

} // namespace quillet
