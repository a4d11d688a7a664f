// The canvas' edge rasteriser: coverage by area, round ends, overlaps that do not add up, and
// shapes off the image.
#include "Views/Graph/GraphStrokeLayer.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// Draws lines and triangles into a GraphStrokeLayer and compares the alpha it leaves, first at
// single pixels and then over whole images. The small tests pin down how coverage becomes alpha;
// the later ones use a scatter of shapes to require that drawing in bands, inside clips, or by
// shifting and completing a layer gives exactly the pixels of a plain drawing. A layer takes its
// size, pixel ratio and colour from begin, which also starts a clean picture. Shapes are given in
// points, but clips and pixel reads are in device pixels.
int alphaAt(const GraphStrokeLayer& layer, int x, int y) {
    return qAlpha(layer.image().pixel(x, y));
}

TEST(GraphStrokeLayer, CoverageIsTheAreaALineCoversInEachPixel) {
    GraphStrokeLayer layer;
    layer.begin(QSize(40, 20), 1, QColor(0, 0, 0));
    // One point wide around y 10.5, the line covers row 10 exactly and touches neither neighbour.
    layer.line(QPointF(5, 10.5), QPointF(35, 10.5), 1);
    EXPECT_EQ(alphaAt(layer, 20, 10), 255) << "a one-point line through the pixel centres";
    EXPECT_EQ(alphaAt(layer, 20, 9), 0);
    EXPECT_EQ(alphaAt(layer, 20, 11), 0);
    EXPECT_EQ(alphaAt(layer, 36, 10), 0) << "nothing beyond the round end";
    EXPECT_GT(alphaAt(layer, 4, 10), 0) << "the round end reaches half a point before the start";

    layer.begin(QSize(40, 20), 1, QColor(0, 0, 0, 128));
    // Spans y 9.75 to 10.25, a quarter of each of the two rows, and 0.25 × 128 is 32.
    layer.line(QPointF(5, 10), QPointF(35, 10), 0.5); // on the border of rows 9 and 10
    EXPECT_NEAR(alphaAt(layer, 20, 9), 32, 1) << "a quarter of the row, at half the colour's alpha";
    EXPECT_NEAR(alphaAt(layer, 20, 10), 32, 1);
    // Spans x 19.75 to 20.25, so it also covers a quarter of column 19. Adding the two lines up
    // would give about 64 where they cross.
    layer.line(QPointF(20, 0), QPointF(20, 20), 0.5);
    EXPECT_NEAR(alphaAt(layer, 19, 10), 32, 1) << "crossing lines keep the larger coverage, not the sum";
}

TEST(GraphStrokeLayer, TrianglesFillTheirInsideAndShapesOffTheImageDrawNothing) {
    GraphStrokeLayer layer;
    layer.begin(QSize(30, 30), 2, QColor(255, 0, 0));
    EXPECT_EQ(layer.image().size(), QSize(60, 60)) << "device pixels";
    layer.triangle({QPointF(2, 2), QPointF(12, 2), QPointF(2, 12)});
    // At ratio 2 this pixel is near point (4, 4), inside the triangle, while pixel (40, 40) is
    // near (20, 20), well past its long side.
    EXPECT_EQ(alphaAt(layer, 8, 8), 255);
    EXPECT_EQ(qRed(layer.image().pixel(8, 8)), 255);
    EXPECT_EQ(alphaAt(layer, 40, 40), 0);
    EXPECT_FALSE(layer.isEmpty());

    layer.begin(QSize(30, 30), 1, QColor(0, 0, 0));
    layer.line(QPointF(-50, -50), QPointF(-10, -40), 1);
    // A line without length draws nothing at all, not even its round ends.
    layer.line(QPointF(5, 5), QPointF(5, 5), 1);
    layer.line(QPointF(0, 0), QPointF(std::numeric_limits<double>::infinity(), 3), 1);
    layer.triangle({QPointF(100, 100), QPointF(120, 100), QPointF(100, 120)});
    EXPECT_TRUE(layer.isEmpty());
}

} // namespace
} // namespace quillet

