// The import queue and run against the real library service in a temporary home, with a
// converter that reads ".docx" fixtures as plain text and a clipper that answers from a table.
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/Web/WebLink.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "ModelTestSupport.hpp"

#include <QDir>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <thread>

namespace quillet::testing {
namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QUrl fileURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// The clipper's record of what ran when, and a gate that holds chosen links.
struct ClipLog {
    // Guards the fields below, because clips of one group run at the same time on other threads
    // while the test reads the log.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events; // "start <path>", "end <path>"
    std::set<std::string> held;      // paths that wait until released
    bool released = false;

    void note(std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    // Blocks the calling clip until release() if its exact path is in held; other paths pass at
    // once. The lock is given up during the wait, so other clips can go on writing events.
    void waitIfHeld(const std::string& path) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !held.contains(path) || released; });
    }
    // Opens the gate for good: released is not set back, so held paths that arrive later pass as
    // well.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns a copy made under the lock, which the test can search while clips are still adding
    // events.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

class ImportTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Each test gets its own log. The clipper below holds a shared reference to it, so the log
        // lives as long as any clip that still writes to it.
        clips = std::make_shared<ClipLog>();
        importTools.converter.extensions = {"docx"};
        // A ".docx" fixture is plain text: "FAIL" makes it unreadable, "WARN" adds a warning.
        importTools.converter.convert = [](const std::string& path) {
            auto text = fileText(path);
            // The marker has to be at the very start of the text. "FAIL" ends the conversion with
            // an exception, while "WARN" still yields a document that is imported, with the
            // warning beside it.
            if (text.starts_with("FAIL")) throw ImportError(ImportError::Code::unreadable);
            ImportedDocument document({ImportBlock::paragraph({ImportInline::text(text)})});
            if (text.starts_with("WARN")) document.warnings.push_back("有批注没转过来");
            return document;
        };
        // Links under "/slow" finish last in their group; "/fail" is not found; "/held" waits.
        importTools.clip = [log = clips](const Url& link, const WebFetcher&, const ImportTools::RenderPage&,
                                         std::chrono::system_clock::time_point) {
            const std::string path = link.path;
            // The start is noted before the delay and the gate and the end after them, so
            // overlapping clips show up as interleaved events.
            log->note("start " + path);
            if (path.starts_with("/slow")) std::this_thread::sleep_for(std::chrono::milliseconds(150));
            log->waitIfHeld(path);
            // Noted before the failure is thrown, so a failing link also counts as ended. The
            // check of the groups of three waits for an end event from "/fail3".
            log->note("end " + path);
            if (path.starts_with("/fail")) throw ImportError(ImportError::Code::notFound);
            WebClip clip;
            clip.document =
                ImportedDocument({ImportBlock::paragraph({ImportInline::text("clipped " + path)})});
            // Drops the leading slash: "/slow1" gives "Pageslow1", which the tests then look for
            // as "Pageslow1.md".
            clip.title = "Page" + std::string(path == "/" ? "" : path.substr(1));
            clip.link = WebLink::normalized(link).string();
            // Depends on the path alone, so clipping the same link twice gives the same hash and
            // the second import finds the source unchanged.
            clip.contentHash = "hash" + path;
            return clip;
        };
    }

    // One note is written first so that the launch ends on the library page and not on the welcome
    // page.
    void start() {
        writeLibrary({{"notes/one.md", "# One\n"}});
        launch(makeModel());
    }
    // Drops the URLs on the list and waits until the queue is idle again.
    bool importAndWait(const std::vector<QUrl>& urls, std::optional<SidebarItem> target = std::nullopt) {
        // The result says whether the drop was accepted, not whether the imports succeeded;
        // failures show only in the notice. The long limit of 60 seconds leaves room for the batch
        // of a thousand files.
        bool taken = model->importFiles(urls, target);
        EXPECT_TRUE(waitUntil([&] { return !model->isImporting(); }, 60000));
        settle();
        return taken;
    }
    // Writes a source file below the temporary home but apart from the notes folder, so
    // notesWritten() does not count it.
    std::string outside(const std::string& name, const std::string& body) {
        return writeNote("outside/" + name, body);
    }
    std::string notesFolder() const { return Preferences::newNoteFolder(); }
    // Lists the Markdown files directly in the notes folder. With the error code a folder that
    // does not exist yet gives an empty list instead of an exception. The names are sorted because
    // directory order is unspecified; "report 2.md" comes before "report.md", since a space sorts
    // before a dot.
    std::vector<std::string> notesWritten() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(notesFolder(), error))
            if (entry.path().extension() == ".md") names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // No notice and an empty notice both read as "", which is how tests check that nothing was
    // reported.
    std::string notice() const { return model->notice().value_or(""); }

    std::shared_ptr<ClipLog> clips;
};

