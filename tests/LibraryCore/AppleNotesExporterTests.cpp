// Export passes in a temporary home over synthetic Notes databases: the folder tree, file
// modes and times, skipping and clean-up, what each kind of attachment becomes, and the
// soundness of names taken from the database.
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/AppleNotes/AppleNotesExporter.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "NoteStoreBuilder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using testing::ByteList;
using testing::NoteRun;
using testing::NoteStoreBuilder;
using testing::TemporaryDirectory;
using testing::units;

// A note body: a title line, then pieces that are text or attachments.
struct Piece {
    // Used when attachmentID is empty; an attachment piece ignores it.
    std::string text;
    // A non-empty identifier makes the piece an attachment, which stands in the text as one U+FFFC
    // character.
    std::string attachmentID;
    std::string uti;
};

// Builds the text and its runs side by side, so the runs lie end to end and cover the text
// exactly. The title's run has style 0 and includes the line feed: title "T" with one attachment
// gives runs of 2 and 1 units. Pieces must bring their own line feeds; without one, the next piece
// continues the same line.
ByteList body(const std::string& title, const std::vector<Piece>& pieces = {}) {
    std::string text = title + "\n";
    std::vector<NoteRun> runs{NoteRun{.length = units(text), .style = 0}};
    for (const Piece& piece : pieces) {
        const std::string part = piece.attachmentID.empty() ? piece.text : "\uFFFC";
        text += part;
        // Run lengths count units, not bytes: 大 takes three bytes in UTF-8 but one unit.
        NoteRun run{.length = units(part)};
        if (!piece.attachmentID.empty()) {
            run.attachmentID = piece.attachmentID;
            run.attachmentUTI = piece.uti;
        }
        runs.push_back(run);
    }
    return testing::storedBody(testing::noteMessage(text, runs));
}

// A failed stat is recorded with its path, and the caller gets a zeroed structure, so the
// comparisons that follow still work on defined values.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

class ExporterTest : public ::testing::Test {
protected:
    // Members are initialised in the order of declaration and build on earlier ones: home and
    // container on temp, mirror on home, db on container, exporter on mirror. Moving one above its
    // source would make it read an object not yet constructed.
    TemporaryDirectory temp;
    std::string home = (temp / "home").string();
    fs::path container = temp / "container";
    fs::path mirror = AppleNotesMirror::directory(home);
    // Lives through the whole test, so rows can be changed after one pass to see what the next
    // makes of them.
    std::unique_ptr<NoteStoreBuilder> db = std::make_unique<NoteStoreBuilder>(container);
    // One exporter serves all passes of a test; its activity() covers the latest pass and is not a
    // running total.
    AppleNotesExporter exporter{mirror.string()};

    // Opens the store anew, so a pass sees the rows changed since the one before.
    AppleNotesReport pass() {
        AppleNotesStore store(container.string());
        return exporter.exportFrom(store);
    }
    std::string read(const std::string& relative) const {
        return TemporaryDirectory::read(mirror / relative);
    }
    // Loaded from disk on each call, so the checks cover what a pass saved and not what the
    // exporter holds in memory.
    AppleNotesMirror::Manifest manifest() const { return AppleNotesMirror::Manifest::load(mirror.string()); }
    // Writes the bytes below the container, then adds the row that names them; the returned key
    // goes into an attachment's .media. The "container/" prefix must match the container member,
    // because temp.write takes paths relative to temp.
    std::int64_t media(const std::string& id, const std::string& file, const std::string& bytes) {
        temp.write("container/Accounts/LOCAL/Media/" + id + "/" + file, bytes);
        return db->media(id, file);
    }
};

