// The graph canvas driven as a user drives it: synthesized mouse, wheel and key events, the
// context menu's actions, and reloads from the host. What the layout engine holds is read back
// with a probe mutation, which the engine applies in order with the canvas' own mutations.
#include "GraphTestSupport.hpp"
#include "Model/Preferences.hpp"
#include "Platform/Unicode.hpp"

#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

namespace quillet::testing {
namespace {

class GraphCanvasTest : public ModelTest {
protected:
    // The canvas is made after the base fixture is set up and destroyed before it is torn down, so
    // it never outlives what ModelTest provides.
    void SetUp() override {
        ModelTest::SetUp();
        canvas = std::make_unique<GraphCanvasView>();
        canvas->resize(800, 600);
    }
    void TearDown() override {
        canvas.reset();
        ModelTest::TearDown();
    }

    void show() {
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    }
    // Takes the engine's newest frame as a display refresh would.
    void refresh() {
        // One frame at about 60 Hz. The clock only moves when a test moves it, so the time a step
        // covers does not depend on the machine's speed.
        clock += 0.016;
        canvas->step(clock);
    }
    // Rounded to whole pixels for the mouse functions, so it can lie up to half a pixel beside the
    // node's centre in each direction.
    QPoint at(int index) const { return canvas->screenPosition(index).toPoint(); }
    // Undoes screen = layout * scale + offset. With a scale of 2 and an offset of (100, 50), the
    // point (300, 150) is (100, 50) in the layout.
    QPointF layoutAt(QPointF point) const { return (point - canvas->offset()) / canvas->scale(); }
    // Separators are listed as dashes, so a test can compare the grouping as well. Without a menu
    // the list is empty.
    QStringList menuTitles(QPointF point) {
        QStringList titles;
        if (auto menu = canvas->menu(point))
            for (auto* action : menu->actions())
                titles << (action->isSeparator() ? QString("—") : action->text());
        return titles;
    }
    // Builds the menu afresh, as its items depend on the current pins, and triggers the action
    // while the menu is still alive. Returning from the loop ends the search at the first match,
    // so FAIL is reached only when the title is missing.
    void trigger(QPointF point, const QString& title) {
        auto menu = canvas->menu(point);
        ASSERT_TRUE(menu);
        for (auto* action : menu->actions())
            if (action->text() == title) return action->trigger();
        FAIL() << "no menu item " << title.toStdString();
    }
    // A point of the canvas far from every node.
    QPointF emptyPoint() const {
        // Tries a grid of points ten pixels apart from the top left and takes the first one that
        // hits no node. If each of them hits one, the result is (0, 0), which may itself lie on a
        // node.
        for (int y = 5; y < canvas->height(); y += 10)
            for (int x = 5; x < canvas->width(); x += 10)
                if (!canvas->node(QPointF(x, y))) return {double(x), double(y)};
        return {};
    }

