// An open recording: its first tab, the export settings, the title with its delayed save,
// playback, the three jobs with joins, key requests and cancellation, and the export with its
// naming rule.
#include "HubTestSupport.hpp"
#include "Recording/ExportedNote.hpp"

#include <QSignalSpy>

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;
using Tab = RecordingDocument::Tab;
using Job = RecordingDocument::Job;
using State = Recording::State;

// The stream iterators copy the file byte for byte, without skipping whitespace. A file that
// cannot be opened gives an empty string and no error, so a failed comparison may also mean a
// missing file.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with a hub and one stored, ready recording that has no summary. A test that
// needs another starting state changes `recording` first and calls open() afterwards, because the
// document is built from what is passed at that moment.
class DocumentTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        makeHub();
        recording = storeRecording("2025-03-01 083000", State::ready, 1.0);
        // This changes only the member: the copy in the recordings folder was written by the line
        // above and keeps its own duration.
        recording.duration = 10;
    }
    RecordingDocument& open() { return openDocument(recording); }
    // exportNote() returns before the job is done, so the wait turns until the job has stopped
    // running. Idle, failed and needing a key all count as stopped, and the caller has to check
    // which one it was. The ASSERT leaves only this helper: after a timeout the calling test
    // carries on.
    void exportAndWait(RecordingDocument& document) {
        document.exportNote();
        ASSERT_TRUE(waitUntil([&] { return !document.exportJob().isRunning(); }));
    }

    Recording recording;
};

TEST_F(DocumentTest, OpensOnTheSummaryOnlyWhenThereIsOne) {
    EXPECT_EQ(open().tab(), Tab::transcript);
    Recording summarized =
        storeRecording("2025-03-02 090000", State::ready, std::nullopt, "m4a", 1740877200.0);
    // The summary is added to the returned copy after the recording was stored, so it reaches the
    // document only through openDocument().
    summarized.summary = RecordingSummary{"t", {}, {}, {}};
    EXPECT_EQ(openDocument(summarized).tab(), Tab::summary);
    // Tabs are looked up by their visible label. A label that belongs to no tab gives an empty
    // optional instead of a default tab.
    EXPECT_EQ(RecordingDocument::tab("润色"), std::optional<Tab>(Tab::polished));
    EXPECT_FALSE(RecordingDocument::tab("全文"));
}

TEST_F(DocumentTest, ExportSettingsAreReadWhenADocumentIsCreated) {
    auto& first = open();
    EXPECT_EQ(first.options().rawValue, 47);
    EXPECT_EQ(first.folder(), recordingsFolder);

    // Setting the options or the folder on one document also changes what the next new document
    // starts with, which `later` shows below.
    first.setOptions({RecordingMarkdown::Options::transcript});
    first.setFolder(home + "/笔记");
    Recording second = storeRecording("2025-03-02 090000", State::ready, std::nullopt, "m4a", 1740877200.0);
    // The second document must be opened after the two setters, since the settings are picked up
    // at creation.
    auto& later = openDocument(second);
    EXPECT_EQ(later.options().rawValue, RecordingMarkdown::Options::transcript);
    EXPECT_EQ(later.folder(), home + "/笔记");

    later.setOptions({RecordingMarkdown::Options::properties});
    // `chosenFolder` is the answer the folder panel will give. An empty value stands for a
    // cancelled panel.
    chosenFolder = home + "/别处";
    later.chooseFolder();
    EXPECT_EQ(later.folder(), home + "/别处");
    EXPECT_EQ(first.options().rawValue, RecordingMarkdown::Options::transcript)
        << "earlier documents keep theirs";
    EXPECT_EQ(first.folder(), home + "/笔记");
    chosenFolder.reset();
    later.chooseFolder();
    EXPECT_EQ(later.folder(), home + "/别处") << "a cancelled panel changes nothing";
}

