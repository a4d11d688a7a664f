/*
 * Runs an application model through actions on a whole library, such as clearing the index,
 * cleaning up duplicates, taking documents in, trashing, renaming and linking mentions. Tests of
 * whole actions write files under a home folder, launch a model on them, call the action and
 * compare three places: the model's state and notice, the index record and the file on disk. Tests
 * of display rules set summaries, reports or documents straight on the model. Many actions return
 * before their work is done, so a test waits for a visible effect, or settles when the expected
 * result is that nothing changes.
 */
#include "LibraryCore/Service/LibraryService.hpp"
#include "ModelTestSupport.hpp"

#include <QSignalSpy>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

// Reads in binary so that line endings and other bytes are compared as they are on disk. A file
// that cannot be opened gives an empty string, so a missing file shows up as a mismatch with the
// expected text.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The helpers work on the current model and its service, so a test has to launch the model before
// it uses them.
class LibraryActionsTest : public ModelTest {
protected:
    // Runs an awaited model operation to its end.
    void await(const std::function<QCoro::Task<>()>& operation) {
        // The inner coroutine takes the operation and the flag as parameters, not as captures. The
        // lambda is a temporary that is gone after this statement, while the coroutine may still
        // be suspended; its parameters live on in the coroutine frame.
        bool done = false;
        [](std::function<QCoro::Task<>()> run, bool& flag) -> QCoro::Task<> {
            auto task = run();
            co_await task;
            flag = true;
        }(operation, done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        settle();
    }
    // Asks the index anew on each call, which is why it can serve as a wait condition. The result
    // is dereferenced unchecked, so the path must be in the index. The returned record is a
    // snapshot: one kept in a variable does not follow later changes of tier, star or read state.
    DocumentRecord stored(const std::string& relative) {
        auto path = home + "/" + relative;
        return *model->service()->queries([&](LibraryQueries& q) { return q.document(path); });
    }
    // Opens the record in the source editor and types into it without saving.
    std::shared_ptr<EditorDouble> typeInSourceMode(const DocumentRecord& record, std::string text) {
        // Toggling acts on the open document, so opening comes first, and editing must be off
        // beforehand or the toggle would leave it. The text stands for the whole new content, not
        // an insertion: the tests later find exactly this text in the file.
        model->open(record);
        model->toggleEditing();
        settle();
        EXPECT_TRUE(model->isSourceMode());
        auto editor = std::dynamic_pointer_cast<EditorDouble>(model->editor());
        editor->type(std::move(text));
        return editor;
    }
};

// The typed text is not yet on disk when clearing starts, so finding it in the file afterwards
// shows that the editor was saved before it was dropped. Clearing empties the index and leaves
// this document's file in place.
TEST_F(LibraryActionsTest, ClearingTheIndexWritesPendingTypingFirstAndReturnsToTheWelcomePage) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    launch(makeModel());
    ASSERT_EQ(model->documents().size(), 2u);
    auto a = stored("notes/a.md");
    typeInSourceMode(a, "# A\n\nthe last second of typing\n");

    // This action hands back a task, so it can be run to its end and checked directly. Actions
    // called without a task need a wait on their effect instead.
    await([&] { return model->clearIndex(); });
    EXPECT_EQ(fileText(a.path), "# A\n\nthe last second of typing\n");
    EXPECT_FALSE(model->editor());
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(model->phase(), AppModel::Phase::welcome());
    EXPECT_TRUE(model->documents().empty());
    EXPECT_EQ(model->summary().total, 0);
    EXPECT_FALSE(reader->shown);
}

TEST_F(LibraryActionsTest, StartingWithoutAScanExcludesEverySourceAndIsRememberedAcrossLaunches) {
    // Before a library exists only the configuration changes.
    auto& early = makeModel();
    // With no library launched, the call leaves the phase at loading. The exclusion of every
    // source shows both in the model's configuration and in the stored preferences.
    early.startWithoutScanning();
    settle();
    EXPECT_EQ(early.configuration().filter.excludedSources.size(), allDocumentSources.size());
    EXPECT_EQ(early.phase(), AppModel::Phase::loading());
    EXPECT_EQ(Preferences::filter().excludedSources.size(), allDocumentSources.size());

    // The exclusion stored above does not by itself skip the welcome page. The choice has to be
    // made once more with a library present, and that second call moves the phase on to library.
    launch(early);
    ASSERT_EQ(early.phase(), AppModel::Phase::welcome());
    early.startWithoutScanning();
    settle();
    EXPECT_EQ(early.phase(), AppModel::Phase::library());
    EXPECT_FALSE(early.notice());

    // A restart: a new service reads the choice from the index.
    model.reset();
    // The model goes first, then the hub gives up its service, which is shut down. Otherwise the
    // next launch could be answered from the old service's memory and would prove nothing about
    // what was saved. The new model never calls startWithoutScanning, so its library phase has to
    // come from stored state.
    if (auto service = LibraryHub::reset()) service->shutdown();
    launch(makeModel());
    EXPECT_EQ(model->phase(), AppModel::Phase::library());
}

