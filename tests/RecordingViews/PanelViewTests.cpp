// The recorder panel's views over a real recorder and hub (fake microphone, a recogniser the
// test drives, a clock moved by hand): the layout rule and the window sizes it asks for, the
// card's buttons and title, the live transcript's three states, the level meter, the pill, the
// message card and the finished recording's detail.
#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "PanelTestSupport.hpp"
#include "Views/Recording/LiveTranscript.hpp"
#include "Views/Recording/MessageCard.hpp"
#include "Views/Recording/RecordingCard.hpp"
#include "Views/Recording/RecordingDot.hpp"
#include "Views/Recording/RecordingPill.hpp"
#include "Views/Recording/Waveform.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

namespace quillet::testing {
namespace {

using Kind = Recorder::Phase::Kind;
using Phase = Recorder::Phase;

// Preparing, failed and finishing give the message whatever the two flags say in these cases.
// While recording or paused the collapsed flag picks between pill and card, and an earlier
// finished recording does not matter. In the idle phase a finished recording gives the detail, and
// without one the message is left.
TEST(RecorderPanelView, PicksTheLayoutFromThePhase) {
    struct Case {
        Phase phase;
        bool collapsed;
        bool finished;
        RecorderLayout expected;
    };
    const Case cases[] = {
        {Phase::preparing("正在准备…"), false, false, RecorderLayout::message},
        {Phase::failed("无法录音", Phase::Remedy::openSettings), true, true, RecorderLayout::message},
        {Phase::finishing(), true, false, RecorderLayout::message},
        {Phase::recording(), false, true, RecorderLayout::card},
        {Phase::recording(), true, false, RecorderLayout::pill},
        {Phase::paused(), true, false, RecorderLayout::pill},
        {Phase::paused(), false, false, RecorderLayout::card},
        {Phase::idle(), false, true, RecorderLayout::detail},
        {Phase::idle(), true, false, RecorderLayout::message},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderPanelView::layoutFor(c.phase, c.collapsed, c.finished), c.expected)
            << int(c.phase.kind) << " collapsed " << c.collapsed << " finished " << c.finished;
}

TEST(RecorderPanelView, TheMeterDrawsAStubForSilenceAndAccentsTheNewestBars) {
    // Levels come oldest first, and the last argument says how many bars at the end are accented,
    // here the fourth and the fifth. A bar is 3 wide with a gap of 2, so the second starts at x =
    // 5. Its height is level × 24 but at least 3, and it is centred: (24 − 3) / 2 = 10.5.
    const auto bars = Waveform::bars({0.0f, 1.0f, 0.5f, -1.0f, 2.0f}, 24, 2);
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_EQ(bars[0].rect, QRectF(0, 10.5, 3, 3)) << "silence: a 3-point stub, centred";
    EXPECT_EQ(bars[1].rect, QRectF(5, 0, 3, 24)) << "level 1: as high as the meter";
    EXPECT_EQ(bars[2].rect.height(), 12);
    EXPECT_EQ(bars[3].rect.height(), 3) << "out-of-range levels are clamped";
    EXPECT_EQ(bars[4].rect.height(), 24);
    EXPECT_FALSE(bars[2].accent);
    EXPECT_TRUE(bars[3].accent && bars[4].accent);

    const auto card = Waveform::bars(std::vector<float>(48, 0.2f), 24, 16);
    // With 48 bars and 16 accented, the accent starts at index 48 − 16 = 32, which the two checks
    // below pin from both sides.
    EXPECT_EQ(std::count_if(card.begin(), card.end(), [](const auto& bar) { return bar.accent; }), 16);
    EXPECT_FALSE(card[31].accent);
    EXPECT_TRUE(card[32].accent);
    // The last bar has no gap after it: 47 × 5 + 3 = 238, and for 14 bars 13 × 5 + 3 = 68.
    EXPECT_EQ(Waveform::width(48), 238);
    EXPECT_EQ(Waveform::width(14), 68);
    // More accent than bars: all red.
    const auto few = Waveform::bars(std::vector<float>(5, 0.2f), 16, 14);
    EXPECT_TRUE(std::all_of(few.begin(), few.end(), [](const auto& bar) { return bar.accent; }));
}

// The accessors below go through panel(), which needs a window, so they can be used only after the
// first show. startRecording() brings that about through the hub's showPanel hook.
class RecorderPanelViews : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        makeController();
    }
    RecordingCard& card() { return *view().recordingCard(); }
    RecordingPill& pill() { return *view().pill(); }
    MessageCard& message() { return *view().messageCard(); }
    LiveTranscript& transcript() { return *card().transcript(); }
    // Gives the recogniser one result lasting a second, then drains so that the recorder and the
    // views have taken it in. A result that is not final stands for the sentence still being
    // spoken.
    void deliver(const std::string& text, bool isFinal, double start = 0) {
        rig.engine->deliver({text, start, start + 1, isFinal});
        drain();
    }
    // Feeds a second of sound and moves the clock by the same second before stopping. The drain
    // after the await lets the views catch up with the finished recording.
    void stop() {
        feed(1.0);
        tick(4);
        await(hub->stopRecording());
        drain();
    }
};