TEST_F(DocumentTest, TheFileNameFollowsTheTitleUntilEditedAndTheTitleSavesOnce) {
    auto& document = open();
    EXPECT_EQ(document.fileName(), RecordingMarkdown::suggestedFileName(recording));
    // The hub announces a changed list when the title is saved, so the number of signals counts
    // the saves.
    QSignalSpy listChanges(hub.get(), &RecordingLibrary::recordingsChanged);
    document.setTitle("周");
    rig.clock->advance(200ms);
    drain();
    // The second change comes at 200 ms and restarts the 400 ms delay, which moves the save to 600
    // ms. The checks below look at 500 ms, when a delay counted from the first change would
    // already have run out at 400 ms, and then at exactly 600 ms.
    document.setTitle("周会");
    // The file name follows at once, before the clock moves again; only the save is delayed.
    EXPECT_EQ(document.fileName(), "2025-03-01 周会.md");
    rig.clock->advance(300ms);
    drain();
    EXPECT_EQ(listChanges.count(), 0) << "0.4 s after the last change, not the first";
    rig.clock->advance(100ms);
    drain();
    EXPECT_EQ(listChanges.count(), 1);
    // A fresh store reads the folder again, so this proves that the title reached the disk and not
    // just the hub's list.
    EXPECT_EQ(RecordingStore(recordingsFolder).list()[0].title, "周会");

    // From here the name counts as edited, and the title change on the next line must no longer
    // touch it.
    document.setFileName("我的笔记");
    document.setTitle("周会二");
    EXPECT_EQ(document.fileName(), "我的笔记") << "an edited name stays";
    // The addresses are compared: the hub hands out the same document again, not an equal one, and
    // so the edited name survives.
    EXPECT_EQ(hub->document(recording.id), &document) << "and lasts as long as the hub keeps the document";
}

TEST_F(DocumentTest, PlaybackRestartsAtTheEndAndClampsSeeks) {
    auto& document = open();
    document.seek(25);
    EXPECT_DOUBLE_EQ(document.currentTime(), 10) << "beyond the end: the player's duration";
    document.seek(-3);
    EXPECT_DOUBLE_EQ(document.currentTime(), 0);

    document.seek(4);
    // 4 s is far from the end at 10 s, so the toggle plays on from the sought position.
    document.togglePlayback();
    EXPECT_TRUE(document.isPlaying());
    EXPECT_DOUBLE_EQ(player_->currentTime(), 4) << "elsewhere play continues";
    document.togglePlayback();
    EXPECT_FALSE(document.isPlaying());

    // 10 - 9.85 leaves 0.15 s, which is inside the 0.2 s margin, so the toggle goes back to 0
    // instead of playing the last moment.
    document.seek(9.85);
    document.togglePlayback();
    EXPECT_DOUBLE_EQ(player_->currentTime(), 0) << "within 0.2 s of the end play starts over";

    // The player ends without telling the document. The document still reports that it is playing
    // until its own periodic look, which needs the clock to move and the event loop to run.
    player_->finish();
    EXPECT_TRUE(document.isPlaying());
    rig.clock->advance(100ms);
    drain();
    EXPECT_FALSE(document.isPlaying()) << "the end is noticed within 0.1 s";
    EXPECT_DOUBLE_EQ(document.currentTime(), 10);

    // Playback is stopped first so that the next toggle has to open a player again, and that
    // opening now fails. The document must then stay stopped.
    document.stopPlayback();
    playerOpens = false; // the audio file is gone
    document.togglePlayback();
    EXPECT_FALSE(document.isPlaying());
}