TEST_F(LibraryActionsTest, TheDuplicateNoticeFollowsTheCopyCountAndItsDismissalPersists) {
    auto& created = makeModel();
    created.setPhase(AppModel::Phase::library());
    LibrarySummary summary;
    // Five files in two groups make 5 - 2 = 3 spare copies, since one file of each group is kept.
    // That 3 is what the dismissal records below.
    summary.duplicates = 5;
    summary.duplicateGroups = 2;
    created.setSummary(summary);
    EXPECT_TRUE(created.showsDuplicateNotice());
    created.dismissDuplicateNotice();
    EXPECT_EQ(created.dismissedDuplicateCopies(), 3);
    EXPECT_FALSE(created.showsDuplicateNotice());

    // A new model reads the dismissal back; a scan that raises the count brings the notice back.
    model.reset();
    auto& next = makeModel();
    next.setPhase(AppModel::Phase::library());
    next.setSummary(summary);
    EXPECT_EQ(next.dismissedDuplicateCopies(), 3);
    EXPECT_FALSE(next.showsDuplicateNotice());
    // Now 6 - 2 = 4 copies exceed the dismissed 3, so the notice returns. With the unchanged
    // summary above, 3 against 3 kept it hidden.
    summary.duplicates = 6;
    next.setSummary(summary);
    EXPECT_TRUE(next.showsDuplicateNotice());
    next.setScanProgress(ScanProgress());
    EXPECT_FALSE(next.showsDuplicateNotice()) << "hidden while a scan runs";
}

TEST_F(LibraryActionsTest, DuplicateCleanUpsReportWhatTheyDid) {
    // Three identical files form one group with one keeper and two copies; the fourth file has
    // other content and joins no group. Which of the three is kept is not assumed: the paths
    // checked below come from the group itself, read before anything is moved.
    writeLibrary({{"a/same.md", "# Same\n\ntext\n"},
                  {"b/same.md", "# Same\n\ntext\n"},
                  {"c/same.md", "# Same\n\ntext\n"},
                  {"d/other.md", "# Other\n"}});
    launch(makeModel());
    auto groups = model->service()->queries([](LibraryQueries& q) { return q.duplicateGroups(); });
    ASSERT_EQ(groups.size(), 1u);
    auto copies = groups[0].copies();
    ASSERT_EQ(copies.size(), 2u);
    std::filesystem::create_directories(g_get_home_dir()); // see the Trash test below
    std::filesystem::create_directories(std::filesystem::path(g_get_user_data_dir()) / "Trash/files");
    model->trashDuplicateCopies();
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "已把 2 份重复副本移到废纸篓，可以从废纸篓恢复。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::information);
    EXPECT_FALSE(std::filesystem::exists(copies[0].path));
    EXPECT_FALSE(std::filesystem::exists(copies[1].path));
    EXPECT_TRUE(std::filesystem::exists(groups[0].keeper().path));

    // Nothing left to leave out: the notice still comes, with 0.
    model->setNotice(std::nullopt);
    settle();
    model->ignoreDuplicateCopies();
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "已不导入 0 份重复副本。它们在“未收录”里，随时可以恢复。");
}

