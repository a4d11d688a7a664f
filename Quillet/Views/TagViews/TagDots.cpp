/*
 * Turns a document's first tags into small marks and lays them in one overlapping row. Measuring
 * and painting walk the marks with the same step, so the hinted width matches the row drawn.
 */
#include "Views/TagViews/TagDots.hpp"

#include <algorithm>

namespace quillet {

TagDots::TagDots(const std::vector<TagRef>& tags) {
    for (std::size_t i = 0; i < std::min(tags.size(), shownCount); ++i) {
        std::optional<QString> emoji;
        if (tags[i].emoji) emoji = QString::fromStdString(*tags[i].emoji);
        dots_.emplace_back(tags[i].color, emoji, 7);
    }
}

QSizeF TagDots::sizeHint(const QFont& font) const {
    QSizeF size(0, 0);
    for (const TagDot& dot : dots_) {
        const QSizeF one = dot.sizeHint(font);
        // Only the first mark counts in full. Three circles 11 wide take 11 + 8 + 8 = 27, and are
        // painted at 0, 8 and 16.
        size.rwidth() += one.width() - (size.width() > 0 ? overlap : 0);
        size.rheight() = std::max(size.height(), one.height());
    }
    return size;
}

void TagDots::paint(QPainter* painter, const QRectF& frame, const QFont& font, const QColor& ring) const {
    qreal x = frame.left();
    for (const TagDot& dot : dots_) {
        const QSizeF one = dot.sizeHint(font);
        dot.paint(painter, QRectF(x, frame.center().y() - one.height() / 2, one.width(), one.height()), font,
                  ring);
        x += one.width() - overlap;
    }
}

} // namespace quillet
