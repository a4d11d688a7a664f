/*
 * Drives the application model from launch through reloads to re-creating the index, with the real
 * library service on a temporary home and doubles for the reader, the editor and the timers. A
 * test prepares files or a database, creates the model and launches it, then feeds it events or
 * URLs and checks its page, its counters and what the doubles recorded. The service works on other
 * threads, so results are read only after waitUntil() or settle(), and delays pass only when a
 * test advances the timers. The baseline of a reload test has to be taken after runReloads(), or
 * reloads left from the launch would be counted.
 */
#include "../Support/OlderIndexFormat.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/IndexBackup.hpp"
#include "ModelTestSupport.hpp"
#include "Platform/Log.hpp"

#include <QSignalSpy>
#include <dirent.h>
#include <mutex>
#include <thread>

namespace quillet::testing {
namespace {

using LaunchTest = ModelTest;

// Log lines of one category, collected while the object lives.
class LogCapture {
public:
    // Installs itself as the process-wide log sink and keeps lines of level error from every
    // category, as "category: message". The sink holds a pointer to this object, so the object
    // must stay where it is while installed, and only one capture can be active at a time.
    LogCapture() {
        Logger::setSink([this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard guard(mutex_);
            if (level == LogLevel::error)
                lines_.push_back(std::string(category) + ": " + std::string(message));
        });
    }
    // Takes the sink out before the members are destroyed, so no later log line reaches a dead
    // object.
    ~LogCapture() { Logger::setSink({}); }
    // Returns a copy made under the lock, since lines may be logged from other threads.
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
    int count = 0;
    // Linux lists each thread of the process as a directory here, with the thread's name in its
    // "comm" file.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        // Starts empty, so a thread that ends between the listing and the read leaves no name and
        // is not counted.
        std::string name;
        std::getline(comm, name);
        // A search that may only match at position 0, which makes it a test for the prefix.
        if (name.rfind(prefix, 0) == 0) ++count;
    }
    return count;
}

TEST_F(LaunchTest, ThePageFollowsTheStoredLibrary) {
    {
        auto& created = makeModel();
        launch(created);
        EXPECT_EQ(created.phase(), AppModel::Phase::welcome());
    }
    // Takes the fixture down and sets it up again by hand, so the second half starts from a new
    // home without a library. The first model's reference is confined to the block above, because
    // the model does not survive this.
    TearDown();
    SetUp();
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    launch(created);
    EXPECT_EQ(created.phase(), AppModel::Phase::library());
    EXPECT_EQ(created.documents().size(), 1u);
}

TEST_F(LaunchTest, AnIndexThatCannotBeOpenedFailsWithItsErrorAndTheLogLine) {
    std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
    // 8192 bytes of "x" have no SQLite header, so the file exists but cannot be opened as a
    // database.
    std::ofstream(databasePath(), std::ios::binary) << std::string(8192, 'x');
    LogCapture log;
    auto& created = makeModel();
    // Handed over before the launch. It must still be pending after the failure, so that the file
    // is not lost.
    created.appendPendingURL(QUrl::fromLocalFile(QString::fromStdString(home + "/a.md")));
    launch(created);
    ASSERT_EQ(created.phase().kind, AppModel::Phase::Kind::failed);
    EXPECT_FALSE(created.phase().error.empty());
    EXPECT_EQ(created.service(), nullptr);
    EXPECT_EQ(created.pendingURLs().size(), 1u);
    auto lines = log.lines();
    // Exactly one error line, and it carries the same text as the failed page.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "app: 打开索引库失败：" + created.phase().error);
}

// An index of an earlier format whose migration fails: whatever the window showed of it
// meanwhile, the launch fails as when the index cannot be opened at all, and the file keeps its
// format and rows.
TEST_F(LaunchTest, AnOlderIndexThatCannotBeBroughtUpToDateFailsWithItsErrorAndIsLeftAsItWas) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    // Turns the current index back into format 8, so that the launch has to migrate it.
    takeIndexBackTo(databasePath(), 8);
    // The name the documents table is rebuilt under is taken.
    Database(databasePath()).execute("CREATE TABLE documents_rebuilt (id INTEGER)");
    LogCapture log;
    auto& created = makeModel();
    launch(created);
    ASSERT_EQ(created.phase().kind, AppModel::Phase::Kind::failed);
    // The error names the table in the way, which shows that the launch failed at the planned step
    // and not for some other reason.
    EXPECT_NE(created.phase().error.find("documents_rebuilt"), std::string::npos) << created.phase().error;
    EXPECT_EQ(created.service(), nullptr);
    // The failed service must not remain registered for others to pick up either.
    EXPECT_EQ(LibraryHub::current(), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"app: 打开索引库失败：" + created.phase().error});
    // Opens the file directly, without the service and its migration. Version 8 and both rows show
    // that the failed attempt left no partial change.
    Database db(databasePath());
    EXPECT_EQ(Schema::userVersion(db), 8);
    EXPECT_EQ(db.queryOne("SELECT count(*) FROM documents", {},
                          [](const Statement::Row& row) { return row.integer(0); }),
              2);
}