namespace quillet {
namespace {

// Lines and arrows enough to be split across threads, some running off the image.
struct Scatter {
    std::vector<GraphStrokeLayer::Segment> lines;
    std::vector<std::array<QPointF, 3>> arrows;
};
// Builds the shapes from a generator with a fixed seed, so a failure can be repeated. The unsigned
// multiplication wraps by design. Shifting right by 11 leaves 53 bits, which a double holds
// exactly, and dividing by 2 to the 53rd gives a value from 0 up to but not including 1, which is
// then scaled to the range.
Scatter scatter() {
    Scatter made;
    std::uint64_t state = 7;
    auto next = [&](double range) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0 * range;
    };
    for (int n = 0; n < 2500; ++n) {
        // Starts lie between −20 and 320 across and −20 and 240 down, around the 300 by 220 points
        // the tests draw, so some lines cross the border or miss the image.
        const QPointF from(next(340) - 20, next(260) - 20);
        made.lines.push_back({from, from + QPointF(next(160) - 80, next(160) - 80)});
    }
    for (int n = 0; n < 60; ++n) {
        const QPointF tip(next(300), next(220));
        made.arrows.push_back({tip, tip + QPointF(-6, 2.5), tip + QPointF(-6, -2.5)});
    }
    return made;
}

TEST(GraphStrokeLayer, ManyShapesDrawnInBandsEqualTheSameDrawnOneByOne) {
    const Scatter shapes = scatter();
    GraphStrokeLayer banded, single;
    banded.begin(QSize(300, 220), 1.5, QColor(20, 40, 60, 200));
    banded.draw(shapes.lines, 0.8, shapes.arrows, banded.image().rect());
    single.begin(QSize(300, 220), 1.5, QColor(20, 40, 60, 200));
    for (const auto& line : shapes.lines)
        single.line(line.from, line.to, 0.8);
    for (const auto& arrow : shapes.arrows)
        single.triangle(arrow);
    // Exact equality, not a tolerance: a row lost or drawn differently where two bands meet would
    // fail here.
    EXPECT_EQ(banded.image(), single.image());
    EXPECT_EQ(banded.drawnRect(), single.drawnRect());

    // Inside a clip, only the clip's pixels; a second set starts clean.
    const QRect clip(100, 50, 64, 64);
    banded.begin(QSize(300, 220), 1.5, QColor(20, 40, 60, 200));
    banded.draw(shapes.lines, 0.8, shapes.arrows, clip);
    EXPECT_TRUE(clip.contains(banded.drawnRect()));
    for (int y = 0; y < banded.image().height(); ++y)
        for (int x = 0; x < banded.image().width(); ++x) {
            const bool inside = clip.contains(x, y);
            // Asserts rather than expects, so a wrong picture stops at its first bad pixel instead
            // of reporting up to 148,500 of them.
            ASSERT_EQ(banded.image().pixel(x, y), inside ? single.image().pixel(x, y) : 0u) << x << "," << y;
        }

    // Several areas in one pass, one of them partly off the image: each gets its own pixels.
    const std::vector<QRect> areas{QRect(0, 0, 450, 40), QRect(30, 200, 100, 70), QRect(400, 300, 90, 90)};
    banded.begin(QSize(300, 220), 1.5, QColor(20, 40, 60, 200));
    banded.draw(shapes.lines, 0.8, shapes.arrows, areas);
    for (int y = 0; y < banded.image().height(); ++y)
        for (int x = 0; x < banded.image().width(); ++x) {
            const bool inside =
                std::any_of(areas.begin(), areas.end(), [&](QRect a) { return a.contains(x, y); });
            ASSERT_EQ(banded.image().pixel(x, y), inside ? single.image().pixel(x, y) : 0u) << x << "," << y;
        }
}

TEST(GraphStrokeLayer, AShiftedLayerCompletedAtItsBorderEqualsOneDrawnInPlace) {
    Scatter shapes = scatter();
    GraphStrokeLayer moved, copied, inPlace;
    moved.begin(QSize(300, 220), 1, QColor(0, 0, 0));
    moved.draw(shapes.lines, 1, shapes.arrows, moved.image().rect());
    // Begun with another size and colour on purpose: the copy has to replace both for the images
    // to match.
    copied.begin(QSize(10, 10), 1, QColor(255, 0, 0));
    copied.copy(moved);
    EXPECT_EQ(copied.image(), moved.image());

    const QPoint by(-17, 9);
    for (auto& line : shapes.lines)
        line = {line.from + by, line.to + by};
    for (auto& arrow : shapes.arrows)
        for (auto& corner : arrow)
            corner += by;
    // Moving left by 17 and down by 9 leaves 17 columns on the right and 9 rows at the top without
    // valid content. The two draws below fill those strips from the moved shapes. The strips share
    // a 17 by 9 corner that is drawn twice, which must not change its coverage.
    moved.shift(by);
    moved.draw(shapes.lines, 1, shapes.arrows, QRect(300 - 17, 0, 17, 220));
    moved.draw(shapes.lines, 1, shapes.arrows, QRect(0, 0, 300, 9));
    inPlace.begin(QSize(300, 220), 1, QColor(0, 0, 0));
    inPlace.draw(shapes.lines, 1, shapes.arrows, inPlace.image().rect());
    // Moved by whole pixels, each pixel keeps its coverage; the rows at the bands' borders
    // and the strips' borders are all there.
    EXPECT_EQ(moved.image(), inPlace.image());
    // Only containment is asked for, since the drawn rectangle of a shifted and completed layer
    // may be larger than that of one drawn in place.
    EXPECT_TRUE(moved.drawnRect().contains(inPlace.drawnRect()));
}

} // namespace
} // namespace quillet
