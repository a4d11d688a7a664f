// The recorder over the fake microphone, a recogniser the test drives and a clock moved by hand:
// when it starts and cancels, the level threshold, the silence warning, marks, live results,
// autosaves and the ends a capture can come to.
#include "LibraryCore/Recordings/RecordingStore.hpp"
#include "RecorderTestSupport.hpp"
#include "Recording/PocketSphinxEngine.hpp"

#include <fstream>

namespace quillet::testing {
namespace {

using Kind = Recorder::Phase::Kind;
using namespace std::chrono_literals;

// Runs the recorder over a real store in a temporary folder and the rig's fakes. A test starts a
// recording, feeds audio and moves the clock as two separate inputs, then checks the phase, the
// reports in `saved` and the files on disk. Audio length and clock time are independent: fed audio
// makes no tick come due, and a tick adds no audio.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder = std::make_unique<Recorder>(RecordingStore(folder.string()), rig.environment());
        recorder->onSaved = [this](const Recording& recording) { saved.push_back(recording); };
    }
    // The recorder goes first, while the rig and the folder it uses still exist; the drain then
    // runs what it left queued before those members are destroyed.
    void TearDown() override {
        recorder.reset();
        drain();
    }

    // `rig.input` is null until a start has made a microphone, so feeding needs this first. A
    // failed ASSERT here leaves only this helper, and the calling test goes on.
    void startRecording() {
        recorder->start();
        ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::recording; }));
    }
    // Returns once the fed audio has had time to pass through the queued calls and worker threads.
    // The recorder's elapsed time follows only at the next tick.
    void feed(double seconds, float amplitude = loud) {
        ASSERT_TRUE(rig.input->feed(tone(seconds, amplitude)));
        drain();
    }
    // Each step is a quarter of a second, so tick(40) is 10 s. The drain inside the loop lets the
    // woken task begin its next sleep before the clock moves again; one large advance would end
    // only the sleeps already begun.
    void tick(int count = 1) {
        for (int n = 0; n < count; ++n) {
            rig.clock->advance(250ms);
            drain();
        }
    }
    // Flattens two optionals: the outer one is empty when the wait timed out, the inner one when
    // the stop kept no recording. Both come back as none, but a timeout has also failed an
    // expectation inside `await`.
    std::optional<Recording> stop(Recorder::StopRequest request = Recorder::StopRequest::user) {
        auto result = await(recorder->stop(request));
        return result ? *result : std::nullopt;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.string()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorted names can be compared with a literal
        // list, where an id's ".json" comes before its ".m4a".
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so the folder and the rig, whose address the
    // environment's callbacks hold, outlive the recorder.
    TemporaryDirectory folder;
    RecorderRig rig;
    std::unique_ptr<Recorder> recorder;
    std::vector<Recording> saved;
};

TEST_F(RecorderTest, StartsOnlyFromIdleOrFailed) {
    // A preparation that fails: the recogniser's model is missing.
    rig.engine->installed = false;
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::failed; }));
    // A missing model is not a matter of permission, so the failure carries no offer to open the
    // settings.
    EXPECT_FALSE(recorder->phase().canOpenSettings);
    EXPECT_TRUE(files().empty());

    // After a failure a start prepares anew.
    rig.engine->installed = true;
    startRecording();
    // The count is 1, not 2: the failed preparation ended before it asked the engine for an
    // analysis.
    EXPECT_EQ(rig.engine->analyses, 1);
    EXPECT_EQ(rig.activitiesHeld, 1);

    // While recording, paused or finishing a start changes nothing.
    recorder->start();
    // Gives a wrongly begun second preparation the time to reach the engine, where `analyses`
    // would show it.
    drain();
    recorder->pause();
    recorder->start();
    drain();
    EXPECT_EQ(recorder->phase().kind, Kind::paused);
    EXPECT_EQ(rig.engine->analyses, 1);
}