// Splits at line feeds. A final line feed adds no empty last entry, and an empty text gives no
// lines at all.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

TEST_F(ImportTest, TheSummaryKeepsEightLinesAndCountsTheRest) {
    start();
    struct Case {
        int failures;
        bool moreLine;
    };
    // Ten failures give a headline, eight reasons and a line for the remaining two, 10 lines in
    // all. Eight failures fit exactly, so there are 9 lines and no count.
    for (auto [failures, moreLine] : {Case{10, true}, Case{8, false}}) {
        std::vector<QUrl> files;
        // The number of failures is part of the file name, so the second round uses files the
        // first has not seen.
        for (int n = 0; n < failures; ++n)
            files.push_back(fileURL(
                outside("bad" + std::to_string(failures) + "-" + std::to_string(n) + ".docx", "FAIL")));
        // Clears the previous round's text, so the lines checked below can only come from this
        // round.
        model->setNotice(std::nullopt);
        ASSERT_TRUE(importAndWait(files));
        auto shown = lines(notice());
        ASSERT_EQ(shown.size(), moreLine ? 10u : 9u) << notice();
        EXPECT_EQ(shown[0], "没有导入任何文档。");
        EXPECT_EQ(shown[1], "“bad" + std::to_string(failures) + "-0.docx”已损坏或读不出来，没有导入。");
        if (moreLine) {
            EXPECT_EQ(shown[9], "还有 2 条。");
        }
    }
}