    std::unique_ptr<GraphCanvasView> canvas;
    double clock = 100;
};

TEST_F(GraphCanvasTest, EdgesBecomeOnePairPerLinkedCoupleWithTheirDirections) {
    // Ids 10, 20, 30, 40; 99 is not a node.
    const LinkGraph graph =
        makeGraph({10, 20, 30, 40}, {{10, 20}, {20, 10}, {10, 10}, {30, 99}, {30, 40}, {30, 40}, {20, 30}});
    canvas->update(graph, std::nullopt, GraphSettings());
    using Pair = GraphCanvasView::Pair;
    // A pair holds two indices, not ids, and whether there is an edge forward and backward. The
    // pairs stand in the order in which their first edge came, so 30→40 comes before 20→30, and
    // the repeated 30→40 adds nothing.
    EXPECT_EQ(canvas->pairs(),
              (std::vector<Pair>{{0, 1, true, true}, {2, 3, true, false}, {1, 2, true, false}}))
        << "A→B and B→A are one pair with both arrows; A→A and an edge to a missing node give none";
    // Neighbours are listed in the order of the pairs: index 2 has {3, 1} because its pair with 3
    // was found before the one with 1.
    EXPECT_EQ(canvas->adjacency(), (std::vector<std::vector<int>>{{1}, {0, 2}, {3, 1}, {2}}));
    EXPECT_EQ(canvas->accessibilityValue(), "4 篇");
    ASSERT_TRUE(canvas->engine());
}

TEST_F(GraphCanvasTest, AnEmptyGraphHasNoEngineDrawsNothingAndStopsRefreshing) {
    show();
    canvas->update(LinkGraph::empty(), std::nullopt, GraphSettings());
    EXPECT_FALSE(canvas->engine());
    EXPECT_EQ(canvas->accessibilityValue(), "0 篇");
    // The update asks for refreshes even without nodes, so that the old picture is cleared; the
    // first step finds nothing left to move and ends them.
    EXPECT_TRUE(canvas->isRefreshing());
    refresh();
    EXPECT_FALSE(canvas->isRefreshing()) << "a still picture costs no refreshes";
    EXPECT_EQ(canvas->menu(QPointF(100, 100)), nullptr) << "no menu on an empty graph without pins";
    canvas->zoom(2, QPointF(10, 10));
    EXPECT_EQ(canvas->scale(), 1) << "zooming an empty graph does nothing";
}

TEST_F(GraphCanvasTest, AReloadKeepsSharedNodesTheirPinsTheSelectionAndTheUsersZoom) {
    show();
    canvas->update(makeGraph({1, 2, 3, 4}, {{1, 2}, {2, 3}, {3, 4}}), std::nullopt, GraphSettings());
    refresh();
    // Select node 2 (index 1) with a click, pin node 3 (index 2), zoom in with the wheel.
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(1));
    ASSERT_EQ(canvas->selected(), 1);
    canvas->togglePin(3);
    // An angle delta of 240 is two notches of a mouse wheel. Zooming by hand ends the automatic
    // fitting, which the reload below must not bring back.
    sendWheel(*canvas, QPointF(400, 300), QPoint(0, 240), QPoint());
    ASSERT_FALSE(canvas->followsLayout());
    const double scale = canvas->scale();
    const QPointF offset = canvas->offset();
    // These are copies, because the update replaces the canvas' own positions.
    const auto oldX = canvas->xs(), oldY = canvas->ys();

    // Node 1 goes, node 9 comes, and the order changes.
    canvas->update(makeGraph({9, 4, 3, 2}, {{9, 4}, {2, 3}, {3, 4}}), std::nullopt, GraphSettings());
    // The indices differ between the graphs: document 2 goes from index 1 to 3, document 3 stays
    // at 2, and document 4 goes from 3 to 1. The positions have to follow the ids, not the
    // indices.
    EXPECT_EQ(canvas->xs()[3], oldX[1]);
    EXPECT_EQ(canvas->ys()[3], oldY[1]);
    EXPECT_EQ(canvas->xs()[2], oldX[2]);
    EXPECT_EQ(canvas->xs()[1], oldX[3]);
    EXPECT_EQ(canvas->selected(), 3) << "the selection follows its document";
    EXPECT_EQ(canvas->pinnedIDs(), std::set<std::int64_t>{3});
    // The canvas' list of pins and the engine's are separate, so the pin is checked in both.
    const auto seen = probe(*canvas->engine());
    EXPECT_TRUE(seen.pinned[2]) << "the pin is applied to the new layout";
    EXPECT_EQ(seen.x[2], oldX[2]);
    // The engine may have taken some steps between the update and the probe, each lowering alpha a
    // little, so the start at 0.3 is checked as a range.
    EXPECT_LE(seen.alpha, 0.3) << "kept positions start the layout warm, not hot";
    EXPECT_GT(seen.alpha, 0.2);
    EXPECT_EQ(canvas->scale(), scale);
    EXPECT_EQ(canvas->offset(), offset);
    EXPECT_FALSE(canvas->followsLayout());

