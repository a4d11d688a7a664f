// What the user made of a document (its id, star, tags, folders, read state and history) must
// survive whatever happens to the files around it: folders renamed or moved while the library
// is idle or scanning, folders that cannot be read for a while, roots that are missing at
// start, renames and deletions in the middle of a scan. Real files, real watching, real scans.
#include "../Support/Unprivileged.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "ServiceSupport.hpp"

#include <random>
#include <sys/stat.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// The user's state of one document as the index holds it.
struct UserState {
    bool starred = false;
    std::vector<std::string> tags;
    std::vector<std::int64_t> collections;
    bool opened = false;
    std::optional<std::string> seenHash;
    std::int64_t snapshots = 0;
    bool operator==(const UserState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const UserState& state) {
    out << "starred=" << state.starred << " tags=" << state.tags.size()
        << " collections=" << state.collections.size() << " opened=" << state.opened
        << " seen=" << state.seenHash.value_or("-") << " snapshots=" << state.snapshots;
    return out;
}

UserState userState(const ServiceHarness& h, std::int64_t id) {
    Database db = h.reader();
    UserState state;
    const auto row =
        db.queryOne("SELECT starred, opened_at IS NOT NULL, seen_hash FROM documents WHERE id = ?", {id},
                    [](const Statement::Row& r) {
                        return std::tuple{r.integer(0) == 1, r.integer(1) == 1, r.optionalText(2)};
                    });
    if (!row) return state;
    std::tie(state.starred, state.opened, state.seenHash) = *row;
    state.tags = db.query("SELECT t.name FROM document_tags d JOIN tags t ON t.id = d.tag_id "
                          "WHERE d.document_id = ? ORDER BY t.name",
                          {id}, [](const Statement::Row& r) { return r.text(0); });
    state.collections =
        db.query("SELECT collection_id FROM collection_documents WHERE document_id = ? ORDER BY 1", {id},
                 [](const Statement::Row& r) { return r.integer(0); });
    state.snapshots = *db.queryOne("SELECT COUNT(*) FROM snapshots WHERE document_id = ?", {id},
                                   [](const Statement::Row& r) { return r.integer(0); });
    return state;
}

// Gives the document at `relative` everything a user can give it: a star, a tag, a folder,
// a read mark and an earlier version (its file is edited once and the edit indexed).
void makeItTheUsers(ServiceHarness& h, const std::string& relative, std::int64_t collection) {
    const auto id = h.idOf(h.path(relative));
    ASSERT_TRUE(id) << relative;
    h.write(relative, "# " + relative + "\n\nedited once\n");
    ASSERT_TRUE(eventually([&] { return userState(h, *id).snapshots == 1; })) << relative;
    LibraryService& service = h.service();
    service.setStarred(*id, true);
    service.markOpened(*id);
    LibraryIndex writer(h.databasePath());
    writer.addTag("项目", {*id});
    writer.addDocuments({*id}, collection);
}

std::int64_t makeCollection(const ServiceHarness& h) {
    LibraryIndex writer(h.databasePath());
    return writer.createCollection("收藏", std::nullopt, std::nullopt);
}

// Every stored path names a file, and every Markdown file below the home folder has one row.
void expectIndexMatchesTheDisk(const ServiceHarness& h) {
    Database db = h.reader();
    const auto stored =
        db.query("SELECT path, content_hash IS NULL FROM documents", {}, [](const Statement::Row& r) {
            return std::pair{r.text(0), r.integer(1) == 1};
        });
    std::set<std::string> paths;
    for (const auto& [path, unhashed] : stored) {
        EXPECT_TRUE(std::filesystem::exists(path))
            << "phantom row " << path << (unhashed ? " (no hash)" : "");
        paths.insert(path);
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(h.home())) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            EXPECT_TRUE(paths.contains(entry.path().string())) << "missing " << entry.path();
        }
    }
}