TEST_F(ExporterTest, FolderTreeOfTwoAccounts) {
    const auto cloud = db->account("ACC-CLOUD", "iCloud");
    const auto unnamed = db->account("ACC-LOCAL", std::nullopt);
    // A slash inside a name would open another directory level, so it becomes the full-width ／.
    const auto work = db->folder("工作/项目", {}, cloud);
    // Outer blanks are trimmed first, then the leading dot becomes ．, so the folder is not a
    // hidden one on disk.
    const auto hidden = db->folder("  .隐藏  ", work);
    const auto blank = db->folder("   ", {}, unnamed);
    // Cut to 100 characters in the mirror; the blank name above becomes 未命名.
    const auto longName = db->folder(std::string(150, 'x'), {}, unnamed);
    db->note({.id = "N1", .title = "一", .folder = hidden, .modified = 100, .body = body("第一篇")});
    db->note({.id = "N2", .folder = blank, .modified = 200, .body = body("第二篇")});
    db->note({.id = "N3", .folder = longName, .body = body("第三篇")});
    db->note({.id = "N4", .body = body("无文件夹")});

    // The four numbers are the notes kept in the mirror, the locked ones, the unreadable ones, and
    // an optional value that stays empty here.
    EXPECT_EQ(pass(), (AppleNotesReport{4, 0, 0, std::nullopt}));
    const std::string hundred(100, 'x');
    for (const char* relative : {"iCloud/工作／项目/．隐藏/N1.md", "备忘录/未命名/N2.md"})
        EXPECT_TRUE(fs::is_regular_file(mirror / relative)) << relative;
    EXPECT_TRUE(fs::is_regular_file(mirror / ("备忘录/" + hundred + "/N3.md")));
    EXPECT_TRUE(fs::is_regular_file(mirror / "备忘录/N4.md")); // without account, like an unnamed one
    EXPECT_EQ(read("iCloud/工作／项目/．隐藏/N1.md"), "# 第一篇\n");

    const struct stat note = statOf(mirror / "iCloud/工作／项目/．隐藏/N1.md");
    // The mask drops the file type bits. Notes are read-only for everyone, including their owner.
    EXPECT_EQ(note.st_mode & 07777, 0444u);
    // The stored time 100 counts from Apple's reference epoch, which lies 978307200 seconds after
    // the Unix epoch: 978307200 + 100 = 978307300.
    EXPECT_EQ(note.st_mtim.tv_sec, 978307300);
    EXPECT_EQ(statOf(mirror).st_mode & 07777, 0700u);
    // The directory exists even though none of these notes has an attachment.
    EXPECT_EQ(statOf(mirror / ".attachments").st_mode & 07777, 0700u);

    const auto entries = manifest();
    EXPECT_EQ(entries.version, 1);
    // The manifest keeps the path relative to the mirror and the time in Unix seconds.
    EXPECT_EQ(entries.notes.at("N1"), (AppleNotesMirror::Manifest::Entry{
                                          "iCloud/工作／项目/．隐藏/N1.md", 978307300, "ACC-CLOUD", {}}));
    // A missing account is stored as missing, not under the name of the folder the note landed in.
    EXPECT_EQ(entries.notes.at("N4").accountID, std::nullopt);
}

// With a single account its name is left out of the path, even though the account has one; the
// test above shows that two accounts each get a folder.
TEST_F(ExporterTest, OneAccountHasNoAccountFolder) {
    const auto cloud = db->account("ACC", "iCloud");
    db->note({.id = "N", .folder = db->folder("F", {}, cloud), .body = body("a")});
    pass();
    EXPECT_TRUE(fs::is_regular_file(mirror / "F/N.md"));
}

TEST_F(ExporterTest, LockedAndUnreadableNotes) {
    db->note({.id = "L", .body = body("秘密")});
    // U has no body at all, so its file is put together from the stored title and snippet.
    db->note({.id = "U", .title = "标题", .snippet = "摘要", .modified = 5});
    db->note({.id = "B", .title = "坏", .snippet = "s", .body = ByteList{0x1F, 0x8B, 8, 0, 1, 2}});
    // Both unreadable notes count among the 3 as well, since each still gets a file.
    EXPECT_EQ(pass(), (AppleNotesReport{3, 0, 2, std::nullopt}));
    EXPECT_TRUE(fs::exists(mirror / "L.md"));
    EXPECT_EQ(read("U.md"), "# 标题\n\n摘要\n");
    EXPECT_TRUE(manifest().notes.at("U").attachments.empty());

    // Locks a note that has already been exported. Its file must go, or the text would stay
    // readable in the mirror after the user locked it.
    db->database().run("UPDATE ZICCLOUDSYNCINGOBJECT SET ZISPASSWORDPROTECTED = 1 WHERE ZIDENTIFIER = 'L'");
    // U and B are no longer counted as unreadable, because a skipped note's body is not read
    // again.
    EXPECT_EQ(pass(), (AppleNotesReport{2, 1, 0, std::nullopt})); // the others are skipped now
    EXPECT_FALSE(fs::exists(mirror / "L.md"));
    EXPECT_FALSE(manifest().notes.contains("L"));
}

