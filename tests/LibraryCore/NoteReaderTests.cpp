// The read-only note reader over a real index: documents are real files under a made-up home
// folder, written into the index by the real writer, and read back through the reader's own
// connection.
#include "LibraryCore/CredentialShapes.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/NoteReader/NoteReader.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Support/OlderIndexFormat.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace quillet {
namespace {

using testing::takeIndexBackTo;
using testing::TemporaryDirectory;

// A key shaped like an issuer's API key; the secret test recognises it.
const std::string secretLine = "token ghp_" + std::string(36, 'a') + "\n";

class NoteReaderTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    std::string databasePath = (folder / "Index.sqlite").string();
    std::string home = (folder / "home").string();
    LibraryIndex index{databasePath, [] { return 1'700'000'000.0; }};

    std::string write(const std::string& relative, const std::string& body) {
        std::filesystem::path file = std::filesystem::path(home) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
        return file.string();
    }

    // Writes the file and indexes it as the scanner would; returns its id.
    std::int64_t add(const std::string& relative, const std::string& body,
                     DocumentTier tier = DocumentTier::primary) {
        std::string path = write(relative, body);
        DocumentUpsert upsert;
        upsert.file = *FileStat::read(path);
        upsert.content = DocumentReader::read(upsert.file);
        upsert.classification.tier = tier;
        index.apply({upsert}, {});
        return index.fingerprint(path)->id;
    }

    void setMeta(const std::string& key, const std::string& value) {
        Database db(databasePath);
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, value});
    }

    NoteReader reader() { return NoteReader(databasePath, home); }

    static std::vector<std::string> titles(const std::vector<NoteSummary>& notes) {
        std::vector<std::string> result;
        for (const NoteSummary& note : notes)
            result.push_back(note.title);
        return result;
    }

    static NoteReadError::Case failure(const std::function<void()>& body) {
        try {
            body();
        } catch (const NoteReadError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no NoteReadError";
        return NoteReadError::Case::notFound;
    }
};

TEST_F(NoteReaderTest, OpeningRefusesAMissingIndexWithoutCreatingItAndAnotherFormat) {
    std::string missing = (folder / "none" / "Index.sqlite").string();
    EXPECT_EQ(failure([&] { NoteReader(missing, home); }), NoteReadError::Case::noIndex);
    EXPECT_FALSE(std::filesystem::exists(missing));

    for (int version : {6, NoteReader::schemaVersion + 1}) {
        {
            Database db(databasePath);
            db.execute("PRAGMA user_version = " + std::to_string(version));
        }
        try {
            NoteReader(databasePath, home);
            ADD_FAILURE() << version;
        } catch (const NoteReadError& error) {
            EXPECT_EQ(error, NoteReadError::outdatedIndex());
            EXPECT_STREQ(error.what(), "索引版本与命令行工具不一致：请打开最新版 Quillet 一次");
        }
    }
}

// Until the application has opened it after an update, the tool meets an index of the format
// before: it still answers, two CJK characters in a path included, which that format finds
// by testing every stored path.
TEST_F(NoteReaderTest, AnIndexOfThePreviousFormatStillAnswers) {
    add("项目/周报.md", "# Weekly\nquarterly figures\n");
    add("notes/Other.md", "# Other\n周报 quarterly\n");
    takeIndexBackTo(databasePath, 7);
    NoteReader notes = reader();
    EXPECT_EQ(titles(notes.search("项目", SearchMode::keyword, 10)), std::vector<std::string>{"Weekly"});
    std::vector<std::string> both = titles(notes.search("周报", SearchMode::keyword, 10));
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"Other", "Weekly"}));
    // Two letters are found by testing every title, path, body and tag; the title's first.
    EXPECT_EQ(titles(notes.search("ly", SearchMode::keyword, 10)),
              (std::vector<std::string>{"Weekly", "Other"}));
}