// Waits until the watcher has handled everything that happened so far: a file written now is
// indexed only after every earlier batch.
void settle(ServiceHarness& h) {
    static int round = 0;
    const std::string marker = "settled-" + std::to_string(++round) + ".md";
    h.write(marker, "# marker\n");
    EXPECT_TRUE(eventually([&] { return h.idOf(h.path(marker)).has_value(); }, 20s));
    std::filesystem::remove(h.path(marker));
    EXPECT_TRUE(eventually([&] { return !h.idOf(h.path(marker)).has_value(); }, 20s));
}

// A library with a folder "closed" (a.md, the user's, and inner/b.md) and a folder "open",
// scanned; the folder is about to be made unreadable.
struct FolderToClose {
    std::int64_t a = 0, b = 0;
    UserState before;
};

FolderToClose openWithAFolderToClose(ServiceHarness& h) {
    h.write("closed/a.md", "# a\n\nwombat\n");
    h.write("closed/inner/b.md", "# b\n");
    h.write("open/c.md", "# c\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    makeItTheUsers(h, "closed/a.md", makeCollection(h));
    FolderToClose folder;
    folder.a = h.idOf(h.path("closed/a.md")).value_or(0);
    folder.b = h.idOf(h.path("closed/inner/b.md")).value_or(0);
    folder.before = userState(h, folder.a);
    return folder;
}

// Opens the folder again and edits a.md in it: the edit reaches the same document, which gets
// its second snapshot and keeps its star, and the index matches the disk.
void openAndEdit(ServiceHarness& h, const std::string& folder, std::int64_t a) {
    ASSERT_EQ(::chmod(h.path(folder).c_str(), 0755), 0);
    h.write(folder + "/a.md", "# a\n\nwombat and numbat\n");
    EXPECT_TRUE(eventually([&] { return userState(h, a).snapshots == 2; }));
    EXPECT_EQ(h.idOf(h.path(folder + "/a.md")), a);
    EXPECT_TRUE(userState(h, a).starred);
    expectIndexMatchesTheDisk(h);
}

} // namespace

// A renamed or moved folder takes its documents along: new names that sort before and after
// the old one, a folder moved deeper and one moved up out of its parent, each with a subfolder.
TEST(ServiceFault, FolderMovesKeepEveryDocumentAndWhatTheUserMadeOfIt) {
    struct Move {
        std::string from, to;
    };
    const Move moves[] = {
        {"alpha", "omega"},
        {"zeta", "beta"},
        {"projects/p1", "p1-moved"},
        {"gamma", "archive/2024/gamma"},
    };
    ServiceHarness h;
    for (const Move& move : moves) {
        h.write(move.from + "/note.md", "# note\n");
        h.write(move.from + "/sub/deeper.md", "# deeper\n");
    }
    std::filesystem::create_directories(h.path("archive/2024"));
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    const std::int64_t collection = makeCollection(h);

    for (const Move& move : moves) {
        SCOPED_TRACE(move.from + " -> " + move.to);
        makeItTheUsers(h, move.from + "/note.md", collection);
        const auto note = h.idOf(h.path(move.from + "/note.md"));
        const auto deeper = h.idOf(h.path(move.from + "/sub/deeper.md"));
        const UserState before = userState(h, *note);
        ASSERT_TRUE(before.starred);

        std::filesystem::rename(h.path(move.from), h.path(move.to));
        ASSERT_TRUE(eventually([&] { return h.idOf(h.path(move.to + "/sub/deeper.md")).has_value(); }));
        settle(h);
        EXPECT_EQ(h.idOf(h.path(move.to + "/note.md")), note);
        EXPECT_EQ(h.idOf(h.path(move.to + "/sub/deeper.md")), deeper);
        EXPECT_FALSE(h.idOf(h.path(move.from + "/note.md")));
        EXPECT_EQ(userState(h, *note), before);
    }
    expectIndexMatchesTheDisk(h);

    // Moved out of every root, a folder's documents leave the index.
    std::filesystem::rename(h.path("omega"), h.temp() / "outside");
    EXPECT_TRUE(eventually([&] { return !h.idOf(h.path("omega/note.md")).has_value(); }));
}