TEST_F(LaunchTest, OverlappingLaunchesCreateOneServiceAndOneConsumer) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    int finished = 0;
    // Counts a launch once it has really ended. The model and the counter are passed by reference
    // and must outlive the coroutine.
    auto run = [](AppModel& m, int& count) -> QCoro::Task<> {
        co_await m.launch();
        ++count;
    };
    // Runs up to the launch's first suspension and then returns, so the second call starts while
    // the first is still under way.
    run(created, finished);
    run(created, finished); // the main window reopened while the first launch waits
    ASSERT_TRUE(waitUntil([&] { return finished == 2 && created.phase() == AppModel::Phase::library(); }));
    settle();
    // The model's service is the registered one, so the second launch has not put another in its
    // place.
    EXPECT_EQ(created.service(), LibraryHub::current());

    // With one consumer, one event reaches the model once.
    auto shownID = idOf("notes/a.md");
    reader->shown = created.documents().front();
    // A second consumer would deliver this event twice. The settle() after the first update gives
    // such a repeat time to arrive before the count is checked.
    created.service()->notifyStateChanged({shownID});
    ASSERT_TRUE(waitUntil([&] { return !reader->updates.empty(); }));
    settle();
    EXPECT_EQ(reader->updates.size(), 1u);
}

TEST_F(LaunchTest, EventsReachTheModelInOrder) {
    auto& created = makeModel();
    launch(created);
    auto service = created.service();
    // The thread holds its own reference to the service and yields from outside the main thread,
    // as the service's workers do.
    std::thread producer([service] {
        for (int n = 1; n <= 50; ++n)
            service->events().yield(LibraryEvent::semanticProgress(n, 50));
    });
    std::vector<std::int64_t> seen;
    // Connected while the producer may already be yielding. The test relies on the model handling
    // events only when the main thread runs its event loop in waitUntil(), so the first ones are
    // not missed.
    QObject::connect(&created, &AppModel::semanticProgressChanged,
                     [&] { seen.push_back(created.semanticProgress().done); });
    producer.join();
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 50; }));
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ(seen[n], n + 1);
}

// --- the coalesced reload ---------------------------------------------------------------------

using ReloadTest = ModelTest;

TEST_F(ReloadTest, EventsWithinTheDelayCostOneReload) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    launch(created);
    // Finishes the reloads left over from the launch, so the numbers taken next are a stable
    // baseline.
    runReloads();
    auto reloads = created.reloadCount();
    auto revision = created.revision();
    QSignalSpy revisionSpy(&created, &AppModel::revisionChanged);

    // Three events 80 ms apart bring the clock to 240 ms, just short of the delay. The delay
    // counts from the first event: if each event restarted it, the reload would come at 410 ms and
    // not at the 250 ms reached below.
    for (int n = 0; n < 3; ++n) {
        created.service()->notifyStateChanged({});
        settle();
        timers->advance(std::chrono::milliseconds(80));
        settle();
    }
    EXPECT_EQ(created.reloadCount(), reloads) << "no reload before 0.25 s";
    timers->advance(std::chrono::milliseconds(10));
    settle();
    EXPECT_EQ(created.reloadCount(), reloads + 1);
    // Runs whatever is still waiting, to show that the three events left no second reload behind.
    // One reload raises the revision by one and signals it once.
    runReloads();
    EXPECT_EQ(created.reloadCount(), reloads + 1);
    EXPECT_EQ(created.revision(), revision + 1);
    EXPECT_EQ(revisionSpy.count(), 1);
}