TEST_F(RecorderPanelViews, TheMarkButtonCountsMarksAndCtrlMMarks) {
    startRecording();
    ASSERT_EQ(view().currentContent(), &card());
    EXPECT_EQ(card().markButton()->text(), "打点");
    EXPECT_EQ(card().markButton()->toolTip(), "标记“这里重要”：总结时优先提到，导出的原文里加粗（Ctrl+M）");
    for (int n = 0; n < 3; ++n)
        QTest::mouseClick(card().markButton(), Qt::LeftButton);
    EXPECT_EQ(hub->recorder().marks().size(), 3u);
    EXPECT_EQ(card().markButton()->text(), "打点 · 3");

    // Qt fires a shortcut only in the active window, and the panel does not take the focus in the
    // card layout, so the test activates it and waits for that before pressing the keys.
    QApplication::setActiveWindow(&panel());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &panel(); }));
    QTest::keyClick(&panel(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_EQ(hub->recorder().marks().size(), 4u);
    EXPECT_EQ(card().markButton()->text(), "打点 · 4");
}

TEST_F(RecorderPanelViews, PausingChangesTheTitleTheButtonAndTheDot) {
    startRecording();
    // The title and the dot's colour are noted before the pause, because the last checks require
    // the same values to come back on resuming.
    const QString title = QString::fromStdString(hub->recorder().current()->title);
    ASSERT_FALSE(title.isEmpty());
    EXPECT_EQ(card().title(), title);
    EXPECT_EQ(card().pauseButton()->text(), "暂停");
    EXPECT_TRUE(card().dot()->isPulsing());
    const QColor red = card().dot()->colour();

    QTest::mouseClick(card().pauseButton(), Qt::LeftButton);
    ASSERT_EQ(hub->recorder().phase().kind, Kind::paused);
    EXPECT_EQ(card().title(), "已暂停");
    EXPECT_EQ(card().pauseButton()->text(), "继续");
    EXPECT_TRUE(card().dot()->isPaused());
    EXPECT_FALSE(card().dot()->isPulsing());
    // The pulse must not leave the dot frozen half faded: paused means fully opaque, in another
    // colour.
    EXPECT_EQ(card().dot()->opacity(), 1.0);
    EXPECT_NE(card().dot()->colour(), red);

    QTest::mouseClick(card().pauseButton(), Qt::LeftButton);
    ASSERT_EQ(hub->recorder().phase().kind, Kind::recording);
    EXPECT_EQ(card().title(), title);
    EXPECT_EQ(card().pauseButton()->text(), "暂停");
    EXPECT_TRUE(card().dot()->isPulsing());
    EXPECT_EQ(card().dot()->colour(), red);
}

TEST_F(RecorderPanelViews, TheSilenceWarningStandsInForTheTranscriptWhileItLasts) {
    startRecording();
    EXPECT_EQ(transcript().content(), LiveTranscript::Content::placeholder);
    EXPECT_EQ(transcript().shownText(), "说话后这里会出现文字");
    deliver("hello there", true);
    EXPECT_EQ(transcript().shownText(), "hello there");

    // 41 ticks of 250 ms make 10.25 s; 40 would land exactly on 10 s.
    tick(41); // more than 10 s without sound
    ASSERT_TRUE(hub->recorder().isSilent());
    EXPECT_EQ(transcript().content(), LiveTranscript::Content::silenceWarning);
    EXPECT_EQ(transcript().shownText(), "10 秒没有听到声音，检查一下麦克风？");

    // Sound ends the silence once the recorder has gone through another tick. The earlier text
    // comes back unchanged, so the warning covers the transcript without clearing it.
    feed(0.2);
    tick();
    ASSERT_FALSE(hub->recorder().isSilent());
    EXPECT_EQ(transcript().content(), LiveTranscript::Content::transcript);
    EXPECT_EQ(transcript().shownText(), "hello there");
}

TEST_F(RecorderPanelViews, ALongRecordingShowsItsLast40SegmentsAndTheSentenceBeingSpoken) {
    startRecording();
    std::vector<std::string> latest;
    for (int n = 1; n <= 100; ++n) {
        const std::string text = "s" + std::to_string(n) + " said a few words";
        rig.engine->deliver({text, double(n), double(n) + 1, true});
        // Of the 100 segments, numbers 61 to 100 are the 40 that the view should still show.
        if (n > 60) latest.push_back(text);
    }
    drain();
    // The recorder keeps all 100 segments; the cut to 40 is made in the view alone.
    ASSERT_EQ(hub->recorder().segments().size(), 100u);
    // The unfinished sentence comes on top of the 40 segments and does not push one of them out.
    deliver("and so on", false);
    EXPECT_EQ(transcript().content(), LiveTranscript::Content::transcript);
    const QString shown = transcript().shownText();
    // Finished segments are joined with spaces, while the live text is appended as delivered, with
    // no space added before it.
    EXPECT_EQ(shown, QString::fromStdString(Recording::joined(latest) + "and so on"));
    EXPECT_TRUE(shown.startsWith("s61 said a few words s62"));
    EXPECT_FALSE(shown.contains("s60 "));
    EXPECT_TRUE(shown.endsWith("s100 said a few wordsand so on"));
    // The view stays at its end, also as the window grows to the card.
    ASSERT_TRUE(settled());
    drain();
    // The scroll position is read after the animation has ended, because the room for the text
    // changes while the window grows.
    QScrollBar* bar = transcript().transcriptView()->verticalScrollBar();

    // Without overflow the maximum would be 0 and the comparison below would hold even if the view
    // never scrolled.
    EXPECT_GT(bar->maximum(), 0) << "forty segments overflow the card";
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(RecorderPanelViews, AnAudioOnlyRecordingShowsItsNoteInPlaceOfThePlaceholder) {
    rig.locale = "zh_CN"; // the recogniser knows English only
    startRecording();
    ASSERT_TRUE(hub->recorder().transcriptNote());
    // The note is a different text within the placeholder state, not a state of its own.
    EXPECT_EQ(transcript().content(), LiveTranscript::Content::placeholder);
    EXPECT_EQ(transcript().shownText().toStdString(), Recorder::audioOnlyNote);
}

TEST_F(RecorderPanelViews, TheMetersFollowTheRecorderLevels) {
    startRecording();
    feed(0.5);
    const auto& levels = hub->recorder().levels();
    // This has to stop the test on failure, because the pill's check below steps back 14 from the
    // end of the same vector.
    ASSERT_EQ(levels.size(), Recorder::levelCount);
    // The card takes all the levels and the pill the newest 14. The pill is kept up to date
    // although the card is the one on show, so folding has current levels at hand.
    EXPECT_EQ(card().waveform()->levels(), levels);
    EXPECT_EQ(card().waveform()->accentCount(), 16);
    EXPECT_EQ(card().waveform()->sizeHint(), QSize(238, 24));
    EXPECT_EQ(pill().waveform()->levels(), std::vector<float>(levels.end() - 14, levels.end()));
    EXPECT_EQ(pill().waveform()->sizeHint(), QSize(68, 16));
    EXPECT_EQ(card().elapsedLabel()->text().toStdString(), RecordingTime::format(hub->recorder().elapsed()));
}

TEST_F(RecorderPanelViews, EachLayoutChangeAppliesItsSizeOnce) {
    controller->show();
    // The spy needs the view, which exists only once the panel has been shown. The panel is then
    // already in the message layout, so preparing brings no signal and the first one recorded is
    // the card.
    QSignalSpy chosen(&view(), &RecorderPanelView::layoutChosen);
    // The layout changes at once but the size only by animation, so the layout is checked first
    // and the size after settling.
    auto sizeSettlesAt = [&](RecorderLayout layout) {
        EXPECT_EQ(controller->layout(), layout);
        EXPECT_TRUE(settled());
        EXPECT_EQ(panel().size(), windowSize(layout));
    };
    startRecording();
    sizeSettlesAt(RecorderLayout::card);
    QTest::mouseClick(card().collapseButton(), Qt::LeftButton);
    EXPECT_EQ(view().currentContent(), &pill());
    sizeSettlesAt(RecorderLayout::pill);
    // A click on the pill away from its stop button unfolds it.
    QTest::mouseClick(&pill(), Qt::LeftButton, {}, QPoint(90, 22));
    EXPECT_FALSE(controller->isCollapsed());
    sizeSettlesAt(RecorderLayout::card);
    stop();
    sizeSettlesAt(RecorderLayout::detail);

    std::vector<RecorderLayout> layouts;
    for (const auto& arguments : chosen)
        layouts.push_back(arguments.at(0).value<RecorderLayout>());
    // The message between the card and the detail comes from the finishing phase, while the
    // recording is being saved. A repeated entry would mean that a layout was applied twice.
    const std::vector<RecorderLayout> expected{RecorderLayout::card, RecorderLayout::pill,
                                               RecorderLayout::card, RecorderLayout::message,
                                               RecorderLayout::detail};
    EXPECT_EQ(layouts, expected);
}

TEST_F(RecorderPanelViews, TheDetailShowsTheFinishedRecordingAndIsEmptyWithoutIt) {
    startRecording();
    stop();
    ASSERT_TRUE(hub->finishedID());
    ASSERT_EQ(view().layout(), RecorderLayout::detail);
    RecordingDetailView* detail = view().detailView();
    // A missing view must end the test here, since the following lines dereference it.
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->inPanel());
    ASSERT_NE(detail->document(), nullptr);
    EXPECT_EQ(detail->document()->recording().id, *hub->finishedID());
    EXPECT_TRUE(panel().takesFocus());

    // The finished recording goes to the Trash: the panel stays in the detail layout, empty.
    hub->trash(*hub->finishedID());
    drain();
    // The hub still names the finished recording after it has gone to the Trash, and that is what
    // keeps the detail layout. The view then finds no recording to show and leaves the content
    // without child widgets.
    ASSERT_TRUE(hub->finishedID());
    EXPECT_EQ(view().layout(), RecorderLayout::detail);
    EXPECT_EQ(view().detailView(), nullptr);
    EXPECT_TRUE(view().currentContent()->findChildren<QWidget*>().isEmpty());
}

TEST_F(RecorderPanelViews, AFailedStartShowsOnlyTheMessageAndTheCloseButton) {
    struct Case {
        std::function<void()> arrange;
        const char* fault;
    };
    // Stays null in the first case, where the start fails without any question being asked. The
    // loop uses it to tell whether there is a permission to answer.
    std::shared_ptr<QPromise<bool>> refusal;
    const Case cases[] = {
        {[&] { rig.engine->installed = false; }, "a missing speech model"},
        {[&] {
             // Both cases run on the same rig, so the model missing from the first one has to be
             // put back, or the start would fail before reaching the microphone.
             rig.engine->installed = true;
             refusal = pendingAnswer();
             rig.permissions.push_back(refusal);
         },
         "a refused microphone: no system settings to open here"},
    };
    for (const auto& c : cases) {
        c.arrange();
        hub->record();
        if (refusal) {
            // The refusal is given only once the recorder is preparing, that is, while it is
            // waiting for the answer.
            ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::preparing; }));
            answer(*refusal, false);
        }
        ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::failed; })) << c.fault;
        ASSERT_EQ(view().currentContent(), &message()) << c.fault;
        EXPECT_EQ(message().titleLabel()->text(), "无法录音") << c.fault;
        EXPECT_TRUE(message().messageLabel()->isVisible()) << c.fault;
        EXPECT_EQ(message().messageLabel()->text().toStdString(), hub->recorder().phase().message) << c.fault;
        // isVisible() is true only when all parents are visible too, so these checks also need the
        // panel on screen and must come before the click that closes it.
        EXPECT_TRUE(message().closeButton()->isVisible()) << c.fault;
        EXPECT_FALSE(message().progressBar()->isVisible()) << c.fault;
        EXPECT_FALSE(message().savingRow()->isVisible()) << c.fault;
        // Goes through all buttons of the card, so that one offering a remedy would be noticed as
        // well.
        for (auto* button : message().findChildren<QAbstractButton*>())
            EXPECT_TRUE(button == message().closeButton() || !button->isVisible()) << c.fault;

        QTest::mouseClick(message().closeButton(), Qt::LeftButton);
        // Closing also clears the failure, so the next case starts from an idle recorder.
        EXPECT_EQ(hub->recorder().phase().kind, Kind::idle) << c.fault;
        EXPECT_FALSE(controller->isVisible()) << c.fault;
    }
    EXPECT_EQ(quits, 0);
}

