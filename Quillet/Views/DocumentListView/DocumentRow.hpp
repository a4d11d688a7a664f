// One document of the list: the status dot, the title with the document's tag dots and its
// markers at the trailing edge (kept copy, starred, not downloaded), and below it the date and
// the folder. A value built from the record; it lays itself out into pieces and paints them.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "Views/DocumentListView/RowStyle.hpp"

#include <QPalette>
#include <QRect>
#include <vector>

class QPainter;

namespace quillet {

class DocumentRow {
public:
    DocumentRow(const DocumentRecord& record, bool isKeeper);

    // The row's one sentence for screen readers: its states, then title, folder, date and tags.
    QString accessibilityText() const;

    static qreal height(const RowStyle& style);
    std::vector<RowPiece> layout(const QRectF& rect, const RowStyle& style) const;
    void paint(QPainter* painter, const QRectF& rect, const RowStyle& style, const QPalette& palette,
               bool selected) const;

private:
    const DocumentRecord& record_;
    bool isKeeper_;
};

} // namespace quillet