TEST_F(ExporterTest, UnchangedPassesWriteOnlyTheManifest) {
    const auto folder = db->folder("F");
    // The capital extension is deliberate: the copy is called IMG-1.jpg, from the identifier and
    // the lowered extension.
    const auto photo = media("M1", "Photo.JPG", "jpeg bytes");
    db->attachment({.id = "IMG-1", .uti = "public.jpeg", .media = photo});
    db->note({.id = "N", .folder = folder, .modified = 50, .body = body("T", {{.attachmentID = "IMG-1"}})});
    pass();
    EXPECT_EQ(exporter.activity().notesWritten, 1);
    EXPECT_EQ(exporter.activity().attachmentsCopied, 1);
    // The note lies one folder deep, so the link climbs one level to reach .attachments.
    EXPECT_EQ(read("F/N.md"), "# T\n\n![](../.attachments/IMG-1.jpg)\n");
    const auto before = manifest();
    const struct stat noteBefore = statOf(mirror / "F/N.md");
    const struct stat copyBefore = statOf(mirror / ".attachments/IMG-1.jpg");

    pass();
    EXPECT_EQ(exporter.activity().notesWritten, 0);
    EXPECT_EQ(exporter.activity().attachmentsCopied, 0);
    EXPECT_EQ(manifest(), before);
    // An equal inode shows that the file was not replaced; comparing the content alone would miss
    // a rewrite with the same text.
    EXPECT_EQ(statOf(mirror / "F/N.md").st_ino, noteBefore.st_ino);
    // Nanoseconds, because a second copy could easily fall within the same second as the first.
    EXPECT_EQ(statOf(mirror / ".attachments/IMG-1.jpg").st_mtim.tv_nsec, copyBefore.st_mtim.tv_nsec);
    EXPECT_EQ(statOf(mirror / ".attachments/IMG-1.jpg").st_ino, copyBefore.st_ino);
}

TEST_F(ExporterTest, MovedNotesAndManifestVersions) {
    const auto a = db->folder("A");
    const auto b = db->folder("B");
    const auto inner = db->folder("Inner", a);
    const auto note = db->note({.id = "N", .folder = inner, .modified = 1, .body = body("旧")});
    db->note({.id = "Gone", .body = body("x")});
    pass();
    ASSERT_TRUE(fs::exists(mirror / "A/Inner/N.md"));

    // The modification time stays 1, so the move has to be noticed from the changed path alone.
    db->database().run("UPDATE ZICCLOUDSYNCINGOBJECT SET ZFOLDER = ? WHERE Z_PK = ?", {b, note});
    db->database().run("DELETE FROM ZICCLOUDSYNCINGOBJECT WHERE ZIDENTIFIER = 'Gone'");
    pass();
    EXPECT_TRUE(fs::exists(mirror / "B/N.md"));
    // A held nothing but Inner, and Inner nothing but N, so both are empty after the move.
    EXPECT_FALSE(fs::exists(mirror / "A")); // emptied folders go, deepest first
    EXPECT_FALSE(fs::exists(mirror / "Gone.md"));

    // A changed body without a new modification time is skipped under version 1 …
    db->database().run("UPDATE ZICNOTEDATA SET ZDATA = ?", {[] {
                           // The statement has no WHERE clause and changes all stored bodies; N is
                           // the one note left to show it.
                           const ByteList bytes = body("新");
                           return Bytes(bytes.begin(), bytes.end());
                       }()});
    pass();
    EXPECT_EQ(read("B/N.md"), "# 旧\n");
    // … and every note is processed again when the manifest has another version.
    std::string json = TemporaryDirectory::read(mirror / ".manifest.json");
    // 11 is the length of "version":1 with its quotes. If the manifest were spelled differently,
    // find would return npos and replace would throw, so the test cannot pass by accident.
    json.replace(json.find("\"version\":1"), 11, "\"version\":2");
    // temp.write wants a path relative to temp, so the root and the slash after it (the + 1) are
    // cut off.
    temp.write((mirror / ".manifest.json").string().substr(temp.string().size() + 1), json);
    pass();
    EXPECT_EQ(read("B/N.md"), "# 新\n");
    // The pass writes its own version back, so the next one can skip again.
    EXPECT_EQ(manifest().version, 1);
}