TEST_F(RecorderTest, ARefusedMicrophoneFailsWithTheSettingsOffer) {
    // The answer is started but not finished, which holds the recorder in the preparing phase
    // until the test gives it.
    auto refusal = pendingAnswer();
    rig.permissions.push_back(refusal);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::preparing; }));
    EXPECT_EQ(recorder->phase(), Recorder::Phase::preparing("正在准备…"));
    answer(*refusal, false);
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::failed; }));
    EXPECT_TRUE(recorder->phase().canOpenSettings);
    EXPECT_EQ(recorder->phase().message,
              "Quillet 没有麦克风权限。请在系统设置 → 隐私与安全性 → 麦克风里打开 Quillet。");
    // Cancel also clears a failure: it leads from failed back to idle without a new start.
    recorder->cancel();
    EXPECT_EQ(recorder->phase().kind, Kind::idle);
}

TEST_F(RecorderTest, CancellingAPreparationIsFinalAndLeavesANewRecordingAlone) {
    // Cancelled while waiting for the permission: idle at once, and the late answer brings
    // neither the preparation nor any file back.
    auto late = pendingAnswer();
    // The first start takes this answer out of the queue, so the second finds the queue empty and
    // is granted at once. Two preparations then exist, and only the older one still waits.
    rig.permissions.push_back(late);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::preparing; }));
    recorder->cancel();
    EXPECT_EQ(recorder->phase().kind, Kind::idle);

    // A new recording starts before the old preparation hears back.
    startRecording();
    const std::string liveID = recorder->current()->id;
    answer(*late, false);
    drain();
    EXPECT_EQ(recorder->phase().kind, Kind::recording) << "a stale refusal must not fail the new recording";
    ASSERT_TRUE(recorder->current());
    EXPECT_EQ(recorder->current()->id, liveID);
    // Only the new recording reached the engine; the cancelled preparation never asked for an
    // analysis.
    EXPECT_EQ(rig.engine->analyses, 1);
    feed(1.0);
    tick();
    EXPECT_DOUBLE_EQ(recorder->elapsed(), 1.0) << "the new capture still runs";

    // Cancel does not touch a running or paused recording.
    recorder->cancel();
    EXPECT_EQ(recorder->phase().kind, Kind::recording);
    recorder->pause();
    recorder->cancel();
    EXPECT_EQ(recorder->phase().kind, Kind::paused);
}

// The counterpart of the late refusal: here the old preparation is granted its permission, and
// must still notice that it was cancelled before it creates anything.
TEST_F(RecorderTest, AStalePreparationThatSucceedsLeavesNothingBehind) {
    auto late = pendingAnswer();
    rig.permissions.push_back(late);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::preparing; }));
    recorder->cancel();
    startRecording();
    // The list already holds the live recording's own files, so an equal list afterwards means the
    // stale preparation added none.
    const auto before = files();
    answer(*late, true);
    drain();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(recorder->phase().kind, Kind::recording);
}

TEST_F(RecorderTest, APreparationFailingAfterTheRecordingWasCreatedLeavesNeitherFile) {
    auto environment = rig.environment();
    auto makeInput = environment.makeInput;
    // Wraps the rig's factory instead of replacing it, so `rig.input` is still set, and primes the
    // fake before the recorder gets to start it.
    environment.makeInput = [&, makeInput] {
        auto made = makeInput();
        static_cast<FakeAudioInput*>(made.get())->failNextStart("音频设备忙");
        return made;
    };
    // Replaces the fixture's recorder, and with it the `onSaved` hook, so nothing arrives in
    // `saved` in this test.
    recorder = std::make_unique<Recorder>(RecordingStore(folder.string()), environment);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::failed; }));
    EXPECT_EQ(recorder->phase().message, "音频设备忙");
    EXPECT_TRUE(files().empty()) << "the created metadata and audio files are deleted";
    EXPECT_EQ(rig.activitiesHeld, 0);
}