TEST_F(ImportTest, ImportedFilesWarningsAndADroppedFolderMakeOneNotice) {
    start();
    auto folder = home + "/outside/相册";
    std::filesystem::create_directories(folder);
    // Three outcomes in one drop: a clean import, one with a warning and a refused folder. The
    // headline counts only the two written notes, and the folder's line comes last.
    ASSERT_TRUE(importAndWait(
        {fileURL(outside("a.docx", "alpha")), fileURL(outside("b.docx", "WARN beta")), fileURL(folder)}));
    EXPECT_EQ(notice(),
              "导入了 2 篇。\n“b.docx”：有批注没转过来。\n“相册”是文件夹，没有导入。请打开文件夹选中里面的"
              "文件再导入。");
    EXPECT_EQ(notesWritten(), (std::vector<std::string>{"a.md", "b.md"}));
    // Both are shown and selected, the list having moved to what changed recently.
    EXPECT_EQ(model->selection().size(), 2u);

    // Folders alone queue nothing; four are named three and " 等".
    std::vector<QUrl> folders;
    for (auto name : {"a", "b", "c", "d"}) {
        std::filesystem::create_directories(home + "/dirs/" + name);
        folders.push_back(fileURL(home + "/dirs/" + name));
    }
    // Accepted although nothing is queued, because the folders are answered with a notice. The
    // picture at the end of the test is turned down with false.
    EXPECT_TRUE(model->importFiles(folders, std::nullopt));
    // Checked without waiting: with only folders in the drop, the queue must not have started.
    EXPECT_FALSE(model->isImporting());
    EXPECT_EQ(notice(), "“a”、“b”、“c” 等是文件夹，没有导入。请打开文件夹选中里面的文件再导入。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
    EXPECT_FALSE(model->importFiles({fileURL(outside("picture.png", "png"))}, std::nullopt));
}

TEST_F(ImportTest, LinksAreClippedThreeAtATimeAndKeepTheirOrder) {
    start();
    std::vector<QUrl> links;
    // Seven links make groups of three, three and one. The first group holds a slow link, a quick
    // one and a failing one, so its clips end in a different order from the input.
    for (auto path : {"/slow1", "/2", "/fail3", "/slow4", "/5", "/6", "/7"})
        links.push_back(QUrl(QString("https://example.com") + path));
    ASSERT_TRUE(importAndWait(links));

    // No clip of a group starts before every clip of the previous group has ended.
    auto events = clips->snapshot();
    std::vector<std::vector<std::string>> groups{{"/slow1", "/2", "/fail3"}, {"/slow4", "/5", "/6"}, {"/7"}};
    // Walks once through the log with a single position for all groups. Within a group events may
    // come in any order, but an event from another group before this one has ended fails the test.
    std::size_t at = 0;
    for (const auto& group : groups) {
        std::set<std::string> started, ended;
        // The second condition stops the walk at the end of a log that is too short; the size
        // check after the loop then reports the missing ends.
        while (ended.size() < group.size() && at < events.size()) {
            const auto& event = events[at++];
            // Takes the part after the space: "start /slow1" gives "/slow1".
            auto path = event.substr(event.find(' ') + 1);
            ASSERT_TRUE(std::find(group.begin(), group.end(), path) != group.end()) << event;
            (event.starts_with("start") ? started : ended).insert(path);
        }
        EXPECT_EQ(ended.size(), group.size());
    }
    EXPECT_EQ(lines(notice()),
              (std::vector<std::string>{"导入了 6 篇。", "“example.com/fail3”页面不存在，没有导入。"}))
        << notice();
    // Written in input order although "/2" finished before "/slow1".
    std::vector<std::int64_t> ids;
    for (auto name : {"Pageslow1", "Page2", "Pageslow4", "Page5", "Page6", "Page7"}) {
        auto record = model->service()->queries(
            [&](LibraryQueries& q) { return q.document(notesFolder() + "/" + name + ".md"); });
        ASSERT_TRUE(record) << name;
        ids.push_back(record->id);
    }
    // Ids are handed out as the notes are added to the index, so rising ids in input order show
    // the order of writing. The failed link has no note and is left out of the names.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
}

TEST_F(ImportTest, StoppingDuringALinkGroupWritesNoneOfIt) {
    start();
    // Set before the import starts, so no clip is reading the set yet. The match is on the whole
    // path: "/held1" is not held and can finish while "/held2" waits.
    clips->held = {"/held2"};
    model->importFiles({QUrl("https://example.com/a1"), QUrl("https://example.com/a2"),
                        QUrl("https://example.com/a3"), QUrl("https://example.com/held1"),
                        QUrl("https://example.com/held2")},
                       std::nullopt);
    // The five links form a group of three and a group of two. Once "/held2" has started, the
    // first group is over and the second cannot complete before release().
    ASSERT_TRUE(waitUntil([&] {
        auto events = clips->snapshot();
        return std::find(events.begin(), events.end(), "start /held2") != events.end();
    }));
    // The stop has to come before the release. The other way round, the second group could finish
    // and be written before the stop arrives.
    model->stopImports();
    clips->release();
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }));
    settle();
    // These are the notes of a1, a2 and a3. "/held1" was free to finish its clip, yet it is not
    // written, because its group was stopped as a whole.
    EXPECT_EQ(notesWritten().size(), 3u);
    EXPECT_FALSE(model->importProgress());
    // Nothing failed, nothing to report.
    EXPECT_EQ(notice(), "");
}

