// New notes and editor saves through the service: file names, texts, encodings kept, the
// conflict check, the read mark and the announcements. The files live outside the watched
// roots, so no file event races with the service's own re-index.
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "ServiceSupport.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <iostream>
#include <thread>

using namespace quillet;
using namespace quillet::testing;

TEST(ServiceNotes, TitlesBecomeSafeFileNamesWhileTheHeadingKeepsThem) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const std::filesystem::path folder = h.temp() / "notes";
    const std::string long130(130, 'x');
    struct Case {
        std::string title;
        std::string fileName;
    };
    const Case cases[] = {
        {"a/b:c", "a-b-c.md"},
        {" ... ", "未命名.md"},
        {"", "未命名.md"},
        {". notes", " notes.md"}, // trimmed before the dots go, not again after
        {long130, std::string(120, 'x') + ".md"},
        {"周报：本周", "周报：本周.md"}, // the full-width colon is no path separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const DocumentRecord record = service.createNote(c.title, folder.string());
        EXPECT_EQ(record.path, (folder / c.fileName).string());
        EXPECT_EQ(TemporaryDirectory::read(record.path), "# " + c.title + "\n\n");
        std::filesystem::remove(record.path);
    }
}

TEST(ServiceNotes, NamesAreNumberedFoldersCreatedAndGivenContentWrittenExactly) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const std::filesystem::path folder = h.temp() / "notes";
    h.temp().write("notes/Plan.md", "first\n");
    h.temp().write("notes/Plan 2.md", "second\n");

    const DocumentRecord third = service.createNote("Plan", folder.string());
    EXPECT_EQ(third.path, (folder / "Plan 3.md").string());
    EXPECT_EQ(TemporaryDirectory::read(folder / "Plan.md"), "first\n");

    const std::filesystem::path missing = h.temp() / "deep/er/folder";
    const std::string content = "no heading\r\nCRLF kept, 中文, no trailing break";
    const DocumentRecord given = service.createNote("Given", missing.string(), content);
    EXPECT_EQ(given.path, (missing / "Given.md").string());
    EXPECT_EQ(TemporaryDirectory::read(given.path), content);
}

TEST(ServiceNotes, ANewNoteIsIndexedReadAndAnnouncedTwice) {
    ServiceHarness h;
    LibraryService& service = h.open();
    h.dropEvents();
    const DocumentRecord record = service.createNote("Weekly", (h.temp() / "notes").string());
    EXPECT_EQ(record.title, "Weekly");
    EXPECT_FALSE(record.isUnread);
    EXPECT_FALSE(record.isChanged);

    const auto changes = h.changesSoFar();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].changed, std::set<std::int64_t>{record.id}); // the index write
    EXPECT_EQ(changes[0].contentChanged, std::set<std::int64_t>{record.id});
    EXPECT_EQ(changes[1].changed, std::set<std::int64_t>{record.id}); // the operation
    EXPECT_TRUE(changes[1].contentChanged.empty());
}

TEST(ServiceNotes, CreatingThrowsTheFileSystemsErrorAndAnnouncesNothing) {
    ServiceHarness h;
    LibraryService& service = h.open();
    h.temp().write("blocker", "a file where the folder should be");
    h.dropEvents();
    EXPECT_THROW(service.createNote("x", (h.temp() / "blocker/sub").string()), std::exception);
    EXPECT_TRUE(h.changesSoFar().empty());
}

TEST(ServiceNotes, ASaveWithAStaleHashThrowsConflictAndLeavesTheBytes) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto file = h.temp().write("notes/a.md", "# a\nfirst\n");
    const auto loaded = DocumentWriter::load(file);
    ASSERT_TRUE(loaded);
    h.temp().write("notes/a.md", "# a\nchanged on disk\n");
    h.dropEvents();

    try {
        service.saveDocument(file.string(), "# a\nmine\n", loaded->format, loaded->hash);
        ADD_FAILURE() << "no conflict";
    } catch (const DocumentWriter::WriteError& error) {
        EXPECT_EQ(error.code(), DocumentWriter::WriteError::conflict);
    }
    EXPECT_EQ(TemporaryDirectory::read(file), "# a\nchanged on disk\n");
    EXPECT_FALSE(h.idOf(file.string()));

    // A file deleted since it was read is not created again.
    std::filesystem::remove(file);
    EXPECT_THROW(service.saveDocument(file.string(), "# a\nmine\n", loaded->format, loaded->hash),
                 DocumentWriter::WriteError);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(h.changesSoFar().empty());
}

