// The tab area and the player of a recording's detail view: which content or placeholder each
// tab shows, the transcript rows' emphasis and highlight, clicks that play, the summary's
// sections and times, the time parser, the progress labels and the slider.
#include "DetailTestSupport.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Recording/JobProgressView.hpp"
#include "Views/Recording/PlayerBar.hpp"
#include "Views/Recording/SegmentRow.hpp"
#include "Views/Recording/TabContent.hpp"
#include "Views/Recording/TranscriptList.hpp"

#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <cmath>

namespace quillet::testing {
namespace {

// The helpers read the current `view`, which each show() replaces, so call them only after show().
// They look widgets up again on each call, because the tab area swaps its content as the document
// changes and a kept pointer could dangle.
class RecordingViewTabs : public DetailTest {
protected:
    TabContent& area() { return *view->tabContent(); }
    // Null while a placeholder or a progress view takes the place of the rows; the tests use that
    // as their sign. semibold() and current() dereference it unchecked.
    TranscriptList* rows() { return area().findChild<TranscriptList*>("transcriptList"); }
    bool semibold(int row) {
        return rows()->model()->index(row, 0).data(Qt::FontRole).value<QFont>().weight() == QFont::DemiBold;
    }
    bool current(int row) { return rows()->model()->index(row, 0).data(SegmentRow::CurrentRole).toBool(); }
    // Skips placeholders that exist but are hidden, and gives an empty string when none shows.
    QString placeholderText() {
        for (auto* state : area().findChildren<EmptyState*>("tabPlaceholder"))
            if (state->isVisibleTo(&area())) return state->descriptionLabel()->text();
        return {};
    }
};

TEST_F(RecordingViewTabs, TheTranscriptTabFollowsTheStateAndTheSegments) {
    struct Case {
        State state;
        bool segments;
        const char* detail; // the placeholder's text; none when rows show
        const char* button;
        bool warning;
    };
    // Segments decide whether rows show, and the state decides the rest: the warning above
    // existing rows, or the placeholder's wording and button when there are none. An interrupted
    // transcription therefore keeps its rows, with a warning.
    const Case cases[] = {
        {State::needsTranscription, true, nullptr, nullptr, true},
        {State::needsTranscription, false, "还没有转写。在本机把整段音频转成文字，不联网。", "开始转写",
         false},
        {State::ready, false, "这段录音里没有识别到说话。", "重新转写", false},
        {State::ready, true, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(storedName(c.state)) + (c.segments ? " with segments" : " without"));
        auto made = recording(c.state, c.segments ? std::vector<Recording::Segment>{{0, 2, "大家好"}}
                                                  : std::vector<Recording::Segment>{});
        show(open(made));
        auto* warning = area().findChild<QWidget*>("incompleteWarning");
        if (c.detail) {
            EXPECT_EQ(placeholderText(), QString::fromUtf8(c.detail));
            EXPECT_NE(visibleButton(&area(), QString::fromUtf8(c.button)), nullptr);
            EXPECT_EQ(rows(), nullptr);
        } else {
            ASSERT_NE(rows(), nullptr);
            EXPECT_EQ(rows()->model()->rowCount(), 1);
            // The warning widget must exist for a ready recording too; only its visibility differs
            // between the two cases with rows.
            ASSERT_NE(warning, nullptr);
            EXPECT_EQ(warning->isVisibleTo(&area()), c.warning);
            if (c.warning) {
                EXPECT_TRUE(visibleTexts(warning).contains(QString::fromUtf8(TabContent::incompleteWarning)));
            }
        }
        // show() builds the new view before it releases the old one, so the reset keeps two views
        // from existing at once.
        view.reset();
    }
}

// The click only starts the job, so the rows have to be awaited. The empty segment list is what
// brings up the placeholder with its button.
TEST_F(RecordingViewTabs, StartTranscriptionFromThePlaceholderFillsTheRows) {
    auto& document = open(recording(State::needsTranscription, {}));
    show(document);
    QPushButton* start = visibleButton(&area(), "开始转写");
    ASSERT_NE(start, nullptr);
    start->click();
    ASSERT_TRUE(waitUntil([&] { return rows() != nullptr; }));
    EXPECT_EQ(rows()->model()->index(0, 0).data().toString(), "hello there");
    EXPECT_EQ(document.recording().state, State::ready);
}

TEST_F(RecordingViewTabs, AMarkWithinASecondOfASegmentMakesItsRowSemibold) {
    // The first segment runs from 10 to 12, so a mark counts from 9 to 13 with both ends included;
    // 8.99 and 13.01 fall just outside. The segment at 30 is out of reach of all four marks.
    const std::pair<double, bool> cases[] = {{9.0, true}, {13.0, true}, {13.01, false}, {8.99, false}};
    for (const auto& [mark, marked] : cases) {
        SCOPED_TRACE("mark at " + std::to_string(mark));
        Recording made = recording(State::ready, {{10.0, 12.0, "第一段"}, {30, 32, "第二段"}});
        made.marks = {mark};
        show(open(made));
        EXPECT_EQ(semibold(0), marked);
        EXPECT_FALSE(semibold(1));
        view.reset();
    }
}

TEST_F(RecordingViewTabs, OnlyTheRowHoldingThePlayingPositionIsHighlighted) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}, {2, 4, "二"}, {4, 6, "三"}}));
    show(document);
    // The position sits exactly on the boundary between two segments. A segment holds its start
    // but not its end, so 2.0 belongs to the second row alone and two rows never light up
    // together.
    document.seek(2.0, RecordingDocument::Playback::play);
    EXPECT_FALSE(current(0)) << "a segment ends before its end";
    EXPECT_TRUE(current(1)) << "the next one starts there";
    EXPECT_FALSE(current(2));

    document.togglePlayback();
    ASSERT_FALSE(document.isPlaying());
    EXPECT_FALSE(current(0) || current(1) || current(2)) << "nothing is highlighted while paused";
    // A seek without the play argument leaves the recording paused, so the third row stays plain
    // although 5.0 lies inside it.
    document.seek(5.0);
    EXPECT_FALSE(current(2));
}

