// The Notes database reader over synthetic databases: column variants, the folder chain and
// trash, accounts, times, bodies, attachment rows (in slices past SQLite's variable limit) and
// the searches for media files and fallback pictures.
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/AppleNotes/AppleNotesStore.hpp"
#include "NoteStoreBuilder.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::NoteStoreBuilder;
using testing::TemporaryDirectory;

// Keeps the order of the list, so a comparison checks the order of the notes as well as which ones
// are there.
std::vector<std::string> ids(const std::vector<AppleNotesStore::Note>& notes) {
    std::vector<std::string> found;
    for (const auto& note : notes)
        found.push_back(note.id);
    return found;
}

// The reference points into the vector that was passed in, so that vector must outlive it; never
// pass a temporary. A missing note throws, which fails the test with the identifier in the
// message.
const AppleNotesStore::Note& byID(const std::vector<AppleNotesStore::Note>& notes, const std::string& id) {
    for (const auto& note : notes)
        if (note.id == id) return note;
    throw std::runtime_error("no note " + id);
}

TEST(AppleNotesStore, OpeningAndEntities) {
    TemporaryDirectory temp;
    EXPECT_THROW(AppleNotesStore((temp / "missing").string()), DatabaseError);

    std::filesystem::create_directories(temp / "other");
    // The Database is a temporary and is gone at the end of this statement, before the store opens
    // the same file.
    Database((temp / "other/NoteStore.sqlite").string()).execute("CREATE TABLE t (x)");
    // Caught by hand because the code and the message are both checked, which EXPECT_THROW can't
    // do. FAIL leaves the test if the store opens after all.
    try {
        AppleNotesStore store((temp / "other").string());
        FAIL() << "opened a database without the notes table";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), 14);
        EXPECT_EQ(error.message(), "不是备忘录的数据库");
    }

    // Without the account entity notes come without account; without ICNote there are none.
    NoteStoreBuilder noAccounts(temp / "a", {}, false);
    // The folder names 99 as its owner, but no account was added, so the key leads nowhere and the
    // note must come without one.
    const auto folder = noAccounts.folder("F", {}, 99);
    noAccounts.note({.id = "N", .folder = folder});
    EXPECT_EQ(AppleNotesStore((temp / "a").string()).notes().at(0).accountID, std::nullopt);
    // The note's row stays in its table. Only the entity's entry in Z_PRIMARYKEY goes, which shows
    // that the reader finds out through that entry which rows are notes.
    noAccounts.database().run("DELETE FROM Z_PRIMARYKEY WHERE Z_NAME = 'ICNote'");
    EXPECT_TRUE(AppleNotesStore((temp / "a").string()).notes().empty());
}

TEST(AppleNotesStore, NotesAndTheirFolders) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    const auto account = db.account("ACC-1", "iCloud");
    const auto a = db.folder("A", {}, account);
    // B has no owner of its own. The account of a note in B has to be found by walking up to A.
    const auto b = db.folder("B", a);
    const auto trash = db.folder("Recently Deleted", {}, account, 1);
    // A folder inside the trash isn't marked as trash itself, so leaving out its notes takes the
    // same walk up the chain.
    const auto belowTrash = db.folder("Old", trash);
    db.note({.id = "in-b", .title = "标题", .snippet = "摘要", .folder = b, .created = 0, .modified = 100});
    db.note({.id = "no-folder", .folder = {}, .created = {}, .modified = {}});
    // Null and 0 both mean not deleted; only the note with 1 is dropped. A plain comparison with 0
    // in SQL would lose the null row.
    db.note({.id = "deleted-null", .deleted = SQLValue()});
    db.note({.id = "deleted-zero", .deleted = 0});
    db.note({.id = "deleted-one", .deleted = 1});
    db.note({.id = "in-trash", .folder = trash});
    db.note({.id = "below-trash", .folder = belowTrash});
    db.note({.id = "locked", .folder = a, .locked = true});
    db.database().run("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT) VALUES (900, 12)"); // no identifier

    AppleNotesStore store(temp.string());
    const auto notes = store.notes();
    // The locked note is listed, with its flag set, while the notes in the trash, those below it
    // and the row without an identifier are missing. The order is that of insertion.
    EXPECT_EQ(ids(notes),
              (std::vector<std::string>{"in-b", "no-folder", "deleted-null", "deleted-zero", "locked"}));

    const auto& inB = byID(notes, "in-b");
    // Outermost folder first, although the walk starts at the note's own folder and goes up.
    EXPECT_EQ(inB.folders, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(inB.accountID, "ACC-1");
    EXPECT_EQ(inB.accountName, "iCloud");
    EXPECT_EQ(inB.title, "标题");
    EXPECT_EQ(inB.snippet, "摘要");
    // Stored times count seconds from the start of 2001, which is 978307200 in Unix time. A stored
    // 0 is thus a real date, and the modified time of 100 becomes 978307300.
    EXPECT_EQ(inB.createdAt, 978307200.0);
    EXPECT_EQ(inB.modifiedAt, 978307300.0);
    EXPECT_FALSE(inB.isLocked);

    const auto& noFolder = byID(notes, "no-folder");
    EXPECT_TRUE(noFolder.folders.empty());
    EXPECT_EQ(noFolder.accountID, std::nullopt);
    // The two times treat null differently: a missing creation time stays absent, while a missing
    // modification time becomes a plain 0.0 without the offset added.
    EXPECT_EQ(noFolder.createdAt, std::nullopt);
    EXPECT_EQ(noFolder.modifiedAt, 0.0);
    EXPECT_TRUE(byID(notes, "locked").isLocked);
}

