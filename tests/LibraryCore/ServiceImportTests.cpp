// Imported documents written as notes: names, earlier imports by file and by link, the origin
// attribute, replacing only an unchanged note (and then changing nothing when refused), safe
// asset names, indexing, and the Trash taking the assets folder along.
#include "DocumentImport/ImportError.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "Platform/SHA256.hpp"
#include "ServiceSupport.hpp"

#include <sys/xattr.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Builds one paragraph of text, then one image paragraph per asset. Each image points at the name
// addAsset returns, not at the name passed in, because the two can differ: a second "图1.png" is
// expected to end up as "图1 2.png".
ImportedDocument document(const std::string& text,
                          std::vector<std::pair<std::string, std::string>> assets = {}) {
    ImportedDocument d({ImportBlock::paragraph({ImportInline::text(text)})});
    for (auto& [name, bytes] : assets) {
        const std::string stored = d.addAsset(name, bytes);
        d.blocks.push_back(ImportBlock::paragraph(
            {ImportInline(ImportInline::Image{ImportInline::ImageSource::asset(stored), "alt"})}));
    }
    return d;
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

using WriteCode = DocumentWriter::WriteError::Code;

// Turns a refused write into a value that can be compared. A call that succeeds gives nullopt, so
// comparing it with an expected code fails the test, and an exception of any other type passes
// straight through.
template <class F> std::optional<WriteCode> writeErrorOf(F&& call) {
    try {
        call();
    } catch (const DocumentWriter::WriteError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

TEST(ServiceImport, NotesTakeTheFirstFreeNameBesideTheirAssets) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const auto source = h.write("sources/Report.docx", "docx bytes").string();
    const std::string folder = h.path("notes");

    const auto first = service.importDocument(document("one"), source, folder, std::nullopt);
    // The same source is imported again with no note given to replace, so it gets a new name
    // instead of overwriting the first note.
    const auto second = service.importDocument(document("two"), source, folder, std::nullopt);
    EXPECT_EQ(fileName(first.path), "Report.md");
    EXPECT_EQ(fileName(second.path), "Report 2.md");

    h.write("other/Report.assets/x.png", "png");
    EXPECT_EQ(fileName(LibraryService::availableNoteURL("Report", h.path("other"))), "Report 2.md")
        << "an assets folder without its note still takes the name";

    // A colon in the stem becomes a hyphen, and a stem made of nothing but dots gives way to the
    // fallback name.
    const std::pair<std::string, std::string> names[] = {{":x.docx", "-x.md"}, {"....docx", "未命名.md"}};
    for (const auto& [sourceName, noteName] : names) {
        const auto odd = h.write("sources/" + sourceName, "bytes").string();
        EXPECT_EQ(fileName(service.importDocument(document("x"), odd, folder, std::nullopt).path), noteName);
    }
}

TEST(ServiceImport, AnImportWritesItsAssetsOriginAndIndexEntryAndAnnouncesIt) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const auto source = h.write("Report.docx", "docx bytes").string();
    // Events up to this point are discarded so that the wait at the end is answered by the import
    // itself.
    h.dropEvents();

    // Both assets ask for the same name but hold different bytes, so a mix-up between files and
    // links would show in the checks below.
    const auto record = service.importDocument(document("Hello", {{"图1.png", "PNG1"}, {"图1.png", "PNG2"}}),
                                               source, h.path("notes"), std::nullopt);
    EXPECT_EQ(record.path, h.path("notes/Report.md"));
    // Links are relative to the note and start with its assets folder. The angle brackets let a
    // Markdown destination contain a space, as "图1 2.png" does.
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.md")),
              "Hello\n\n![alt](<Report.assets/图1.png>)\n\n![alt](<Report.assets/图1 2.png>)\n");
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.assets/图1.png")), "PNG1");
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.assets/图1 2.png")), "PNG2");
    for (const auto& entry : std::filesystem::directory_iterator(h.path("notes")))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "no staging folder is left behind";

    const auto origin = ImportOrigin::read(record.path);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->source, source);
    EXPECT_EQ(origin->sourceHash, SHA256::hex("docx bytes"));
    // The origin holds the hash of the note's bytes as they were written. A later mismatch is how
    // an edit by the user is recognised.
    EXPECT_EQ(origin->noteHash, SHA256::hex(TemporaryDirectory::read(record.path)));

    EXPECT_EQ(h.column(record.path, "seen_hash"), h.column(record.path, "content_hash")) << "marked read";
    const auto event = h.waitForEvent([&](const LibraryEvent& e) {
        // The set must equal exactly this one id, so an event that also names another document
        // does not satisfy the wait.
        const auto* changed = e.as<LibraryEvent::DocumentsChanged>();
        return changed && changed->changed == std::set<std::int64_t>{record.id} &&
               changed->contentChanged.empty();
    });
    EXPECT_TRUE(event) << "documentsChanged with the note alone and no content change";
}