TEST_F(RecordingViewTabs, ClickingARowPlaysFromItsStart) {
    auto& document = open(recording(State::ready, {{0, 2, "一"}, {7.5, 9, "二"}}));
    show(document);
    QCoreApplication::processEvents();
    // visualRect answers in the viewport's coordinates, which is why the click below goes to the
    // viewport and not to the list.
    const QRect second = rows()->visualRect(rows()->model()->index(1, 0));
    ASSERT_FALSE(second.isEmpty());
    QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(document.isPlaying());
    EXPECT_DOUBLE_EQ(document.currentTime(), 7.5);
    EXPECT_EQ(rows()->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "从这里播放");
}

TEST_F(RecordingViewTabs, ASummaryShowsItsNonEmptySectionsAndPlaysFromAPointsTime) {
    Recording made = recording(State::ready, {{0, 2, "一"}});
    made.summary =
        RecordingSummary{"标题不在这里", {}, {{"先发测试版", "04:12"}, {"再说", "大约一半的时候"}}, {}};
    auto& document = open(made);
    show(document);
    // No setTab comes before this: a recording that already has a summary opens on the summary
    // tab.
    ASSERT_EQ(document.tab(), Tab::summary);
    QStringList headings;
    for (auto* section : area().findChildren<QWidget*>("summarySection"))
        headings << section->accessibleName();
    // Only the list of points has entries, so one heading is left and the empty lists get none.
    EXPECT_EQ(headings, QStringList{"要点"});
    EXPECT_FALSE(visibleTexts(&area()).contains("标题不在这里"));
    EXPECT_TRUE(visibleTexts(&area()).contains("再说")) << "a point without a usable time keeps its text";
    const auto times = area().findChildren<QPushButton*>("pointTime");
    // Two points but one button: the second point's time is words, which the parser rejects.
    ASSERT_EQ(times.size(), 1);
    EXPECT_EQ(times.front()->text(), "04:12");
    times.front()->click();
    EXPECT_TRUE(document.isPlaying());
    // 04:12 is 4 * 60 + 12 = 252 seconds.
    EXPECT_DOUBLE_EQ(document.currentTime(), 252);
}

TEST(RecordingViewTime, SecondsReadsTwoOrThreeNumbers) {
    // Pieces between colons that are empty or not numbers are dropped before counting, and two or
    // three numbers must remain. So "x:04:12" reads as 04:12, and "nan:1:2" as 1 * 60 + 2 = 62,
    // while "12" has too few and "1:2:3:4" too many. With three, the first is hours: 3600 + 120 +
    // 3 = 3723.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"04:12", 252},
        {"1:02:03", 3723},
        {"4:5.5", 245.5},
        {"00:00", 0},
        {"04::12", 252},
        {"x:04:12", 252},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"大约:一半", std::nullopt},
        {"inf:1", std::nullopt},
        {"nan:1:2", 62},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TabContent::seconds(QString::fromUtf8(text)), expected) << text;
}