TEST_F(ImportTest, TheDuplicateQuestionFollowsTheEarlierImport) {
    start();
    auto word = outside("report.docx", "first");
    ASSERT_TRUE(importAndWait({fileURL(word)}));
    // A first import has nothing to compare with and must not ask.
    ASSERT_TRUE(desktop->questions.empty());
    auto note = notesFolder() + "/report.md";
    ASSERT_TRUE(std::filesystem::exists(note));

    // Unchanged on both sides, the only item: three buttons, no check box; "更新那篇" rewrites.
    desktop->answers = {{0, false}};
    ASSERT_TRUE(importAndWait({fileURL(word)}));
    // The desktop double collects the questions over the whole test, so the sizes checked here and
    // below are running totals.
    ASSERT_EQ(desktop->questions.size(), 1u);
    auto question = desktop->questions.back();
    EXPECT_EQ(question.message, "“report.docx”导入过");
    EXPECT_EQ(question.informativeText, "原件和上次导入时一样。");
    EXPECT_EQ(question.buttons, (std::vector<std::string>{"更新那篇", "另存一篇", "跳过"}));
    EXPECT_FALSE(question.suppression);
    // Updating rewrites the existing note, so there is still one file.
    EXPECT_EQ(notesWritten(), (std::vector<std::string>{"report.md"}));

    // The note edited since: only keeping both or skipping.
    std::ofstream(note, std::ios::app) << "\nmy own line\n";
    desktop->answers = {{0, false}};
    // The same answer, button 0, now means "另存一篇", because the button for updating is gone. The
    // second note therefore appears as "report 2.md" and the edited one stays.
    ASSERT_TRUE(importAndWait({fileURL(word)}));
    ASSERT_EQ(desktop->questions.size(), 2u);
    EXPECT_EQ(desktop->questions.back().informativeText, "那篇导入后改过，只能另存一篇。");
    EXPECT_EQ(desktop->questions.back().buttons, (std::vector<std::string>{"另存一篇", "跳过"}));
    EXPECT_EQ(notesWritten(), (std::vector<std::string>{"report 2.md", "report.md"}));
}

TEST_F(ImportTest, AnAnswerForTheRestCoversTheBatchsLinksAndEndsWithIt) {
    start();
    auto word = outside("memo.docx", "memo");
    // Imports both items once so that each counts as a duplicate in the batches that follow.
    ASSERT_TRUE(importAndWait({fileURL(word), QUrl("https://example.com/article")}));
    ASSERT_EQ(notesWritten().size(), 2u);

    // The file's question carries the check box; skipping with it on skips the link as well.
    desktop->answers = {{2, true}};
    ASSERT_TRUE(importAndWait({fileURL(word), QUrl("https://example.com/article")}));
    // Two duplicates but one question: button 2, "跳过", given with the check box on, also settles
    // the link.
    ASSERT_EQ(desktop->questions.size(), 1u);
    EXPECT_EQ(desktop->questions[0].suppression, std::optional<std::string>("其余导入过的也这样处理"));
    EXPECT_EQ(notesWritten().size(), 2u);
    EXPECT_EQ(notice(), "");

    // The next batch asks again; the link's question speaks of its source.
    desktop->answers = {{2, false}, {2, false}};
    ASSERT_TRUE(importAndWait({fileURL(word), QUrl("https://example.com/article")}));
    // One question from the previous batch plus two from this one. If the earlier answer still
    // held, the total would have stayed at 1.
    ASSERT_EQ(desktop->questions.size(), 3u);
    EXPECT_EQ(desktop->questions[2].message, "“Pagearticle”导入过");
    EXPECT_EQ(desktop->questions[2].informativeText, "原文和上次导入时一样。");
    // The link is the last item of its batch, so nothing is left for the check box to cover.
    EXPECT_FALSE(desktop->questions[2].suppression);
}

