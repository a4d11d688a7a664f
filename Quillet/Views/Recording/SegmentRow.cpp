/*
 * Measures and paints transcript rows from what the model's roles return. sizeHint() and paint()
 * both go through geometry(), so the height reserved for a row and the place of its texts come
 * from one calculation. They agree only when both work with the same width and fonts, so a change
 * to padding, wrapping or fonts has to reach both.
 */
#include "Views/Recording/SegmentRow.hpp"

#include "Views/Color.hpp"
#include "Views/Recording/RecordingStyle.hpp"

#include <QListView>
#include <QPainter>
#include <QPainterPath>

namespace quillet {
namespace {

constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// A font given by the model wins for the attributes it sets and the view's font supplies the rest;
// without one the view's font is used as it is.
QFont textFont(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QVariant font = index.data(Qt::FontRole);
    return font.isValid() ? font.value<QFont>().resolve(option.font) : option.font;
}

} // namespace

bool SegmentRow::isMarked(const Recording& recording, const Recording::Segment& segment) {
    return recording.isMarked(segment);
}

bool SegmentRow::isCurrent(const Recording::Segment& segment, bool isPlaying, double currentTime) {
    return isPlaying && segment.start <= currentTime && currentTime < segment.end;
}

SegmentRow::SegmentRow(QObject* parent) : QStyledItemDelegate(parent) {}

SegmentRow::Geometry SegmentRow::geometry(const QStyleOptionViewItem& option, const QModelIndex& index,
                                          int width) const {
    const QFontMetrics timeMetrics(RecordingStyle::timeLabel(option.font));
    const QFontMetrics textMetrics(textFont(option, index));
    const QString time = index.data(TimeRole).toString();
    const int timeWidth = std::max(minimumTimeWidth, timeMetrics.horizontalAdvance(time));
    const int left = option.rect.left() + horizontalPadding;
    const int top = option.rect.top() + verticalPadding;
    const int textLeft = left + timeWidth + spacing;
    // With a width of 300 and a 40 pixel time, 300 - 12 - 40 - 10 leaves 238 for the text. The
    // floor of 40 keeps the wrap width positive in a very narrow view.
    const int textWidth = std::max(40, width - 2 * horizontalPadding - timeWidth - spacing);
    const QRect text = textMetrics.boundingRect(QRect(textLeft, top, textWidth, 100000), textFlags,
                                                index.data(Qt::DisplayRole).toString());
    // The two texts share their first baseline.
    const int timeTop = top + textMetrics.ascent() - timeMetrics.ascent();
    return {QRect(left, timeTop, timeWidth, timeMetrics.height()),
            QRect(textLeft, top, textWidth, std::max(text.height(), textMetrics.height()))};
}

QSize SegmentRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    int width = option.rect.width();
    // Rows wrap to the list's width, whatever rectangle the list asks about.
    if (auto* view = qobject_cast<const QListView*>(option.widget))
        width = view->viewport()->width() - 2 * view->spacing();
    const Geometry shape = geometry(option, index, width);
    // QRect's bottom() is top + height - 1, so one is added to get the edge below the last row of
    // pixels.
    const int bottom = std::max(shape.text.bottom(), shape.time.bottom()) + 1;
    return {width, bottom - option.rect.top() + verticalPadding};
}

void SegmentRow::paint(QPainter* painter, const QStyleOptionViewItem& option,
                       const QModelIndex& index) const {
    // The font, pen and antialiasing set below would otherwise carry over to whatever is painted
    // next with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The fill goes first so that it lies under the texts. The base class's paint() is not called,
    // so no selection or hover background is drawn.
    if (index.data(CurrentRole).toBool()) {
        QColor fill = Color::secondary();
        fill.setAlphaF(0.12);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(option.rect), cornerRadius, cornerRadius);
        painter->fillPath(shape, fill);
    }
    const Geometry shape = geometry(option, index, option.rect.width());
    painter->setFont(RecordingStyle::timeLabel(option.font));
    painter->setPen(Color::secondary());
    painter->drawText(shape.time, Qt::AlignLeft | Qt::AlignTop, index.data(TimeRole).toString());
    painter->setFont(textFont(option, index));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(shape.text, textFlags, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace quillet