TEST_F(LibraryActionsTest, ACopyChangedSinceTheScanStaysWhereItIsAndTheTrashNoticeSaysSoOnASecondLine) {
    writeLibrary({{"a/same.md", "# Same\n\ntext\n"},
                  {"b/same.md", "# Same\n\ntext\n"},
                  {"c/same.md", "# Same\n\ntext\n"}});
    launch(makeModel());
    auto groups = model->service()->queries([](LibraryQueries& q) { return q.duplicateGroups(); });
    ASSERT_EQ(groups.size(), 1u);
    auto copies = groups[0].copies();
    ASSERT_EQ(copies.size(), 2u);
    // Other bytes of the same size under the same modification time, put in place in one
    // rename from outside the library: the watcher finds nothing new, so the index still
    // counts the file as a copy, and only the trashing's own look at the bytes can tell.
    struct stat before {};
    ASSERT_EQ(::stat(copies[0].path.c_str(), &before), 0);
    const std::string replacement = home + ".changed";
    // "TEXT" has the length of "text", so both versions are 13 bytes. The stream is a temporary
    // and closes at the end of this statement; were it still open, a later flush would move the
    // modification time set next. The times are set before the rename, so the file never appears
    // in the library with a new time.
    std::ofstream(replacement, std::ios::binary | std::ios::trunc) << "# Same\n\nTEXT\n";
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(replacement.c_str(), copies[0].path.c_str()), 0);
    settle();
    std::filesystem::create_directories(g_get_home_dir()); // see the Trash test below
    std::filesystem::create_directories(std::filesystem::path(g_get_user_data_dir()) / "Trash/files");

    model->trashDuplicateCopies();
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    // The two copies are split between the lines: one moved and one left alone. The changed file
    // does not stop the other from being trashed.
    EXPECT_EQ(*model->notice(), "已把 1 份重复副本移到废纸篓，可以从废纸篓恢复。\n"
                                "有 1 份因为内容已经改动或无法移动，保持原样。");
    EXPECT_EQ(fileText(copies[0].path), "# Same\n\nTEXT\n");
    EXPECT_FALSE(std::filesystem::exists(copies[1].path));
    EXPECT_TRUE(std::filesystem::exists(groups[0].keeper().path));
}

TEST_F(LibraryActionsTest, HeldBannerRulesAndAZeroAcceptanceOffersNoUndo) {
    auto& created = makeModel();
    created.setPhase(AppModel::Phase::library());
    auto held = [](std::vector<std::string> roots) {
        LibrarySummary summary;
        for (auto& root : roots)
            summary.heldProjects.push_back(HeldProject{root, root, 150, {}});
        return summary;
    };
    EXPECT_FALSE(created.showsHeldBanner());
    created.setSummary(held({"/p/A", "/p/B"}));
    EXPECT_TRUE(created.showsHeldBanner());
    created.dismissHeldBanner();
    // A dismissal remembers the roots, not a count. With A and B dismissed, a summary holding only
    // A stays hidden, while A and C shows the banner again because C is not in the set.
    EXPECT_EQ(Preferences::dismissedHeldProjects(), (std::set<std::string>{"/p/A", "/p/B"}));
    created.setSummary(held({"/p/A"}));
    EXPECT_FALSE(created.showsHeldBanner());
    created.setSummary(held({"/p/A", "/p/C"}));
    EXPECT_TRUE(created.showsHeldBanner());

    // An undo offer shows the banner and dismissing it only ends the offer.
    created.setSummary(held({}));
    created.setRecentlyAccepted(AppModel::AcceptedProjects{{"/p/A"}, 150});
    EXPECT_TRUE(created.showsHeldBanner());
    created.dismissHeldBanner();
    EXPECT_FALSE(created.recentlyAccepted());
    EXPECT_EQ(created.dismissedHeldProjects(), (std::set<std::string>{"/p/A", "/p/B"}));

    // Against a library: nothing held under that root, so nothing was taken in.
    writeLibrary({{"notes/a.md", "# A\n"}});
    launch(created);
    // The spy starts after the launch so that it counts only what the acceptance does. A count of
    // 0 also rules out an offer that was set and then withdrawn, which the final value alone would
    // not reveal.
    QSignalSpy accepted(&created, &AppModel::recentlyAcceptedChanged);
    created.acceptHeldProjects({home + "/no-such-project"});
    settle();
    EXPECT_FALSE(created.recentlyAccepted());
    EXPECT_EQ(accepted.count(), 0);
}

