// Keyword search's statements against the reference statements they replace: the reference
// tests every documents row for a two-character CJK term's path and evaluates the
// title-and-body query for shared bodies over the whole full-text table. The faster statements
// must give the same documents in the same order, for fixed and random terms of every query
// class, over a generated library (with duplicate bodies) and one cut from real Markdown.
#include "CorpusIndex.hpp"
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "Platform/Unicode.hpp"
#include "QueryClasses.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <map>
#include <random>

namespace quillet {
namespace {

using testing::TemporaryDirectory;
using IDs = std::vector<std::int64_t>;
using bench::QueryClass;
enum class CorpusKind { generated, real };

// Debian's nodejs package ships this documentation (scripts/setup.sh installs it).
const char* realMarkdownFolder = "/usr/share/doc/nodejs/api";

std::string likePattern(std::string_view term) {
    std::string pattern = "%";
    for (char character : term) {
        if (character == '\\' || character == '%' || character == '_') pattern += '\\';
        pattern += character;
    }
    return pattern + "%";
}

std::string phrase(std::string_view term) {
    std::string quoted = "\"";
    for (char character : term) {
        if (character == '"') quoted += '"';
        quoted += character;
    }
    return quoted + "\"";
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index)
        text += (index > 0 ? std::string(separator) : std::string()) + pieces[index];
    return text;
}

// The reference statements, built from the terms exactly as first written; ids in hit order.
IDs referenceSearch(Database& db, const std::string& text, std::int64_t limit) {
    const std::vector<std::string> terms = LibraryQueries::searchTerms(text);
    if (terms.empty()) return {};
    std::vector<std::string> longTerms, shortTerms;
    for (const std::string& term : terms)
        (unicode::codePoints(term).size() >= 3 ? longTerms : shortTerms).push_back(term);
    std::vector<std::string> conditions;
    Database::Arguments parameters;
    for (const std::string& term : shortTerms) {
        const std::u32string scalars = unicode::codePoints(term);
        if (scalars.size() == 2 && CJKBigrams::isCJK(scalars[0]) && CJKBigrams::isCJK(scalars[1])) {
            conditions.emplace_back(
                "(d.id IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR d.body_id "
                "IN (SELECT rowid FROM documents_cjk WHERE documents_cjk MATCH ?) OR d.path LIKE ? "
                "ESCAPE '\\')");
            parameters.insert(parameters.end(), {phrase(term), phrase(term), likePattern(term)});
        } else {
            const std::string body = longTerms.empty()
                                         ? "d.body_id IN (SELECT rowid FROM documents_fts WHERE body LIKE ? "
                                           "ESCAPE '\\')"
                                         : "EXISTS (SELECT 1 FROM documents_fts b WHERE b.rowid = d.body_id "
                                           "AND b.body LIKE ? ESCAPE '\\')";
            conditions.push_back("(d.title LIKE ? ESCAPE '\\' OR d.path LIKE ? ESCAPE '\\' OR " + body +
                                 " OR d.id IN (SELECT dt.document_id FROM document_tags dt JOIN tags tg ON "
                                 "tg.id = dt.tag_id WHERE tg.name LIKE ? ESCAPE '\\'))");
            const std::string pattern = likePattern(term);
            parameters.insert(parameters.end(), {pattern, pattern, pattern, pattern});
        }
    }
    const LibraryQueries::Condition filter = LibraryQueries::condition(DocumentFilter(), "d");
    conditions.push_back(filter.text);
    parameters.insert(parameters.end(), filter.parameters.begin(), filter.parameters.end());

    std::string sql;
    Database::Arguments all;
    if (!longTerms.empty()) {
        std::vector<std::string> phrases;
        for (const std::string& term : longTerms)
            phrases.push_back(phrase(term));
        const std::string match = joined(phrases, " AND ");
        sql = "WITH hit AS (\n"
              "    SELECT rowid AS id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) AS rank FROM documents_fts "
              "WHERE documents_fts MATCH ?\n"
              "    UNION ALL\n"
              "    SELECT c.id, bm25(documents_fts, 10.0, 4.0, 1.0, 8.0) FROM documents_fts\n"
              "    JOIN documents c ON c.body_id = documents_fts.rowid AND c.id != c.body_id\n"
              "    WHERE documents_fts MATCH ?\n"
              ")\n"
              "SELECT d.id FROM (SELECT id, min(rank) AS rank FROM hit GROUP BY id) m\n"
              "JOIN documents d ON d.id = m.id\n"
              "WHERE " +
              joined(conditions, " AND ") + "\nORDER BY m.rank LIMIT ?";
        all = {match, "{title body} : (" + match + ")"};
        all.insert(all.end(), parameters.begin(), parameters.end());
    } else {
        std::size_t anchor = 0;
        for (std::size_t index = 1; index < terms.size(); ++index)
            if (unicode::graphemeCount(terms[index]) > unicode::graphemeCount(terms[anchor])) anchor = index;
        sql = "SELECT d.id FROM documents d\nWHERE " + joined(conditions, " AND ") +
              "\nORDER BY (instr(lower(d.title), lower(?)) > 0) DESC, d.mtime DESC LIMIT ?";
        all = parameters;
        all.emplace_back(terms[anchor]);
    }
    all.emplace_back(limit);
    return db.query(sql, all, [](const Statement::Row& row) { return row.integer(0); });
}

struct Library {
    TemporaryDirectory folder;
    std::string databasePath = (folder / "Index.sqlite").string();
    std::vector<bench::GeneratedDocument> corpus;

