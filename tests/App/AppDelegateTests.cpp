// Opened links and files on their way to the model, and the quit rule with an editor that
// writes real files.
#include "QuilletApp/AppDelegate.hpp"
#include "QuilletApp/LaunchArguments.hpp"
#include "Recording/SpeechSetup.hpp"
#include "Recording/Testing/FakeAudioInput.hpp"
#include "Recording/Testing/FakeSpeechEngine.hpp"
#include "ShellTestSupport.hpp"

namespace quillet::testing {
namespace {

// Hands URL strings and quit requests straight to the delegate and reads the outcome from the
// delegate, the model and the disk. A link travels from the delegate's pending list, through
// setModel and flushPendingURLs, into the model's queue, which the launch then works off. The
// replaced handleLink notes in handled what the delegate runs itself, so an empty handled beside
// an emptied model queue shows that the model took the link. The quit tests use the same fixture
// and tell the immediate answer of shouldTerminate from the late one, which arrives through a
// callback.
class AppDelegateTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // The model argument is ignored, so a link run through this handler changes nothing in the
        // model and leaves its trace in handled alone.
        delegate.handleLink = [this](AppModel&, const QUrl& url) { handled.push_back(url.toString()); };
    }

    static QStringList texts(const std::vector<QString>& urls) {
        return QStringList(urls.begin(), urls.end());
    }

    // Works from the path alone, so the file need not exist; the first test queues a.md without
    // ever writing it.
    QString fileURL(const std::string& relative) {
        return QUrl::fromLocalFile(QString::fromStdString(home + "/" + relative)).toString();
    }

    AppDelegate delegate;
    QStringList handled;
};

TEST_F(AppDelegateTest, WhatArrivesBeforeTheModelWaitsInOrderAndThenGoesOverLinksFirst) {
    auto a = fileURL("a.md");
    delegate.open({"quillet://search?q=1"});
    delegate.open({a, "quillet://tag?name=x"});
    // The delegate's own list keeps the order of arrival, link, file, link; the sorting comes only
    // with the flush.
    EXPECT_EQ(delegate.pendingURLs(), QStringList({"quillet://search?q=1", a, "quillet://tag?name=x"}));

    auto& created = makeModel(); // loading, no service yet
    delegate.setModel(&created);
    // The flush moves the file behind both links, which keep their order among themselves: link,
    // file, link becomes link, link, file.
    delegate.flushPendingURLs();
    settle();
    EXPECT_TRUE(delegate.pendingURLs().isEmpty());
    EXPECT_TRUE(handled.isEmpty());
    // The links wait in the model's queue; the files follow as one list, queued as well.
    EXPECT_EQ(texts(created.pendingURLs()), QStringList({"quillet://search?q=1", "quillet://tag?name=x", a}));
}

TEST_F(AppDelegateTest, ALinkQueuedBeforeTheLaunchRunsWithTheTextItCameAs) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    // A parsed URL would lower-case the second link's host and run it.
    delegate.open({"quillet://search?q=Ab+c%20d", "quillet://Search?q=ignored"});
    auto& created = makeModel();
    delegate.setModel(&created);
    delegate.flushPendingURLs();
    EXPECT_EQ(texts(created.pendingURLs()),
              QStringList({"quillet://search?q=Ab+c%20d", "quillet://Search?q=ignored"}));
    launch(created);
    settle();
    EXPECT_TRUE(created.pendingURLs().empty());
    // A plus in the query stays a plus and %20 becomes a space, so "Ab+c%20d" gives "Ab+c d". Had
    // the second link run as well, the text would now be "ignored".
    EXPECT_EQ(created.searchText(), "Ab+c d");
}