TEST_F(RecorderTest, SoundIsStrictlyAboveTheThreshold) {
    struct Case {
        float level;
        bool sound;
    };
    // The first two cases enclose the threshold: 0.12 itself is not sound, while 0.1201 already
    // is.
    for (const Case& c : {Case{0.12f, false}, Case{0.1201f, true}, Case{0.0f, false}, Case{1.0f, true}})
        EXPECT_EQ(c.level > Recorder::soundLevel, c.sound) << c.level;

    // Levels reach the history in order, 48 entries at all times.
    startRecording();
    feed(0.1, loud);
    feed(0.1, quiet);
    ASSERT_EQ(recorder->levels().size(), 48u);
    // The newest level is last. The quiet feed added exactly one entry, at index 47, which moved
    // the loud one to 46.
    EXPECT_GT(recorder->levels()[46], Recorder::soundLevel);
    EXPECT_LE(recorder->levels()[47], Recorder::soundLevel);
}

TEST_F(RecorderTest, SilenceWarningAfterMoreThanTenSecondsWhileRecording) {
    startRecording();
    feed(0.1, quiet);
    tick(40); // exactly 10 s since the capture started
    EXPECT_FALSE(recorder->isSilent()) << "exactly 10 s is not yet silence";
    // The 41st tick brings the silence to 10.25 s, the first step beyond the limit.
    tick();
    EXPECT_TRUE(recorder->isSilent());

    recorder->pause();
    tick();
    EXPECT_FALSE(recorder->isSilent()) << "pausing clears the warning at the next tick";
    // 15 s of pause, well over the limit, raise no warning, since silence counts only while
    // recording.
    tick(60);
    EXPECT_FALSE(recorder->isSilent());

    recorder->resume();
    tick(40);
    EXPECT_FALSE(recorder->isSilent()) << "resuming starts the 10 s anew";
    tick();
    EXPECT_TRUE(recorder->isSilent());

    // A single loud buffer is enough, but the warning is taken back only by the tick that follows.
    feed(0.1, loud);
    tick();
    EXPECT_FALSE(recorder->isSilent());
}

TEST_F(RecorderTest, MarksAreTakenOnlyWhileRecordingOrPaused) {
    recorder->mark();
    EXPECT_TRUE(recorder->marks().empty()) << "idle";
    auto pending = pendingAnswer();
    rig.permissions.push_back(pending);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::preparing; }));
    recorder->mark();
    EXPECT_TRUE(recorder->marks().empty()) << "preparing";
    answer(*pending, true);
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::recording; }));

    feed(1.5);
    // A mark takes the elapsed time of the last tick, so without this one the marks would not be
    // at 1.5.
    tick();
    recorder->pause();
    recorder->mark();
    // Two more seconds of pause do not move the elapsed time. The second mark lands on 1.5 as
    // well, and equal marks are both kept.
    tick(8);
    recorder->mark();
    EXPECT_EQ(recorder->marks(), (std::vector<double>{1.5, 1.5}));

    // Marks while paused are saved as taken.
    recorder->resume();
    const auto kept = stop();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->marks, (std::vector<double>{1.5, 1.5}));
}

TEST_F(RecorderTest, LiveResultsBecomeSegmentsAndVolatileText) {
    startRecording();
    feed(0.5);
    // The engine has a handler to deliver to only after the start has called `analyze`; before
    // that a result would be dropped silently.
    rig.engine->deliver({"uh", 0, 0.4, false});
    drain();
    EXPECT_EQ(recorder->volatileText(), "uh");
    rig.engine->deliver({" \n ", 0, 0.4, true});
    drain();
    EXPECT_EQ(recorder->volatileText(), "") << "a blank final result clears the volatile text";
    EXPECT_TRUE(recorder->segments().empty()) << "and adds no segment";
    // The text is trimmed at both ends while the times are kept as delivered.
    rig.engine->deliver({"  hello there ", 0.5, 1.25, true});
    drain();
    EXPECT_EQ(recorder->segments(), (std::vector<Recording::Segment>{{0.5, 1.25, "hello there"}}));
}