    explicit Library(std::vector<bench::GeneratedDocument> documents) : corpus(std::move(documents)) {
        // Every 20th document again under another path: its body is shared, not stored twice.
        const std::size_t originals = corpus.size();
        for (std::size_t index = 0; index < originals; index += 20)
            corpus.push_back({"copies/" + std::to_string(index) + ".md", corpus[index].text});
        for (const auto& document : corpus)
            bench::writeFile(folder / "root" / document.relativePath, document.text);
        LibraryIndex index(databasePath);
        bench::indexCorpus(index, folder / "root", corpus);
    }
};

std::vector<std::string> latinWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += c;
        } else {
            if (word.size() >= 3) words.push_back(word);
            word.clear();
        }
    }
    return words;
}

std::vector<std::string> cjkRuns(const std::string& text, std::size_t length) {
    std::vector<std::string> runs;
    const std::u32string scalars = unicode::codePoints(text);
    for (std::size_t start = 0; start + length <= scalars.size(); start += length) {
        bool all = true;
        for (std::size_t i = start; i < start + length && all; ++i)
            all = CJKBigrams::isCJK(scalars[i]);
        if (!all) continue;
        std::string run;
        for (std::size_t i = start; i < start + length; ++i)
            unicode::appendCodePoint(run, scalars[i]);
        runs.push_back(run);
    }
    return runs;
}

// A random query of the class, drawn from one random document; nothing when that document
// has no material for it.
std::optional<std::string> randomQuery(QueryClass queryClass, const Library& library, std::mt19937& random) {
    const std::string& text = library.corpus[random() % library.corpus.size()].text;
    const std::vector<std::string> words = latinWords(text);
    const std::vector<std::string> pairs = cjkRuns(text, 2);
    const std::vector<std::string> longer = cjkRuns(text, 3 + random() % 2);
    auto any = [&](const std::vector<std::string>& pool) { return pool[random() % pool.size()]; };
    switch (queryClass) {
    case QueryClass::latinWord:
        if (!words.empty()) return any(words);
        break;
    case QueryClass::twoLatinWords:
        if (!words.empty()) return any(words) + " " + any(words);
        break;
    case QueryClass::twoCJK:
        if (!pairs.empty()) return any(pairs);
        break;
    case QueryClass::longCJK:
        if (!longer.empty()) return any(longer);
        break;
    case QueryClass::latinAndTwoCJK:
        if (!words.empty() && !pairs.empty()) return any(words) + " " + any(pairs);
        break;
    case QueryClass::shortLatin:
        if (!words.empty()) return any(words).substr(random() % 2, 1 + random() % 2);
        break;
    }
    return std::nullopt;
}

void expectSameHits(const Library& library, CorpusKind kind) {
    LibraryQueries queries(library.databasePath);
    Database reference(library.databasePath, Database::Access::readOnly);
    std::mt19937 random(20240611);
    std::size_t nonEmpty = 0;
    for (const bench::QueryClassQueries& queryClass : bench::queryClasses()) {
        std::vector<std::string> texts =
            kind == CorpusKind::generated ? queryClass.generated : queryClass.real;
        const std::size_t wanted = texts.size() + 30;
        for (int attempt = 0; texts.size() < wanted && attempt < 3000; ++attempt)
            if (auto text = randomQuery(queryClass.queryClass, library, random)) texts.push_back(*text);
        ASSERT_EQ(texts.size(), wanted) << queryClass.name;
        for (const std::string& text : texts) {
            for (std::int64_t limit : {200, 20}) {
                IDs found;
                for (const SearchHit& hit :
                     queries.search(text, std::nullopt, limit, LibraryQueries::Snippets::omitted))
                    found.push_back(hit.document.id);
                EXPECT_EQ(found, referenceSearch(reference, text, limit))
                    << queryClass.name << ": " << text << ", limit " << limit;
                nonEmpty += found.empty() ? 0 : 1;
            }
        }
    }
    EXPECT_GT(nonEmpty, 300u) << "the comparison must rest on queries that find something";
}

TEST(QueriesSearchEquivalence, GeneratedLibraryWithSharedBodies) {
    Library library(bench::generateCorpus({.documents = 3000, .duplicateShare = 0.05}));
    expectSameHits(library, CorpusKind::generated);
}

TEST(QueriesSearchEquivalence, LibraryCutFromRealMarkdown) {
    auto corpus = bench::realMarkdownCorpus(realMarkdownFolder, 3000);
    ASSERT_FALSE(corpus.empty()) << "no Markdown under " << realMarkdownFolder;
    for (std::size_t index = 0; index < corpus.size(); index += 7)
        corpus[index].text += bench::chineseNoteFor(index);
    Library library(std::move(corpus));
    expectSameHits(library, CorpusKind::real);
}

} // namespace
} // namespace quillet