TEST(ServiceNotes, ASaveKeepsTheDocumentsOwnFormatAndItsReadState) {
    ServiceHarness h;
    LibraryService& service = h.open();
    // "# 中文\r\n周报\r\n" in GB 18030.
    const std::string gb = "# \xD6\xD0\xCE\xC4\r\n\xD6\xDC\xB1\xA8\r\n";
    const auto file = h.temp().write("notes/gb.md", gb);
    const auto loaded = DocumentWriter::load(file);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->text, "# 中文\n周报\n");
    h.dropEvents();

    const std::string hash =
        service.saveDocument(file.string(), loaded->text + "中文\n", loaded->format, loaded->hash);
    EXPECT_EQ(TemporaryDirectory::read(file), gb + "\xD6\xD0\xCE\xC4\r\n");
    EXPECT_EQ(DocumentWriter::currentHash(file), hash);

    const auto id = h.idOf(file.string());
    ASSERT_TRUE(id);
    const DocumentRecord record = h.record(*id);
    EXPECT_FALSE(record.isUnread);
    EXPECT_FALSE(record.isChanged);
    const auto changes = h.changesSoFar();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].changed, std::set<std::int64_t>{*id});

    // The returned hash is the base of the next save; no expected hash overwrites whatever is there.
    service.saveDocument(file.string(), "# 中文\n二\n", loaded->format, hash);
    h.temp().write("notes/gb.md", "changed meanwhile\n");
    service.saveDocument(file.string(), "# 中文\n三\n", loaded->format, std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(file), "# \xD6\xD0\xCE\xC4\r\n\xC8\xFD\r\n");
}