TEST_F(ReloadTest, ABurstOfEventsFromAnotherThreadCostsOneReload) {
    auto& created = makeModel();
    launch(created);
    runReloads();
    auto reloads = created.reloadCount();
    auto service = created.service();
    std::thread producer([service] {
        for (int n = 0; n < 1000; ++n)
            service->notifyStateChanged({n});
    });
    // All 1000 events are sent before the clock moves. settle() then delivers them, which starts
    // the delay, and a single step of 250 ms must cover them all.
    producer.join();
    settle();
    timers->advance(std::chrono::milliseconds(250));
    settle();
    runReloads();
    EXPECT_EQ(created.reloadCount(), reloads + 1);
}

TEST_F(ReloadTest, DuringAScanTheReloadWaitsTwoSeconds) {
    auto& created = makeModel();
    launch(created);
    runReloads();
    auto reloads = created.reloadCount();
    // A progress event tells the model that a scan is running, which lengthens the delay of the
    // reload requested by the next event.
    created.handle(LibraryEvent::scanProgress(ScanProgress()));
    created.handle(LibraryEvent::documentsChanged({}, {}));
    // 1999 ms is one short of the limit and far beyond the usual 250 ms, so a reload at the short
    // delay would already show here.
    timers->advance(std::chrono::milliseconds(1999));
    settle();
    EXPECT_EQ(created.reloadCount(), reloads);
    timers->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(created.reloadCount(), reloads + 1);

    // The scan's end brings the short delay back and its report.
    ScanReport report;
    // A value that differs from an empty report, so the comparison below proves that this report
    // was stored.
    report.inserted = 4;
    created.handle(LibraryEvent::scanFinished(report));
    EXPECT_FALSE(created.scanProgress());
    EXPECT_EQ(created.lastReport(), report);
    timers->advance(std::chrono::milliseconds(250));
    settle();
    // One reload from the scan's change and one from its end, the latter after 250 ms instead of
    // two seconds.
    EXPECT_EQ(created.reloadCount(), reloads + 2);
}

TEST_F(ReloadTest, AReloadWaitingAtTheScansPaceRunsWhenTheScanEnds) {
    auto& created = makeModel();
    launch(created);
    runReloads();
    auto reloads = created.reloadCount();
    created.handle(LibraryEvent::scanProgress(ScanProgress()));
    created.handle(LibraryEvent::documentsChanged({}, {}));
    // Past the short delay but well within the two seconds, so the reload is still waiting when
    // the scan ends.
    timers->advance(std::chrono::milliseconds(500));
    settle();
    created.handle(LibraryEvent::scanFinished(ScanReport()));
    // The clock is not advanced after the scan's end: the waiting reload has to run at once.
    settle();
    EXPECT_EQ(created.reloadCount(), reloads + 1) << "the list waited on after the scan had ended";
    // Lets any timer that is still set run out. The reload brought forward must have replaced the
    // waiting one, not added to it.
    runReloads();
    EXPECT_EQ(created.reloadCount(), reloads + 1);
}

// --- the open document ------------------------------------------------------------------------

using OpenDocumentTest = ModelTest;