TEST_F(RecorderPanelViews, PreparingShowsTheMessageWithProgressAndCanBeGivenUp) {
    auto permission = pendingAnswer();
    rig.permissions.push_back(permission);
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::preparing; }));
    EXPECT_EQ(message().titleLabel()->text(), "准备录音");
    EXPECT_EQ(message().messageLabel()->text(), "正在准备…");
    EXPECT_TRUE(message().progressBar()->isVisible());
    // Qt draws a progress bar whose minimum and maximum are both 0 as a busy indicator.
    EXPECT_EQ(message().progressBar()->maximum(), 0) << "no fraction: indeterminate";
    EXPECT_TRUE(message().closeButton()->isVisible());
    // Set before the click, because whether to quit is decided when the panel closes.
    mainWindowVisible = false;
    QTest::mouseClick(message().closeButton(), Qt::LeftButton);
    EXPECT_EQ(hub->recorder().phase().kind, Kind::idle);
    EXPECT_EQ(quits, 1) << "closed with no main window: the application ends";
    // The permission arrives after the user has given up. It must not start a recording that
    // nobody is waiting for, so the recorder stays idle.
    answer(*permission, true);
    drain();
    EXPECT_EQ(hub->recorder().phase().kind, Kind::idle);
}

TEST_F(RecorderPanelViews, ADragOnTheCardsSurfaceMovesTheWindowAndAClickOnItDoesNot) {
    startRecording();
    // The start position counts only once the growth to the card has ended; otherwise the
    // animation would move the window as well.
    ASSERT_TRUE(settled());
    const QPoint start = panel().pos();
    // Between the clock and the meter: no control there.
    QWidget* surface = card().elapsedLabel();
    const QPoint grip(200, 10);
    QTest::mouseClick(surface, Qt::LeftButton, {}, grip);
    EXPECT_EQ(panel().pos(), start);
    EXPECT_FALSE(controller->isCollapsed()) << "only the pill unfolds on a click";

    QTest::mousePress(surface, Qt::LeftButton, {}, grip);
    // One move: the widget's own coordinates travel with the window.
    QTest::mouseMove(surface, grip + QPoint(-60, 80));
    // The window has followed the pointer, so in the widget's own coordinates the pointer is back
    // at the grip when the button is released.
    QTest::mouseRelease(surface, Qt::LeftButton, {}, grip);
    EXPECT_EQ(panel().pos(), start + QPoint(-60, 80));
    ASSERT_TRUE(waitUntil([&] { return stored.count(RecorderPlacement::key(laptop.name)) == 1; }));
    // The card goes from (1108, 44) to (1048, 124), so dx = 1440 − 1048 − 320 = 72 and dy = 124 −
    // 32 = 92. Neither is below the snap distance of 28, so the position is stored as it was
    // dropped.
    EXPECT_EQ(stored[RecorderPlacement::key(laptop.name)], R"({"right":true,"top":true,"dx":72,"dy":92})");
}

TEST_F(RecorderPanelViews, ThePillShowsTheClockAndStops) {
    startRecording();
    feed(2.0);
    // Eight ticks of 250 ms match the two seconds of sound and give the 00:02 expected below.
    tick(8);
    controller->collapse();
    ASSERT_EQ(view().currentContent(), &pill());
    EXPECT_EQ(pill().elapsedLabel()->text(), "00:02");
    EXPECT_EQ(pill().toolTip(), "点一下展开");
    EXPECT_EQ(pill().stopButton()->accessibleName(), "结束录音");
    // The stop button sits on the pill, whose surface unfolds on a click, so the click must not
    // reach the pill as well. Saving goes on after the click, hence the wait for the finished
    // recording.
    QTest::mouseClick(pill().stopButton(), Qt::LeftButton);
    EXPECT_TRUE(controller->isCollapsed()) << "the stop button does not unfold the pill";
    ASSERT_TRUE(waitUntil([&] { return hub->finishedID().has_value(); }));
    EXPECT_EQ(view().layout(), RecorderLayout::detail);
}

} // namespace
} // namespace quillet::testing