TEST_F(RecorderTest, AutosavesWhilePausedWithThePausesElapsedTime) {
    startRecording();
    ASSERT_EQ(saved.size(), 1u) << "the first save reaches the hub";
    feed(1.0);
    rig.engine->deliver({"one", 0, 0.9, true});
    tick();
    recorder->pause();
    recorder->mark();
    // With the tick before the pause this makes 22 steps, 5.5 s, which holds exactly one autosave:
    // `saved` goes from 1 to 2.
    tick(21); // more than 5 s since the capture started
    // Reads the metadata file itself, so the test proves what reached the disk and not just what
    // was reported to the hub.
    const auto stored = Recording::fromMetadataJSON([&] {
        std::ifstream in(RecordingStore(folder.string()).metadataURL(recorder->current()->id));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, Recording::State::recording);
    EXPECT_DOUBLE_EQ(stored->duration, 1.0);
    EXPECT_EQ(stored->marks, (std::vector<double>{1.0}));
    EXPECT_EQ(stored->segments.size(), 1u);
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(RecorderTest, AFailedAutosaveStillReachesTheHub) {
    startRecording();
    const std::string metadata = RecordingStore(folder.string()).metadataURL(recorder->current()->id);
    // The metadata file's name is taken by a folder: every write of it fails.
    std::filesystem::remove(metadata);
    // The inner folder keeps the blocking one from being empty, so a plain remove cannot clear it
    // out of the way.
    std::filesystem::create_directories(metadata + "/blocked");
    feed(0.75);
    // 21 steps are 5.25 s, just past the 5 s at which the autosave falls due.
    tick(21);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_DOUBLE_EQ(saved.back().duration, 0.75);
    EXPECT_EQ(recorder->phase().kind, Kind::recording) << "capture goes on";
}

TEST_F(RecorderTest, AFailedResumeStaysPausedAndALaterOneContinues) {
    startRecording();
    feed(1.0);
    recorder->pause();
    // Fails one start only, and on the microphone already in use: a resume starts the same input
    // again, so the second resume succeeds.
    rig.input->failNextStart("设备被占用");
    recorder->resume();
    EXPECT_EQ(recorder->phase().kind, Kind::paused);
    recorder->resume();
    EXPECT_EQ(recorder->phase().kind, Kind::recording);
    feed(1.0);
    tick();
    // One second from before the pause and one from after it: the failed attempt lost no audio and
    // added no time.
    EXPECT_DOUBLE_EQ(recorder->elapsed(), 2.0);
}

TEST_F(RecorderTest, LosingTheInputDeviceEndsTheRecordingAtTheNextTick) {
    startRecording();
    feed(1.0);
    rig.input->changeDevice(AudioFormat{}); // the only microphone is gone
    drain();
    // The loss is only noted at first; the tick is what ends the recording.
    EXPECT_EQ(recorder->phase().kind, Kind::recording);
    tick();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::idle; }));
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved.back().state, Recording::State::needsTranscription)
        << "a write error needs a new transcript";
    EXPECT_DOUBLE_EQ(saved.back().duration, 1.0);
    EXPECT_EQ(rig.activitiesHeld, 0);
}

TEST_F(RecorderTest, TheDefaultTitleBeginsWithNewRecording) {
    for (double seconds : {0.0, 1740789000.0, 1766000000.0})
        EXPECT_TRUE(Recorder::defaultTitle(Date{seconds}).starts_with("新录音 "))
            << Recorder::defaultTitle(Date{seconds});
    // Both sizes count bytes, and the larger one shows that some text follows the prefix.
    EXPECT_GT(Recorder::defaultTitle(Date{1740789000.0}).size(), std::string("新录音 ").size());
}

// --- stop ---------------------------------------------------------------------------------