TEST_F(LibraryActionsTest, IncludingAnIgnoredDocumentRestoresItEvenForItsWholeFolder) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    launch(makeModel());
    auto a = stored("notes/a.md");
    model->setSelection({a.id});
    model->removeFromLibrary({a});
    ASSERT_TRUE(waitUntil([&] { return stored("notes/a.md").tier == DocumentTier::ignored; }));
    EXPECT_TRUE(std::filesystem::exists(a.path)) << "leaving out removes nothing from disk";

    // The record is read again because the one in hand still carries the tier from before the
    // removal, and including decides by tier.
    model->include(stored("notes/a.md"), AppModel::Inclusion::wholeFolder);
    ASSERT_TRUE(waitUntil([&] { return stored("notes/a.md").tier != DocumentTier::ignored; }));
}

TEST_F(LibraryActionsTest, IncludingTakesInTheDocumentItsFolderOrItsHeldProjectByTier) {
    writeLibrary({{"notes/a.md", "# A\n"},
                  {"vendor/kit/README.md", "# Kit\n"},
                  {"vendor/kit/CHANGES.md", "# Changes\n"},
                  {"vendor/kit/docs/guide.md", "# Guide\n"},
                  {"vendor/other/README.md", "# Other\n"},
                  {"big/a.md", "# Big A\n"},
                  {"big/b.md", "# Big B\n"},
                  {"big/deep/c.md", "# Big C\n"},
                  {"large/x.md", "# Large X\n"},
                  {"large/y.md", "# Large Y\n"}});
    {
        // The tiers are written straight into the index before the model is launched, and the
        // block ends the Database object first. The assertions after the launch confirm that 1
        // reads back as dependency and 3 as held.
        Database database(databasePath());
        for (const char* relative : {"vendor/kit/README.md", "vendor/kit/CHANGES.md",
                                     "vendor/kit/docs/guide.md", "vendor/other/README.md"})
            database.run("UPDATE documents SET tier = 1 WHERE path = ?", {home + "/" + relative});
        // In ASCII "0" comes right after "/", so the range from "big/" up to "big0" covers every
        // path below the folder, "big/deep/c.md" included, and no sibling whose name merely starts
        // with "big".
        for (const char* project : {"big", "large"})
            database.run("UPDATE documents SET tier = 3, project_root = ? WHERE path >= ? AND path < ?",
                         {home + "/" + project, home + "/" + project + "/", home + "/" + project + "0"});
    }
    launch(makeModel());
    const auto tier = [&](const std::string& relative) { return stored(relative).tier; };
    using enum DocumentTier;
    ASSERT_EQ(tier("vendor/kit/README.md"), dependency);
    ASSERT_EQ(tier("big/deep/c.md"), held);

    struct Case {
        const char* what;
        const char* record;
        AppModel::Inclusion inclusion;
        std::vector<const char*> takenIn;
        std::vector<std::pair<const char*, DocumentTier>> untouched;
    };
    // The cases share one library and run in order. The first needs CHANGES.md still to be a
    // dependency, and the second then takes it in; "large/y.md" has to stay held through both the
    // third and the fourth.
    const std::vector<Case> cases = {
        {"a dependency alone",
         "vendor/kit/README.md",
         AppModel::Inclusion::document,
         {"vendor/kit/README.md"},
         {{"vendor/kit/CHANGES.md", dependency}}},
        {"a dependency's folder and what lies below it",
         "vendor/kit/CHANGES.md",
         AppModel::Inclusion::wholeFolder,
         {"vendor/kit/CHANGES.md", "vendor/kit/docs/guide.md"},
         {{"vendor/other/README.md", dependency}}},
        {"a held document alone",
         "large/x.md",
         AppModel::Inclusion::document,
         {"large/x.md"},
         {{"large/y.md", held}}},
        {"a held document's whole project, beyond its folder",
         "big/a.md",
         AppModel::Inclusion::wholeFolder,
         {"big/a.md", "big/b.md", "big/deep/c.md"},
         {{"large/y.md", held}}},
    };
    for (const Case& c : cases) {
        model->include(stored(c.record), c.inclusion);
        for (const char* relative : c.takenIn)
            EXPECT_TRUE(waitUntil([&] { return tier(relative) == primary; })) << c.what << ": " << relative;
        // Settling comes before the check of the untouched documents. Checked at once, they could
        // pass simply because an unwanted change had not arrived yet.
        settle();
        for (const auto& [relative, expected] : c.untouched)
            EXPECT_EQ(tier(relative), expected) << c.what << ": " << relative;
    }
}

