// The recordings hub: starting once, rescuing interrupted recordings, the list's order, the
// record and stop commands with the panel, audio imports, the Trash, and which language model
// a job gets.
#include "HubTestSupport.hpp"
#include "LibraryCore/Recordings/RecordingAIError.hpp"
#include "Recording/NeedsCloudKey.hpp"
#include "Recording/RecordingAudio.hpp"

#include <QSignalSpy>

namespace quillet::testing {
namespace {

using Kind = Recorder::Phase::Kind;
using State = Recording::State;

// The order is kept, so comparing the result checks the order of the list as well as its contents.
std::vector<std::string> ids(const std::vector<Recording>& recordings) {
    std::vector<std::string> result;
    for (const auto& recording : recordings)
        result.push_back(recording.id);
    return result;
}

TEST_F(HubTest, StartsOnceAndLaterOnlyTakesTheModel) {
    storeRecording("2025-03-01 083000", State::ready, 1.0, "m4a");
    auto& first = makeModel();
    makeHub();
    // The first recording is stored before this call, since the folder is read during the start.
    startHub(&first);
    EXPECT_EQ(ids(hub->recordings()), (std::vector<std::string>{"2025-03-01 083000"}));

    // A second start neither reads the folder again nor rescues anything.
    storeRecording("2025-03-02 090000", State::recording, 2.0, "caf", 1740877200.0);
    AppModel other(AppModel::Environment{reader, timers});
    startHub(&other);
    // The folder now holds two recordings, but the list still shows the one from the first start.
    EXPECT_EQ(hub->recordings().size(), 1u);
    EXPECT_EQ(hub->appModel(), &other);
    // The second recording looks interrupted and has enough audio to be rescued, so a repeated
    // rescue would have left a notice here.
    EXPECT_FALSE(other.notice());
}

TEST_F(HubTest, InterruptedRecordingsAreRescuedWithOneNotice) {
    storeRecording("2025-03-01 083000", State::recording, 2.0);
    storeRecording("2025-03-02 090000", State::recording, 1.5, "caf", 1740877200.0);
    // The mended case: the stop had compressed the audio, but the final save never happened.
    const Recording compressed =
        storeRecording("2025-03-03 100000", State::recording, 1.2, "caf", 1740967200.0);
    const std::string capture = RecordingStore(recordingsFolder).audioURL(compressed);
    // The last three characters, "caf", are swapped for "m4a", so the compressed file lies beside
    // the capture. Compressing also removes the capture, while the stored entry still names the
    // "caf" file; the rescue has to find the audio under the other extension.
    ASSERT_TRUE(RecordingAudio::compressNow(capture, capture.substr(0, capture.size() - 3) + "m4a"));
    ASSERT_FALSE(std::filesystem::exists(capture));
    // Audio missing, or no longer than half a second: left as they are.
    storeRecording("2025-03-04 110000", State::recording, std::nullopt, "caf", 1741057200.0);
    storeRecording("2025-03-05 120000", State::recording, 0.5, "caf", 1741147200.0);

    auto& appModel = makeModel();
    makeHub();
    startHub(&appModel);
    // Three of the five entries are counted: those with 2.0, 1.5 and 1.2 s of audio. They share
    // one notice.
    EXPECT_EQ(appModel.notice(),
              std::optional<std::string>(
                  "上次有 3 段录音意外中断，音频已经保住了，放在侧栏“录音”里，可以重新转写补全文字。"));
    const auto stored = RecordingStore(recordingsFolder).list();
    // Keyed by id, so the checks do not depend on the order in which the store lists the
    // recordings.
    std::map<std::string, Recording> byID;
    for (const auto& recording : stored)
        byID[recording.id] = recording;
    for (const char* id : {"2025-03-01 083000", "2025-03-02 090000", "2025-03-03 100000"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(byID[id].state, State::needsTranscription);
        EXPECT_EQ(byID[id].audioExtension, "m4a");
        // The shortest rescued audio is 1.2 s, so 1.0 leaves room for small shifts from the
        // compression and still shows that a real length was stored.
        EXPECT_GT(byID[id].duration, 1.0);
        EXPECT_TRUE(std::filesystem::exists(RecordingStore(recordingsFolder).audioURL(byID[id])));
    }
    EXPECT_EQ(byID["2025-03-04 110000"].state, State::recording);
    // Exactly 0.5 s is not enough: the audio has to be longer than that to be rescued.
    EXPECT_EQ(byID["2025-03-05 120000"].state, State::recording);
    // An entry left in the recording state cannot be opened as a document.
    EXPECT_EQ(hub->document("2025-03-04 110000"), nullptr);

    // Those can still go to the Trash.
    hub->trash("2025-03-04 110000");
    hub->trash("2025-03-05 120000");
    // The list in memory and the folder must agree: both are down to the three rescued recordings.
    EXPECT_EQ(hub->recordings().size(), 3u);
    EXPECT_EQ(RecordingStore(recordingsFolder).list().size(), 3u);
}

TEST_F(HubTest, TheRecordingUnderWayIsNeitherRescuedNorTrashed) {
    auto& appModel = makeModel();
    makeHub();
    // Recording begins before the hub is started, so the rescue during the start meets an entry
    // whose state says recording although nothing was interrupted.
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    // The id is copied, as it is needed for the comparisons after the start and the attempted move
    // to the Trash.
    const std::string live = hub->recorder().current()->id;
    ASSERT_EQ(ids(hub->recordings()), (std::vector<std::string>{live}));
    startHub(&appModel);
    EXPECT_FALSE(appModel.notice());
    // The request is ignored for the live recording: its entry stays in the list and its metadata
    // stays on disk.
    hub->trash(live);
    EXPECT_EQ(ids(hub->recordings()), (std::vector<std::string>{live}));
    EXPECT_TRUE(std::filesystem::exists(RecordingStore(recordingsFolder).metadataURL(live)));
}

TEST_F(HubTest, UpsertKeepsTheListNewestFirstAndIgnoresUnchangedRecordings) {
    makeHub();
    QSignalSpy changes(hub.get(), &RecordingLibrary::recordingsChanged);
    // The dates 2000, 3000 and 1000 are chosen so that the inserts hit both ends: the list grows
    // from b to c, b and then to c, b, a.
    Recording middle = storeRecording("b", State::ready, std::nullopt, "m4a", 2000);
    Recording newest = storeRecording("c", State::ready, std::nullopt, "m4a", 3000);
    Recording oldest = storeRecording("a", State::ready, std::nullopt, "m4a", 1000);
    hub->upsert(middle);
    hub->upsert(newest);
    hub->upsert(oldest);
    EXPECT_EQ(ids(hub->recordings()), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(changes.count(), 3);
    hub->upsert(middle);
    EXPECT_EQ(changes.count(), 3) << "an unchanged recording notifies nobody";
    middle.title = "改过的";
    // The new date would put this recording first if the list were sorted again. It stays second,
    // so an update replaces the entry at its position.
    middle.createdAt = Date{4000};
    hub->upsert(middle);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(ids(hub->recordings()), (std::vector<std::string>{"c", "b", "a"})) << "replaced in place";
}

TEST_F(HubTest, RecordAndStopDriveThePanel) {
    makeHub();
    hub->record();
    // The panel is raised by the call itself, before the recorder has reached its recording phase.
    EXPECT_EQ(panelShows, 1);
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    hub->record();
    drain();
    EXPECT_EQ(panelShows, 2) << "a second record only raises the panel";
    // Still one analysis, so the second call did not begin another capture.
    EXPECT_EQ(speech->analyses.load(), 1);

    // Too short: the panel closes and the capture's entry goes with its files.
    await(hub->stopRecording());
    EXPECT_EQ(panelHides, 1);
    EXPECT_TRUE(hub->recordings().empty());
    EXPECT_FALSE(hub->finishedID());

    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    // One second of loud sound is enough for this recording to be kept.
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    // Queued work from the feed runs before the stop.
    drain();
    await(hub->stopRecording());
    EXPECT_EQ(panelHides, 1) << "a kept recording leaves the panel on its detail";
    ASSERT_TRUE(hub->finishedID());
    ASSERT_EQ(hub->recordings().size(), 1u);
    // The finished id points to the kept recording, which is how the panel finds its detail.
    EXPECT_EQ(hub->recordings()[0].id, *hub->finishedID());
    EXPECT_EQ(hub->recordings()[0].state, State::ready);

    // Closing the panel ends the finished recording's playback and forgets it.
    auto* document = hub->document(*hub->finishedID());
    ASSERT_NE(document, nullptr);
    // Playback has to be running before the panel closes; otherwise the check that closing ends it
    // would pass without proving anything.
    document->togglePlayback();
    EXPECT_TRUE(document->isPlaying());
    hub->closePanel();
    EXPECT_FALSE(document->isPlaying());
    EXPECT_FALSE(hub->finishedID());
    EXPECT_EQ(panelHides, 2);
}

TEST_F(HubTest, ImportsAudioFilesOneAfterAnother) {
    auto& appModel = makeModel();
    makeHub();
    startHub(&appModel);
    // The upper-case extension is deliberate: the import must accept it and store it in lower
    // case, as the check for "wav" shows.
    const std::string first = home + "/in/X.WAV";
    writeAudio(home + "/in/x.wav", 1.0);
    std::filesystem::rename(home + "/in/x.wav", first);
    // The extension is that of an audio file but the content is text, so it is rejected on reading
    // and not by its name.
    const std::string bad = writeNote("in/notes.mp3", "这不是音频");
    const std::string third = home + "/in/会议.caf";
    writeAudio(third, 2.0);

    // The bad file stands in the middle, so the third file shows that one failure does not end the
    // import.
    await(hub->importAudio({first, bad, third}));
    EXPECT_EQ(appModel.notice(), std::optional<std::string>("“notes.mp3”无法导入：不是能读取的音频文件。"));
    ASSERT_EQ(hub->recordings().size(), 2u);
    // Looked up by title, which the import takes from the file name without its extension.
    std::map<std::string, Recording> byTitle;
    for (const auto& recording : hub->recordings())
        byTitle[recording.title] = recording;
    ASSERT_TRUE(byTitle.count("X") && byTitle.count("会议"));
    EXPECT_EQ(byTitle["X"].audioExtension, "wav");
    EXPECT_NEAR(byTitle["X"].duration, 1.0, 0.01);
    // The selection ends on the last file that was imported.
    EXPECT_EQ(hub->selectedID(), std::optional<std::string>(byTitle["会议"].id));

    // Both are transcribed.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(hub->recordings().begin(), hub->recordings().end(),
                           [](const Recording& r) { return r.state == State::ready; });
    }));
    for (const auto& recording : hub->recordings())
        EXPECT_EQ(recording.segments, (std::vector<Recording::Segment>{{0, 0.8, "hello there"}}));
    // The rejected file left no copy behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(recordingsFolder))
        ++files;
    // Two recordings with one audio and one metadata file each make four. A copy left over from
    // the rejected file would make five.
    EXPECT_EQ(files, 4u);
    EXPECT_FALSE(RecordingLibrary::isAudioFile(home + "/in/readme.md"));
}

