/*
 * Copies its flags from a record when constructed and draws a filled circle if either was set;
 * later changes to the record need a new dot.
 */
#include "Views/DocumentListView/StatusDot.hpp"

#include "Views/Color.hpp"

#include <QPainter>

namespace quillet {

StatusDot::StatusDot(const DocumentRecord& record)
    : unread_(record.isUnread), visible_(record.isUnread || record.isChanged) {}

QColor StatusDot::fill(const QColor& secondary) const {
    return unread_ ? secondary : Color::success();
}

void StatusDot::paint(QPainter* painter, const QRectF& frame, const QColor& secondary) const {
    if (!visible_) return;
    // Restoring gives the caller back its pen, brush and render hints.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill(secondary));
    painter->drawEllipse(frame);
    painter->restore();
}

} // namespace quillet