TEST(AppleNotesStore, FolderChainsStopAfterSixtyFourFolders) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    const auto account = db.account("ACC", "Outer");
    // A trash folder at the very top lies beyond the 64 folders that are looked at.
    std::optional<std::int64_t> parent = db.folder("Trash", {}, account, 1);
    // Together with the trash folder this makes a chain of 71. Counting 64 upwards from L70 ends
    // at L7, since 70 - 64 + 1 = 7, so L6 to L1 and the trash are never looked at.
    for (int level = 1; level <= 70; ++level)
        parent = db.folder("L" + std::to_string(level), parent);
    db.note({.id = "deep", .folder = parent});

    const auto notes = AppleNotesStore(temp.string()).notes();
    // The note is listed although a trash folder stands at the top of its chain, because the walk
    // ends before it gets there.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].folders.size(), 64u);
    EXPECT_EQ(notes[0].folders.front(), "L7");
    EXPECT_EQ(notes[0].folders.back(), "L70");
    EXPECT_EQ(notes[0].accountID, std::nullopt); // the owner sits above the 64th folder
}

TEST(AppleNotesStore, ColumnVariants) {
    struct Case {
        const char* name;
        // The columns left out when the table is made. The reader has to cope with whichever
        // creation date columns are left.
        std::set<std::string> omitted;
        std::optional<double> expectedCreated;
    } cases[] = {
        {"creation date 3", {}, 978307210.0},
        {"creation date 1 only", {"ZCREATIONDATE3"}, 978307210.0},
        {"no creation column", {"ZCREATIONDATE3", "ZCREATIONDATE1", "ZCREATIONDATE"}, std::nullopt},
    };
    for (const Case& c : cases) {
        TemporaryDirectory temp;
        // The same note is written in each case. Creation time 10 gives 978307210 from whichever
        // column holds it, and no time at all once all three are gone; the modification time must
        // not be affected.
        NoteStoreBuilder db(temp.path(), c.omitted);
        db.note({.id = "N", .created = 10, .modified = 20});
        const auto notes = AppleNotesStore(temp.string()).notes();
        ASSERT_EQ(notes.size(), 1u) << c.name;
        EXPECT_EQ(notes[0].createdAt, c.expectedCreated) << c.name;
        EXPECT_EQ(notes[0].modifiedAt, 978307220.0) << c.name;
    }

    // A database with only the keys and the identifier still lists its notes, with defaults.
    TemporaryDirectory temp;
    // This is the set of columns to leave out. It starts with all of them, and erasing ZIDENTIFIER
    // from it is what keeps that column in the table.
    std::set<std::string> bare(NoteStoreBuilder::allColumns.begin(), NoteStoreBuilder::allColumns.end());
    bare.erase("ZIDENTIFIER");
    NoteStoreBuilder db(temp.path(), bare);
    // Locked and deleted have no columns to go into here. The reader falls back to not locked and
    // not deleted, so the note is still listed.
    db.note({.id = "N", .locked = true, .deleted = 1});
    const auto notes = AppleNotesStore(temp.string()).notes();
    ASSERT_EQ(notes.size(), 1u);
    // Compares the whole note, so every field not named here must have its default value.
    EXPECT_EQ(notes[0], (AppleNotesStore::Note{.pk = 1, .id = "N"}));
}