    // A graph with nothing in common refits, and pins and selection of vanished documents go.
    canvas->update(makeGraph({50, 51}, {{50, 51}}), std::nullopt, GraphSettings());
    // With no document in common there is no position worth keeping, so the zoom set by the user
    // is given up as well.
    EXPECT_TRUE(canvas->followsLayout());
    EXPECT_TRUE(canvas->pinnedIDs().empty());
    EXPECT_EQ(canvas->selected(), std::nullopt);
}

TEST_F(GraphCanvasTest, ForcesReheatTheRunningLayoutWhileDrawingSettingsLeaveItAlone) {
    const LinkGraph graph = makeGraph({1, 2, 3}, {{1, 2}, {2, 3}});
    canvas->update(graph, std::nullopt, GraphSettings());
    auto engine = canvas->engine();
    // The layout has to be cold first, or a reheat by the drawing settings could not be told from
    // the heat of the start.
    cool(*engine);

    GraphSettings drawing;
    drawing.nodeSize = 2;
    drawing.linkOpacity = 0.8;
    drawing.showArrows = true;
    canvas->update(graph, std::nullopt, drawing);
    auto seen = probe(*engine);
    EXPECT_LT(seen.alpha, 0.01) << "drawing settings do not reheat";
    EXPECT_EQ(seen.forces, GraphSimulation::Forces::standard);

    // The positions before the new force, to show later that the nodes moved on from where they
    // were.
    const auto before = seen.x;
    GraphSettings forces = drawing;
    // Starts from the drawing settings, so the repulsion is the only thing that changes in this
    // update.
    forces.repulsion = 500;
    canvas->update(graph, std::nullopt, forces);
    EXPECT_EQ(canvas->engine(), engine) << "the layout is not rebuilt";
    seen = probe(*engine);
    // Reheated to 0.3, less what the engine's steps before the probe have taken off.
    EXPECT_GE(seen.alpha, 0.29);
    EXPECT_LE(seen.alpha, 0.3);
    EXPECT_EQ(seen.forces, (GraphSimulation::Forces{500, 1, 50, 0.08}))
        << "all three with the standard gravity";
    // The stronger repulsion already pushes the nodes a little, so they need not be exactly where
    // they were; a layout begun anew would put them much farther off.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(seen.x[i], before[i], 50) << "node " << i << " went back to the spiral";
}

TEST_F(GraphCanvasTest, ADrawingSettingsChangeRedrawsASettledPicture) {
    show();
    const LinkGraph graph = makeGraph({1, 2}, {{1, 2}});
    canvas->update(graph, std::nullopt, GraphSettings());
    cool(*canvas->engine());
    // Only a canvas at rest can show the point: while the layout still moves, it repaints anyway.
    ASSERT_TRUE(waitUntil([&] { return canvas->isSettled() && !canvas->isRefreshing(); }));
    // Lets a paint that is still queued happen now, so that it is not counted as the answer to the
    // new settings.
    QCoreApplication::processEvents();
    const int painted = canvas->paintCount();
    GraphSettings bigger;
    bigger.nodeSize = 2.5;
    canvas->update(graph, std::nullopt, bigger);
    EXPECT_TRUE(waitUntil([&] { return canvas->paintCount() > painted; }, 2000))
        << "a node size change waits for the layout to move again";
}

TEST_F(GraphCanvasTest, LabelsAreCutFromTwentyFiveCharacters) {
    // Twenty Chinese characters, one family emoji and three letters make 24. The emoji is several
    // code points joined together, so a count of code points or bytes would give more and cut too
    // early.
    const std::string twentyFour =
        "一二三四五六七八九十一二三四五六七八九十👩‍👩‍👧ABC";
    ASSERT_EQ(unicode::graphemeCount(twentyFour), 24u);
    EXPECT_EQ(GraphCanvasView::labelText(twentyFour), QString::fromStdString(twentyFour));
    // With D there are 25, one too many: the first 23 stay, twenty characters, the emoji and "AB",
    // and the ellipsis becomes the 24th.
    EXPECT_EQ(GraphCanvasView::labelText(twentyFour + "D"),
              QString::fromStdString(
                  "一二三四五六七八九十一二三四五六七八九十👩‍👩‍👧AB") +
                  "…")
        << "23 user-perceived characters and an ellipsis; the family emoji counts once";
}

TEST_F(GraphCanvasTest, AtHalfScaleOnlyTheEmphasisedNeighbourhoodIsLabelled) {
    show();
    // Without this the emphasis would fade in over several refreshes, and the single refresh below
    // would not be enough.
    Preferences::settings().setValue(GraphCanvasView::reduceMotionKey, true);
    // A star around 1 (index 0) and a node of its own.
    canvas->update(makeGraph({1, 2, 3, 4}, {{1, 2}, {1, 3}}), std::nullopt, GraphSettings());
    refresh();
    // zoom() takes a factor, so dividing by the present scale brings the canvas to exactly 0.5,
    // whatever the fit had chosen.
    canvas->zoom(0.5 / canvas->scale(), QPointF(400, 300));
    // Grabbing paints at once, and the paint records which labels it drew.
    canvas->grab();
    EXPECT_TRUE(canvas->drawnLabels().empty());

    sendMove(*canvas, at(0), Qt::NoButton);
    ASSERT_EQ(canvas->hovered(), 0);
    refresh();
    EXPECT_EQ(canvas->emphasis(), 1) << "with reduced motion the emphasis takes one refresh";
    canvas->grab();
    // The hovered centre and its two neighbours. Document 4 at index 3 has no edge and stays
    // without a label.
    EXPECT_EQ(canvas->drawnLabels(), (std::vector<int>{0, 1, 2}));

    canvas->zoom(1 / canvas->scale(), QPointF(400, 300));
    canvas->grab();
    EXPECT_EQ(canvas->drawnLabels().size(), 4u) << "from a scale of 0.8 every label shows";
}

TEST_F(GraphCanvasTest, EmphasisFadesInOverSeveralRefreshesWithoutReducedMotion) {
    canvas->update(makeGraph({1, 2}, {{1, 2}}), std::nullopt, GraphSettings());
    sendMove(*canvas, at(0), Qt::NoButton);
    ASSERT_EQ(canvas->hovered(), 0);
    // With no earlier refresh to measure from, one sixtieth of a second is assumed: (1/60) / 0.12
    // = 1/7.2.
    canvas->step(10); // no previous refresh: the first step is 1/7.2
    EXPECT_NEAR(canvas->emphasis(), 0.1388888888888889, 1e-12);
    canvas->step(10.06); // half of the 0.12 s fade
    EXPECT_NEAR(canvas->emphasis(), 0.1388888888888889 + 0.5, 1e-12);
    // Half a second has passed, but the cap of 0.1 s makes it a step of 0.83. From 0.64 that still
    // goes beyond 1, where the emphasis stops.
    canvas->step(10.56); // at most 0.1 s counts
    EXPECT_EQ(canvas->emphasis(), 1);
}

TEST_F(GraphCanvasTest, APressThatMovesThreePointsIsAClickAndALongerOneDragsAndPins) {
    show();
    canvas->update(makeGraph({1, 2, 3}, {{1, 2}, {2, 3}}), std::nullopt, GraphSettings());
    refresh();
    const QPoint start = at(1);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    // A hand is rarely quite still during a click, so a movement of three pixels must not start a
    // drag.
    sendMove(*canvas, start + QPoint(3, 0), Qt::LeftButton);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, start + QPoint(3, 0));
    EXPECT_EQ(canvas->selected(), 1);
    EXPECT_TRUE(canvas->pinnedIDs().empty()) << "a click never pins";
    EXPECT_TRUE(menuTitles(start).contains("固定位置"));