TEST_F(LibraryActionsTest, LinkingMentionsInADocumentChangedMeanwhileAsksToTryAgainAndWritesNothing) {
    LibraryServiceOptions options;
    options.embedding = BackgroundEmbedding::off;
    // Another program writes to the document between its reading and the linking's write.
    options.beforeLinkWrite = [](const std::string& path) {
        // The temporary stream closes within this statement, so the added line is on disk before
        // the hook returns and the linking goes on to its write.
        std::ofstream(path, std::ios::binary | std::ios::app) << "另一处改动\n";
    };
    LibraryHub::setOptions(options);
    writeLibrary({{"notes/plan.md", "# Plan\n"}, {"notes/source.md", "# Source\n\nSee the plan here.\n"}});
    launch(makeModel());
    model->linkMentions(stored("notes/plan.md"), stored("notes/source.md"));
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "“Source”刚被改动过，请再试一次。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
    // The foreign line is kept and "plan" is still plain text, so the linking neither overwrote
    // the other program's change nor added its link.
    EXPECT_EQ(fileText(home + "/notes/source.md"), "# Source\n\nSee the plan here.\n另一处改动\n");
}

TEST_F(LibraryActionsTest, TrashingTheDocumentInTheSourceEditorSavesItsTypingFirst) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    launch(makeModel());
    auto a = stored("notes/a.md");
    model->setSelection({a.id});
    typeInSourceMode(a, "# A\n\nsaved before it went\n");
    // Created once source mode is on, so the single signal counted below is the one for leaving
    // it.
    QSignalSpy sourceMode(model.get(), &AppModel::isSourceModeChanged);
    // GLib reads the home and data folders once per process: the Trash is where it first found
    // them, which is an earlier test's home when this one does not run first.
    std::filesystem::create_directories(g_get_home_dir());
    auto trash = std::filesystem::path(g_get_user_data_dir()) / "Trash/files";
    std::filesystem::create_directories(trash);
    auto trashed = (trash / "a.md").string();
    // The Trash folder can be shared with earlier tests. A leftover "a.md" would satisfy the wait
    // below before this document was moved. Removing a file that does not exist is no error here.
    std::filesystem::remove(trashed);

    model->moveToTrash({a});
    EXPECT_FALSE(model->isSourceMode()) << "source mode ends at once";
    EXPECT_EQ(sourceMode.count(), 1);
    EXPECT_FALSE(model->editor());
    EXPECT_EQ(model->selection(), std::set<std::int64_t>{stored("notes/b.md").id});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trashed); }));
    EXPECT_EQ(fileText(trashed), "# A\n\nsaved before it went\n");
    EXPECT_FALSE(model->notice());
}

TEST_F(LibraryActionsTest, SkippedCountsAndUnreadMarksOfTheList) {
    auto& created = makeModel();
    EXPECT_EQ(created.skippedCount(ImportScopeGroup::cloud), std::nullopt);
    ScanReport report;
    created.setLastReport(report);
    EXPECT_EQ(created.skippedCount(ImportScopeGroup::cloud), std::nullopt) << "a report without counts";
    // An unknown count and a count of zero are kept apart. Without the map the answer is empty;
    // with it, cloud adds its two sources, 2 + 5 = 7, and downloads, which has no entry, gives 0.
    report.outOfScope = std::map<DocumentSource, std::int64_t>{{DocumentSource::iCloudDrive, 2},
                                                               {DocumentSource::cloudStorage, 5}};
    created.setLastReport(report);
    EXPECT_EQ(created.skippedCount(ImportScopeGroup::cloud), std::optional<std::int64_t>(7));
    EXPECT_EQ(created.skippedCount(ImportScopeGroup::downloads), std::optional<std::int64_t>(0));

    EXPECT_FALSE(created.listHasUnread()) << "an empty list";
    DocumentRecord read;
    read.id = 1;
    created.setDocuments({read});
    EXPECT_FALSE(created.listHasUnread());
    // A truncated list counts as having unread documents even though the one loaded is read. A
    // changed document also counts as unread, as the last check shows.
    created.setListTruncated(true);
    EXPECT_TRUE(created.listHasUnread()) << "the documents beyond the page are not looked at";
    created.setListTruncated(false);
    read.isChanged = true;
    created.setDocuments({read});
    EXPECT_TRUE(created.listHasUnread());
}