TEST(AppleNotesStore, Bodies) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    const testing::ByteList message = testing::ProtoWriter().text(2, "正文").data();
    db.note({.id = "zipped", .body = testing::gzipped(message)});
    db.note({.id = "plain", .body = message});
    testing::ByteList broken = testing::gzipped(message);
    // Byte 12 lies past gzip's fixed header of ten bytes, so the data still announces itself as
    // gzip but no longer unpacks. The next line also cuts into the checksum and length at the end.
    broken[12] ^= 0xFF;
    broken.resize(broken.size() - 3);
    db.note({.id = "broken", .body = broken});
    db.note({.id = "none"});

    AppleNotesStore store(temp.string());
    const auto notes = store.notes();
    EXPECT_EQ(store.noteData(byID(notes, "zipped")), Bytes(message.begin(), message.end()));
    // A body that isn't compressed is handed back as it is, so both notes give the same bytes.
    EXPECT_EQ(store.noteData(byID(notes, "plain")), Bytes(message.begin(), message.end()));
    // A body that can't be unpacked gives nothing, not its raw bytes. To the caller it looks the
    // same as a note that has no body.
    EXPECT_EQ(store.noteData(byID(notes, "broken")), std::nullopt);
    EXPECT_EQ(store.noteData(byID(notes, "none")), std::nullopt);
}

TEST(AppleNotesStore, AttachmentRows) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    const auto media = db.media("MEDIA-1", "photo.heic");
    const testing::ByteList table = testing::ProtoWriter().text(1, "t").data();
    const auto gallery = db.attachment({.id = "G", .uti = "com.apple.notes.gallery"});
    // P2 goes in before P1, so the order by key and the order by name differ and the check on the
    // children below can tell them apart.
    db.attachment({.id = "P2", .uti = "public.jpeg", .parent = gallery});
    db.attachment({.id = "P1", .uti = "public.png", .media = media, .parent = gallery});
    db.attachment({.id = "U", .uti = "public.url", .url = "https://a.b", .title = "站点"});
    db.attachment({.id = "T", .uti = "com.apple.notes.table", .mergeable = testing::gzipped(table)});
    // A second row with an identifier already used. The lookup has to keep the first one, with its
    // address and title.
    db.attachment({.id = "U", .uti = "second row of U"});

    AppleNotesStore store(temp.string());
    EXPECT_TRUE(store.attachments(std::vector<std::string>{}).empty());
    const auto found = store.attachments({"U", "T", "P1", "missing"});
    // "missing" gets no entry at all, so callers can't assume that every identifier they asked for
    // is in the map.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found.at("U").uti, "public.url");
    EXPECT_EQ(found.at("U").urlString, "https://a.b");
    EXPECT_EQ(found.at("U").title, "站点");
    EXPECT_EQ(found.at("U").mediaID, std::nullopt);
    // The table's data was stored compressed and comes back unpacked, just as note bodies do.
    EXPECT_EQ(found.at("T").mergeableData, Bytes(table.begin(), table.end()));
    EXPECT_EQ(found.at("P1").mediaID, "MEDIA-1");
    EXPECT_EQ(found.at("P1").mediaFileName, "photo.heic");

    const auto children = store.children(found.at("U"));
    EXPECT_TRUE(children.empty());
    // The map returned by attachments is a temporary. It lives until the end of this statement,
    // long enough for children to read the gallery from it.
    const auto pictures = store.children(store.attachments({"G"}).at("G"));
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].id, "P2"); // ascending by pk
    EXPECT_EQ(pictures[1].id, "P1");
}

TEST(AppleNotesStore, ThousandsOfAttachmentIdentifiersAreBoundInSlices) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    std::vector<std::string> wanted;
    // One transaction for all the rows; committing each of the 1000 on its own would be far
    // slower.
    db.database().transaction([&] {
        for (int i = 0; i < 1000; ++i) {
            wanted.push_back("ATT-" + std::to_string(i));
            db.attachment({.id = wanted.back(), .uti = "public.data"});
        }
    });
    // Past the most variables one statement may bind (250,000 in Debian's SQLite, 999 or
    // 32,766 elsewhere): one statement for all of them would fail the whole pass.
    for (int i = 0; i < 250'000; ++i)
        wanted.push_back("missing-" + std::to_string(i));
    AppleNotesStore store(temp.string());
    const auto found = store.attachments(wanted);
    // The list holds 251,000 identifiers with the real ones in front. All 1000 must come back, and
    // the unknown ones must add no entries.
    EXPECT_EQ(found.size(), 1000u);
    EXPECT_EQ(found.at("ATT-999").uti, "public.data");
}