// Folders renamed again and again while the watcher is still handling their earlier moves:
// the crawl of a new name often finds the folder gone on already, and the old names' rescans
// find nothing. Every document keeps its id all the same, and nothing is left behind.
TEST(ServiceFault, FoldersMovedAgainAndAgainWhileWatchingKeepEveryDocument) {
    ServiceHarness h;
    std::vector<std::string> folders;
    for (int f = 0; f < 6; ++f) {
        folders.push_back("f" + std::to_string(f));
        for (int k = 0; k < 60; ++k)
            h.write(folders.back() + (k % 3 == 0 ? "/inner/" : "/") + "n" + std::to_string(k) + ".md",
                    "# " + folders.back() + " " + std::to_string(k) + "\n\nbody " + std::to_string(k) + "\n");
    }
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    std::map<std::string, std::int64_t> idOf; // where each document is now → its id
    {
        Database db = h.reader();
        db.forEach("SELECT path, id FROM documents", {},
                   [&](const Statement::Row& r) { idOf.emplace(r.text(0), r.integer(1)); });
    }
    ASSERT_EQ(idOf.size(), 360u);
    const auto moved = [&](const std::string& from, const std::string& to) {
        std::map<std::string, std::int64_t> next;
        for (const auto& [path, id] : idOf)
            next.emplace(path.starts_with(from + "/") ? to + path.substr(from.size()) : path, id);
        idOf.swap(next);
    };

    // Renames in a row (names sorting before and after), moves into another folder and back
    // up, a few milliseconds apart.
    std::mt19937 random(7);
    for (int step = 0; step < 60; ++step) {
        const std::size_t k = random() % folders.size();
        const std::string from = folders[k];
        std::string to;
        if (step % 5 == 4 && folders.size() > 1) {
            const std::string& other = folders[(k + 1) % folders.size()];
            if (other.find('/') == std::string::npos && from.find('/') == std::string::npos)
                to = other + "/sub" + std::to_string(step);
        }
        if (to.empty())
            to = (step % 2 ? "a" : "z") + std::to_string(step) + "-" + from.substr(from.rfind('/') + 1);
        std::filesystem::rename(h.path(from), h.path(to));
        moved(h.path(from), h.path(to));
        for (std::string& folder : folders) {
            if (folder == from)
                folder = to;
            else if (folder.starts_with(from + "/"))
                folder = to + folder.substr(from.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    }
    settle(h);
    EXPECT_TRUE(eventually(
        [&] {
            return std::all_of(idOf.begin(), idOf.end(),
                               [&](const auto& entry) { return h.idOf(entry.first) == entry.second; });
        },
        30s));
    for (const auto& [path, id] : idOf)
        EXPECT_EQ(h.idOf(path), id) << path;
    expectIndexMatchesTheDisk(h);
}

// While a scan runs, folders that move keep their documents whether the crawl meets them under
// the new name (moved while the scan waits in its pre-scan) or has passed both names already,
// or reaches the new name later.
TEST(ServiceFault, FolderMovesDuringAScanKeepEveryDocument) {
    ServiceHarness h;
    // Enough files that the crawl is still busy when the second pair of folders moves.
    for (int k = 0; k < 1200; ++k)
        h.write("bulk/" + std::to_string(k % 12) + "/n" + std::to_string(k) + ".md",
                "# n" + std::to_string(k) + "\n\nbody " + std::to_string(k) + "\n");
    const std::vector<std::pair<std::string, std::string>> movesWhileHeld = {{"m1", "a1"}, {"m2", "z2"}};
    const std::vector<std::pair<std::string, std::string>> movesWhileCrawling = {{"m3", "a3"}, {"m4", "z4"}};
    for (const auto& moves : {movesWhileHeld, movesWhileCrawling})
        for (const auto& [from, to] : moves) {
            h.write(from + "/note.md", "# " + from + "\n");
            h.write(from + "/inner/deeper.md", "# deeper " + from + "\n");
        }
    auto preScan = std::make_shared<GatedPreScan>();
    LibraryService::Options options;
    options.preScan = preScan;
    LibraryService& service = h.open(options);
    service.start();
    preScan->release(); // the first scan runs straight through
    h.scan(ScanMode::full);
    const std::int64_t collection = makeCollection(h);

    std::map<std::string, std::pair<std::int64_t, UserState>> expected; // new path → id, state
    const auto remember = [&](const auto& moves) {
        for (const auto& [from, to] : moves) {
            makeItTheUsers(h, from + "/note.md", collection);
            for (const std::string file : {"/note.md", "/inner/deeper.md"}) {
                const auto id = h.idOf(h.path(from + file));
                ASSERT_TRUE(id);
                expected[h.path(to + file)] = {*id, userState(h, *id)};
            }
        }
    };
    remember(movesWhileHeld);
    remember(movesWhileCrawling);
    settle(h);

    auto held = std::make_shared<GatedPreScan>();
    LibraryService::Options heldOptions;
    heldOptions.preScan = held;
    LibraryService& second = h.open(heldOptions);
    second.start();
    settle(h);
    second.scan(ScanMode::full);
    held->waitUntilEntered();
    for (const auto& [from, to] : movesWhileHeld)
        std::filesystem::rename(h.path(from), h.path(to));
    std::this_thread::sleep_for(500ms); // the watcher hears of the moves while the scan waits
    held->release();
    ASSERT_TRUE(h.waitForEvent([](const LibraryEvent& e) {
        const auto* progress = e.as<ScanProgress>();
        return progress && progress->phase == ScanProgress::Phase::crawling;
    }));
    for (const auto& [from, to] : movesWhileCrawling)
        std::filesystem::rename(h.path(from), h.path(to));
    ASSERT_TRUE(h.waitForScanFinished(60s));
    settle(h);

    for (const auto& [path, want] : expected) {
        EXPECT_EQ(h.idOf(path), want.first) << path;
        EXPECT_EQ(userState(h, want.first), want.second) << path;
    }
    expectIndexMatchesTheDisk(h);
}

// A folder that cannot be read is not a folder that is gone: its documents stay through
// changes-only and full scans and the catch-up of a new start, and come back readable with the
// same ids and state. Run as an ordinary user, for whom permissions hold.
TEST(ServiceFault, AFolderThatCannotBeReadKeepsItsDocuments) {
    runUnprivileged([] {
        ServiceHarness h;
        const FolderToClose closed = openWithAFolderToClose(h);
        ASSERT_EQ(::chmod(h.path("closed").c_str(), 0), 0);
        const auto stillThere = [&](const std::string& when) {
            EXPECT_EQ(h.idOf(h.path("closed/a.md")), closed.a) << when;
            EXPECT_EQ(h.idOf(h.path("closed/inner/b.md")), closed.b) << when;
            EXPECT_EQ(userState(h, closed.a), closed.before) << when;
        };
        EXPECT_EQ(h.scan(ScanMode::changesOnly).unreadableDirectories, 1);
        stillThere("after a changes-only scan");
        h.scan(ScanMode::full);
        stillThere("after a full scan");
        // A new start catches up by crawling every root again.
        h.open().start();
        settle(h);
        stillThere("after the catch-up of a new start");
        openAndEdit(h, "closed", closed.a);
    });
}

// A folder renamed while it cannot be read: no crawl can find its documents under the new
// name, yet they follow the move with their ids and state, and are read again once the folder
// opens. Run as an ordinary user, for whom permissions hold.
TEST(ServiceFault, AFolderMovedWhileItCannotBeReadKeepsItsDocuments) {
    runUnprivileged([] {
        ServiceHarness h;
        const FolderToClose closed = openWithAFolderToClose(h);
        ASSERT_EQ(::chmod(h.path("closed").c_str(), 0), 0);
        std::filesystem::rename(h.path("closed"), h.path("renamed"));
        settle(h);
        // A move heard while a scan runs is applied when the scan ends.
        EXPECT_TRUE(eventually([&] { return h.idOf(h.path("renamed/a.md")) == closed.a; }, 20s));
        EXPECT_EQ(h.idOf(h.path("renamed/a.md")), closed.a);
        EXPECT_EQ(h.idOf(h.path("renamed/inner/b.md")), closed.b);
        EXPECT_FALSE(h.idOf(h.path("closed/a.md")));
        EXPECT_EQ(userState(h, closed.a), closed.before);
        openAndEdit(h, "renamed", closed.a);
    });
}

// Files renamed or deleted while a scan reads them leave no row behind; renamed ones keep
// their ids. A write of a file that is gone by the time it is written writes nothing.
TEST(ServiceFault, RenamesAndDeletionsDuringAScanLeaveNoPhantomRows) {
    ServiceHarness h;
    for (int k = 0; k < 1500; ++k)
        h.write("f" + std::to_string(k % 15) + "/n" + std::to_string(k) + ".md",
                "# n" + std::to_string(k) + "\n\n" + std::string(200 + k % 300, 'x') + "\n");
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    std::map<std::string, std::int64_t> renamed; // new path → id
    for (int k = 0; k < 30; k += 2)
        renamed[h.path("f" + std::to_string(k % 15) + "/r" + std::to_string(k) + ".md")] =
            *h.idOf(h.path("f" + std::to_string(k % 15) + "/n" + std::to_string(k) + ".md"));

    service.scan(ScanMode::full);
    ASSERT_TRUE(h.waitForEvent([](const LibraryEvent& e) {
        const auto* progress = e.as<ScanProgress>();
        return progress && progress->phase == ScanProgress::Phase::crawling;
    }));
    for (int k = 0; k < 30; ++k) {
        const std::string folder = "f" + std::to_string(k % 15) + "/";
        const std::string from = h.path(folder + "n" + std::to_string(k) + ".md");
        if (k % 2 == 0)
            std::filesystem::rename(from, h.path(folder + "r" + std::to_string(k) + ".md"));
        else
            std::filesystem::remove(from);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(h.waitForScanFinished(60s));
    settle(h);
    expectIndexMatchesTheDisk(h);
    for (const auto& [path, id] : renamed)
        EXPECT_EQ(h.idOf(path), id) << path;

    // The write itself: an upsert read before its file was deleted writes no row. (Outside the
    // roots, so that the watcher has nothing to do with it.)
    const auto late = h.temp().write("late.md", "# late\n");
    const auto file = FileStat::read(late.string());
    ASSERT_TRUE(file);
    std::filesystem::remove(late);
    const DocumentUpsert upsert{*file, DocumentReader::Content{"0000", "late", "# late\n", std::nullopt},
                                DocumentClassification{}, false};
    service.apply({upsert}, {});
    EXPECT_FALSE(h.idOf(late.string()));
}

// An unmounted drive or a folder renamed away: the root's documents stay with their ids and
// state while it is missing (at start, through scans) and are checked again when it is back.
TEST(ServiceFault, ARootMissingAtStartKeepsItsDocumentsUntilItIsBack) {
    ServiceHarness h;
    h.write("notes/n.md", "# n\n");
    const std::filesystem::path drive = h.temp() / "drive";
    h.temp().write("drive/d.md", "# d\n");
    h.temp().write("drive/sub/e.md", "# e\n");
    LibraryConfiguration configuration = h.configuration();
    configuration.roots.push_back(drive.string());
    LibraryService& service = h.open(configuration);
    service.start();
    h.scan(ScanMode::full);
    const std::string d = (drive / "d.md").string();
    const std::string e = (drive / "sub/e.md").string();
    const auto dID = h.idOf(d), eID = h.idOf(e);
    ASSERT_TRUE(dID && eID);
    service.setStarred(*dID, true);
    h.close();

    std::filesystem::rename(drive, h.temp() / "away");
    h.temp().write("away/d.md", "# d\n\nwritten while away\n");
    LibraryService& later = h.open(configuration);
    EXPECT_TRUE(later.start().hasBaseline);
    const auto kept = [&](const std::string& when) {
        EXPECT_EQ(h.idOf(d), dID) << when;
        EXPECT_EQ(h.idOf(e), eID) << when;
        EXPECT_EQ(h.column(d, "starred"), "1") << when;
    };
    settle(h);
    kept("after start");
    h.scan(ScanMode::changesOnly);
    kept("after a changes-only scan");
    h.scan(ScanMode::full);
    kept("after a full scan");

    std::filesystem::rename(h.temp() / "away", drive);
    const std::string size = std::to_string(std::filesystem::file_size(d));
    EXPECT_TRUE(eventually([&] { return h.column(d, "size") == size; }, 20s));
    kept("once the drive is back");
    expectIndexMatchesTheDisk(h);
}

// A root whose name is not valid UTF-8 is remembered as scanned, byte for byte.
TEST(ServiceFault, ARootWhoseNameIsNotUTF8GetsItsBaseline) {
    ServiceHarness h;
    const std::string root = h.temp().string() + "/caf\xE9 100%";
    h.temp().write("caf\xE9 100%/a.md", "# a\n");
    LibraryConfiguration configuration = h.configuration();
    configuration.roots = {root};
    LibraryService& service = h.open(configuration);
    EXPECT_FALSE(service.start().hasBaseline);
    h.scan(ScanMode::full);
    const auto stored = h.meta("scan.scannedRoots");
    ASSERT_TRUE(stored);
    const auto roots = decodeJSONText<std::vector<std::string>>(*stored);
    ASSERT_TRUE(roots);
    EXPECT_TRUE(std::any_of(roots->begin(), roots->end(),
                            [&](const std::string& text) { return decodePath(text) == root; }));
    EXPECT_TRUE(h.open(configuration).start().hasBaseline);
}

TEST(PathJSON, EveryPathComesBackByteForByte) {
    const std::string paths[] = {
        "/home/u/notes", "/home/u/笔记/计划", "/tmp/caf\xE9",      "/tmp/100%/a\xFF\xFE b",
        "/tmp/\xE4\xB8", "/tmp/%E9 literal",  "/tmp/\xEF\xBF\xBD", "",
    };
    for (const std::string& path : paths) {
        const std::string text = encodePath(path);
        EXPECT_TRUE(unicode::isValidUTF8(text)) << path;
        EXPECT_EQ(decodePath(JSON::parse(JSON(text).dump()).get<std::string>()), path) << path;
    }
    // Valid UTF-8 is stored as it is, as before.
    EXPECT_EQ(encodePath("/home/u/笔记"), "/home/u/笔记");
}

// A batch that is asked to stop between two documents leaves the index as it was.
TEST(ServiceFault, AnInterruptedBatchWritesNothing) {
    TemporaryDirectory temp;
    LibraryIndex index((temp / "Index.sqlite").string());
    std::vector<DocumentUpsert> upserts;
    for (int k = 0; k < 3; ++k) {
        const auto file = temp.write("n" + std::to_string(k) + ".md", "# n\n");
        upserts.push_back(
            DocumentUpsert{*FileStat::read(file.string()),
                           DocumentReader::Content{"hash" + std::to_string(k), "n", "# n\n", std::nullopt},
                           DocumentClassification{}, false});
    }
    int asked = 0;
    EXPECT_THROW(index.apply(upserts, {}, [&] { return ++asked == 3; }), LibraryIndex::Interrupted);
    EXPECT_TRUE(index.allPaths().empty());
    EXPECT_EQ(index.apply(upserts, {}, [] { return false; }).inserted, 3);
}
