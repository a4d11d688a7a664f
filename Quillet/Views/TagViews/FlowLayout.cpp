/*
 * Wraps items into rows with two pure functions: measure gives the extent of the rows and place
 * gives a frame for each item. The size queries call measure and setGeometry calls place, both on
 * freshly read size hints of the non-empty items. The two walks must wrap by the same rule, or the
 * height reported for a width would not match the rows laid out.
 */
#include "Views/TagViews/FlowLayout.hpp"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quillet {

QSizeF FlowLayout::measure(qreal width, const std::vector<QSizeF>& sizes, qreal spacing) {
    qreal x = 0, y = 0, rowHeight = 0, measured = 0;
    // With width 100, spacing 10 and three 40x20 items, the second ends at 90 and stays; the third
    // would end at 140 and wraps to y = 30. The result is 90x50.
    for (const QSizeF& size : sizes) {
        if (x > 0 && x + size.width() > width) {
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        // Taken before the spacing is added, so the gap after a row's last item does not count.
        measured = std::max(measured, x + size.width());
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return {measured, y + rowHeight};
}

std::vector<QRectF> FlowLayout::place(const QRectF& bounds, const std::vector<QSizeF>& sizes, qreal spacing) {
    std::vector<QRectF> frames;
    frames.reserve(sizes.size());
    qreal x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const QSizeF& size : sizes) {
        if (x > bounds.left() && x + size.width() > bounds.right()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        frames.emplace_back(QPointF(x, y), size);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return frames;
}

FlowLayout::FlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    // Replaces the margins that the style would supply.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, and QLayout's destructor does not delete those held by a
    // subclass.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // value() returns null for an index out of range, as Qt expects when it walks a layout.
    return items_.value(index);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    return items_.takeAt(index);
}

int FlowLayout::count() const {
    return int(items_.size());
}

std::vector<QSizeF> FlowLayout::itemSizes() const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue; // hidden widgets take no place
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

QSize FlowLayout::sizeHint() const {
    const QSizeF rows = measure(unlimited, itemSizes(), spacing_);
    const QMargins margins = contentsMargins();
    // Rounded up so that fractional sizes are not cut off.
    return QSize(int(std::ceil(rows.width())), int(std::ceil(rows.height()))).grownBy(margins);
}

QSize FlowLayout::minimumSize() const {
    // Narrowest: one item a row.
    const QSizeF rows = measure(0, itemSizes(), spacing_);
    const QMargins margins = contentsMargins();
    // The height is left at 0 because it depends on the width; heightForWidth answers that.
    return QSize(int(std::ceil(rows.width())), 0).grownBy(margins);
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const QSizeF rows = measure(width - margins.left() - margins.right(), itemSizes(), spacing_);
    return int(std::ceil(rows.height())) + margins.top() + margins.bottom();
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(rect.marginsRemoved(contentsMargins()));
    std::vector<QLayoutItem*> shown;
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : items_) {
        // Skips the same items as itemSizes and fills both lists together, so frames[i] belongs to
        // shown[i].
        if (item->isEmpty()) continue;
        shown.push_back(item);
        sizes.emplace_back(item->sizeHint());
    }
    // QRectF::right() is left + width, the edge the wrap test compares against.
    const auto frames = place(bounds, sizes, spacing_);
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(frames[i].toRect());
}

} // namespace quillet
