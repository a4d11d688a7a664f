/*
 * Measures a window against the nearest corner of a visible frame and rebuilds a window frame from
 * that measurement, so a panel of another size or on a resized screen keeps its distance from the
 * same corner. of() and frame() turn their input with yUp(), calculate with y growing upwards, and
 * frame() turns its result back. encoded() and decoded() carry the placement through text, and
 * decoded() refuses anything incomplete.
 */
#include "Views/Recording/RecorderPlacement.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillet {

QRectF yUp(const QRectF& rect) {
    // Mirroring at y = 0 swaps the top and bottom edges: the new bottom is minus the old bottom.
    return QRectF(rect.x(), -(rect.y() + rect.height()), rect.width(), rect.height());
}

namespace {

// Edges in the y-up space, named as they read there.
double minX(const QRectF& r) {
    return r.x();
}
double maxX(const QRectF& r) {
    return r.x() + r.width();
}
double minY(const QRectF& r) {
    return r.y();
}
double maxY(const QRectF& r) {
    return r.y() + r.height();
}
double midX(const QRectF& r) {
    return r.x() + r.width() / 2;
}
double midY(const QRectF& r) {
    return r.y() + r.height() / 2;
}

// std::to_chars writes the shortest digits that read back as the same double, whatever the locale:
// 12.0 becomes "12". It adds no terminating zero, hence the explicit end pointer.
std::string number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

// A 300 by 200 window at (680, 20) in a visible frame of 1000 by 800 at the origin spans y -220 to
// -20 once turned. Its centre (830, -120) lies past (500, -400), so it is right and top with dx 20
// and dy 20.
RecorderPlacement RecorderPlacement::of(const QRectF& frame, const QRectF& visibleFrame) {
    const QRectF f = yUp(frame);
    const QRectF v = yUp(visibleFrame);
    RecorderPlacement placement;
    placement.right = midX(f) > midX(v);
    placement.dx = placement.right ? maxX(v) - maxX(f) : minX(f) - minX(v);
    placement.top = midY(f) > midY(v);
    placement.dy = placement.top ? maxY(v) - maxY(f) : minY(f) - minY(v);
    return placement;
}

QRectF RecorderPlacement::frame(const QSizeF& size, const QRectF& visibleFrame) const {
    const QRectF v = yUp(visibleFrame);
    const double width = size.width();
    const double height = size.height();
    double x = right ? maxX(v) - dx - width : minX(v) + dx;
    double y = top ? maxY(v) - dy - height : minY(v) + dy;
    // The upper limit is applied last and wins when the window does not fit: 1200 wide in 0 to
    // 1000 gives x = -200, flush right. std::clamp would not do, as it requires the lower limit
    // not to exceed the upper.
    x = std::min(std::max(x, minX(v)), maxX(v) - width);
    y = std::min(std::max(y, minY(v)), maxY(v) - height);
    return yUp(QRectF(x, y, width, height));
}

RecorderPlacement RecorderPlacement::snapped() const {
    RecorderPlacement result = *this;
    // Each axis snaps on its own and keeps its side: 20 becomes 12, while exactly 28 stays.
    if (result.dx < snapDistance) result.dx = margin;
    if (result.dy < snapDistance) result.dy = margin;
    return result;
}

std::string RecorderPlacement::encoded() const {
    // Written by hand because QJsonObject sorts its keys and would put "dx" first.
    return std::string("{\"right\":") + (right ? "true" : "false") + ",\"top\":" + (top ? "true" : "false") +
           ",\"dx\":" + number(dx) + ",\"dy\":" + number(dy) + "}";
}

std::optional<RecorderPlacement> RecorderPlacement::decoded(const std::string& text) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    // A missing member comes back as an undefined value and fails the type checks below; extra
    // members are ignored.
    const auto right = object.value("right");
    const auto top = object.value("top");
    const auto dx = object.value("dx");
    const auto dy = object.value("dy");
    if (!right.isBool() || !top.isBool() || !dx.isDouble() || !dy.isDouble()) return std::nullopt;
    if (!std::isfinite(dx.toDouble()) || !std::isfinite(dy.toDouble())) return std::nullopt;
    return RecorderPlacement{right.toBool(), top.toBool(), dx.toDouble(), dy.toDouble()};
}

std::string RecorderPlacement::key(const QString& screenName) {
    return "recorder.placement." + screenName.toStdString();
}

} // namespace quillet