TEST_F(ImportTest, TheSameItemIsQueuedOnceWhileWaitingOrRunning) {
    start();
    auto markdown = outside("plain.md", "# Plain\n");
    // importFiles() returns before the import has ended, so the next two calls meet an item that
    // is still waiting or running.
    EXPECT_TRUE(model->importFiles({fileURL(markdown)}, std::nullopt));
    // The same file spelled with "/./" in its path. It is accepted but adds nothing to the total.
    EXPECT_TRUE(model->importFiles({fileURL(home + "/outside/./plain.md")}, std::nullopt));
    // Both links stand for the same page: they differ in the case of scheme and host, the
    // utm_source parameter and the fragment. The total checked below is 2, one file and one link.
    EXPECT_TRUE(model->importFiles(
        {QUrl("https://Example.com/x?utm_source=feed#top"), QUrl("HTTPS://example.com/x")}, std::nullopt));
    ASSERT_TRUE(model->importProgress());
    EXPECT_EQ(model->importProgress()->total, 2);
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }));
    auto events = clips->snapshot();
    // Counts the clips that really ran, so a duplicate missing from the total but fetched anyway
    // would still be caught.
    EXPECT_EQ(std::count(events.begin(), events.end(), "start /x"), 1);

    // Handed in again after the import ended, it is queued again.
    EXPECT_TRUE(model->importFiles({fileURL(markdown)}, std::nullopt));
    // The count begins anew for the new run: 1, not 3.
    EXPECT_EQ(model->importProgress()->total, 1);
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }));
}

TEST_F(ImportTest, BookmarkFilesGiveTheirWebLinkOrNothing) {
    auto write = [&](const std::string& name, const std::string& bytes) {
        return fileURL(writeNote("bookmarks/" + name, bytes));
    };
    // Builds an XML property list around the value. The value goes in unescaped, so it must not
    // contain "&" or "<".
    auto plist = [](const std::string& value) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
               "version=\"1.0\">\n<dict>\n\t<key>URL</key>\n"
               "\t<string>" +
               value + "</string>\n</dict>\n</plist>\n";
    };
    // Bytes for the binary form of a bookmark file, from which the table expects the same link as
    // from the XML row. The conversion keeps zero bytes, because QByteArray knows its length; the
    // table also uses the first 40 bytes as a truncated file.
    auto binary =
        QByteArray::fromHex("62706c6973743030d101025355524c5f101c68747470733a2f2f6578616d706c652e636f6d2f7061"
                            "67653f613d31080b0f0000000000000101000000000000000300000000000000000000000000"
                            "00002e")
            .toStdString();
    struct Case {
        QUrl file;
        std::optional<QString> link;
    };
    // The extension is matched in any case, but the key "URL=" only in capitals at the start of a
    // line, and the first such line decides even if a usable one follows. Links other than web
    // links, damaged files, bytes that are not UTF-8 and other extensions give nothing.
    const std::vector<Case> cases{
        {write("xml.webloc", plist("https://example.com/page?a=1")), "https://example.com/page?a=1"},
        {write("binary.WEBLOC", binary), "https://example.com/page?a=1"},
        {write("truncated.webloc", binary.substr(0, 40)), std::nullopt},
        {write("garbage.webloc", "bplist00\xff\xff\xff\xff"), std::nullopt},
        {write("broken.webloc", "<?xml version=\"1.0\"?><plist><dict><key>URL</key><string>"), std::nullopt},
        {write("file.webloc", plist("file:///etc/passwd")), std::nullopt},
        {write("mail.webloc", plist("mailto:a@example.com")), std::nullopt},
        {write("array.webloc",
               "<plist version=\"1.0\"><array><string>https://x.org/</string></array></plist>"),
         std::nullopt},
        {write("short.url", "[InternetShortcut]\r\nURL=https://example.org/a\r\n"), "https://example.org/a"},
        {write("lower.url", "[InternetShortcut]\nurl=https://example.org/a\n"), std::nullopt},
        {write("blank.url", "[InternetShortcut]\n  URL=https://example.org/a\n"), std::nullopt},
        {write("first.url", "URL=not a link\nURL=https://example.org/b\n"), std::nullopt},
        {write("latin.url", "URL=https://example.org/\xe9\n"), std::nullopt},
        {write("plain.txt", "URL=https://example.org/a\n"), std::nullopt},
    };
    for (const auto& [file, link] : cases) {
        auto found = AppModel::bookmarkLink(file);
        // Compares the links as text, with nullopt standing for no link on both sides.
        EXPECT_EQ(found ? std::optional<QString>(found->toString()) : std::nullopt, link)
            << file.toString().toStdString();
    }
    // A web address that merely ends in ".webloc" is not a bookmark file on disk.
    EXPECT_FALSE(AppModel::bookmarkLink(QUrl("https://example.com/a.webloc")));
}