TEST_F(LibraryActionsTest, MarkingTheListReadMarksOnlyItsGroup) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    launch(makeModel());
    auto a = stored("notes/a.md");
    auto b = stored("notes/b.md");
    ASSERT_TRUE(a.isUnread && b.isUnread);
    // The star has to be in the index before the starred group is marked read, hence the wait.
    // Only a is starred, so b shows whether the marking stays within the group.
    model->setStarred({a.id}, true);
    ASSERT_TRUE(waitUntil([&] { return stored("notes/a.md").isStarred; }));

    model->setSidebarSelection(std::nullopt);
    model->markListRead();
    settle();
    EXPECT_TRUE(stored("notes/a.md").isUnread) << "no group, nothing marked";

    model->setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
    model->markListRead();
    ASSERT_TRUE(waitUntil([&] { return !stored("notes/a.md").isUnread; }));
    EXPECT_TRUE(stored("notes/b.md").isUnread);
}

} // namespace
} // namespace quillet::testing

namespace quillet::testing {
namespace {

TEST_F(LibraryActionsTest, NewNotesRenamesAndMentionLinkingReportTheirOutcome) {
    writeLibrary({{"notes/target.md", "# Target\n"},
                  {"notes/source.md", "# Source\n\nSee [[target]] and Target.\n"},
                  {"notes/taken.md", "# Taken\n"}});
    launch(makeModel());
    model->newNote();
    ASSERT_TRUE(waitUntil([&] { return reader->selections.size() == 1; }));
    model->newNote();
    ASSERT_TRUE(waitUntil([&] { return reader->selections.size() == 2; }));
    auto folder = Preferences::newNoteFolder();
    EXPECT_EQ(fileText(folder + "/未命名.md"), "# 未命名\n\n");
    EXPECT_TRUE(std::filesystem::exists(folder + "/未命名 2.md"));
    // The selection starts at 2, after "# ", and is 3 long, the length of "未命名". The number in the
    // second file's name is therefore not part of the selected title.
    EXPECT_EQ(reader->selections[1][0], 2);
    EXPECT_EQ(reader->selections[1][1], 3);
    EXPECT_EQ(reader->selections[1][2], reader->shown->id) << "selected once the new note is loaded";

    // A title beyond the first plane is selected by its UTF-16 length.
    AppModel::NewNoteRequest emoji;
    emoji.title = "😀计划";
    emoji.directory = folder;
    model->createNote(emoji, AppModel::NoteStart::editTitle);
    ASSERT_TRUE(waitUntil([&] { return reader->selections.size() == 3; }));
    // The emoji takes two UTF-16 units and the two Chinese characters one each, so the length is
    // 4. Counting code points would give 3.
    EXPECT_EQ(reader->selections[2][1], 4);

    // A folder that cannot be made is refused with the system's cause in Chinese.
    AppModel::NewNoteRequest underAFile;
    underAFile.title = "计划";
    // The parent is a regular file, so no folder can be created under it.
    underAFile.directory = home + "/notes/target.md/子文件夹";
    model->setNotice(std::nullopt);
    model->createNote(underAFile, AppModel::NoteStart::reveal);
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "无法新建笔记：路径中有一项不是文件夹");
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
    model->setNotice(std::nullopt);

    auto target = stored("notes/target.md");
    // "taken.md" already exists in the folder, so the rename is refused and the file stays where
    // it was. The same record can therefore be used for the next attempt.
    model->rename(target, "taken"); // the extension is kept
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "同一个文件夹里已经有叫“taken”的文档了。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);

    model->setNotice(std::nullopt);
    model->rename(target, "renamed");
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    // Only "[[target]]" in the source note is a link, which makes one updated document; the plain
    // word "Target" beside it does not count as one.
    EXPECT_EQ(*model->notice(), "已改名，并更新了 1 篇文档里指向它的链接。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::information);

    model->setNotice(std::nullopt);
    auto taken = stored("notes/taken.md");
    // The source note is read again after the rename rewrote its link. Its text nowhere mentions
    // "Taken", so there is nothing to link and the answer is a refusal.
    model->linkMentions(taken, stored("notes/source.md"));
    ASSERT_TRUE(waitUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(*model->notice(), "“Source”里没有找到可以转成链接的地方。");
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
}

} // namespace
} // namespace quillet::testing