TEST(AppleNotesStore, WithoutFileNameColumnTheMediaIdentifierNamesTheFile) {
    TemporaryDirectory temp;
    // With these columns gone, a query that named them would fail, so the reader must ask only for
    // columns the table has.
    NoteStoreBuilder db(temp.path(), {"ZFILENAME", "ZTYPEUTI", "ZMERGEABLEDATA1", "ZMERGEABLEDATA"});
    const auto media = db.media("M-9", std::nullopt);
    db.attachment({.id = "A", .uti = "public.jpeg", .media = media, .mergeable = testing::ByteList{1}});
    const auto found = AppleNotesStore(temp.string()).attachments({"A"});
    // With no file name to read, the media identifier takes its place. The type becomes an empty
    // string, and the byte given as mergeable data had no column to be stored in.
    EXPECT_EQ(found.at("A").mediaFileName, "M-9");
    EXPECT_EQ(found.at("A").uti, "");
    EXPECT_EQ(found.at("A").mergeableData, std::nullopt);
}

TEST(AppleNotesStore, FindingFiles) {
    TemporaryDirectory temp;
    NoteStoreBuilder db(temp.path());
    // Opened before any of the files exist. The searches must look at the disk when they are
    // called, not at a list made on opening.
    AppleNotesStore store(temp.string());

    // Media below an account folder, with a hidden thumbnail folder beside the file.
    temp.write("Accounts/ACC/Media/M1/sub/.thumbnail/a.png", "thumb");
    temp.write("Accounts/ACC/Media/M1/sub/photo.heic", "photo");
    const std::string photo = (temp / "Accounts/ACC/Media/M1/sub/photo.heic").string();
    // Built by hand with no row in the database: mediaFile needs only the media identifier and the
    // file name.
    AppleNotesStore::Attachment attachment{.id = "X", .mediaID = "M1", .mediaFileName = "photo.heic"};
    // The thumbnail would come first by name, but its folder is hidden and must be skipped.
    EXPECT_EQ(store.mediaFile(attachment), photo);
    attachment.mediaFileName = "nothing-matches.png";
    // The file name is only a preference. If nothing matches it, a visible file in the media
    // folder is taken instead.
    EXPECT_EQ(store.mediaFile(attachment), photo);
    // Seen from the Media folder at the top, this spells a way back to the folder that holds the
    // photo. An identifier is accepted only as the name of a folder, never as a path.
    attachment.mediaID = "../Accounts/ACC/Media/M1";
    EXPECT_EQ(store.mediaFile(attachment), std::nullopt); // identifiers never climb out
    attachment.mediaID.reset();
    EXPECT_EQ(store.mediaFile(attachment), std::nullopt);

    // The preferred name wins over a file that sorts first.
    temp.write("Media/M2/a.txt", "a");
    temp.write("Media/M2/z/wanted.pdf", "w");
    // The wanted name is looked for in subfolders too, and a match there beats a.txt, which is
    // what the next check gets without a preferred name.
    EXPECT_EQ(AppleNotesStore::firstFile((temp / "Media/M2").string(), std::string("wanted.pdf")),
              (temp / "Media/M2/z/wanted.pdf").string());
    EXPECT_EQ(AppleNotesStore::firstFile((temp / "Media/M2").string(), std::nullopt),
              (temp / "Media/M2/a.txt").string());
    EXPECT_EQ(AppleNotesStore::firstFile((temp / "Media/none").string(), std::nullopt), std::nullopt);

    // Fallback pictures: png, jpg and jpeg directly, then anything in a folder of the id.
    temp.write("FallbackImages/D1.jpeg", "jpeg");
    temp.write("FallbackImages/D2/render/x.png", "png");
    EXPECT_EQ(store.fallbackImage({.id = "D1"}), (temp / "FallbackImages/D1.jpeg").string());
    EXPECT_EQ(store.fallbackImage({.id = "D2"}), (temp / "FallbackImages/D2/render/x.png").string());
    EXPECT_EQ(store.fallbackImage({.id = "D3"}), std::nullopt);
    temp.write("Accounts/ACC/FallbackImages/D1.png", "png");
    // The account's picture now wins over the D1.jpeg at the top. The list of directories below
    // shows the order of search: account folders first, the container itself last.
    EXPECT_EQ(store.fallbackImage({.id = "D1"}), (temp / "Accounts/ACC/FallbackImages/D1.png").string());

    EXPECT_EQ(store.accountDirectories(),
              (std::vector<std::string>{(temp / "Accounts/ACC").string(), temp.string()}));
}

} // namespace
} // namespace quillet
