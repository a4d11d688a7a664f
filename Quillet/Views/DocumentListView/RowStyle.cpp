/*
 * Derives three fonts from one base font and uses them to measure, lay out and paint rows. Layout
 * appends pieces that hold their final text and rectangle, and painting later draws a piece as it
 * stands, so both must use the same font.
 */
#include "Views/DocumentListView/RowStyle.hpp"

#include "Support/Format.hpp"
#include "Views/Color.hpp"
#include "Views/Highlight.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace quillet {

RowStyle::RowStyle(const QFont& base) : headline(base), description(base), caption(base) {
    headline.setWeight(QFont::DemiBold);
    // The scaling needs a base font sized in points, because Qt reports -1 for one sized in
    // pixels. A base of 10 gives 9.2 here and 8 for the caption.
    description.setPointSizeF(base.pointSizeF() * 0.92);
    caption.setPointSizeF(base.pointSizeF() * 0.8);
    caption.setWeight(QFont::Medium);
}

qreal RowStyle::headlineHeight() const {
    return QFontMetricsF(headline).height();
}

qreal RowStyle::descriptionHeight() const {
    return QFontMetricsF(description).height();
}

QString RowStyle::flattened(QString text) {
    // Each character is replaced by exactly one, so "\r\n" becomes two spaces and the length is
    // unchanged.
    for (QChar& c : text)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return text;
}

QColor RowStyle::primary(const QPalette& palette, bool selected) {
    return palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
}

QColor RowStyle::secondary(const QPalette& palette, bool selected) {
    if (!selected) return Color::secondary();
    QColor colour = palette.color(QPalette::HighlightedText);
    colour.setAlphaF(0.8f);
    return colour;
}

void RowStyle::layoutDetail(std::vector<RowPiece>& pieces, const DocumentRecord& record, qreal left,
                            qreal top, qreal width) const {
    // With left 14, width 200 and a date 60 wide, the location starts at 80 and gets 134. Where
    // the date fills the width, the location's width stops at 0 but its piece is still added, so
    // there are two pieces either way.
    const QFontMetricsF metrics(description);
    const QString date = Format::date(record.modifiedAt);
    const qreal dateWidth = std::min(width, metrics.horizontalAdvance(date));
    const qreal height = metrics.height();
    pieces.push_back({RowPiece::Kind::date, QRectF(left, top, dateWidth, height), date, {}});
    const qreal locationLeft = left + dateWidth + 6;
    const qreal locationWidth = std::max<qreal>(0, left + width - locationLeft);
    const QString location = metrics.elidedText(Format::location(record), Qt::ElideMiddle, locationWidth);
    pieces.push_back(
        {RowPiece::Kind::location, QRectF(locationLeft, top, locationWidth, height), location, {}});
}

void RowStyle::paintText(QPainter* painter, const RowPiece& piece, const QFont& font, const QColor& colour,
                         const QColor& markColour) {
    painter->save();
    painter->setPen(colour);
    // A text layout draws the characters as they are, where a label would read tags.
    QTextLayout layout(piece.text, font);
    Highlight::Attributed marked{piece.text, piece.marks};
    layout.setFormats(marked.formats(markColour));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(piece.rect.width() + 1);
    layout.endLayout();
    // The clip cuts text wider than its piece, such as a date in a very narrow row. Intersecting
    // keeps a clip the caller has already set.
    painter->setClipRect(piece.rect.adjusted(0, 0, 1, 1), Qt::IntersectClip);
    layout.draw(painter, piece.rect.topLeft());
    painter->restore();
}

} // namespace quillet
