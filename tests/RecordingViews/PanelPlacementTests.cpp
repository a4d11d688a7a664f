// Where the recorder panel goes: the placement maths on their own, then the controller with two
// screens of the test's own and its placements kept in a map — first show, snapping after a
// drop, one placement per screen, growing from a corner, a changed screen arrangement, the
// layouts it applies, folding in the background and closing.
#include "PanelTestSupport.hpp"

#include <QWindow>

namespace quillet::testing {
namespace {

using namespace std::chrono_literals;
using Kind = Recorder::Phase::Kind;

// The laptop's visible frame: x 0…1440, y 32…900 (Qt's y grows downwards).
const QRectF visible(0, 32, 1440, 868);

// The side is picked by comparing the frame's centre with the middle of the visible frame, here
// (720, 466), and each distance runs from the edge on that side. In the first case the centre is
// (1268, 119), so right and top, with dx = 1440 − (1108 + 320) = 12 and dy = 44 − 32 = 12.
TEST(RecorderPlacement, MeasuresFromTheCornerOfTheQuadrant) {
    struct Case {
        QRectF frame;
        RecorderPlacement expected;
        const char* fault;
    };
    // A negative distance means the window sticks out past that edge, and of() reports it as
    // measured: 780 + 150 = 930 lies 30 below the bottom edge at 900, so dy is −30. Bringing the
    // window back is the work of frame() and snapped().
    const Case cases[] = {
        {{1108, 44, 320, 150}, {true, true, 12, 12}, "top right"},
        {{12, 738, 320, 150}, {false, false, 12, 12}, "bottom left: dy counts from the bottom edge"},
        {{1020, 780, 320, 150}, {true, false, 100, -30}, "past the bottom edge: negative dy"},
        {{-8, 100, 320, 150}, {false, true, -8, 68}, "past the left edge: negative dx"},
        // Centre exactly on the middle: neither right nor top (the comparison is strict).
        {{560, 391, 320, 150}, {false, false, 560, 359}, "the middle counts as left and bottom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderPlacement::of(c.frame, visible), c.expected) << c.fault;
}

// frame() lays the size out from the stored corner and then shifts it into the visible frame. With
// {true, false, 100, −30} the top would be 900 + 30 − 150 = 780 and the bottom 930, so the frame
// moves up by 30 to 750.
TEST(RecorderPlacement, TurnsBackIntoAFrameInsideTheVisibleFrame) {
    struct Case {
        RecorderPlacement placement;
        QSizeF size;
        QRectF expected;
        const char* fault;
    };
    // In the last case the offsets alone would give x = 1440 − 12 − 1600 = −172 and y = 44.
    // Nothing that size fits, so the right and top edges are kept on screen and the rest hangs
    // over at the left and the bottom.
    const Case cases[] = {
        {{true, true, 12, 12}, {320, 150}, {1108, 44, 320, 150}, "default: top right, 12 in"},
        {{false, false, 12, 12}, {212, 44}, {12, 844, 212, 44}, "bottom left grows upwards"},
        {{true, false, 100, -30}, {320, 150}, {1020, 750, 320, 150}, "clamped back above the bottom"},
        {{false, true, 12, 400}, {800, 580}, {12, 320, 800, 580}, "taller than the room below: clamped up"},
        {{true, true, 12, 12},
         {1600, 1000},
         {-160, 32, 1600, 1000},
         "larger than the screen: flush right and top"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.placement.frame(c.size, visible), c.expected) << c.fault;
    // Measuring a frame and turning the placement back gives the same frame.
    const QRectF frame(300, 500, 320, 330);
    // The centre (460, 665) is left and low, so dx = 300 and dy = 900 − 830 = 70, and back again
    // 900 − 70 − 330 = 500. This holds because the frame lies inside the visible frame; one that
    // sticks out would come back clamped.
    EXPECT_EQ(RecorderPlacement::of(frame, visible).frame(frame.size(), visible), frame);
}

// The two distances snap independently, and the limit is strict: 27.9 becomes 12 while 28 stays.
// Negative distances are below 28 too, so a window past an edge is brought back to 12 inside it.
TEST(RecorderPlacement, SnapsEachDistanceBelow28To12) {
    EXPECT_EQ((RecorderPlacement{true, true, 20, 28}.snapped()), (RecorderPlacement{true, true, 12, 28}));
    EXPECT_EQ((RecorderPlacement{false, false, 27.9, -30}.snapped()),
              (RecorderPlacement{false, false, 12, 12}));
    EXPECT_EQ((RecorderPlacement{true, false, 300, 0}.snapped()), (RecorderPlacement{true, false, 300, 12}));
}

// The encoded text is compared as a whole, so the key order and the number form (12, not 12.0) are
// part of what is fixed here. Decoding accepts the keys in another order.
TEST(RecorderPlacement, StoredAsCompactJSONInItsOwnOrder) {
    EXPECT_EQ(RecorderPlacement{}.encoded(), R"({"right":true,"top":true,"dx":12,"dy":12})");
    EXPECT_EQ((RecorderPlacement{false, false, 30.5, -4}.encoded()),
              R"({"right":false,"top":false,"dx":30.5,"dy":-4})");
    EXPECT_EQ(RecorderPlacement::decoded(R"({"dy":7,"dx":30.5,"top":false,"right":true})"),
              (RecorderPlacement{true, false, 30.5, 7}));
    // Each of these must give no placement at all, rather than one filled up with defaults: a
    // missing key, a bool given as a string and a quoted number all count as unreadable.
    for (const char* bad :
         {"", "[]", "{", R"({"right":true,"top":true,"dx":12})",
          R"({"right":"yes","top":true,"dx":12,"dy":12})", R"({"right":true,"top":true,"dx":"12","dy":12})"})
        EXPECT_FALSE(RecorderPlacement::decoded(bad)) << bad;
    // The screen's name is all that tells the entries apart, so two screens with equal names would
    // share one placement.
    EXPECT_EQ(RecorderPlacement::key("HDMI-1"), "recorder.placement.HDMI-1");
}

class RecorderPanelPlacement : public PanelTest {
protected:
    // makeController() also builds the hub, from the folder and the rig that the base fixture
    // holds, so the base SetUp has to run first.
    void SetUp() override {
        PanelTest::SetUp();
        makeController();
    }
    // Drags the window to `frame`'s position with the button held, then lets go.
    void drop(const QPoint& position) {
        // The controller learns about the button through the isPrimaryButtonDown hook, so the flag
        // is set before the move; otherwise the move could be taken for a finished drop. Clearing
        // the flag sends no event, so callers wait until the placement turns up in the map.
        buttonDown = true;
        panel().move(position);
        pause(120ms); // a drag held a moment, in which nothing may snap
        buttonDown = false;
    }
    // The map's operator[] adds an entry when the screen has none, and readPlacement would then
    // find it. Tests that check for a missing placement therefore use stored.count() or
    // stored.empty().
    std::string storedOn(const RecorderScreens::Screen& screen) {
        return stored[RecorderPlacement::key(screen.name)];
    }
};

// With no placement stored and no focused screen set, the default applies on the laptop: x = 1440
// − 12 − 320 = 1108 and y = 32 + 12 = 44.
TEST_F(RecorderPanelPlacement, TheFirstWindowOpensTopRightInTheMessageSize) {
    controller->show();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(controller->layout(), RecorderLayout::message);
    EXPECT_EQ(panel().geometry(), QRect(1108, 44, 320, 150));
    EXPECT_TRUE(stored.empty()) << "showing stores nothing";
    EXPECT_FALSE(panel().takesFocus());
}

// What gets stored is the snapped placement, not the dropped position. Dropping at x = 1100 leaves
// 1440 − 1420 = 20 at the right, which is stored as 12 and moves the window to 1108. At x = 1092
// the distance is exactly 28 and nothing moves.
TEST_F(RecorderPanelPlacement, ADropSnapsWithinTheSnapDistanceOnceTheButtonIsUp) {
    struct Case {
        QPoint dropped;
        QPoint settled;
        const char* placement;
        const char* fault;
    };
    const Case cases[] = {
        {{1100, 132}, {1108, 132}, R"({"right":true,"top":true,"dx":12,"dy":100})", "20 from the right → 12"},
        {{1092, 132}, {1092, 132}, R"({"right":true,"top":true,"dx":28,"dy":100})", "28 stays where it is"},
        {{1020, 780},
         {1020, 738},
         R"({"right":true,"top":false,"dx":100,"dy":12})",
         "past the bottom → 12 above it"},
        {{5, 82},
         {12, 82},
         R"({"right":false,"top":true,"dx":12,"dy":50})",
         "left half snaps to the left edge"},
    };
    controller->show();
    for (const auto& c : cases) {
        // The map is emptied before each drag so that the wait below can end only on a store made
        // by this drop.
        stored.clear();
        buttonDown = true;
        panel().move(c.dropped);
        pause(150ms); // time to snap, which it must not while the button is held
        EXPECT_TRUE(stored.empty()) << c.fault << ": no snap while the button is held";
        EXPECT_EQ(panel().pos(), c.dropped) << c.fault;
        buttonDown = false;
        ASSERT_TRUE(waitUntil([&] { return !stored.empty(); }, 2000)) << c.fault;
        EXPECT_EQ(storedOn(laptop), c.placement) << c.fault;
        // The store comes as the glide starts, so the animation is still running at this point. A
        // window that is already in place has nothing to animate and is not checked.
        if (c.settled != c.dropped) {
            EXPECT_TRUE(controller->isAnimating()) << c.fault << ": the snap glides";
        }
        ASSERT_TRUE(settled());
        EXPECT_EQ(panel().pos(), c.settled) << c.fault;
        pause(80ms); // time for a second store, which must not come
        EXPECT_EQ(stored.size(), 1u) << c.fault << ": the snap's own move is not a drop";
    }
}

// The monitor's visible frame starts at x = 1440 and ends at y = 1040, so the drop gives dx = 1640
// − 1440 = 200 and dy = 1040 − 940 = 100. Both are above the snap distance, which is why the
// window reopens exactly where it was dropped.
TEST_F(RecorderPanelPlacement, EachScreenKeepsItsOwnPlacement) {
    controller->show();
    // Dropped on the monitor, left and low: 200 from its left edge, 100 above its dock.
    drop({1640, 790});
    ASSERT_TRUE(waitUntil([&] { return stored.count(RecorderPlacement::key(monitor.name)) == 1; }));
    EXPECT_EQ(storedOn(monitor), R"({"right":false,"top":false,"dx":200,"dy":100})");
    EXPECT_EQ(stored.count(RecorderPlacement::key(laptop.name)), 0u);
    ASSERT_TRUE(settled());
    controller->close();

    // The focused window's screen decides where the next show() opens the panel, so it is set
    // while the panel is closed. The laptop has no placement of its own yet and falls back to the
    // default corner.
    screens->focused = monitor.name;
    controller->show();
    EXPECT_EQ(panel().geometry(), QRect(1640, 790, 320, 150));
    controller->close();

    screens->focused = laptop.name;
    controller->show();
    EXPECT_EQ(panel().geometry(), QRect(1108, 44, 320, 150));
}

// The offsets belong to the corner, so a new size moves the opposite edges. At the lower left the
// pill's top is 900 − 12 − 44 = 844 and the card's 900 − 12 − 330 = 558, while x stays 12. At the
// upper right x goes from 1440 − 12 − 212 = 1216 to 1108, and y stays 44.
TEST_F(RecorderPanelPlacement, GrowingKeepsTheCornerOfTheQuadrant) {
    struct Case {
        const char* placement;
        QRect pill;
        QRect card;
        const char* fault;
    };
    const Case cases[] = {
        {R"({"right":false,"top":false,"dx":12,"dy":12})",
         {12, 844, 212, 44},
         {12, 558, 320, 330},
         "lower left grows up and to the right"},
        {R"({"right":true,"top":true,"dx":12,"dy":12})",
         {1216, 44, 212, 44},
         {1108, 44, 320, 330},
         "upper right grows down and to the left"},
    };
    for (const auto& c : cases) {
        // The placement is seeded before show() and the panel closed at the end of each round, so
        // that the next show() picks up the next corner.
        stored[RecorderPlacement::key(laptop.name)] = c.placement;
        controller->show();
        controller->apply(RecorderLayout::pill);
        ASSERT_TRUE(settled());
        EXPECT_EQ(panel().geometry(), c.pill) << c.fault;
        controller->apply(RecorderLayout::card);
        ASSERT_TRUE(settled());
        EXPECT_EQ(panel().geometry(), c.card) << c.fault;
        controller->apply(RecorderLayout::detail);
        ASSERT_TRUE(settled());
        EXPECT_TRUE(laptop.visibleFrame.contains(panel().geometry())) << c.fault;
        controller->close();
    }
}

TEST_F(RecorderPanelPlacement, AChangedArrangementKeepsTheOffsetsAndClampsAtOnce) {
    stored[RecorderPlacement::key(laptop.name)] = R"({"right":false,"top":false,"dx":12,"dy":12})";
    controller->show();
    controller->apply(RecorderLayout::card);
    ASSERT_TRUE(settled());
    ASSERT_EQ(panel().geometry(), QRect(12, 558, 320, 330));

    // A dock of 60 appears at the bottom: the card moves up flush with it, in one step.
    const RecorderScreens::Screen docked{laptop.name, laptop.geometry, QRect(0, 32, 1440, 808)};
    // arrange() emits changed() within the call, so the new geometry can be checked right after
    // it, without waiting. The visible bottom is now 840, and 840 − 330 = 510 puts the card
    // directly on it, with no margin of 12.
    screens->arrange({docked, monitor});
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_EQ(panel().geometry(), QRect(12, 510, 320, 330));

    // A bar added on the left edge: the left offset is measured from the new edge.
    const RecorderScreens::Screen barred{laptop.name, laptop.geometry, QRect(60, 32, 1380, 808)};
    screens->arrange({barred, monitor});
    // The card moves from x = 12 to the new edge at 60 and no further; y stays at 510 because the
    // bottom edge has not changed.
    EXPECT_EQ(panel().geometry(), QRect(60, 510, 320, 330));
    // The single entry is the one the test seeded.
    EXPECT_TRUE(stored.size() == 1) << "an arrangement change stores nothing";
}

TEST_F(RecorderPanelPlacement, ApplyingTheCurrentLayoutDoesNothingAndAHiddenWindowOnlyRecords) {
    controller->apply(RecorderLayout::card);
    // The fixture's panel() dereferences the pointer, so before the first show the controller has
    // to be asked directly.
    EXPECT_EQ(controller->panel(), nullptr) << "no window before the first show";

    controller->show();
    controller->apply(RecorderLayout::message);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_EQ(panel().geometry(), QRect(1108, 44, 320, 150));

    controller->close();
    EXPECT_EQ(quits, 0) << "the main window is on screen";
    // While the window is hidden the layout is recorded but the window keeps its size and no
    // animation starts. The record does not outlast the next show(), which goes back to the
    // message layout because nothing is being recorded.
    controller->apply(RecorderLayout::card);
    EXPECT_EQ(controller->layout(), RecorderLayout::card);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_FALSE(panel().isVisible());
    EXPECT_EQ(panel().size(), QSize(320, 150));

    controller->show();
    EXPECT_EQ(controller->layout(), RecorderLayout::message);
    EXPECT_EQ(panel().geometry(), QRect(1108, 44, 320, 150));
}

// Focus is checked both on the panel and on the window flag that the platform acts on. Both change
// together with the layout, before the resizing animation has ended.
TEST_F(RecorderPanelPlacement, OnlyTheDetailTakesTheKeyboardFocus) {
    controller->show();
    controller->apply(RecorderLayout::detail);
    EXPECT_TRUE(panel().takesFocus());
    EXPECT_FALSE(panel().windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(settled());
    controller->apply(RecorderLayout::card);
    EXPECT_FALSE(panel().takesFocus());
    EXPECT_TRUE(panel().windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(RecorderPanelPlacement, ClosingQuitsOnlyWithoutAMainWindow) {
    controller->show();
    controller->close();
    EXPECT_EQ(quits, 0);
    controller->show();
    // The hook is asked when the panel closes, so changing the flag between show() and close() is
    // enough.
    mainWindowVisible = false;
    controller->close();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(quits, 1);
}

// Application states are handed straight to the controller, so these tests do not depend on the
// window system's own activation. SetUp starts from the active state, which makes the first
// toBackground() a real change.
class RecorderPanelBackground : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        makeController();
        controller->applicationStateChanged(Qt::ApplicationActive);
    }
    void toBackground() { controller->applicationStateChanged(Qt::ApplicationInactive); }
    void toForeground() { controller->applicationStateChanged(Qt::ApplicationActive); }
};

// Folding and unfolding take effect within the state change itself, so the layout can be read
// without waiting for the animation.
TEST_F(RecorderPanelBackground, TheCardFoldsInTheBackgroundAndUnfoldsOnReturn) {
    startRecording();
    ASSERT_EQ(controller->layout(), RecorderLayout::card);
    toBackground();
    EXPECT_TRUE(controller->isCollapsed());
    EXPECT_EQ(controller->layout(), RecorderLayout::pill);
    toForeground();
    EXPECT_FALSE(controller->isCollapsed());
    EXPECT_EQ(controller->layout(), RecorderLayout::card);

    // Paused counts as recording.
    hub->recorder().pause();
    toBackground();
    EXPECT_TRUE(controller->isCollapsed());
    toForeground();
    EXPECT_FALSE(controller->isCollapsed());
}

TEST_F(RecorderPanelBackground, TheUsersChoiceStands) {
    startRecording();
    // A pill the user chose stays a pill on return.
    controller->collapse();
    // The panel is already folded when the background state arrives, so the controller must not
    // take this pill for one it folded itself and unfold it on return.
    toBackground();
    toForeground();
    EXPECT_TRUE(controller->isCollapsed());

    // A pill the user unfolds while in the background is not folded again: not by a second
    // background state, not by the return.
    controller->expand();
    toBackground();
    ASSERT_TRUE(controller->isCollapsed());
    controller->expand();
    // Hidden follows Inactive here with no active state in between, so it is the same stay in the
    // background and must not undo the user's unfolding.
    controller->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_FALSE(controller->isCollapsed());
    toForeground();
    EXPECT_FALSE(controller->isCollapsed());
}

TEST_F(RecorderPanelBackground, TheMessageCardAndTheDetailStayAsTheyAre) {
    // Preparing: waiting for the microphone.
    auto permission = pendingAnswer();
    // The unanswered permission must be queued before record() asks for it; it then holds the
    // recorder in the preparing phase until the test answers.
    rig.permissions.push_back(permission);
    hub->record();
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::preparing; }));
    toBackground();
    EXPECT_FALSE(controller->isCollapsed());
    EXPECT_EQ(controller->layout(), RecorderLayout::message);
    toForeground();
    answer(*permission, true);
    ASSERT_TRUE(waitUntil([&] { return hub->recorder().phase().kind == Kind::recording; }));

    // The detail of the finished recording.
    feed(1.0);
    // Four ticks of 250 ms move the clock by the same second that was just fed as sound.
    tick(4);
    await(hub->stopRecording());
    ASSERT_TRUE(hub->finishedID());
    ASSERT_EQ(controller->layout(), RecorderLayout::detail);
    toBackground();
    EXPECT_FALSE(controller->isCollapsed());
    EXPECT_EQ(controller->layout(), RecorderLayout::detail);
}

} // namespace
} // namespace quillet::testing