TEST_F(HubTest, TrashingClearsTheSelectionButKeepsTheFinishedID) {
    auto& appModel = makeModel();
    makeHub();
    startHub(&appModel);
    // A real capture is needed here, because the finished id is set by stopping a recording and
    // not by adding one to the list.
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));
    ASSERT_TRUE(rig.input->feed(tone(1.0, loud)));
    drain();
    await(hub->stopRecording());
    ASSERT_TRUE(hub->finishedID());
    // Copied so that the id can still be compared after its recording has gone.
    const std::string finished = *hub->finishedID();
    const Recording other = storeRecording("2025-03-01 083000", State::ready, 1.0, "m4a");
    hub->upsert(other);
    // The selected and the finished recording are different ones, so the two moves to the Trash
    // can be told apart below.
    hub->setSelectedID(other.id);

    hub->trash(other.id);
    EXPECT_FALSE(hub->selectedID());
    hub->trash(finished);
    // The finished id outlives its recording, so code that reads it must expect that the list no
    // longer holds that id.
    EXPECT_EQ(hub->finishedID(), std::optional<std::string>(finished));
    EXPECT_TRUE(hub->recordings().empty());
    EXPECT_TRUE(RecordingStore(recordingsFolder).list().empty());
    // The notice is printed if the check fails, so an unexpected error can be read from the test
    // output.
    EXPECT_FALSE(appModel.notice()) << appModel.notice().value_or("");
}

