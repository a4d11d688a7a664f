/*
 * Draws a tag's mark as an emoji or a circle and tells how much room it takes. One colour table
 * feeds both the display colour and the menu name. Measuring and painting make the same choice
 * between emoji and circle and use the same sizes, so a frame of the hinted size fits what is
 * painted. The icon is that same painting done on a pixmap.
 */
#include "Views/TagViews/TagDot.hpp"

#include "Support/KeyedTable.hpp"
#include "Views/Color.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <span>

namespace quillet {

TagDot::TagDot(TagColor color, std::optional<QString> emoji, qreal size)
    : color_(color), emoji_(std::move(emoji)), size_(size) {}

namespace {

// How each stored tag colour shows: its name in menus and its display colour.
struct ColorRow {
    TagColor color;
    const char* name;
    std::optional<QRgb> rgb; // none for `none`
};

// clang-format off
constexpr ColorRow colorRows[]{
    {TagColor::none, "无颜色", std::nullopt},
    {TagColor::red, "红色", qRgb(0xff, 0x3b, 0x30)},
    {TagColor::orange, "橙色", qRgb(0xff, 0x95, 0x00)},
    {TagColor::yellow, "黄色", qRgb(0xff, 0xcc, 0x00)},
    {TagColor::green, "绿色", qRgb(0x28, 0xcd, 0x41)},
    {TagColor::blue, "蓝色", qRgb(0x00, 0x7a, 0xff)},
    {TagColor::purple, "紫色", qRgb(0xaf, 0x52, 0xde)},
    {TagColor::gray, "灰色", qRgb(0x8e, 0x8e, 0x93)},
};
// clang-format on

static_assert(keyedTable::holdsEachKeyOnce<allTagColors.size()>(std::span<const ColorRow>(colorRows),
                                                                &ColorRow::color),
              "every tag colour has exactly one row");

// The table of row pointers is built on the first call and kept. It is indexed by the enum's
// number, so each value must stay below the number of tag colours.
const ColorRow& rowOf(TagColor color) {
    static const auto byColor =
        keyedTable::byKey<allTagColors.size()>(std::span<const ColorRow>(colorRows), &ColorRow::color);
    return *byColor[static_cast<std::size_t>(color)];
}

} // namespace

std::optional<QColor> TagDot::color(TagColor color) {
    if (const auto rgb = rowOf(color).rgb) return QColor::fromRgb(*rgb);
    return std::nullopt;
}

QString TagDot::colorName(TagColor color) {
    return QString::fromUtf8(rowOf(color).name);
}

QFont TagDot::emojiFont(const QFont& font) const {
    QFont scaled = font;
    scaled.setPointSizeF(size_ + 3);
    return scaled;
}

// `font` matters only for an emoji. A circle of size 10 takes 14 × 14 whatever the font.
QSizeF TagDot::sizeHint(const QFont& font) const {
    if (showsEmoji()) {
        const QFontMetricsF metrics(emojiFont(font));
        return {metrics.horizontalAdvance(*emoji_), metrics.height()};
    }
    return {size_ + 4, size_ + 4};
}

QIcon TagDot::icon() const {
    // At a ratio of 2 these 32 pixels are 16 points, the frame painted below. A dot of size 10 is
    // 14 across and leaves 1 point on each side.
    QPixmap picture(32, 32);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, QRectF(0, 0, 16, 16), QFont(), Color::secondary());
    // Painting must end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}

void TagDot::paint(QPainter* painter, const QRectF& frame, const QFont& font, const QColor& ring) const {
    painter->save();
    if (showsEmoji()) {
        painter->setFont(emojiFont(font));
        painter->drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, *emoji_);
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    // The circle fills the square frame of size + 4: a size of 7 is a circle 11 points across.
    const qreal across = size_ + 4;
    const QRectF circle(frame.center().x() - across / 2, frame.center().y() - across / 2, across, across);
    if (auto fill = color(color_)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(*fill);
        painter->drawEllipse(circle);
        // A hairline inside the edge keeps a pale dot visible on a pale row.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(0, 0, 0, 31), 0.5));
        // A pen straddles its path, so insetting by half its width puts the line's outer edge on
        // the circle's edge.
        painter->drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ring, 1.2));
        painter->drawEllipse(circle.adjusted(0.6, 0.6, -0.6, -0.6));
    }
    painter->restore();
}

} // namespace quillet
