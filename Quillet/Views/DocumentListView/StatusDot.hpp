// The 7-point dot before a document's title: grey for unread, green for changed since last read
// (grey wins when both), and invisible but still taking its place for the rest, so every title
// starts at the same edge. Silent to screen readers: the row's sentence says "未读" or "已变更".
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"

#include <QColor>
#include <QRectF>

class QPainter;

namespace quillet {

class StatusDot {
public:
    static constexpr qreal size = 7;

    explicit StatusDot(const DocumentRecord& record);

    bool isVisible() const { return visible_; }
    QColor fill(const QColor& secondary) const;
    void paint(QPainter* painter, const QRectF& frame, const QColor& secondary) const;

private:
    bool unread_;
    bool visible_;
};

} // namespace quillet