TEST_F(ExporterTest, WhatAttachmentsBecome) {
    const auto outer = db->folder("外");
    const auto inner = db->folder("内", outer);
    const auto picture = media("M-PIC", "IMG 1.HEIC", "heic");
    const auto document = media("M-DOC", "报告 [终].pdf", "pdf");
    const auto huge = media("M-BIG", "big.png", "");
    // One byte more than 50 MiB (50 × 1024 × 1024 = 52428800). resize_file sets the length without
    // the test having to write that much. At this size nothing is copied: the picture disappears
    // from the note and the document below leaves its bare file name.
    fs::resize_file(container / "Accounts/LOCAL/Media/M-BIG/big.png", 52'428'801);
    const auto hugeFile = media("M-BIGDOC", "big.zip", "");
    fs::resize_file(container / "Accounts/LOCAL/Media/M-BIGDOC/big.zip", 52'428'801);
    // Found by the attachment's identifier; DRAW-1 has no media row.
    temp.write("container/FallbackImages/DRAW-1.png", "drawing");
    // The children are added as G2, then G1, and come out in that order, so the output is not
    // sorted by identifier.
    const auto gallery = db->attachment({.id = "GAL", .uti = "com.apple.notes.gallery"});
    db->attachment({.id = "G2", .media = media("M-G2", "b.png", "b"), .parent = gallery});
    db->attachment({.id = "G1", .media = media("M-G1", "a.jpg", "a"), .parent = gallery});
    db->attachment({.id = "G3", .parent = gallery}); // no media: skipped

    // ASCII letters, digits and hyphens are kept in the copy's name and the rest is dropped:
    // 图片-ÄB_c!1 becomes -Bc1, followed by the extension of the media file.
    db->attachment({.id = "图片-ÄB_c!1", .uti = "public.heic", .media = picture});
    db->attachment({.id = "DOC", .uti = "com.adobe.pdf", .media = document});
    db->attachment({.id = "BIGPIC", .uti = "public.png", .media = huge});
    db->attachment({.id = "BIGDOC", .uti = "public.zip-archive", .media = hugeFile});
    // Brackets and the pipe in the title would break the link text, so they are replaced; the
    // blank in the address calls for angle brackets. URL2 has no title and shows its address
    // instead.
    db->attachment({.id = "URL", .uti = "public.url", .url = "https://a.b/x y", .title = "[站点|主页]"});
    db->attachment({.id = "URL2", .uti = "public.url", .url = "https://c.d"});
    // The target is what stands between "note/" and the question mark. The link shows the target
    // note's own title, not this alternative text.
    db->attachment({.id = "LINK-OK",
                    .uti = "com.apple.notes.inlinetextattachment.link",
                    .altText = "备用",
                    .token = "applenotes:note/TARGET?ownerIdentifier=x"});
    // The target is locked and therefore has no file, so a link would lead nowhere; the
    // alternative text remains as plain words.
    db->attachment({.id = "LINK-LOCKED",
                    .uti = "com.apple.notes.inlinetextattachment.link",
                    .altText = "锁住的",
                    .token = "applenotes:note/LOCKED"});
    db->attachment({.id = "TAG", .uti = "com.apple.notes.inlinetextattachment.hashtag", .altText = "#标签"});
    db->attachment({.id = "DRAW-1", .uti = "com.apple.drawing.2"});
    db->attachment({.id = "TABLE",
                    .uti = "com.apple.notes.table",
                    .mergeable = testing::gzipped(testing::tableDocument({{{"a", "b"}, {"1", "2"}}}))});

    // The pipe separates target and label in a [[…|…]] link, so the one in this title becomes ｜.
    db->note({.id = "TARGET", .title = "目标|笔记", .body = body("目标")});
    db->note({.id = "LOCKED", .title = "锁", .locked = true, .body = body("锁")});
    db->note({.id = "N",
              .folder = inner,
              .body = body("T", {{.attachmentID = "图片-ÄB_c!1"},
                                 {.text = "\n"},
                                 {.attachmentID = "DOC"},
                                 {.text = "\n"},
                                 {.text = "大图"},
                                 {.attachmentID = "BIGPIC"},
                                 {.text = "\n"},
                                 {.attachmentID = "BIGDOC"},
                                 {.text = "\n"},
                                 {.attachmentID = "URL"},
                                 {.attachmentID = "URL2"},
                                 {.text = "\n"},
                                 {.attachmentID = "LINK-OK"},
                                 {.text = " "},
                                 {.attachmentID = "LINK-LOCKED"},
                                 {.text = " "},
                                 {.attachmentID = "TAG"},
                                 {.text = "\n"},
                                 {.attachmentID = "DRAW-1"},
                                 {.text = "\n"},
                                 {.attachmentID = "GAL"},
                                 {.text = "\n"},
                                 {.attachmentID = "TABLE"},
                                 {.text = "\n"},
                                 {.attachmentID = "UNKNOWN"}})});
    // No note refers to this file, so the pass is expected to clear it away; the list of copies at
    // the end leaves it out.
    temp.write((mirror / ".attachments/by-hand.txt").string().substr(temp.string().size() + 1), "x");

    pass();
    // Lines of text are joined by two blanks and a line feed, a hard break, while gallery pictures
    // and the table stand as blocks between blank lines. UNKNOWN has no row and leaves no trace.
    EXPECT_EQ(read("外/内/N.md"), "# T\n\n"
                                  "![](../../.attachments/-Bc1.heic)  \n"
                                  "[报告 (终).pdf](../../.attachments/DOC.pdf)  \n"
                                  "大图  \n"
                                  "big.zip  \n"
                                  "[(站点｜主页)](<https://a.b/x y>)[https://c.d](https://c.d)  \n"
                                  "[[TARGET|目标｜笔记]] 锁住的 #标签  \n"
                                  "![](../../.attachments/DRAW-1.png)\n\n"
                                  "![](../../.attachments/G2.png)\n\n![](../../.attachments/G1.jpg)\n\n"
                                  "| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    // Names are listed in the order of their use in the note, so G2 comes before G1. Files that
    // were not copied are missing here too.
    EXPECT_EQ(manifest().notes.at("N").attachments,
              (std::vector<std::string>{"-Bc1.heic", "DOC.pdf", "DRAW-1.png", "G2.png", "G1.jpg"}));
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(mirror / ".attachments"))
        copies.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"-Bc1.heic", "DOC.pdf", "DRAW-1.png", "G1.jpg", "G2.png"}));
}