TEST_F(NoteReaderTest, ExcludedFoldersIgnoredDocumentsAndTheNotesMirrorStayOutOfLists) {
    add("notes/Open.md", "# Open\nquarterly figures\n");
    std::int64_t hidden = add("Private/Diary.md", "# Diary\nquarterly figures\n");
    add("notes/Skipped.md", "# Skipped\nquarterly figures\n", DocumentTier::ignored);
    add(".local/share/cn.ferrow.quillet/备忘录.noindex/Mirror.md", "# Mirror\nquarterly figures\n");

    for (const std::string& stored :
         {std::string("[\"Private/\"]"), std::string("[\"" + home + "/Private/\"]")}) {
        setMeta("privacy.excludedPatterns", stored);
        NoteReader notes = reader();
        EXPECT_EQ(titles(notes.search("quarterly", SearchMode::keyword, 10)),
                  std::vector<std::string>{"Open"})
            << stored;
        EXPECT_EQ(titles(notes.recent(100000, 10)), std::vector<std::string>{"Open"}) << stored;
        try {
            notes.read(std::to_string(hidden), 0, 100);
            ADD_FAILURE();
        } catch (const NoteReadError& error) {
            EXPECT_EQ(error, NoteReadError::privateNote(home + "/Private/Diary.md"));
        }
        EXPECT_EQ(notes.locate(std::to_string(hidden)).title, "Diary"); // no privacy test
    }

    // A stored value that is not an array of texts counts as no patterns; the mirror stays out.
    setMeta("privacy.excludedPatterns", "{\"Private/\": 1}");
    EXPECT_EQ(titles(reader().search("quarterly", SearchMode::keyword, 10)),
              (std::vector<std::string>{"Open", "Diary"}));
}

// Stored paths are canonical; "~/" exclusions must hold however $HOME is spelled.
TEST_F(NoteReaderTest, HomeExclusionsHoldForEverySpellingOfTheHomeFolder) {
    add("notes/Open.md", "# Open\nquarterly figures\n");
    std::int64_t hidden = add("notes/Public/Plan.md", "# Public Plan\nquarterly figures\n");
    setMeta("privacy.excludedPatterns", "[\"~/notes/Public\"]");
    const std::filesystem::path link = folder / "home-link";
    std::filesystem::create_directory_symlink(home, link);

    for (const std::string& spelling : {home, home + "/", home + "//", folder.path().string() + "//home",
                                        link.string(), link.string() + "/"}) {
        NoteReader notes(databasePath, spelling);
        EXPECT_EQ(titles(notes.search("quarterly", SearchMode::keyword, 10)),
                  std::vector<std::string>{"Open"})
            << spelling;
        EXPECT_EQ(failure([&] { notes.read(std::to_string(hidden), 0, 100); }),
                  NoteReadError::Case::privateNote)
            << spelling;
        EXPECT_EQ(failure([&] { notes.read("~/notes/Public/Plan.md", 0, 100); }),
                  NoteReadError::Case::privateNote)
            << spelling;
        EXPECT_EQ(notes.recent(100000, 10).at(0).path, "~/notes/Open.md") << spelling;
    }
}

// Agents send whatever they like: megabyte queries, repeated words, control characters. Each
// must be answered at once, and a NUL must separate words rather than break the search.
TEST_F(NoteReaderTest, HostileQueriesAreBoundedAndAnsweredAtOnce) {
    add("notes/Plan.md", "# Plan\nthe migration plan\n");
    std::string repeated;
    while (repeated.size() < 200000)
        repeated += "a ";
    std::string letters;
    std::mt19937 random(5);
    while (letters.size() < 200000)
        letters += static_cast<char>('a' + random() % 26);
    struct Case {
        std::string query;
        std::vector<std::string> titles;
    } cases[] = {
        {repeated, {"Plan"}}, // one term, "a", however often it is repeated
        {letters, {}},
        {std::string("migration\0plan", 14), {"Plan"}},
        {std::string("\0", 1), {}},
        {"\x01migration\x1f\x7f", {"Plan"}},
        {"migration" + std::string(200000, ' ') + "nothing-here",
         {"Plan"}}, // words past the cap are not read
    };
    NoteReader notes = reader();
    for (const Case& c : cases) {
        for (SearchMode mode : {SearchMode::keyword, SearchMode::semantic}) {
            const auto start = std::chrono::steady_clock::now();
            const auto found = titles(notes.search(c.query, mode, 10));
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0)
                << c.query.substr(0, 20);
            if (mode == SearchMode::keyword) {
                EXPECT_EQ(found, c.titles) << c.query.substr(0, 20);
            }
        }
    }
}

// The tool asks one question per process: mapping the index file would leave every page a
// statement touched (and its cached neighbours) resident for the sake of reads that never
// come again. Neither kind of search, nor a page read, maps the file.
TEST_F(NoteReaderTest, NoReadMapsTheIndexFile) {
    const std::int64_t id = add("notes/Plan.md", "# Plan\nthe migration plan\n");
    // Pages still in the log are never mapped; the reader meets them in the file proper.
    Database(databasePath).execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto mapsIndexFile = [&] {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.ends_with(" " + databasePath)) return true;
        return false;
    };
    NoteReader notes = reader();
    EXPECT_EQ(titles(notes.search("migration", SearchMode::keyword, 10)), std::vector<std::string>{"Plan"});
    EXPECT_FALSE(mapsIndexFile()) << "keyword search";
    // Search by meaning turns the map off for its own reads and back on afterwards, as far as
    // the connection allows.
    notes.search("migration plan", SearchMode::semantic, 10);
    EXPECT_EQ(titles(notes.search("plan", SearchMode::keyword, 10)), std::vector<std::string>{"Plan"});
    EXPECT_EQ(notes.read(std::to_string(id), 0, 100).content, "# Plan\nthe migration plan\n");
    EXPECT_FALSE(mapsIndexFile()) << "after search by meaning and a page";
}