TEST_F(DocumentTest, AStartedSummaryIsJoinedAndRenamesOnlyDefaultTitles) {
    auto& document = open();
    // The closed gate holds the model's answer back. Without it the first summary could finish
    // before the second start, and there would be nothing to join.
    llm->close();
    const auto first = document.start(Tab::summary);
    // The job's state is checked only once the request has reached the model, which takes turns of
    // the event loop.
    ASSERT_TRUE(waitUntil([&] { return llm->isWaiting(); }));
    EXPECT_EQ(document.summaryJob(), Job::running("正在总结", 0.0));
    const auto second = document.start(Tab::summary);
    llm->open();
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    // Both callers get success, although only one request was made.
    EXPECT_TRUE(first.result() && second.result());
    EXPECT_EQ(llm->summaries.load(), 1) << "the second start joined the first";
    EXPECT_EQ(document.summaryJob(), Job::idle());
    EXPECT_EQ(document.title(), "周会纪要") << "a default title takes the summary's";
    EXPECT_EQ(RecordingStore(recordingsFolder).list()[0].summary, llm->summary);

    // A title the user chose stays; an empty summary title changes nothing.
    document.setTitle("我的标题");
    // By now the first job is over, so this start makes a new summary instead of joining one. Its
    // title must not replace the chosen one.
    ASSERT_TRUE(finished(document.start(Tab::summary)));
    EXPECT_EQ(document.title(), "我的标题");
    Recording untitled = storeRecording("2025-03-02 090000", State::ready, std::nullopt, "m4a", 1740877200.0);
    auto& other = openDocument(untitled);
    // This changes the answer the fake model gives from now on; the first document already has its
    // summary.
    llm->summary.title.clear();
    ASSERT_TRUE(finished(other.start(Tab::summary)));
    // The title is still the default one, which a summary would normally replace, so only the
    // empty summary title explains why it stays.
    EXPECT_TRUE(other.title().starts_with("新录音 "));
}

TEST_F(DocumentTest, PolishNeedsATranscript) {
    // Cleared before open(), so the document never sees a transcript. The job then fails before
    // the model is asked, which the count of 0 below confirms.
    recording.segments.clear();
    auto& document = open();
    const auto polish = document.start(Tab::polished);
    ASSERT_TRUE(finished(polish));
    EXPECT_FALSE(polish.result());
    EXPECT_EQ(document.polishJob(), Job::failed("还没有转写文字。先在“原文”里转写。"));
    EXPECT_EQ(llm->polishes.load(), 0);
}

TEST_F(DocumentTest, WithoutAnyModelAJobAsksForAKeyAndResumes) {
    // With no key stored and the local model unavailable, no model is left to choose.
    onDeviceAvailable = false;
    auto& document = open();
    QSignalSpy requests(&document, &RecordingDocument::keyRequestChanged);
    // The job finishes here as well: needing a key is an end state, not a pause, and work goes on
    // only through a new start().
    ASSERT_TRUE(finished(document.start(Tab::polished)));
    EXPECT_EQ(document.polishJob(), Job::needsKey("本机模型暂时不可用。"));
    ASSERT_TRUE(document.keyRequest());
    // `resume` tells the view which action to repeat once a key exists, and `tab` tells it for
    // which job.
    EXPECT_EQ(document.keyRequest()->resume, RecordingDocument::KeyRequest::Resume::generate);
    EXPECT_EQ(document.keyRequest()->tab, Tab::polished);

    // The key is saved: the view resumes the request.
    onDeviceAvailable = true;
    // The request is copied before it is cleared, because its tab is still needed for the restart.
    const auto request = *document.keyRequest();
    document.setKeyRequest(std::nullopt);
    ASSERT_TRUE(finished(document.start(request.tab)));
    EXPECT_EQ(document.polishJob(), Job::idle());
    EXPECT_EQ(document.recording().polished, std::optional<std::string>("润色：我们讨论发布计划"));
    // One signal for the request appearing and one for clearing it; the successful run adds none.
    EXPECT_EQ(requests.count(), 2);
}

TEST_F(DocumentTest, AnExportThatNeedsAModelWaitsForTheKeyAndThenFinishes) {
    onDeviceAvailable = false;
    auto& document = open();
    document.setFolder(home + "/导出");
    exportAndWait(document);
    // The export itself goes back to idle, and the missing key is reported on the summary job it
    // depended on.
    EXPECT_EQ(document.exportJob(), Job::idle());
    EXPECT_EQ(document.summaryJob(), Job::needsKey("本机模型暂时不可用。"));
    ASSERT_TRUE(document.keyRequest());
    EXPECT_EQ(document.keyRequest()->resume, RecordingDocument::KeyRequest::Resume::exportNote);
    // The export folder is made only when there is a note to write, so an attempt that stops early
    // leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(home + "/导出"));

    onDeviceAvailable = true;
    exportAndWait(document);
    ASSERT_TRUE(document.exportedURL());
    const std::string note = read(*document.exportedURL());
    EXPECT_NE(note.find("周会纪要"), std::string::npos);
    EXPECT_NE(note.find("润色：我们讨论发布计划"), std::string::npos);
    // One call each: the first attempt ended before it reached a model, and the second made both
    // missing parts once.
    EXPECT_EQ(llm->summaries.load(), 1);
    EXPECT_EQ(llm->polishes.load(), 1);
    EXPECT_EQ(document.recording().exportedPath, document.exportedURL());
    EXPECT_EQ(activations, 1) << "the note is brought into view";
}

