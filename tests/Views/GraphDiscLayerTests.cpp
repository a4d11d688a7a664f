// The canvas' node rasteriser: a disc's coverage adds up to its area, discs blend over the
// ones below them, and discs off the image draw nothing.
#include "Views/Graph/GraphDiscLayer.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <numbers>

namespace quillet {
namespace {

// Draws discs into a GraphDiscLayer and reads back the pixels. Coverage is measured by adding up
// alpha over the whole image, where an opaque pixel counts as one and a half-covered one as about
// a half, so the sum for an opaque disc can be compared with its area in device pixels. A layer is
// reused by calling begin again, so pixels needed later are read out before that call.
double alphaSum(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

TEST(GraphDiscLayer, ADiscCoversItsAreaAtAnySizeAndPlace) {
    struct Case {
        QPointF centre;
        double radius;
        qreal ratio;
    };
    for (const Case& c : {Case{{20, 20}, 1.5, 1}, Case{{20.3, 19.7}, 1.5, 1}, Case{{20.5, 20.5}, 6, 1},
                          Case{{17.25, 21.8}, 11.4, 1}, Case{{20, 20}, 4.2, 2}}) {
        GraphDiscLayer layer;
        layer.begin(QSize(40, 40), c.ratio);
        layer.disc(c.centre, c.radius, QColor(0, 0, 0));
        const double area = std::numbers::pi * c.radius * c.radius * c.ratio * c.ratio;
        // The floor of 0.4 is for small discs: at radius 1.5 the area is about 7.07 and two
        // percent would allow only 0.14. At radius 6 the area is about 113 and the two percent,
        // 2.26, takes over.
        EXPECT_NEAR(alphaSum(layer.image()), area, std::max(area * 0.02, 0.4))
            << c.radius << " at " << c.centre.x();
        const QPoint centre = (c.centre * c.ratio).toPoint();
        EXPECT_EQ(qAlpha(layer.image().pixel(centre)), 255);
        EXPECT_TRUE(layer.drawnRect().contains(centre));
    }
}

TEST(GraphDiscLayer, DiscsBlendOverTheOnesBelowAndOffImageDiscsDrawNothing) {
    GraphDiscLayer layer;
    layer.begin(QSize(40, 40), 1);
    layer.disc(QPointF(15, 20), 8, QColor(255, 0, 0, 128));
    layer.disc(QPointF(25, 20), 8, QColor(0, 0, 255, 128));
    // The pixel at x 10 lies in the first disc only, while x 20 is about 5 from both centres and
    // so inside both.
    const QRgb below = layer.image().pixel(10, 20), overlap = layer.image().pixel(20, 20);
    EXPECT_EQ(below, qPremultiply(qRgba(255, 0, 0, 128)));
    // Source over: alpha 128 + 128 × (1 − 128/255), red under blue.
    EXPECT_NEAR(qAlpha(overlap), 192, 1);
    EXPECT_NEAR(qBlue(overlap), 128, 1);
    // Pixels are premultiplied, so the red left under the blue is 128 × 127/255, about 64.
    EXPECT_NEAR(qRed(overlap), 64, 1);

    layer.begin(QSize(40, 40), 1);
    EXPECT_EQ(layer.image().pixel(10, 20), 0u) << "the previous picture is cleared";
    layer.disc(QPointF(-30, 10), 5, QColor(0, 0, 0));
    layer.disc(QPointF(20, 20), std::numeric_limits<double>::quiet_NaN(), QColor(0, 0, 0));
    layer.disc(QPointF(std::numeric_limits<double>::infinity(), 20), 5, QColor(0, 0, 0));
    EXPECT_TRUE(layer.isEmpty());
    EXPECT_EQ(alphaSum(layer.image()), 0);
}

} // namespace
} // namespace quillet