TEST_F(NoteReaderTest, SecretsAreWithheldFromSnippetsPagesAndBacklinkContexts) {
    add("notes/Keys.md", "# Keys\nbefore " + secretLine);
    std::int64_t target = add("notes/Target.md", "# Target\nplain\n");
    add("notes/Leaky.md", "# Leaky\nsee [[Target]] " + secretLine);
    add("notes/Clean.md", "# Clean\nsee [[Target]] here\n");
    NoteReader notes = reader();

    std::vector<NoteSummary> hits = notes.search("ghp_", SearchMode::keyword, 10);
    ASSERT_EQ(hits.size(), 2u);
    for (const NoteSummary& hit : hits)
        EXPECT_FALSE(hit.snippet) << hit.title; // the note stays, its excerpt does not
    EXPECT_EQ(failure([&] { notes.read("Keys", 0, 5); }), NoteReadError::Case::privateNote);

    NoteLinks links = notes.links(std::to_string(target));
    ASSERT_EQ(links.backlinks.size(), 1u);
    EXPECT_EQ(links.backlinks[0].title, "Clean");
    EXPECT_EQ(links.backlinks[0].context, std::optional<std::string>("see [[Target]] here"));
}

// Pieces of text an agent could collect: every window of `length` characters of the secret.
std::vector<std::string> secretPieces(const std::string& secret, std::size_t length) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0; start + length <= secret.size(); ++start)
        pieces.push_back(secret.substr(start, length));
    return pieces;
}

// The longest run of ASCII letters and digits: a word a keyword search finds the text by.
std::string longestWord(const std::string& text) {
    std::string longest, current;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            current += c;
            if (current.size() > longest.size()) longest = current;
        } else {
            current.clear();
        }
    }
    return longest;
}

// Every shape is refused by `read`, every look-alike is served; a page of a note never holds a
// piece of a secret by way of the look-alike table either.
TEST_F(NoteReaderTest, PagesOfEveryCredentialShapeAreRefusedAndLookAlikesServed) {
    const auto shapes = quillet::testing::credentialShapes();
    const auto lookAlikes = quillet::testing::credentialLookAlikes();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        add("creds/shape-" + std::to_string(i) + ".md",
            "# Shape " + std::to_string(i) + "\n\n" + shapes[i].text);
    for (std::size_t i = 0; i < lookAlikes.size(); ++i)
        add("docs/alike-" + std::to_string(i) + ".md",
            "# Alike " + std::to_string(i) + "\n\n" + lookAlikes[i]);
    NoteReader notes = reader();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        EXPECT_EQ(failure([&] { notes.read("shape-" + std::to_string(i), 0, 100000); }),
                  NoteReadError::Case::privateNote)
            << shapes[i].name;
    for (std::size_t i = 0; i < lookAlikes.size(); ++i) {
        try {
            EXPECT_NE(notes.read("alike-" + std::to_string(i), 0, 100000).content.find(lookAlikes[i]),
                      std::string::npos);
            // A look-alike keeps its excerpt.
            const std::string word = longestWord(lookAlikes[i]);
            bool excerpt = false;
            for (const NoteSummary& hit : notes.search(word, SearchMode::keyword, 50))
                excerpt |= hit.title == "Alike " + std::to_string(i) && hit.snippet.has_value();
            EXPECT_TRUE(excerpt) << lookAlikes[i] << " / " << word;
        } catch (const NoteReadError& error) {
            ADD_FAILURE() << lookAlikes[i] << ": " << error.what();
        }
    }
}