TEST_F(HubTest, TheLanguageModelFollowsTheStoredKey) {
    struct Case {
        const char* name;
        std::optional<std::string> key;
        bool onDevice;
        // One string covers both outcomes, which lets a single comparison tell a chosen model from
        // the error that asks for a key.
        std::string expected; // "on-device", or the error's text
    };
    const std::vector<Case> cases{
        {"no key, a local model", std::nullopt, true, "on-device"},
        {"a key of spaces counts as none", std::string("   \n"), false, "本机模型暂时不可用。"},
        {"no key and no local model", std::nullopt, false, "本机模型暂时不可用。"},
    };
    auto& appModel = makeModel();
    makeHub();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The key changes between rows while the hub stays the same, so the hub must look at the
        // key on each call and not keep an earlier answer.
        storedKey = c.key;
        onDeviceAvailable = c.onDevice;
        std::string outcome;
        // The coroutine gets its objects as parameters and captures nothing: the lambda is a
        // temporary that is gone after this statement, so captures could not be used once it has
        // suspended. The references stay valid because the hub and `outcome` outlive the wait
        // below.
        [](RecordingLibrary& library, std::string& out,
           std::shared_ptr<CountingModel> local) -> QCoro::Task<> {
            try {
                auto choosing = library.languageModel();
                auto chosen = co_await choosing;
                // The pointers are compared, so "on-device" means exactly the fixture's model and
                // not one like it.
                out = chosen == local ? "on-device" : "other";
            } catch (const NeedsCloudKey& error) {
                out = error.what();
            }
        }(*hub, outcome, llm);
        // `outcome` stays empty until the coroutine has ended one way or the other, so a non-empty
        // string is the sign that it finished.
        ASSERT_TRUE(waitUntil([&] { return !outcome.empty(); }));
        EXPECT_EQ(outcome, c.expected);
    }
    (void)appModel;
}

