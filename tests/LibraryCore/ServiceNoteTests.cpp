// New notes and editor saves through the service: file names, texts, encodings kept, the
// conflict check, the read mark and the announcements. The files live outside the watched
// roots, so no file event races with the service's own re-index.
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "ServiceSupport.hpp"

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