// The excerpt is a window of the note: it rarely holds the label or prefix that makes a
// secret recognisable, yet it may hold the secret. Whatever an agent searches for, generic
// words or pieces of an excerpt it already saw, no result carries any piece of a secret.
TEST_F(NoteReaderTest, NoSearchResultCarriesAPieceOfASecret) {
    const auto shapes = quillet::testing::credentialShapes();
    for (std::size_t i = 0; i < shapes.size(); ++i)
        add("creds/shape-" + std::to_string(i) + ".md",
            "# Shape " + std::to_string(i) + "\n\n备注：github 上的 key，部署用。\n\n" + shapes[i].text +
                "\nEND of the password notes, 密码见上。\n");
    add("notes/Public.md", "# Public\n\ngithub key END password 密码\n");
    NoteReader notes = reader();

    std::vector<std::string> queries = {"END", "key", "github", "password", "密码", "BEGIN", "PRIVATE"};
    for (const auto& shape : shapes)
        for (std::size_t start = 0; start + 6 <= shape.secret.size(); start += 5)
            queries.push_back(shape.secret.substr(start, 6));
    std::size_t results = 0;
    for (const std::string& query : queries) {
        for (const NoteSummary& hit : notes.search(query, SearchMode::keyword, 50)) {
            ++results;
            const std::string shown = hit.title + "\n" + hit.path + "\n" + hit.snippet.value_or("");
            for (const auto& shape : shapes)
                for (const std::string& piece : secretPieces(shape.secret, 8))
                    EXPECT_EQ(shown.find(piece), std::string::npos)
                        << "query " << query << " showed a piece of " << shape.name << ": " << shown;
            if (hit.title == "Public") {
                EXPECT_TRUE(hit.snippet) << query;
            }
        }
    }
    EXPECT_GT(results, shapes.size() * 5); // the generic words find every note
}