TEST(ServiceImport, EarlierImportsAreFoundByFileAndByLink) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const std::string folder = h.path("notes");
    // Two sources share a file name but lie in different folders, so the stem alone cannot tell
    // their notes apart. The lookup has to go by the source recorded in each note's origin.
    const auto other = h.write("a/Report.docx", "other").string();
    const auto source = h.write("b/Report.docx", "this").string();
    service.importDocument(document("other"), other, folder, std::nullopt);                   // Report.md
    const auto mine = service.importDocument(document("mine"), source, folder, std::nullopt); // Report 2.md
    // Never candidates: not "<stem>" or "<stem> <integer>", or not ".md" exactly.
    for (const char* decoy : {"Report copy.md", "Report 2a.md", "Report 3.MD"}) {
        h.write("notes/" + std::string(decoy), "x");
        // Each decoy carries a complete origin with the right source and matching hashes, which
        // leaves its file name as the one reason to pass over it.
        ImportOrigin{source, SHA256::hex("this"), SHA256::hex("x"), Date::now()}.write(
            h.path("notes/" + std::string(decoy)));
    }

    // The path is spelled with "/./", unlike the recorded one, so the match cannot be a plain
    // comparison of the two strings.
    auto previous = LibraryService::previousImport(h.path("b/./Report.docx"), folder);
    ASSERT_TRUE(previous);
    EXPECT_EQ(*previous, (PreviousImport{mine.path, false, false}));

    // New content no longer matches the recorded note hash, yet the note must still be found, so
    // its origin has to outlast the rewrite.
    h.write("notes/Report 2.md", "edited by the user\n");
    std::filesystem::remove(source);
    previous = LibraryService::previousImport(source, folder);
    ASSERT_TRUE(previous);
    EXPECT_TRUE(previous->isNoteModified);
    EXPECT_TRUE(previous->isSourceChanged) << "a deleted source counts as changed";
    EXPECT_FALSE(LibraryService::previousImport(source, h.path("missing")));

    WebClip clip{document("page"), "Page", "https://x.example/a?b=1", "hash-1"};
    const auto clipped = service.importClip(clip, folder, std::nullopt);
    clip.title = "Another title";
    const auto again = service.importClip(clip, folder, std::nullopt);
    EXPECT_EQ(fileName(again.path), "Another title.md");
    // Two notes now come from this link, "Page.md" and "Another title.md", and the latter sorts
    // first. Passing "hash-2" where the clip recorded "hash-1" makes the source count as changed,
    // while the untouched note does not.
    previous = LibraryService::previousImport("https://x.example/a?b=1", "hash-2", folder);
    ASSERT_TRUE(previous);
    EXPECT_EQ(*previous, (PreviousImport{again.path, false, true})) << "first by name, whatever the title";
    // Links are compared with their query and fragment: neither b=2 nor an added "#top" finds the
    // earlier clip.
    EXPECT_FALSE(LibraryService::previousImport("https://x.example/a?b=2", "hash-1", folder));
    EXPECT_FALSE(LibraryService::previousImport("https://x.example/a?b=1#top", "hash-1", folder));
    (void)clipped;
}