TEST_F(OpenDocumentTest, AChangedRecordReachesTheReaderOrTheEditorAsTheChangeRequires) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
    auto& created = makeModel();
    launch(created);
    auto a = idOf("notes/a.md");
    auto b = idOf("notes/b.md");
    // A copy of the stored record, used as the starting point of each row so that the rows do not
    // influence one another.
    auto recordA = *created.service()->queries([&](LibraryQueries& q) { return q.document(a); });

    // The first two counts are what the reader was told, a new record or a reload of the content.
    // The next two are the same for the editor, where editorReads counts notices that the file
    // changed outside it.
    struct Case {
        const char* what;
        std::set<std::int64_t> changed, contentChanged;
        bool withEditor;
        int updates, reloads, editorSets, editorReads, missing;
    };
    const Case cases[] = {
        {"record change only", {a}, {}, false, 1, 0, 0, 0, 0},
        // The one update is the reader hearing of its own mark as opened.
        {"content change, no editor", {a}, {a}, false, 1, 1, 0, 0, 0},
        {"empty set concerns every document", {}, {}, false, 1, 0, 0, 0, 0},
        {"other documents only", {b}, {b}, false, 0, 0, 0, 0, 0},
        {"editor open, record change", {a}, {}, true, 1, 0, 1, 0, 0},
        {"editor open, content change", {a}, {a}, true, 1, 0, 1, 1, 0},
    };
    // With an editor open, a content change goes to the editor and the reader is not reloaded; the
    // reader still gets the new record. missingMarks is not reset between rows, which works
    // because each row expects 0.
    for (const auto& entry : cases) {
        reader->updates.clear();
        reader->reloads.clear();
        reader->shown = recordA;
        // A row without an editor passes null, which also removes the editor of an earlier row.
        auto editor = entry.withEditor ? std::make_shared<EditorDouble>(recordA) : nullptr;
        created.setEditor(editor);
        created.handle(LibraryEvent::documentsChanged(entry.changed, entry.contentChanged));
        settle();
        EXPECT_EQ(reader->updates.size(), std::size_t(entry.updates)) << entry.what;
        EXPECT_EQ(reader->reloads.size(), std::size_t(entry.reloads)) << entry.what;
        EXPECT_EQ(reader->missingMarks, entry.missing) << entry.what;
        if (editor) {
            EXPECT_EQ(editor->documentsSet, entry.editorSets) << entry.what;
            EXPECT_EQ(editor->externalChanges, entry.editorReads) << entry.what;
        }
    }

    // A shown document whose record is gone from the index is marked missing.
    created.setEditor(nullptr);
    // The same document under an id the index does not have. The empty sets in the event concern
    // every document, so the model looks this one up and finds nothing.
    DocumentRecord gone = recordA;
    gone.id = 987654;
    reader->shown = gone;
    created.handle(LibraryEvent::documentsChanged({}, {}));
    settle();
    EXPECT_EQ(reader->missingMarks, 1);
}

TEST_F(OpenDocumentTest, AReloadedDocumentIsMarkedOpened) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    launch(created);
    auto a = idOf("notes/a.md");
    reader->shown = created.documents().front();
    // The id is in both sets, so the event reports changed content and the reader has to reload.
    created.handle(LibraryEvent::documentsChanged({a}, {a}));
    settle();
    ASSERT_EQ(reader->reloads.size(), 1u);
    // Asks the index itself and not the model's list, so the mark is known to be stored.
    auto record = created.service()->queries([&](LibraryQueries& q) { return q.document(a); });
    EXPECT_FALSE(record->isUnread);
}

// --- opening files ----------------------------------------------------------------------------

using OpenFilesTest = ModelTest;

// Lets a test start open() and poll for its end. The URLs are kept by value in the coroutine; the
// model and the flag are references and must outlive it.
QCoro::Task<> openAndFlag(AppModel& model, std::vector<QUrl> urls, bool& done) {
    co_await model.open(std::move(urls));
    done = true;
}

QUrl fileURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

TEST_F(OpenFilesTest, AFileHandedOverWhileLoadingIsOpenedAfterLaunch) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto outside = writeNote("elsewhere/handed.md", "# Handed over\n");
    auto& created = makeModel();
    bool done = false;
    openAndFlag(created, {fileURL(outside)}, done);
    // True without any waiting: before the launch, open() only puts the URL aside and returns.
    ASSERT_TRUE(done);
    EXPECT_EQ(created.pendingURLs().size(), 1u);
    launch(created);
    EXPECT_TRUE(created.pendingURLs().empty());
    auto id = idOf("elsewhere/handed.md");
    // idOf() gives -1 for a path that is not in the index, so a positive id means the file was
    // added although it lies outside the notes folder.
    ASSERT_GT(id, 0);
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{id});
}