// An index written before documents carried their secret flag, or one whose flag is not yet
// known, withholds the same excerpts, also after opening it for writing and until the pass
// asked for then has flagged every stored body.
TEST_F(NoteReaderTest, ExcerptsOfAnIndexWithoutTheSecretFlagAreStillWithheld) {
    const std::string key = quillet::testing::credentialShapes().front().text;
    const std::int64_t id = add("notes/Keys.md", "# Keys\n\n" + key);
    add("notes/Open.md", "# Open\n\nEND of the story\n");
    auto snippets = [&] {
        std::map<std::string, bool> result;
        for (const NoteSummary& hit : reader().search("END", SearchMode::keyword, 10))
            result[hit.title] = hit.snippet.has_value();
        return result;
    };
    const std::map<std::string, bool> expected{{"Keys", false}, {"Open", true}};
    EXPECT_EQ(snippets(), expected);
    {
        Database db(databasePath);
        db.execute("UPDATE documents SET holds_secret = NULL");
    }
    EXPECT_EQ(snippets(), expected);
    takeIndexBackTo(databasePath, 8);
    EXPECT_EQ(snippets(), expected);

    LibraryIndex reopened{databasePath, [] { return 1'700'000'000.0; }};
    EXPECT_EQ(snippets(), expected);
    for (auto last = reopened.flagSecretsBatch(0, 1); last; last = reopened.flagSecretsBatch(*last, 1)) {
    }
    Database db(databasePath);
    EXPECT_EQ(db.queryOne("SELECT holds_secret FROM documents WHERE id = ?", {id},
                          [](const Statement::Row& row) { return row.integer(0); }),
              std::optional<std::int64_t>(1));
    EXPECT_EQ(snippets(), expected);
}

TEST_F(NoteReaderTest, ReferencesResolveByIdPathAndNameButNamesNeverGiveAPrivateNote) {
    std::int64_t plan = add("work/Plan.md", "# Plan\n");
    add("notes/Shared.md", "# Public shared\n");
    add("Private/Shared.md", "# Private shared\n");
    add("Private/Only.md", "# Only\n");
    setMeta("privacy.excludedPatterns", "[\"Private/\"]");
    NoteReader notes = reader();

    struct Case {
        std::string reference;
        std::string title;
    };
    for (const Case& c : std::vector<Case>{{" " + std::to_string(plan) + " \n", "Plan"},
                                           {"+" + std::to_string(plan), "Plan"},
                                           {"~/work/Plan.md", "Plan"},
                                           {"~/elsewhere/Plan.md", "Plan"}, // not indexed: the name
                                           {home + "/work/../work/Plan.md", "Plan"},
                                           {"plan", "Plan"},
                                           {"Shared.md", "Public shared"}})
        EXPECT_EQ(notes.resolve(c.reference).title, c.title) << c.reference;

    try {
        notes.resolve(" Only ");
        ADD_FAILURE();
    } catch (const NoteReadError& error) {
        EXPECT_EQ(error, NoteReadError::notFound(" Only "));
    }
}

TEST_F(NoteReaderTest, ANameFindsTheNoteOfThatNameBeforeAShorterPathThatOnlyListsItAsAnAlias) {
    add("vault/zh/沙盒.md", "---\naliases: [Internal links]\n---\n# 内部链接\n");
    add("vault/en/Linking notes and files/Internal links.md", "# Internal links\n");
    EXPECT_EQ(reader().resolve("Internal links").title, "Internal links");
}

TEST_F(NoteReaderTest, PagesComeFromTheIndexWhileCurrentThenFromTheFileThenFromTheIndexAgain) {
    std::int64_t id = add("notes/Page.md", "abcdefg");
    NoteReader notes = reader();

    NoteContent whole = notes.read(std::to_string(id), -5, 10);
    EXPECT_EQ(whole.content, "abcdefg");
    EXPECT_EQ(whole.offset, 0);
    EXPECT_FALSE(whole.hasMore);
    NoteContent past = notes.read(std::to_string(id), 100, 10);
    EXPECT_EQ(past.content, "");
    EXPECT_EQ(past.offset, 100);
    EXPECT_EQ(past.totalCharacters, 7);

    write("notes/Page.md", "👍🏽👍🏽x changed");
    NoteContent edited = notes.read("Page", 1, 2);
    EXPECT_EQ(edited.content, "👍🏽x");
    EXPECT_EQ(edited.totalCharacters, 11);
    EXPECT_TRUE(edited.hasMore);
    EXPECT_FALSE(edited.mayBeOutdated);

    std::filesystem::remove(std::filesystem::path(home) / "notes/Page.md");
    NoteContent vanished = notes.read(std::to_string(id), 0, 100);
    EXPECT_EQ(vanished.content, "abcdefg");
    EXPECT_TRUE(vanished.mayBeOutdated);
}

// A file name is bytes, not text: one that is not valid UTF-8 is found, listed and read from
// its own file, byte for byte, never through a path repaired into another name.
TEST_F(NoteReaderTest, ANameThatIsNotUTF8IsListedAndReadFromItsFile) {
    const std::string name = "notes/bad\xFF\xFEname.md";
    const std::int64_t id = add(name, "# Odd name\n\nfirst words\n");
    const std::string path = home + "/" + name;
    NoteReader notes = reader();
    const std::vector<NoteSummary> found = notes.search("first", SearchMode::keyword, 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(found[0].path, "~/" + name);
    EXPECT_EQ(notes.locate(path).id, id);

    write(name, "# Odd name\n\nchanged on disk\n");
    for (const std::string& reference : {std::to_string(id), path, "~/" + name}) {
        const NoteContent page = notes.read(reference, 0, 1000);
        EXPECT_EQ(page.content, "# Odd name\n\nchanged on disk\n") << reference;
        EXPECT_FALSE(page.mayBeOutdated) << reference;
    }
}

TEST_F(NoteReaderTest, TagsCountPublicUseAndTagNamesAreMatchedLoosely) {
    std::int64_t first = add("notes/A.md", "# A\n");
    std::int64_t second = add("notes/B.md", "# B\n");
    std::int64_t skipped = add("notes/C.md", "# C\n", DocumentTier::ignored);
    index.addTag("Roadmap", {first, second});
    index.addTag("hidden", {skipped});
    NoteReader notes = reader();

    std::vector<TagInfo> tags = notes.tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, "Roadmap");
    EXPECT_EQ(tags[0].count, 2);
    EXPECT_EQ(notes.notes("  ＃ROADMAP ", 1).size(), 1u);
    EXPECT_EQ(notes.notes("nothing", 10).size(), 0u);
}

TEST_F(NoteReaderTest, LinksToPrivateNotesShowOnlyTheLinkText) {
    std::int64_t source = add("notes/Hub.md", "# Hub\n[[Diary]]\n[[Plan#Goals]]\n[[Open|Roadmap]]\n");
    add("Private/Diary.md", "# Diary\n[[Hub]]\n");
    add("notes/Open.md", "# Open\n");
    setMeta("privacy.excludedPatterns", "[\"Private/\"]");

    NoteLinks links = reader().links(std::to_string(source));
    ASSERT_EQ(links.outgoing.size(), 3u);
    EXPECT_EQ(links.outgoing[0], (NoteLink{"Diary", std::nullopt, 2, std::nullopt}));
    EXPECT_EQ(links.outgoing[1], (NoteLink{"Plan › Goals", std::nullopt, 3, std::nullopt}));
    EXPECT_EQ(links.outgoing[2], (NoteLink{"Open", "~/notes/Open.md", 4, std::nullopt}));
    EXPECT_TRUE(links.backlinks.empty());
}

} // namespace
} // namespace quillet