    const QPoint drop = start + QPoint(60, 40);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    // Far enough from the press to start the drag; the next move shows that the node goes on
    // following the pointer.
    sendMove(*canvas, start + QPoint(20, 10), Qt::LeftButton);
    EXPECT_EQ(canvas->dragging(), 1);
    sendMove(*canvas, drop, Qt::LeftButton);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, drop);
    EXPECT_EQ(canvas->dragging(), std::nullopt);
    // The pin is kept by document id, 2, while the drag was reported by index, 1.
    EXPECT_EQ(canvas->pinnedIDs(), std::set<std::int64_t>{2});
    // The node's centre is expected exactly under the pointer, without the distance between the
    // two at the press.
    const QPointF dropped = layoutAt(drop);
    const auto seen = probe(*canvas->engine());
    EXPECT_TRUE(seen.pinned[1]);
    EXPECT_DOUBLE_EQ(seen.x[1], dropped.x());
    EXPECT_DOUBLE_EQ(seen.y[1], dropped.y());
    EXPECT_EQ(seen.alphaTarget, 0) << "the layout cools from the release on";
    // The node has moved, so the menu is asked for at its new position. Once a node is pinned, the
    // entry for pinning gives way to the two for releasing.
    EXPECT_EQ(menuTitles(canvas->screenPosition(1)),
              QStringList({"打开", "复制链接", "—", "取消固定", "取消全部固定", "—", "缩放以适合"}));
}