TEST_F(AppDelegateTest, ALinkDuringTheLaunchWaitsForItsEndAndALaterOneRunsAtOnce) {
    auto& created = makeModel();
    delegate.setModel(&created);
    bool launched = false;
    // The coroutine is started but not awaited, so the launch is still under way when control
    // comes back at its first suspension. Model and flag are passed as parameters because the
    // coroutine's frame keeps those; captures would vanish with the temporary lambda.
    [](AppModel& m, bool& flag) -> QCoro::Task<> {
        co_await m.launch();
        flag = true;
    }(created, launched);
    delegate.open({"quillet://search?q=中文"});
    EXPECT_TRUE(handled.isEmpty());
    ASSERT_EQ(created.pendingURLs().size(), 1u);

    ASSERT_TRUE(waitUntil([&] { return launched; }));
    settle();
    // The launch took the queued link and executed it; the delegate did not run it as well.
    EXPECT_TRUE(created.pendingURLs().empty());
    EXPECT_TRUE(handled.isEmpty());

    // With the launch over, the delegate runs the link inside open itself, so handled can be
    // checked without waiting.
    delegate.open({"quillet://search?q=later"});
    EXPECT_EQ(handled, QStringList({"quillet://search?q=later"}));
    EXPECT_TRUE(created.pendingURLs().empty());
}

TEST_F(AppDelegateTest, OtherSchemesAndCapitalisedOnesAreDropped) {
    writeLibrary({{"notes/a.md", "# A\n"}});
    auto& created = makeModel();
    launch(created);
    delegate.setModel(&created);
    delegate.open({"QUILLET://search?q=x", "Quillet://search?q=x", "https://example.com/a.md", "mailto:a@b.c",
                   "not a url"});
    settle();
    // The model has already launched, so an accepted link would show up in handled. Both lists
    // staying empty means the strings were dropped and not merely queued.
    EXPECT_TRUE(handled.isEmpty());
    EXPECT_TRUE(created.pendingURLs().empty());
    // The https address ends in .md, but the suffix does not turn it into a file to open.
    EXPECT_TRUE(created.selection().empty());
}

TEST_F(AppDelegateTest, SeveralFilesReachTheModelAsOneListAndTheFirstOpens) {
    writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
    auto& created = makeModel();
    launch(created);
    delegate.setModel(&created);
    // b leads although a sorts before it, so the selection can tell the given order from an
    // alphabetical one.
    delegate.open({fileURL("notes/b.md"), fileURL("notes/a.md"), fileURL("notes/c.md")});
    ASSERT_TRUE(waitUntil([&] { return !created.selection().empty(); }));
    // Settling once more gives the later files a chance to replace the selection, which must still
    // hold b alone.
    settle();
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{idOf("notes/b.md")});
}

TEST(LaunchArguments, PathsBecomeFileURLsAndLinksStayAsWritten) {
    // Five arguments give three URLs: the option and the empty string are left out. The relative
    // path is joined to the second parameter, so "notes/a b.md" ends up below /home/al, while the
    // absolute path ignores it.
    auto urls = LaunchArguments::urls(
        {"quillet://Search?q=中文", "notes/a b.md", "/tmp/x.md", "--reverse", ""}, "/home/al");
    ASSERT_EQ(urls.size(), 3);
    EXPECT_EQ(urls[0], "quillet://Search?q=中文");
    EXPECT_EQ(QUrl(urls[1]).toLocalFile(), "/home/al/notes/a b.md");
    EXPECT_EQ(QUrl(urls[2]).toLocalFile(), "/tmp/x.md");
}

class QuitRuleTest : public AppDelegateTest {
protected:
    // The callback is the late answer. After later it is awaited until replies reaches 1; after
    // now it must stay unused.
    AppDelegate::TerminateReply ask() {
        return delegate.shouldTerminate([this] { ++replies; });
    }
    int replies = 0;
};

TEST_F(QuitRuleTest, WithoutUnsavedTextTheQuitGoesAheadNow) {
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::now); // no model at all
    auto& created = makeModel();
    delegate.setModel(&created);
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::now); // no editor
    auto path = writeNote("note.md", "# Same\n");
    // An editor alone does not delay the quit: its two texts are equal, so there is nothing to
    // write.
    created.setEditor(std::make_shared<SavingEditor>(path, "# Same\n", "# Same\n"));
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::now);
    settle();
    EXPECT_EQ(replies, 0);
}

TEST_F(QuitRuleTest, UnsavedTextIsWrittenBeforeTheQuitGoesOn) {
    auto& created = makeModel();
    delegate.setModel(&created);
    auto path = writeNote("note.md", "# Old\n");
    auto editor = std::make_shared<SavingEditor>(path, "# Old\n", "# New 中文\n");
    created.setEditor(editor);
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::later);
    EXPECT_EQ(replies, 0); // the write is still running
    ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
    // The file is read without further waiting, because the reply may only come once the write has
    // finished.
    EXPECT_EQ(readFile(path), "# New 中文\n");
}