TEST_F(ExporterTest, AttachmentNamesWithoutSafeCharactersAndChangedFiles) {
    // Identifiers without ASCII letters, digits or hyphens: one without extension must not
    // become ".attachments" itself, two pictures must not share ".png".
    const auto raw = media("M-RAW", "raw", "raw bytes");
    const auto one = media("M-1", "1.png", "picture one");
    const auto two = media("M-2", "2.png", "picture two");
    // The row keys are kept because the fallback names are built from them.
    const auto rawPK = db->attachment({.id = "附件", .uti = "public.data", .media = raw});
    const auto onePK = db->attachment({.id = "图一", .uti = "public.png", .media = one});
    const auto twoPK = db->attachment({.id = "图二", .uti = "public.png", .media = two});
    db->note({.id = "N",
              .modified = 1,
              .body = body("T", {{.attachmentID = "附件"},
                                 {.text = "\n"},
                                 {.attachmentID = "图一"},
                                 {.text = "\n"},
                                 {.attachmentID = "图二"}})});
    pass();
    // No extension here, because the media file "raw" has none; its file name still serves as the
    // link text.
    const std::string rawName = "attachment-" + std::to_string(rawPK);
    const std::string oneName = "attachment-" + std::to_string(onePK) + ".png";
    const std::string twoName = "attachment-" + std::to_string(twoPK) + ".png";
    EXPECT_EQ(read("N.md"), "# T\n\n[raw](.attachments/" + rawName + ")  \n![](.attachments/" + oneName +
                                ")  \n![](.attachments/" + twoName + ")\n");
    EXPECT_EQ(read(".attachments/" + oneName), "picture one");
    EXPECT_EQ(read(".attachments/" + twoName), "picture two");
    EXPECT_EQ(read(".attachments/" + rawName), "raw bytes");

    // The same size, new content: the copy follows the source.
    const fs::path source = container / "Accounts/LOCAL/Media/M-1/1.png";
    // Both texts are 11 bytes long, so the size cannot give the change away.
    temp.write("container/Accounts/LOCAL/Media/M-1/1.png", "picture ONE");
    // Moves the time well clear of the first write, in case the file system's clock is too coarse
    // to tell the two apart.
    fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
    // Without a new modification time the note would be skipped as unchanged.
    db->database().run("UPDATE ZICCLOUDSYNCINGOBJECT SET ZMODIFICATIONDATE1 = 2 WHERE ZIDENTIFIER = 'N'");
    pass();
    EXPECT_EQ(read(".attachments/" + oneName), "picture ONE");
    // The other two sources did not change, so they are not copied again.
    EXPECT_EQ(exporter.activity().attachmentsCopied, 1);
}