TEST(ServiceImport, ReplacingAnEditedNoteIsRefusedBeforeAnythingIsWritten) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const auto source = h.write("Report.docx", "v1").string();
    const std::string folder = h.path("notes");
    const auto first =
        service.importDocument(document("first", {{"a.png", "OLD"}}), source, folder, std::nullopt);

    // Unchanged since the import: replaced in place, assets overwritten, other files kept.
    h.write("notes/Report.assets/mine.txt", "kept");
    const auto replaced =
        service.importDocument(document("second", {{"a.png", "NEW"}}), source, folder, first.path);
    EXPECT_EQ(replaced.path, first.path);
    EXPECT_EQ(TemporaryDirectory::read(first.path), "second\n\n![alt](<Report.assets/a.png>)\n");
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.assets/a.png")), "NEW");
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.assets/mine.txt")), "kept");

    // Edited by the user: refused, and neither the note nor its assets change.
    h.write("notes/Report.md", "my own words\n");
    // The attempt brings one asset that exists and one that is new. Whichever of them were written
    // before the conflict was noticed, the checks below would show it.
    EXPECT_EQ(writeErrorOf([&] {
                  service.importDocument(document("third", {{"a.png", "NEWER"}, {"b.png", "B"}}), source,
                                         folder, first.path);
              }),
              WriteCode::conflict);
    EXPECT_EQ(TemporaryDirectory::read(first.path), "my own words\n");
    EXPECT_EQ(TemporaryDirectory::read(h.path("notes/Report.assets/a.png")), "NEW");
    EXPECT_FALSE(std::filesystem::exists(h.path("notes/Report.assets/b.png")));

    // A note that no import wrote cannot be replaced.
    const auto plain = h.write("notes/plain.md", "plain\n").string();
    EXPECT_EQ(writeErrorOf([&] { service.importDocument(document("x"), source, folder, plain); }),
              WriteCode::notFound);
    EXPECT_EQ(TemporaryDirectory::read(plain), "plain\n");
}

TEST(ServiceImport, AssetNamesThatLeaveTheAssetsFolderAreRefused) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const auto source = h.write("Report.docx", "v1").string();
    for (const std::string name : {"../escape.png", "sub/dir.png", "..", ".", "", "a..b.png"}) {
        // The name is put into the list directly, because addAsset chooses the stored name itself
        // and might not keep a bad one. "a..b.png" is refused too, although it stays inside the
        // folder.
        ImportedDocument d = document("x");
        d.assets.push_back(ImportAsset{name, "EVIL"});
        EXPECT_THROW(service.importDocument(d, source, h.path("notes"), std::nullopt), ImportError) << name;
    }
    // The target folder did not exist before, so its absence shows that names are checked before
    // any folder is created.
    EXPECT_FALSE(std::filesystem::exists(h.path("notes"))) << "nothing was written";
    EXPECT_FALSE(std::filesystem::exists(h.path("escape.png")));
}

TEST(ServiceImport, TheTrashTakesTheAssetsOnlyOfANoteWithAnOrigin) {
    ServiceHarness h;
    LibraryService& service = h.open();
    service.start();
    const auto source = h.write("Report.docx", "v1").string();
    const auto note =
        service.importDocument(document("x", {{"a.png", "A"}}), source, h.path("notes"), std::nullopt);
    h.write("notes/plain.md", "plain");
    h.write("notes/plain.assets/a.png", "A");
    h.write("notes/broken.md", "broken");
    h.write("notes/broken.assets/a.png", "A");
    // The attribute is present and is valid JSON, but has none of the origin's fields. Such a note
    // is treated like one without an origin, and its assets folder stays.
    ASSERT_EQ(::setxattr(h.path("notes/broken.md").c_str(), ImportOrigin::attributeName, "{}", 2, 0), 0);

    std::vector<std::string> trashed;
    const auto trash = [&](const std::string& path) { trashed.push_back(fileName(path)); };
    for (const char* name : {"Report.md", "plain.md", "broken.md"})
        LibraryService::trashWithAssets(h.path("notes/" + std::string(name)), trash);
    EXPECT_EQ(trashed, (std::vector<std::string>{"Report.md", "Report.assets", "plain.md", "broken.md"}));

    trashed.clear();
    EXPECT_THROW(LibraryService::trashWithAssets(note.path,
                                                 [&](const std::string& path) {
                                                     // The path is recorded before the throw, so the
                                                     // count below covers refused attempts as well. A
                                                     // second entry would mean the assets folder was
                                                     // tried after the note had failed.
                                                     trashed.push_back(path);
                                                     throw std::runtime_error("refused");
                                                 }),
                 std::runtime_error);
    EXPECT_EQ(trashed.size(), 1u) << "a note that stays keeps its assets";
}