TEST_F(RecorderTest, TooShortARecordingIsDiscardedAndHalfASecondIsKept) {
    struct Case {
        double seconds;
        bool kept;
    };
    // At 48 kHz the cases are 23952 and 24000 frames, 48 frames apart. No tick comes between the
    // feed and the stop, so the decision rests on the audio written and not on the elapsed time
    // last shown.
    for (const Case& c : {Case{0.499, false}, Case{0.5, true}}) {
        SCOPED_TRACE(c.seconds);
        for (const auto& name : files())
            std::filesystem::remove_all(folder / name);
        saved.clear();
        startRecording();
        const std::string id = recorder->current()->id;
        feed(c.seconds);
        const auto result = stop();
        EXPECT_EQ(recorder->phase().kind, Kind::idle);
        EXPECT_EQ(result.has_value(), c.kept);
        if (c.kept) {
            // The capture file is gone: a kept recording leaves its metadata and the compressed
            // audio, nothing else.
            EXPECT_EQ(files(), (std::vector<std::string>{id + ".json", id + ".m4a"}));
            EXPECT_EQ(saved.size(), 2u);
            EXPECT_EQ(result->state, Recording::State::ready);
            EXPECT_EQ(result->audioExtension, "m4a");
        } else {
            EXPECT_TRUE(files().empty());
            EXPECT_EQ(saved.size(), 1u) << "only the first save reached the hub";
        }
    }
}

TEST_F(RecorderTest, APauseRightAfterTheStartIsDiscardedHoweverLongItLasted) {
    startRecording();
    recorder->pause();
    // 100 s pass on the clock, but no audio was fed, so the recording is still empty.
    tick(400);
    EXPECT_FALSE(stop());
    EXPECT_TRUE(files().empty());
}

TEST_F(RecorderTest, TheSavedRecordingHasTheWrittenAudioAndTheFinalResults) {
    // The fake hands these over during the finalisation, so the segment below can only come from a
    // stop that waits for the last results.
    rig.engine->finals = {{"hello", 0, 0.8, true}};
    startRecording();
    feed(1.0);
    rig.engine->deliver({"hel", 0, 0.5, false});
    recorder->pause();
    tick(20);
    recorder->resume();
    feed(1.0);
    const auto kept = stop();
    ASSERT_TRUE(kept);
    EXPECT_DOUBLE_EQ(kept->duration, 2.0) << "paused time does not count";
    EXPECT_EQ(kept->segments, (std::vector<Recording::Segment>{{0, 0.8, "hello"}}));
    EXPECT_EQ(recorder->volatileText(), "");
    // The rig asks for "en_US"; what is stored is the engine's own spelling of the locale it
    // matched.
    EXPECT_EQ(kept->locale, std::optional<std::string>("en-US"));
    EXPECT_EQ(rig.activitiesHeld, 0);
    EXPECT_FALSE(recorder->current());
    const auto stored = RecordingStore(folder.string()).list();
    ASSERT_EQ(stored.size(), 1u);
    // Reading the store back gives a recording equal to the returned one, so no field is lost on
    // the way through the file.
    EXPECT_EQ(stored[0], *kept);
}

TEST_F(RecorderTest, AFailedCompressionKeepsTheCaptureFile) {
    startRecording();
    const std::string id = recorder->current()->id;
    // The compressed file's name is taken by a folder that cannot be removed.
    std::filesystem::create_directories(folder / (id + ".m4a") / "blocked");
    feed(1.0);
    const auto kept = stop();
    ASSERT_TRUE(kept);
    // The recording falls back to the uncompressed file and stays ready, since its transcript is
    // not affected.
    EXPECT_EQ(kept->audioExtension, "caf");
    EXPECT_EQ(kept->state, Recording::State::ready);
    EXPECT_TRUE(std::filesystem::exists(folder / (id + ".caf")));
}