// A file name is bytes: one that is not valid UTF-8 is scanned, listed under its own bytes and
// saved back to the same file, never to a name repaired into valid text.
TEST(ServiceNotes, ANameThatIsNotUTF8IsIndexedListedAndSavedByItsBytes) {
    ServiceHarness h;
    const std::string file = h.write("notes/bad\xFF\xFEname.md", "# Odd\n\nfirst\n").string();
    LibraryService& service = h.open();
    service.start();
    h.scan(ScanMode::full);
    const auto id = h.idOf(file);
    ASSERT_TRUE(id);
    const DocumentRecord record = h.record(*id);
    EXPECT_EQ(record.path, file);
    const auto listed = service.queries([&](LibraryQueries& q) { return q.documents(std::vector{*id}); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, file);

    const auto loaded = DocumentWriter::load(record.path);
    ASSERT_TRUE(loaded);
    service.saveDocument(record.path, "# Odd\n\nsaved\n", loaded->format, loaded->hash);
    EXPECT_EQ(TemporaryDirectory::read(file), "# Odd\n\nsaved\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.path("notes")), {}), 1);
    EXPECT_EQ(h.idOf(file), id);
}

namespace {

// A library of generated notes of about 12 kB each, spread over twenty folders: large enough
// that writing it into the index takes seconds even on a fast machine.
void writeCorpus(ServiceHarness& h, int notes) {
    std::uint32_t seed = 7;
    const auto word = [&] {
        seed = seed * 1664525u + 1013904223u;
        static const char* const syllables[] = {"ka",  "lo",  "mi",   "ren",  "tus",  "vel",
                                                "qui", "zor", "数据", "登录", "方案", "同步"};
        std::string made;
        for (std::uint32_t k = 0; k < 2 + (seed >> 28) % 3; ++k)
            made += syllables[(seed >> (4 * k)) % 12];
        return made;
    };
    for (int n = 0; n < notes; ++n) {
        std::string text = "# 笔记 " + std::to_string(n) + "\n\n";
        while (text.size() < 12'000)
            text += word() + (text.size() % 97 < 8 ? ".\n\n" : " ");
        h.write("corpus/" + std::to_string(n % 20) + "/note-" + std::to_string(n) + ".md", text);
    }
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What a user does while a scan runs, from a thread of their own (as the application's
// background calls are): a new note, then a save of it, every 50 ms until told to stop. Each
// write's wait is kept; every note written is returned.
struct UserWrites {
    std::vector<double> waits;
    std::vector<DocumentRecord> notes;
    std::string failure;
};

UserWrites writeWhile(LibraryService& service, const std::filesystem::path& folder,
                      const std::atomic<bool>& going) {
    UserWrites done;
    try {
        for (int n = 0; going; ++n) {
            auto asked = std::chrono::steady_clock::now();
            DocumentRecord note = service.createNote("新笔记 " + std::to_string(n), folder.string());
            done.waits.push_back(millisecondsSince(asked));
            if (!std::filesystem::exists(note.path)) done.failure = "no file at " + note.path;
            done.notes.push_back(note);
            const auto loaded = DocumentWriter::load(note.path);
            if (!loaded) throw std::runtime_error("cannot read " + note.path);
            asked = std::chrono::steady_clock::now();
            service.saveDocument(note.path, "# 新笔记\n\n打字。\n", loaded->format, loaded->hash);
            done.waits.push_back(millisecondsSince(asked));
            std::this_thread::sleep_for(50ms); // the user's own pace, not a wait for the service
        }
    } catch (const std::exception& error) {
        done.failure = error.what();
    }
    return done;
}

// A library of `corpus` generated notes, its first full scan started, and the user writing
// beside it until `going` turns false.
struct ScanBesideTheUser {
    std::chrono::steady_clock::time_point started;
    std::future<UserWrites> user;
};

ScanBesideTheUser scanWhileWriting(ServiceHarness& h, int corpus, const std::atomic<bool>& going) {
    writeCorpus(h, corpus);
    LibraryService& service = h.open();
    ScanBesideTheUser run{std::chrono::steady_clock::now(), {}};
    service.scan(ScanMode::full);
    run.user = std::async(std::launch::async,
                          [&h, &going] { return writeWhile(h.service(), h.temp() / "notes", going); });
    return run;
}

} // namespace

// A full-scan batch is one long transaction on the service's executor; a new note or a save the
// user waits for goes between the scan's writes, not after them, and the scan still writes
// every document once.
TEST(ServiceNotes, ANewNoteDuringAScanIsWrittenAndIndexedAtOnce) {
    ServiceHarness h;
    constexpr int corpus = 2000;
    std::atomic<bool> scanning{true};
    auto run = scanWhileWriting(h, corpus, scanning);
    const auto report = h.waitForScanFinished(600s);
    const double scanMs = millisecondsSince(run.started);
    scanning = false;
    const UserWrites done = run.user.get();
    ASSERT_TRUE(report);
    EXPECT_EQ(done.failure, "");
    ASSERT_GE(done.notes.size(), 3u) << "too few writes during a scan of " << scanMs << " ms";
    const double longest = *std::max_element(done.waits.begin(), done.waits.end());
    std::cout << done.waits.size() << " writes during a scan of " << scanMs << " ms; the longest waited "
              << longest << " ms\n";
    // Written between the scan's writes, not after a whole batch (most of the scan's time here).
    EXPECT_LT(longest, scanMs / 3);

    // The scan wrote every document all the same, each once, and counted each once.
    EXPECT_FALSE(report->cancelled);
    EXPECT_EQ(report->inserted, corpus);
    EXPECT_EQ(h.documentCount(), corpus + static_cast<std::int64_t>(done.notes.size()));
    for (const DocumentRecord& note : done.notes)
        EXPECT_EQ(h.idOf(note.path), note.id);
    EXPECT_EQ(h.idOf(h.path("corpus/0/note-0.md")).has_value(), true);
    EXPECT_EQ(h.idOf(h.path("corpus/19/note-1999.md")).has_value(), true);
}

// A scan cancelled while it gives way to the user's writes stops as it did before: what it
// wrote stays, nothing is written twice, and the next scan completes the library.
TEST(ServiceNotes, AScanCancelledWhileItGivesWayStopsAndTheNextOneCompletesTheLibrary) {
    ServiceHarness h;
    constexpr int corpus = 1200;
    std::atomic<bool> writing{true};
    auto run = scanWhileWriting(h, corpus, writing);
    // Cancelled once the user's writes have gone between the scan's.
    ASSERT_TRUE(eventually([&] { return h.documentCount() > 4; }, 300s));
    LibraryService& service = h.service();
    service.cancelScan();
    const auto report = h.waitForScanFinished(300s);
    writing = false;
    const UserWrites done = run.user.get();
    ASSERT_TRUE(report);
    EXPECT_EQ(done.failure, "");
    const std::int64_t notes = static_cast<std::int64_t>(done.notes.size());
    EXPECT_EQ(h.documentCount(), notes + report->inserted);

    service.scan(ScanMode::full);
    const auto next = h.waitForScanFinished(600s);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->cancelled);
    EXPECT_EQ(report->inserted + next->inserted, corpus);
    EXPECT_EQ(h.documentCount(), corpus + notes);
}

// A note asked for once the library has begun to shut down (the application quitting while
// the request waited) is not written: it would be left behind empty, never opened. A save of
// text the user typed is still written.
TEST(ServiceNotes, ANoteAskedForOnceTheLibraryShutsDownIsNotWrittenButASaveIs) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const std::filesystem::path folder = h.temp() / "notes";
    const DocumentRecord kept = service.createNote("留下", folder.string());
    const auto loaded = DocumentWriter::load(kept.path);
    ASSERT_TRUE(loaded);

    service.shutdown();
    EXPECT_THROW(service.createNote("未命名", folder.string()), LibraryService::Closed);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
    service.saveDocument(kept.path, "# 留下\n\n最后几个字\n", loaded->format, loaded->hash);
    EXPECT_EQ(TemporaryDirectory::read(kept.path), "# 留下\n\n最后几个字\n");
}

// A save replaces the file by a new one (a new inode); the document's stored identity follows
// it, so that a later move on disk (a rename, a folder moved) is still the same document: the
// same id, star and tags, and no second row.
TEST(ServiceNotes, ASavedNoteKeepsItsIdStarAndTagsWhenMovedOnDisk) {
    // Paths relative to the home folder: the note's, then one move after another (what is
    // renamed, its new name, and the note's path then), each after a run of saves.
    struct Move {
        std::string from, to, note;
    };
    struct Case {
        std::string name;
        std::string note;
        std::vector<Move> moves;
    };
    const Case cases[] = {
        {"a rename", "notes/edit.md", {{"notes/edit.md", "notes/renamed.md", "notes/renamed.md"}}},
        {"a folder move", "notes/edit.md", {{"notes", "moved", "moved/edit.md"}}},
        {"a rename in a moved folder",
         "notes/edit.md",
         {{"notes", "moved", "moved/edit.md"}, {"moved/edit.md", "moved/renamed.md", "moved/renamed.md"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHarness h;
        h.write(c.note, "# Edit\n\nfirst\n");
        h.write("other/keep.md", "# Keep\n");
        LibraryService& service = h.open();
        service.start();
        h.scan(ScanMode::full);
        const auto id = h.idOf(h.path(c.note));
        ASSERT_TRUE(id);
        service.setStarred(*id, true);
        {
            LibraryIndex tagger(h.databasePath());
            tagger.addTag("工作", {*id});
        }
        std::string note = c.note;
        std::string text = "# Edit\n\n";
        for (const Move& move : c.moves) {
            // Saves as typing makes them, one right after another while the watcher hears the
            // earlier ones; then their events come and go.
            for (int n = 0; n < 20; ++n) {
                const auto loaded = DocumentWriter::load(h.path(note));
                ASSERT_TRUE(loaded);
                text += "x";
                service.saveDocument(h.path(note), text + "\n", loaded->format, loaded->hash);
            }
            h.changesSoFar(500ms);

            std::filesystem::rename(h.path(move.from), h.path(move.to));
            ASSERT_TRUE(eventually([&] { return !h.idOf(h.path(note)).has_value(); }, 15s));
            ASSERT_TRUE(eventually([&] { return h.idOf(h.path(move.note)).has_value(); }, 15s));
            note = move.note;
            EXPECT_EQ(h.idOf(h.path(note)), id);
        }
        EXPECT_EQ(h.documentCount(), 2);
        EXPECT_EQ(h.column(h.path(note), "starred"), "1");
        EXPECT_EQ(h.reader().queryOne("SELECT COUNT(*) FROM document_tags WHERE document_id = ?", {*id},
                                      [](const Statement::Row& row) { return row.integer(0); }),
                  1);
        EXPECT_EQ(TemporaryDirectory::read(h.path(note)), text + "\n");
    }
}