TEST_F(DocumentTest, ExportsWithAnExistingSummaryCallNoModel) {
    // The summary is put in place before open(), so the export finds the abstract ready. The
    // options below leave out the polished text, which would need a model.
    recording.summary = llm->summary;
    auto& document = open();
    document.setOptions({RecordingMarkdown::Options::abstract | RecordingMarkdown::Options::properties});
    document.setFolder(home + "/深/一层/导出");
    exportAndWait(document);
    EXPECT_EQ(document.exportJob(), Job::idle());
    EXPECT_EQ(llm->summaries.load() + llm->polishes.load(), 0);
    ASSERT_TRUE(document.exportedURL());
    EXPECT_EQ(std::filesystem::path(*document.exportedURL()).parent_path(), home + "/深/一层/导出")
        << "the missing folders were made";
}

TEST_F(DocumentTest, NotesNeverReplaceAFileAndTheirNamesStayInTheFolder) {
    recording.summary = llm->summary;
    auto& document = open();
    document.setOptions({RecordingMarkdown::Options::properties});
    const std::string folder = home + "/导出";
    document.setFolder(folder);
    // The rows run in order in one folder, and later results depend on the files written by
    // earlier rows. Moving or removing a row changes the expected numbers.
    struct Case {
        std::string fileName;
        std::string written;
    };
    // Trace of the third escape row: each slash in "../../逃出" becomes a hyphen, giving "..-..-逃出",
    // and the leading dots go, giving "-..-逃出". A name of dots alone has nothing left, so the
    // suggested name is used. The colon becomes its full-width form.
    const std::vector<Case> cases{
        {"周会", "周会.md"},
        {"周会", "周会 2.md"},
        {"周会.md", "周会 3.md"},      // no second extension
        {"a/b", "a-b.md"},             // no subfolder
        {"../../逃出", "-..-逃出.md"}, // never above the folder
        {"..", RecordingMarkdown::suggestedFileName(recording)},
        {"时间: 9点", "时间： 9点.md"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        document.setFileName(c.fileName);
        exportAndWait(document);
        ASSERT_TRUE(document.exportedURL());
        EXPECT_EQ(*document.exportedURL(), folder + "/" + c.written);
    }
    // A free path comes back unchanged. For the note, the plain name and numbers 2 and 3 were
    // taken by the rows above, so 4 is next.
    EXPECT_EQ(RecordingDocument::unusedURL(folder + "/周会.txt"), folder + "/周会.txt");
    EXPECT_EQ(RecordingDocument::unusedURL(folder + "/周会.md"), folder + "/周会 4.md");
}

TEST_F(DocumentTest, ANameTakenBetweenTheLookAndTheWriteIsNotReplaced) {
    const std::string folder = home + "/导出";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // write starts. It makes "x 2.md" the first free name.
    std::ofstream(folder + "/x.md") << "先有的";
    // Another program creates the free name while the note is written: the write moves on.
    std::vector<std::string> looked;
    // The callback runs after a name was found free and before the note takes it. Its first call
    // creates that very file, so the write has to notice the collision and look again.
    const std::string written = ExportedNote::write(folder, "x.md", "我的", [&](const std::string& target) {
        looked.push_back(target);
        if (looked.size() == 1) std::ofstream(target) << "别人的";
    });
    EXPECT_EQ(looked, (std::vector<std::string>{folder + "/x 2.md", folder + "/x 3.md"}));
    EXPECT_EQ(written, folder + "/x 3.md");
    EXPECT_EQ(read(folder + "/x 2.md"), "别人的");
    EXPECT_EQ(read(written), "我的");
    // The three files are the one present at the start, the one made in the callback and the note.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 3u) << "no temporary file is left";
}

TEST_F(DocumentTest, CancellingTheExportDuringTheSummaryLeavesBothIdle) {
    auto& document = open();
    llm->close();
    // The export starts the missing summary by itself, and the closed gate keeps both jobs running
    // until the cancel.
    document.exportNote();
    ASSERT_TRUE(waitUntil([&] { return llm->isWaiting(); }));
    EXPECT_EQ(document.exportJob(), Job::running("正在生成总结"));
    document.cancelExport();
    // The export is idle as soon as cancelExport() returns, while the model is still holding its
    // answer.
    EXPECT_EQ(document.exportJob(), Job::idle());
    llm->open();
    ASSERT_TRUE(waitUntil([&] { return !document.summaryJob().isRunning(); }));
    // This lets work that is still queued run, so a late save or a late state change would show in
    // the checks below.
    drain();
    EXPECT_EQ(document.summaryJob(), Job::idle());
    EXPECT_EQ(document.exportJob(), Job::idle());
    EXPECT_FALSE(document.exportedURL());
    EXPECT_FALSE(RecordingStore(recordingsFolder).list()[0].summary) << "nothing was saved";
}

TEST_F(DocumentTest, TranscriptionReplacesTheSegmentsAndACancelledOneSavesNothing) {
    recording.state = State::needsTranscription;
    recording.segments.clear();
    // The changed state is saved as well, because the check after the cancel reads it back from
    // the folder.
    RecordingStore(recordingsFolder).save(recording);
    auto& document = open();
    const auto transcription = document.start(Tab::transcript);
    // Cancelled straight after the start. The future still finishes, with a false result, so
    // waiting callers are not left hanging.
    document.cancel(Tab::transcript);
    ASSERT_TRUE(finished(transcription));
    EXPECT_FALSE(transcription.result());
    EXPECT_EQ(document.transcribeJob(), Job::idle());
    EXPECT_EQ(RecordingStore(recordingsFolder).list()[0].state, State::needsTranscription);

    // The cancelled run leaves nothing that blocks a new one: this start runs through and saves.
    ASSERT_TRUE(finished(document.start(Tab::transcript)));
    EXPECT_EQ(document.transcribeJob(), Job::idle());
    const auto stored = RecordingStore(recordingsFolder).list()[0];
    EXPECT_EQ(stored.state, State::ready);
    EXPECT_EQ(stored.locale, std::optional<std::string>("en-US"));
    EXPECT_EQ(stored.segments, (std::vector<Recording::Segment>{{0, 0.8, "hello there"}}));
}

TEST_F(DocumentTest, AnAudioOnlyRecordingWaitsForARecogniser) {
    // The fake recogniser now supports no language at all, and with the recording's own locale
    // cleared there is none to fall back on.
    speech->locales.clear();
    recording.state = State::needsTranscription;
    recording.locale.reset();
    recording.segments.clear();
    auto& document = open();
    ASSERT_TRUE(finished(document.start(Tab::transcript)));
    EXPECT_EQ(document.transcribeJob(), Job::failed("这台电脑的本机转写不支持当前语言。"));
    // The failed transcription left the segments empty, so the summary is refused for the missing
    // text, not for the language.
    ASSERT_TRUE(finished(document.start(Tab::summary)));
    EXPECT_EQ(document.summaryJob(), Job::failed("还没有转写文字。先在“原文”里转写。"));
    // Properties and the (empty) transcript still export.
    document.setOptions({RecordingMarkdown::Options::properties | RecordingMarkdown::Options::transcript});
    // Neither chosen part needs a model, so the two failed jobs do not stop the export.
    exportAndWait(document);
    EXPECT_EQ(document.exportJob(), Job::idle());
    EXPECT_TRUE(document.exportedURL());
}

} // namespace
} // namespace quillet::testing