TEST_F(GraphCanvasTest, LeavingTheViewDuringADragKeepsTheDrag) {
    show();
    canvas->update(makeGraph({1, 2}, {{1, 2}}), std::nullopt, GraphSettings());
    refresh();
    const QPoint start = at(0);
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, start);
    sendMove(*canvas, start + QPoint(30, 0), Qt::LeftButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(canvas.get(), &leave);
    // The values are indices, so 0 means that the first node is still dragged and hovered, not
    // that nothing is.
    EXPECT_EQ(canvas->dragging(), 0);
    EXPECT_EQ(canvas->hovered(), 0);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, start + QPoint(30, 0));
    QCoreApplication::sendEvent(canvas.get(), &leave);
    EXPECT_EQ(canvas->hovered(), std::nullopt) << "after the press, leaving clears the hover";
}

TEST_F(GraphCanvasTest, ADoubleClickSelectsThenOpensAndATripleClickOpensOnce) {
    show();
    canvas->update(makeGraph({7, 8}, {{7, 8}}), std::nullopt, GraphSettings());
    refresh();
    std::vector<std::int64_t> opened;
    canvas->onOpen = [&](std::int64_t id) { opened.push_back(id); };
    const QPointF point = at(1);
    // The events are sent one by one, because the order matters here: Qt delivers the second press
    // of a double click as MouseButtonDblClick, and the third as an ordinary press. On a release
    // the button is no longer among those held down, hence NoButton.
    auto send = [&](QEvent::Type type) {
        QMouseEvent event(type, point, canvas->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(canvas.get(), &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // The first click acts at once and does not wait to see whether a second one follows.
    EXPECT_EQ(canvas->selected(), 1);
    EXPECT_TRUE(opened.empty());
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(opened, std::vector<std::int64_t>{8});
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_EQ(opened, std::vector<std::int64_t>{8}) << "the third click opens nothing more";
}

TEST_F(GraphCanvasTest, WheelZoomStopsAtItsLimitsAndKeepsThePointUnderThePointer) {
    show();
    canvas->update(makeGraph({1, 2, 3}, {{1, 2}, {2, 3}}), std::nullopt, GraphSettings());
    refresh();
    const QPointF pointer(310, 270);
    // The layout point under the pointer. Each zoom has to move the offset so that this point
    // stays there, even when the scale is held at a limit.
    const QPointF under = layoutAt(pointer);
    // Forty notches are a factor of e^4.8, about 120, enough to run into the upper limit of 8 from
    // the fitted scale.
    for (int n = 0; n < 40; ++n)
        sendWheel(*canvas, pointer, QPoint(0, 120), QPoint());
    EXPECT_EQ(canvas->scale(), 8);
    EXPECT_NEAR(layoutAt(pointer).x(), under.x(), 1e-9);
    EXPECT_NEAR(layoutAt(pointer).y(), under.y(), 1e-9);
    // Each event is a factor of e^-0.32, so the 400 of them go far beyond the lower limit, and the
    // scale must come to rest there.
    for (int n = 0; n < 400; ++n)
        sendWheel(*canvas, pointer, QPoint(), QPoint(0, -40)); // trackpad pixels
    EXPECT_EQ(canvas->scale(), 0.04);
    EXPECT_NEAR(layoutAt(pointer).x(), under.x(), 1e-9);

    // One line of a mouse wheel is e^0.12, forty trackpad pixels e^0.32.
    canvas->zoom(1 / canvas->scale(), pointer);
    sendWheel(*canvas, pointer, QPoint(0, 120), QPoint());
    EXPECT_NEAR(canvas->scale(), std::exp(0.12), 1e-12);
    // When an event carries both deltas, the pixels count and the angle is ignored: the scale
    // grows by e^0.32, not by e^0.44.
    sendWheel(*canvas, pointer, QPoint(0, 120), QPoint(0, 40));
    EXPECT_NEAR(canvas->scale(), std::exp(0.12) * std::exp(0.32), 1e-12);

    // A pinch of +0.5 zooms by 1.5 around the gesture's location.
    const double before = canvas->scale();
    // The 0.5 is the gesture's value, the change in scale, so the factor is 1 + 0.5. The 2 is the
    // number of fingers.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pointer,
                              pointer, canvas->mapToGlobal(pointer), 0.5, QPointF());
    QCoreApplication::sendEvent(canvas.get(), &pinch);
    EXPECT_NEAR(canvas->scale(), before * 1.5, 1e-12);
    EXPECT_NEAR(layoutAt(pointer).x(), under.x(), 1e-9);
}

TEST_F(GraphCanvasTest, ZoomingOrPanningStopsFittingUntilZoomToFit) {
    show();
    canvas->update(makeGraph({1, 2, 3}, {{1, 2}, {2, 3}}), std::nullopt, GraphSettings());
    refresh();
    ASSERT_TRUE(canvas->followsLayout());
    // A drag that begins on a node would move the node, so the pan has to begin beside all of
    // them.
    const QPointF empty = emptyPoint();
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, empty.toPoint());
    sendMove(*canvas, empty + QPointF(40, 25), Qt::LeftButton);
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, (empty + QPointF(40, 25)).toPoint());
    EXPECT_FALSE(canvas->followsLayout()) << "a pan";
    const double scale = canvas->scale();
    canvas->resize(500, 400);
    EXPECT_EQ(canvas->scale(), scale) << "a resize does not refit once the user moved the view";

    // The point is looked for again, because the pan has moved the nodes and the view is smaller
    // now. No node is pinned, so fitting is the only entry.
    EXPECT_EQ(menuTitles(emptyPoint()), QStringList({"缩放以适合"}));
    trigger(emptyPoint(), "缩放以适合");
    EXPECT_TRUE(canvas->followsLayout());
    // The fit chosen from the menu is animated, so it is still under way here and needs refreshes
    // to go on.
    EXPECT_TRUE(canvas->isFitting());
    EXPECT_TRUE(canvas->isRefreshing());
}

