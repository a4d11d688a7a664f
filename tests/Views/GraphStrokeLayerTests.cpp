// The canvas' edge rasteriser: coverage by area, round ends, overlaps that do not add up, and
// shapes off the image.
#include "Views/Graph/GraphStrokeLayer.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

int alphaAt(const GraphStrokeLayer& layer, int x, int y) {
    return qAlpha(layer.image().pixel(x, y));
}

TEST(GraphStrokeLayer, CoverageIsTheAreaALineCoversInEachPixel) {
    GraphStrokeLayer layer;
    layer.begin(QSize(40, 20), 1, QColor(0, 0, 0));
    layer.line(QPointF(5, 10.5), QPointF(35, 10.5), 1);
    EXPECT_EQ(alphaAt(layer, 20, 10), 255) << "a one-point line through the pixel centres";
    EXPECT_EQ(alphaAt(layer, 20, 9), 0);
    EXPECT_EQ(alphaAt(layer, 20, 11), 0);
    EXPECT_EQ(alphaAt(layer, 36, 10), 0) << "nothing beyond the round end";
    EXPECT_GT(alphaAt(layer, 4, 10), 0) << "the round end reaches half a point before the start";

    layer.begin(QSize(40, 20), 1, QColor(0, 0, 0, 128));
    layer.line(QPointF(5, 10), QPointF(35, 10), 0.5); // on the border of rows 9 and 10
    EXPECT_NEAR(alphaAt(layer, 20, 9), 32, 1) << "a quarter of the row, at half the colour's alpha";
    EXPECT_NEAR(alphaAt(layer, 20, 10), 32, 1);
    layer.line(QPointF(20, 0), QPointF(20, 20), 0.5);
    EXPECT_NEAR(alphaAt(layer, 19, 10), 32, 1) << "crossing lines keep the larger coverage, not the sum";
}

TEST(GraphStrokeLayer, TrianglesFillTheirInsideAndShapesOffTheImageDrawNothing) {
    GraphStrokeLayer layer;
    layer.begin(QSize(30, 30), 2, QColor(255, 0, 0));
    EXPECT_EQ(layer.image().size(), QSize(60, 60)) << "device pixels";
    layer.triangle({QPointF(2, 2), QPointF(12, 2), QPointF(2, 12)});
    EXPECT_EQ(alphaAt(layer, 8, 8), 255);
    EXPECT_EQ(qRed(layer.image().pixel(8, 8)), 255);
    EXPECT_EQ(alphaAt(layer, 40, 40), 0);
    EXPECT_FALSE(layer.isEmpty());

    layer.begin(QSize(30, 30), 1, QColor(0, 0, 0));
    layer.line(QPointF(-50, -50), QPointF(-10, -40), 1);
    layer.line(QPointF(5, 5), QPointF(5, 5), 1);
    layer.line(QPointF(0, 0), QPointF(std::numeric_limits<double>::infinity(), 3), 1);
    layer.triangle({QPointF(100, 100), QPointF(120, 100), QPointF(100, 120)});
    EXPECT_TRUE(layer.isEmpty());
}

} // namespace
} // namespace quillet