TEST_F(ImportTest, AThousandFilesAtATimeAndMarkdownIsIndexedWhereItLies) {
    start();
    // Outside the home folder, so no scan of the library's roots can pick them up.
    const std::string folder = home + "-many";
    std::filesystem::create_directories(folder);
    std::vector<QUrl> files;
    // 1500 files are well above the limit of 1000. Together with the repeat inserted below, the
    // list has 1501 entries.
    for (int n = 0; n < 1500; ++n) {
        auto path = folder + "/n" + std::to_string(n) + ".md";
        std::ofstream(path) << "# N" << n << "\n";
        files.push_back(fileURL(path));
    }
    files.insert(files.begin() + 1, files.front()); // a repeat does not use up a place
    ASSERT_TRUE(importAndWait(files));
    // 1500 different files less the 1000 taken leave 500. Had the repeat been counted, it would be
    // 501, and n999.md would have missed its place.
    EXPECT_EQ(notice(), "导入了 1000 篇。\n另有 500 个文件没有导入：一次最多导入 1000 个。");
    // Markdown is added to the index at its own path, so no copy appears in the notes folder.
    EXPECT_TRUE(notesWritten().empty());
    auto indexed = [&](int n) {
        auto path = folder + "/n" + std::to_string(n) + ".md";
        return model->service()->queries([&](LibraryQueries& q) { return q.document(path); }).has_value();
    };
    // The limit falls between 999 and 1000, so the files on both sides of it are checked.
    EXPECT_TRUE(indexed(0));
    EXPECT_TRUE(indexed(999));
    EXPECT_FALSE(indexed(1000));
    // After a batch the reader shows its first document.
    ASSERT_TRUE(reader->shown);
    EXPECT_EQ(reader->shown->path, folder + "/n0.md");
    // The folder lies beside the temporary home, not inside it, so the test removes it itself.
    std::filesystem::remove_all(folder);
}

TEST_F(ImportTest, AProjectInsideTheNotesMirrorImportsIntoTheNotesFolder) {
    start();
    const auto mirror = AppleNotesMirror::directory(home);
    struct Case {
        std::string root;
        bool intoRoot;
    };
    int n = 0;
    // The first root lies inside the mirror directory. The second only shares its leading
    // characters, as a sibling with "2" appended, and must be treated as an ordinary project.
    for (auto [root, intoRoot] : {Case{mirror + "/iCloud", false}, Case{mirror + "2", true}}) {
        std::filesystem::create_directories(root);
        // A name of its own per round, p0 and p1, so the second import is no duplicate and a note
        // left by the first cannot satisfy the checks.
        auto name = "p" + std::to_string(n++);
        ASSERT_TRUE(
            importAndWait({fileURL(outside(name + ".docx", "text"))}, SidebarItem::project(root, "P")));
        // The two checks are opposites: the note must be in exactly one of the two folders.
        EXPECT_EQ(std::filesystem::exists(root + "/" + name + ".md"), intoRoot) << root;
        EXPECT_EQ(std::filesystem::exists(notesFolder() + "/" + name + ".md"), !intoRoot) << root;
    }
}