TEST_F(GraphCanvasTest, ReleasingOnePinReheatsGentlyAndReleasingAllReheatsMore) {
    show();
    canvas->update(makeGraph({1, 2, 3}, {{1, 2}, {2, 3}}), std::nullopt, GraphSettings());
    refresh();
    trigger(canvas->screenPosition(0), "固定位置");
    trigger(canvas->screenPosition(2), "固定位置");
    // The pins are ids: indices 0 and 2 are the documents 1 and 3.
    EXPECT_EQ(canvas->pinnedIDs(), (std::set<std::int64_t>{1, 3}));
    auto engine = canvas->engine();
    // Cooled before each release, so that the alpha measured afterwards comes from that release
    // alone.
    cool(*engine);
    EXPECT_TRUE(probe(*engine).pinned[0]);

    trigger(canvas->screenPosition(0), "取消固定");
    auto seen = probe(*engine);
    EXPECT_FALSE(seen.pinned[0]);
    EXPECT_TRUE(seen.pinned[2]);
    // One released node disturbs the layout only around it, so alpha goes to 0.1; releasing all of
    // them below takes it to 0.3. The lower bounds leave room for the steps before the probe.
    EXPECT_GE(seen.alpha, 0.09);
    EXPECT_LE(seen.alpha, 0.1);

    cool(*engine);
    // The menu is that of a node which is not pinned itself: the entry is offered as long as there
    // is a pin anywhere.
    trigger(canvas->screenPosition(1), "取消全部固定");
    seen = probe(*engine);
    EXPECT_FALSE(seen.pinned[2]);
    EXPECT_GE(seen.alpha, 0.29);
    EXPECT_LE(seen.alpha, 0.3);
    EXPECT_TRUE(canvas->pinnedIDs().empty());
}