TEST_F(QuitRuleTest, AConflictWritesNothingKeepsTheTextAndTheQuitGoesOn) {
    auto& created = makeModel();
    delegate.setModel(&created);
    auto path = writeNote("note.md", "# Theirs\n");
    auto editor = std::make_shared<SavingEditor>(path, "# Base\n", "# Mine\n");
    editor->hasConflict = true;
    created.setEditor(editor);
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::later);
    ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
    // One save was tried and refused. The quit goes on without a second try, and the file and the
    // editor keep their differing texts.
    EXPECT_EQ(editor->saves, 1);
    EXPECT_EQ(readFile(path), "# Theirs\n");
    EXPECT_EQ(editor->text(), "# Mine\n");
}

TEST_F(QuitRuleTest, DuringARecordingTheQuitAsksAndWaitsForTheSave) {
    auto& created = makeModel();
    delegate.setModel(&created);
    auto path = writeNote("note.md", "# Old\n");
    created.setEditor(std::make_shared<SavingEditor>(path, "# Old\n", "# New\n"));
    RecordingLibrary::Environment environment;
    environment.folder = home + "/录音";
    environment.recorder.engine = std::make_shared<FakeSpeechEngine>();
    // Null until the recorder calls makeInput. Ownership goes to the recorder with the returned
    // pointer, so this one only borrows the object and must not be used before the recording phase
    // is reached.
    FakeAudioInput* input = nullptr;
    environment.recorder.makeInput = [&input] {
        auto made = std::make_unique<FakeAudioInput>();
        input = made.get();
        return made;
    };
    environment.recorder.chooseLocale = [](const SpeechEngine& engine) {
        return SpeechSetup::locale(engine, "en_US", std::vector<std::string>{});
    };
    environment.recorder.beginActivity = nullptr;
    RecordingLibrary recordings(environment);
    delegate.setRecordings(&recordings);
    // Recordings are attached but none is running, so closing the last window still ends the
    // application. This is the baseline for the two refusals below.
    EXPECT_TRUE(delegate.shouldTerminateAfterLastWindowClosed());
    recordings.record();
    ASSERT_TRUE(
        waitUntil([&] { return recordings.recorder().phase().kind == Recorder::Phase::Kind::recording; }));
    // 48000 samples at 48000 Hz on one channel make one second of sound at a constant level of
    // 0.3.
    ASSERT_TRUE(input->feed(
        AudioBuffer::fromFloats(AudioFormat::standard(48000, 1), std::vector<float>(48000, 0.3f))));
    EXPECT_FALSE(delegate.shouldTerminateAfterLastWindowClosed())
        << "closing the last window keeps a recording";

    int questions = 0;
    bool answer = false;
    // answer is captured by reference, so setting it to true later turns the same handler from
    // refusing to agreeing.
    delegate.confirmQuitWhileRecording = [&] {
        ++questions;
        return answer;
    };
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::cancel) << "继续录音";
    EXPECT_EQ(recordings.recorder().phase().kind, Recorder::Phase::Kind::recording);

    answer = true;
    EXPECT_EQ(ask(), AppDelegate::TerminateReply::later) << "保存并退出";
    // Each of the two quit attempts asked once; the earlier refusal is not remembered.
    EXPECT_EQ(questions, 2);
    ASSERT_TRUE(waitUntil([&] { return replies == 1; }));
    // The quit went on only once the recording and the text were saved.
    ASSERT_EQ(recordings.recordings().size(), 1u);
    EXPECT_EQ(recordings.recordings()[0].state, Recording::State::ready);
    EXPECT_TRUE(std::filesystem::exists(RecordingStore(home + "/录音").audioURL(recordings.recordings()[0])));
    EXPECT_EQ(readFile(path), "# New\n");
    // The recording is finished by now, so only the visible panel can account for this refusal.
    delegate.isRecorderPanelVisible = [] { return true; };
    EXPECT_FALSE(delegate.shouldTerminateAfterLastWindowClosed()) << "nor does a visible recorder panel";
}

} // namespace
} // namespace quillet::testing