TEST_F(ImportTest, ThePanelPasteAndTargets) {
    start();
    // The panel names the target and offers Markdown before the converter's kinds.
    auto tagged = outside("tagged.docx", "tagged");
    desktop->chosenFiles = {fileURL(tagged)};
    // The selected sidebar item is the target of the panel, which gives both its title and the
    // star on the imported note.
    model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
    model->showImportPanel();
    ASSERT_EQ(desktop->importPanels.size(), 1u);
    EXPECT_EQ(desktop->importPanels[0].first, "导入到“已收藏”");
    ASSERT_EQ(desktop->importPanels[0].second.size(), 2u);
    EXPECT_EQ(desktop->importPanels[0].second[0].title, "Markdown");
    EXPECT_EQ(desktop->importPanels[0].second[1].extensions, std::vector<std::string>{"docx"});
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }));
    settle();
    auto starred = model->service()->queries(
        [&](LibraryQueries& q) { return q.document(notesFolder() + "/tagged.md"); });
    ASSERT_TRUE(starred);
    // The note itself is written to the notes folder; choosing the starred list as target shows
    // only as this mark.
    EXPECT_TRUE(starred->isStarred);

    // Paste: the clipboard's links in its text; nothing usable beeps.
    desktop->board.text = "see https://example.com/pasted, and more";
    model->pasteIntoList();
    ASSERT_TRUE(waitUntil([&] { return !model->isImporting(); }));
    auto events = clips->snapshot();
    // The event has to match exactly, so the comma after the link in the pasted sentence must not
    // have become part of it.
    EXPECT_NE(std::find(events.begin(), events.end(), "start /pasted"), events.end());
    EXPECT_EQ(desktop->beeps, 0);
    // Replaces the whole clipboard, so nothing from the first paste is left to import.
    desktop->board = {{}, "no links here"};
    model->pasteIntoList();
    EXPECT_EQ(desktop->beeps, 1);
}

TEST_F(ImportTest, FailureTextsNameTheCauseAndAdviseWhereABrowserHelps) {
    struct Case {
        std::exception_ptr error;
        std::string reason;
        std::string hint;
    };
    // Taking the error by value keeps its concrete type in the exception pointer, which the texts
    // depend on: one function handles import, write and file system errors.
    auto make = [](auto error) { return std::make_exception_ptr(error); };
    // Only the two cases where a browser can reach what a direct fetch cannot, a required login
    // and a refused request, carry this advice. The other rows expect an empty hint.
    const std::string archive = "可以在浏览器里存为网页档案后拖进来。";
    const std::vector<Case> cases{
        {make(ImportError(ImportError::Code::unsupported)), "的格式不支持", ""},
        {make(ImportError(ImportError::Code::encrypted)), "有密码", ""},
        {make(ImportError(ImportError::Code::tooLarge)), "太大（超过 200 MB）", ""},
        {make(ImportError(ImportError::Code::empty)), "里面没有文字", ""},
        {make(ImportError(ImportError::Code::needsLogin)), "需要登录才能看", archive},
        {make(ImportError(ImportError::Code::blocked)), "网站拒绝了直接读取", archive},
        {make(DocumentWriter::WriteError(DocumentWriter::WriteError::conflict)), "对应的笔记刚被改过", ""},
        {make(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::permission_denied))),
         "出错（没有权限）", ""},
        {make(DocumentWriter::WriteError(DocumentWriter::WriteError::readOnly)), "对应的笔记是只读的", ""},
    };
    for (const auto& [error, reason, hint] : cases) {
        // Both functions are static, so the table needs no launched model.
        EXPECT_EQ(AppModel::reason(error), reason);
        EXPECT_EQ(AppModel::hint(error), hint) << reason;
    }
}

TEST_F(ImportTest, TheApplicationsConverterTurnsAPlainTextFileIntoANote) {
    importTools = ImportTools::standard();
    start();
    ASSERT_TRUE(importAndWait(
        {fileURL(outside("会议记录.txt", "第一项\n\n第二项\n")), fileURL(outside("空的.txt", "   \n"))}));
    // The second file holds only spaces and a line break. It counts as having no text, so it gets
    // a line in the notice and no note.
    ASSERT_EQ(notesWritten(), std::vector<std::string>{"会议记录.md"});
    EXPECT_NE(fileText(notesFolder() + "/会议记录.md").find("第二项"), std::string::npos);
    EXPECT_EQ(notice(), "导入了 1 篇。\n“空的.txt”里面没有文字，没有导入。");
}

} // namespace
} // namespace quillet::testing