TEST_F(RecorderTest, SecondStopsReturnAtOnceExceptTheQuitsWhichWaits) {
    // Nothing to stop: none at once.
    EXPECT_FALSE(stop());

    startRecording();
    feed(1.0);
    std::vector<std::string> order;
    // The coroutine takes its references as parameters, which are kept in its frame. The lambdas
    // called on the spot below need this: their captures would die with the temporary closure
    // while the coroutine is still suspended.
    auto first = [](Recorder& r, std::vector<std::string>& log) -> QCoro::Task<> {
        auto stopping = r.stop();
        auto result = co_await stopping;
        log.push_back(result ? "first saved" : "first none");
    }(*recorder, order);
    // A coroutine runs at once up to its first suspension, so the phase has changed before the
    // event loop turns.
    ASSERT_EQ(recorder->phase().kind, Kind::finishing);

    bool secondDone = false;
    [](Recorder& r, bool& done) -> QCoro::Task<> {
        auto stopping = r.stop();
        auto result = co_await stopping;
        EXPECT_FALSE(result);
        done = true;
    }(*recorder, secondDone);
    EXPECT_TRUE(secondDone) << "an ordinary second stop returns none at once";

    [](Recorder& r, std::vector<std::string>& log) -> QCoro::Task<> {
        auto stopping = r.stop(Recorder::StopRequest::quit);
        co_await stopping;
        log.push_back("quit");
    }(*recorder, order);
    EXPECT_TRUE(order.empty()) << "the quit waits for the running stop";
    ASSERT_TRUE(waitUntil([&] { return order.size() == 2; }));
    // The quit resumes after the first stop has its result, so a program that waits for it does
    // not exit in the middle of a save.
    EXPECT_EQ(order, (std::vector<std::string>{"first saved", "quit"}));
    EXPECT_EQ(recorder->phase().kind, Kind::idle);
    EXPECT_FALSE(std::filesystem::exists(folder / (saved.back().id + ".caf"))) << "the save was complete";
}

TEST_F(RecorderTest, QuittingWhilePreparingDoesNotWait) {
    auto pending = pendingAnswer();
    rig.permissions.push_back(pending);
    recorder->start();
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::preparing; }));
    bool done = false;
    [](Recorder& r, bool& flag) -> QCoro::Task<> {
        auto stopping = r.stop(Recorder::StopRequest::quit);
        co_await stopping;
        flag = true;
    }(*recorder, done);
    EXPECT_TRUE(done);
    // The quit neither waits for the preparation nor cancels it; the answer below still leads to a
    // recording.
    EXPECT_EQ(recorder->phase().kind, Kind::preparing);
    answer(*pending, true);
    ASSERT_TRUE(waitUntil([&] { return recorder->phase().kind == Kind::recording; }));
}

// --- audio only ---------------------------------------------------------------------------

TEST_F(RecorderTest, WithoutARecogniserForTheLanguageItRecordsAudioOnly) {
    struct Case {
        const char* name;
        std::shared_ptr<SpeechEngine> engine;
        std::string locale;
    };
    auto none = std::make_shared<ScriptedSpeechEngine>();
    none->locales.clear();
    const std::vector<Case> cases{
        {"no locale at all", none, "en_US"},
        {"the packaged English model, a Chinese user", std::make_shared<PocketSphinxEngine>(), "zh_CN"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto environment = rig.environment();
        environment.engine = c.engine;
        // The rig's own choice reads `rig.locale`; this one asks for the case's locale, with the
        // same matching and no further preferred languages.
        environment.chooseLocale = [&c](const SpeechEngine& engine) {
            return SpeechSetup::locale(engine, c.locale, std::vector<std::string>{});
        };
        recorder = std::make_unique<Recorder>(RecordingStore(folder.string()), environment);
        // The hook belongs to the recorder just replaced, so each new one needs it set again.
        recorder->onSaved = [this](const Recording& recording) { saved.push_back(recording); };
        startRecording();
        EXPECT_EQ(
            recorder->transcriptNote(),
            std::optional<std::string>("这台电脑的本机转写不支持当前语言，这次只录音，之后可以再转写。"));
        feed(1.0);
        recorder->mark();
        const auto kept = stop();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, Recording::State::needsTranscription);
        EXPECT_FALSE(kept->locale);
        // The mark is at 0 although a second of audio was fed, because no tick had updated the
        // elapsed time.
        EXPECT_EQ(kept->marks, (std::vector<double>{0.0}));
        EXPECT_EQ(kept->audioExtension, "m4a");
        // The note belongs to the one recording and is cleared when it ends.
        EXPECT_FALSE(recorder->transcriptNote());
    }
}

} // namespace
} // namespace quillet::testing