TEST(RecordingViewJobProgressView, LabelsCarryTheWholePercentBelowTheFraction) {
    // Percentages round down, so 0.999 stays at 99% and 100% appears only at the end. 0.29 guards
    // the arithmetic: 0.29 * 100 is slightly under 29 in floating point, and plain truncation
    // would show 28%. A missing or NaN fraction gives the label without a number.
    const std::tuple<const char*, std::optional<double>, const char*> cases[] = {
        {"正在润色", 0.456, "正在润色… 45%"},    {"正在润色", 0.999, "正在润色… 99%"},
        {"正在总结", 0.29, "正在总结… 29%"},     {"正在总结", 1.0, "正在总结… 100%"},
        {"正在转写", std::nullopt, "正在转写…"}, {"正在转写", std::nan(""), "正在转写…"},
    };
    for (const auto& [label, fraction, shown] : cases)
        EXPECT_EQ(JobProgressView::text(QString::fromUtf8(label), fraction), QString::fromUtf8(shown))
            << shown;
}

TEST_F(RecordingViewTabs, ARunningJobShowsItsProgressAndCancelStopsIt) {
    // Closing the fake model holds its answer back, so the job stays running while the progress is
    // checked. It has to happen before the job starts.
    llm->close();
    auto& document = open(recording(State::ready, {{0, 2, "一"}}));
    document.setTab(Tab::polished);
    show(document);
    (void)document.start(Tab::polished);
    ASSERT_TRUE(waitUntil([&] { return llm->isWaiting(); }));
    auto* progress = area().findChild<JobProgressView*>();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->textLabel()->text(), "正在润色… 0%");
    EXPECT_TRUE(progress->bar()->isVisibleTo(progress));
    EXPECT_EQ(view->regenerateButton()->isVisibleTo(view.get()), false);

    // Cancel comes while the model is still held, so the job cannot finish by itself first.
    // Opening it afterwards lets the held call return.
    visibleButton(progress, "取消")->click();
    llm->open();
    ASSERT_TRUE(waitUntil([&] { return !document.polishJob().isRunning(); }));
    // The replaced view goes with the next deferred deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(area().findChild<JobProgressView*>(), nullptr);
}

class RecordingViewPlayer : public DetailTest {};

TEST_F(RecordingViewPlayer, TheSliderSpansTheDurationAndIsNeverEmpty) {
    Recording made = recording(State::ready, {});
    // Replaces the 600 seconds that recording() sets, and must come before open().
    made.duration = 0;
    show(open(made));
    QSlider* slider = view->playerBar()->slider();
    EXPECT_EQ(slider->minimum(), 0);
    // A zero duration is widened to 0.1 s for the slider's range only; the total label still reads
    // 00:00.
    EXPECT_EQ(slider->maximum(), 100) << "0 to 0.1 s in milliseconds";
    EXPECT_EQ(view->playerBar()->totalLabel()->text(), "00:00");
    // sliderEnd works in seconds and leaves a real duration as it is.
    EXPECT_EQ(PlayerBar::sliderEnd(3725.5), 3725.5);
}

TEST_F(RecordingViewPlayer, MovingTheSliderKeepsPlayingOnlyWhenItWasPlaying) {
    auto& document = open(recording(State::ready, {}));
    show(document);
    PlayerBar& bar = *view->playerBar();
    // triggerAction takes the path of a user's move and emits actionTriggered, which setValue does
    // not. One page step is 15 seconds, or 15000 on the millisecond scale.
    bar.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_FALSE(document.isPlaying()) << "a paused recording stays paused";
    EXPECT_DOUBLE_EQ(document.currentTime(), 15);
    EXPECT_EQ(bar.positionLabel()->text(), "00:15");
    EXPECT_EQ(bar.playButton()->toolTip(), "播放");

    bar.playButton()->click();
    ASSERT_TRUE(document.isPlaying());
    EXPECT_EQ(bar.playButton()->toolTip(), "暂停");
    EXPECT_EQ(bar.playButton()->accessibleName(), "暂停");
    bar.slider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(document.isPlaying());
    // The second step starts from the 15 seconds reached while paused, so both the document and
    // the slider arrive at 30.
    EXPECT_DOUBLE_EQ(document.currentTime(), 30);
    EXPECT_EQ(bar.slider()->value(), 30000);
}

} // namespace
} // namespace quillet::testing
