// Lines its items up left to right and starts a new row when the next one would pass the right
// edge, like words in a paragraph. Every item keeps its own size hint: nothing is narrowed,
// widened or stretched. The wrap test is strict, so an item that ends exactly at the edge stays
// in its row, and the first item of a row never wraps even when it is wider than the edge
// allows. One spacing separates neighbours in a row and the rows themselves. Nothing is cached
// between passes; it is meant for a handful of chips.
#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <limits>
#include <vector>

namespace quillet {

class FlowLayout final : public QLayout {
    Q_OBJECT

public:
    static constexpr qreal unlimited = std::numeric_limits<qreal>::infinity();

    // The rows' extent for the items' sizes within `width` (`unlimited` for one row): the
    // widest row without a trailing gap, and every row with one spacing between rows.
    static QSizeF measure(qreal width, const std::vector<QSizeF>& sizes, qreal spacing);
    // Where each item goes inside `bounds`, top-left aligned in its row; wrapping follows the
    // right edge of `bounds`.
    static std::vector<QRectF> place(const QRectF& bounds, const std::vector<QSizeF>& sizes, qreal spacing);

    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> itemSizes() const;

    qreal spacing_;
    QList<QLayoutItem*> items_;
};

} // namespace quillet