TEST_F(ExporterTest, NamesFromTheDatabaseStayInsideTheMirror) {
    // Dots and slashes are dropped from the identifier, which leaves x.
    db->note({.id = "../x", .body = body("逃逸")});
    // Nothing is left of "..", so the name falls back to the row key.
    const auto dots = db->note({.id = "..", .body = body("点点")});
    db->note({.id = "/etc/passwd", .body = body("绝对")});
    pass();
    EXPECT_EQ(read("x.md"), "# 逃逸\n");
    EXPECT_EQ(read("note-" + std::to_string(dots) + ".md"), "# 点点\n");
    EXPECT_EQ(read("etcpasswd.md"), "# 绝对\n");
    // This is where "../x" would have landed if used as it stands.
    EXPECT_FALSE(fs::exists(mirror.parent_path() / "x.md"));

    // Manifest paths that climb out or are absolute are never removed.
    const fs::path outside = temp.write("home/.local/share/cn.ferrow.quillet/keep.txt", "keep");
    const fs::path absolute = temp.write("elsewhere/keep.txt", "keep");
    std::string json = TemporaryDirectory::read(mirror / ".manifest.json");
    // 9 is the length of "notes":{ so the entries go in right behind the brace. Each ends with a
    // comma because the three real ones follow. OLD3 starts with an ordinary folder name, yet
    // a/../../keep.txt resolves to ../keep.txt.
    json.insert(json.find("\"notes\":{") + 9,
                R"("OLD1":{"path":"../keep.txt","modifiedAt":1,"attachments":[]},)"
                R"("OLD2":{"path":")" +
                    absolute.string() +
                    R"(","modifiedAt":1,"attachments":[]},)"
                    R"("OLD3":{"path":"a/../../keep.txt","modifiedAt":1,"attachments":[]},)");
    temp.write((mirror / ".manifest.json").string().substr(temp.string().size() + 1), json);
    // Three real notes and three planted ones. This confirms that the loader accepts the planted
    // entries, so the next pass really has to deal with them.
    ASSERT_EQ(manifest().notes.size(), 6u);
    pass();
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(absolute));
    // The planted entries match no note and leave the manifest, though their files stay.
    EXPECT_EQ(manifest().notes.size(), 3u);
}

} // namespace
} // namespace quillet