TEST_F(GraphCanvasTest, EscapeClearsTheSelectionAndANarrowViewNeverFits) {
    show();
    canvas->update(makeGraph({1, 2}, {{1, 2}}), std::nullopt, GraphSettings());
    refresh();
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, at(0));
    ASSERT_EQ(canvas->selected(), 0);
    QTest::keyClick(canvas.get(), Qt::Key_Escape);
    EXPECT_EQ(canvas->selected(), std::nullopt);

    // With a width of 40 there is no useful room to fit the graph into, so even an explicit fit
    // must leave scale and offset as they were.
    GraphCanvasView narrow;
    narrow.resize(40, 300);
    narrow.update(makeGraph({1, 2}, {{1, 2}}), std::nullopt, GraphSettings());
    narrow.fit(GraphCanvasView::FitMotion::jump);
    EXPECT_EQ(narrow.scale(), 1);
    EXPECT_EQ(narrow.offset(), QPointF(0, 0));
}

} // namespace
} // namespace quillet::testing

namespace quillet::testing {
namespace {

// A few hundred nodes, their links reaching across the layout, so that edges cross the view's
// borders and every node's edges run through much of the picture.
LinkGraph webGraph(int count) {
    std::vector<std::int64_t> ids;
    std::vector<std::pair<std::int64_t, std::int64_t>> edges;
    // The link to n / 2 ties each node to an earlier one, so the graph is in one piece. The second
    // link starts at a number from 1 to n - 1, so it always exists and is never n itself: for 10
    // it is 70 % 9 + 1 = 8. For 4 it is 2, the same as 4 / 2, which gives a pair with both arrows.
    for (int n = 1; n <= count; ++n) {
        ids.push_back(n);
        if (n > 1) edges.emplace_back(n, n / 2);
        if (n > 3) edges.emplace_back((n * 7) % (n - 1) + 1, n);
    }
    return makeGraph(ids, edges);
}

// Paints into an image at once, whether or not the canvas is on screen. A new QImage has undefined
// pixels, so it is cleared first; otherwise two equal pictures could differ.
QImage paint(GraphCanvasView& canvas) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    canvas.render(&image);
    return image;
}

// The largest difference of one channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    // The loops run over the size of the first picture, so the second must not be smaller.
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// Paints between the steps keep parts of the picture (the edges for the positions and the
// zoom, moved along by a pan, redrawn only near an emphasised node's edges): what they show in
// the end must be what one canvas brought to the same state shows in its first paint.
TEST_F(GraphCanvasTest, APictureKeptAcrossPaintsEqualsOneDrawnAfresh) {
    const LinkGraph graph = webGraph(300);
    GraphSettings settings;
    settings.showArrows = true;
    settings.linkOpacity = 0.6;
    // Brings a canvas to a fixed state: the layout at rest, fitted, then enlarged around a fixed
    // point so that edges run out of the view. Both canvases go through it, which makes their
    // positions comparable.
    auto settled = [&](GraphCanvasView& view) {
        view.resize(640, 420);
        view.update(graph, std::nullopt, settings);
        cool(*view.engine());
        // Cooling by hand publishes no frame, so the last one published may be any earlier
        // step; a few more steps of the engine's own publish where the layout came to rest.
        view.engine()->perform([](GraphSimulation& s) { s.reheat(2 * GraphSimulation::alphaMin); });
        // Waits for a frame that was published by the engine and shows the layout at rest. The
        // number of rounds is limited, so a layout that never settles fails the comparison later
        // instead of hanging the test.
        for (int n = 0; n < 2000 && !(view.isSettled() && view.version() > 0); ++n) {
            QTest::qWait(5);
            view.step(clock += 0.016);
        }
        view.fit(GraphCanvasView::FitMotion::jump);
        view.zoom(2.5, QPointF(300, 200));
    };
    // Clicks the node and steps until the emphasis has faded in. With paints set, each stage of
    // the fade is painted, so the canvas has parts of earlier pictures to reuse; without it
    // nothing is painted on the way.
    auto select = [&](GraphCanvasView& view, int node, bool paints) {
        const QPointF point = view.screenPosition(node);
        QMouseEvent press(QEvent::MouseButtonPress, point, view.mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, point, view.mapToGlobal(point), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        QCoreApplication::sendEvent(&view, &release);
        while (view.emphasis() != view.emphasisTarget()) {
            view.step(clock += 0.016);
            if (paints) paint(view);
        }
    };
    // The moves are distances from the starting point, not from one another, so the last one alone
    // decides where the view ends. The list must not be empty, as the release takes its last
    // entry.
    auto pan = [&](GraphCanvasView& view, QPointF from, const std::vector<QPoint>& moves, bool paints) {
        QMouseEvent press(QEvent::MouseButtonPress, from, view.mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        for (const auto& move : moves) {
            sendMove(view, from + move, Qt::LeftButton);
            if (paints) paint(view);
        }
        QMouseEvent release(QEvent::MouseButtonRelease, from + moves.back(), view.mapToGlobal(from),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
    };

    GraphCanvasView& kept = *canvas;
    GraphCanvasView fresh;
    settled(kept);
    settled(fresh);
    // The two layouts are computed separately and must agree exactly, or the pictures would differ
    // for reasons that have nothing to do with painting.
    ASSERT_EQ(kept.xs(), fresh.xs());
    // A well-linked node on screen.
    int hub = -1;
    // Low numbers have the most links, as the later nodes are tied to n / 2. The node must lie at
    // least 60 pixels inside the 640 by 420 view, and the hit test must return it, so that no
    // other node takes the click.
    for (int i = 0; i < 40; ++i) {
        const QPointF p = kept.screenPosition(i);
        if (p.x() > 60 && p.y() > 60 && p.x() < 580 && p.y() < 360 && kept.node(p) == i) {
            hub = i;
            break;
        }
    }
    ASSERT_GE(hub, 0);
    QPointF empty = emptyPoint();
    ASSERT_FALSE(kept.node(empty));

    // A first paint without emphasis, so that there is already a complete picture when the
    // selection changes it.
    paint(kept);
    select(kept, hub, true);
    // Small and large steps in changing directions, so that the kept edges are shifted both ways
    // and new strips appear at different borders.
    pan(kept, empty, {{0, 5}, {7, 5}, {-30, 12}, {-31, -40}, {90, -41}}, true);
    const QImage keptPicture = paint(kept);

    // The same selection and the same final move, {90, -41}, but without a paint until the end, so
    // this canvas has nothing to reuse.
    select(fresh, hub, false);
    pan(fresh, empty, {{90, -41}}, false);
    ASSERT_EQ(kept.offset(), fresh.offset());
    ASSERT_EQ(kept.selected(), fresh.selected());
    const QImage freshPicture = paint(fresh);
    // A difference of 1 in a channel is allowed for rounding when layers are blended; a missing or
    // misplaced edge would give far more.
    EXPECT_LE(largestDifference(keptPicture, freshPicture), 1);

    // Leaving the emphasis and panning again: the layer of all edges, moved, and a new zoom.
    QTest::keyClick(&kept, Qt::Key_Escape);
    QTest::keyClick(&fresh, Qt::Key_Escape);
    // Painted at each stage here, while the other canvas below only steps, so the fade is again
    // drawn over kept parts on one side only.
    while (kept.emphasis() != kept.emphasisTarget()) {
        kept.step(clock += 0.016);
        paint(kept);
    }
    while (fresh.emphasis() != fresh.emphasisTarget())
        fresh.step(clock += 0.016);
    // The point is looked for on the kept canvas alone, so it is checked on both: on a node, the
    // pan would become a drag.
    empty = emptyPoint();
    ASSERT_FALSE(kept.node(empty) || fresh.node(empty));
    pan(kept, empty, {{3, 3}, {-12, 40}}, true);
    pan(fresh, empty, {{-12, 40}}, false);
    EXPECT_LE(largestDifference(paint(kept), paint(fresh)), 1);
    // A new scale makes the kept edges useless, as they were drawn for the old one, so this shows
    // that they are drawn again and not merely moved.
    kept.zoom(0.8, QPointF(200, 100));
    fresh.zoom(0.8, QPointF(200, 100));
    EXPECT_LE(largestDifference(paint(kept), paint(fresh)), 1);
    fresh.dismantle();
}

} // namespace
} // namespace quillet::testing
