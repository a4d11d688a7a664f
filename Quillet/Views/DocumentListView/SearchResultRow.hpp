// One search hit: the title and (when there is one) the snippet of up to two lines with the
// search terms marked, then the date and folder line of a document row. A hit row has no status
// dot, tag dots or markers. Laid out into pieces like a document row.
#pragma once

#include "LibraryCore/Models/SearchHit.hpp"
#include "Views/DocumentListView/RowStyle.hpp"

#include <QPalette>
#include <vector>

class QPainter;

namespace quillet {

class SearchResultRow {
public:
    static constexpr int snippetLines = 2;
    static constexpr qreal leadingInset = 4;

    explicit SearchResultRow(const SearchHit& hit);

    // Title, snippet and detail line read together.
    QString accessibilityText() const;

    // The height at a row width; the snippet takes one or two lines as it wraps.
    qreal height(qreal width, const RowStyle& style) const;
    std::vector<RowPiece> layout(const QRectF& rect, const RowStyle& style) const;
    void paint(QPainter* painter, const QRectF& rect, const RowStyle& style, const QPalette& palette,
               bool selected) const;

private:
    std::vector<RowPiece> snippetPieces(qreal left, qreal top, qreal width, const RowStyle& style) const;

    const SearchHit& hit_;
    QStringList terms_;
};

} // namespace quillet