TEST_F(OpenFilesTest, OnTheWelcomePageTheFirstFileOpensTheLibrary) {
    auto first = writeNote("in/first.md", "# First\n");
    auto second = writeNote("in/second.md", "# Second\n");
    auto& created = makeModel();
    launch(created);
    ASSERT_EQ(created.phase(), AppModel::Phase::welcome());
    bool done = false;
    // The first URL is a link of the application and not a file, so it must be passed over and
    // first.md taken.
    openAndFlag(created, {QUrl("quillet://open?id=1"), fileURL(first), fileURL(second)}, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(created.phase(), AppModel::Phase::library());
    // Under load the selection may follow the opening by a moment.
    waitUntil([&] { return !created.selection().empty(); });
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{idOf("in/first.md")});
    EXPECT_EQ(idOf("in/second.md"), -1) << "only the first file is opened";

    // Reset before the second run, or the wait below would succeed at once. A search link has to
    // be finished with and not left pending.
    done = false;
    openAndFlag(created, {QUrl("quillet://search?q=x")}, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(created.pendingURLs().empty());
}

// --- re-creating the index ----------------------------------------------------------------------

using RecreateTest = ModelTest;

// Sets the flag only after the whole re-creation has ended; the model and the flag must outlive
// the coroutine.
QCoro::Task<> recreateAndFlag(AppModel& model, bool& done) {
    co_await model.recreateIndex();
    done = true;
}

TEST_F(RecreateTest, AfterAFailureTheBrokenDatabaseIsKeptAsTheBackupAndTheLibraryStartsAfresh) {
    std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
    // Kept in a variable so that the backup can be compared with it byte for byte.
    const std::string garbage(8192, 'x');
    std::ofstream(databasePath(), std::ios::binary) << garbage;
    auto& created = makeModel();
    launch(created);
    ASSERT_EQ(created.phase().kind, AppModel::Phase::Kind::failed);

    // Connected after the failed launch, so only the page changes of the re-creation are recorded:
    // loading, then welcome, since the new index is empty.
    std::vector<AppModel::Phase> phases;
    QObject::connect(&created, &AppModel::phaseChanged, [&] { phases.push_back(created.phase()); });
    bool done = false;
    recreateAndFlag(created, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0], AppModel::Phase::loading());
    EXPECT_EQ(phases[1], AppModel::Phase::welcome());
    auto backup = IndexBackup::folder(LibraryLocation::supportFolder()) + "/Index.sqlite";
    std::ifstream kept(backup, std::ios::binary);
    // The extra parentheses around the first argument keep the line from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, garbage);
}

TEST_F(RecreateTest, TheOldServiceIsShutDownAndItsThreadsHaveEnded) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    const std::string executorName = "cn.ferrow.quil"; // thread names hold 15 bytes
    // Counted before the launch, since other threads of the process may carry the prefix already.
    // The test compares against this number and not against zero.
    int before = threadsNamed(executorName);
    auto& created = makeModel();
    launch(created);
    // A weak reference, so the test itself does not keep the old service alive and expired() tells
    // whether anyone else does.
    std::weak_ptr<LibraryService> old = created.service();
    ASSERT_GT(threadsNamed(executorName), before);

    bool done = false;
    recreateAndFlag(created, done);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    EXPECT_TRUE(old.expired()) << "nothing holds the old service any more";
    EXPECT_NE(created.service(), nullptr);
    // The note is still on disk, but the new index does not know it, so the model is back on the
    // welcome page with no documents.
    EXPECT_EQ(created.phase(), AppModel::Phase::welcome());
    EXPECT_TRUE(created.documents().empty());
    // With the new service stopped too, no executor of either is left.
    auto current = created.service();
    // Stops the service first and then drops its holders one by one: the model, the hub and this
    // reference. After model.reset() the reference "created" is no longer valid.
    current->shutdown();
    model.reset();
    LibraryHub::reset();
    current.reset();
    settle();
    EXPECT_EQ(threadsNamed(executorName), before);
    // The old database with its document is the backup; the new index is empty.
    auto backup = IndexBackup::folder(LibraryLocation::supportFolder()) + "/Index.sqlite";
    // Opens the backup as a database of its own. The one row is the note that was indexed before
    // the re-creation.
    auto kept = Database(backup).queryOne("SELECT COUNT(*) FROM documents", {},
                                          [](const Statement::Row& row) { return row.integer(0); });
    EXPECT_EQ(kept, std::optional<std::int64_t>(1));
}

} // namespace
} // namespace quillet::testing