TEST_F(HubTest, AUsedUpBudgetReachesTheJobWithoutTryingTheLocalModel) {
    auto& appModel = makeModel();
    launch(appModel);
    AISettings settings = appModel.aiSettings();
    settings.baseURL = "http://127.0.0.1:9/v1";
    // With a limit of 0 the budget is already used up before the first request.
    settings.monthlyTokenLimit = 0;
    appModel.setAISettings(settings);
    // The key is present, so the cloud model is the one chosen and the budget is what stops the
    // job.
    storedKey = "sk-local";
    makeHub();
    startHub(&appModel);
    auto& document = openDocument(storeRecording("2025-03-01 083000", State::ready, 1.0));
    const auto summary = document.start(RecordingDocument::Tab::summary);
    ASSERT_TRUE(finished(summary));
    EXPECT_FALSE(summary.result());
    EXPECT_EQ(document.summaryJob(),
              RecordingDocument::Job::failed(RecordingAIError::budgetReached().what()));
    // The fixture's local model was never called: a used-up budget is reported and not bridged by
    // the other model.
    EXPECT_EQ(llm->summaries.load(), 0);
    // A new key would not help, so the view is not asked to request one.
    EXPECT_FALSE(document.keyRequest());
}

} // namespace
} // namespace quillet::testing
