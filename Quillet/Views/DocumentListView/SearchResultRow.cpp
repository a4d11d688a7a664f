/*
 * Turns a search hit into positioned text pieces and paints them. Height and layout share the same
 * snippet wrapping, so a row measured at some width has room for the lines laid out at that width.
 * Term marks are found in the flattened text, then cut and shifted to fit each piece. The row
 * keeps a reference to its hit, so the hit must outlive it.
 */
#include "Views/DocumentListView/SearchResultRow.hpp"

#include "Support/Format.hpp"
#include "Views/Highlight.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace quillet {
namespace {

using Marks = QList<std::pair<qsizetype, qsizetype>>;

// The marks that fall into [start, start + length) of the text, relative to `start`.
Marks clipped(const Marks& marks, qsizetype start, qsizetype length) {
    // A mark from 8 to 14 seen by a piece that starts at 10 with length 10 becomes 0 to 4. A mark
    // wholly outside ends up with a >= b and is dropped.
    Marks inside;
    for (const auto& [from, to] : marks) {
        const qsizetype a = std::max(from, start);
        const qsizetype b = std::min(to, start + length);
        if (a < b) inside.append({a - start, b - start});
    }
    return inside;
}

// `text` from `start`, shortened with an ellipsis to `width`; the marks follow the kept part.
RowPiece elidedPiece(RowPiece::Kind kind, const QString& text, qsizetype start, const Marks& marks,
                     const QFont& font, const QRectF& rect) {
    const QFontMetricsF metrics(font);
    const QString rest = text.mid(start);
    const QString shown = metrics.elidedText(rest, Qt::ElideRight, rect.width());
    // The ellipsis stands for no source character and is taken as one, so marks stop before it: 20
    // shown characters keep 19. The lower limit covers a width so small that nothing is shown.
    const qsizetype kept = shown == rest ? shown.size() : std::max<qsizetype>(0, shown.size() - 1);
    QRectF frame = rect;
    // The frame shrinks to the shown text but never exceeds the room it was given.
    frame.setWidth(std::min(rect.width(), metrics.horizontalAdvance(shown)));
    return {kind, frame, shown, clipped(marks, start, kept)};
}

} // namespace

SearchResultRow::SearchResultRow(const SearchHit& hit) : hit_(hit) {
    for (const auto& term : hit.terms)
        terms_ << QString::fromStdString(term);
}

QString SearchResultRow::accessibilityText() const {
    // The title and snippet are read in full here, not in the elided form that is painted.
    QStringList parts{QString::fromStdString(hit_.document.title)};
    if (!hit_.snippet.empty()) parts << RowStyle::flattened(QString::fromStdString(hit_.snippet));
    parts << Format::date(hit_.document.modifiedAt) << Format::location(hit_.document);
    return parts.join(QStringLiteral("，"));
}

std::vector<RowPiece> SearchResultRow::snippetPieces(qreal left, qreal top, qreal width,
                                                     const RowStyle& style) const {
    std::vector<RowPiece> pieces;
    // Without a snippet or any width there are no pieces, and the height then reserves no space or
    // gap for them.
    if (hit_.snippet.empty() || width <= 0) return pieces;
    const QString text = RowStyle::flattened(QString::fromStdString(hit_.snippet));
    // Marks are searched in the flattened text because the line offsets below refer to that same
    // string.
    const Marks marks = Highlight::attributed(text, terms_).marks;
    const qreal lineHeight = style.descriptionHeight();
    QTextLayout layout(text, style.description);
    // A long path or word without spaces still breaks at the edge.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int n = 0; n < snippetLines; ++n) {
        QTextLine line = layout.createLine();
        // No valid line means the text is used up, so a short snippet yields one piece.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const qsizetype start = line.textStart();
        const QRectF rect(left, top + n * lineHeight, width, lineHeight);
        const bool last = n == snippetLines - 1;
        // The last allowed line takes all the text from its start, not just what wrapped onto it.
        // Only then can eliding show that more follows: if line two starts at 40, everything from
        // 40 on is shortened to the width. Earlier lines are taken exactly as wrapped.
        if (last) {
            pieces.push_back(
                elidedPiece(RowPiece::Kind::snippet, text, start, marks, style.description, rect));
        } else {
            const qsizetype length = line.textLength();
            pieces.push_back(
                {RowPiece::Kind::snippet, rect, text.mid(start, length), clipped(marks, start, length)});
        }
    }
    layout.endLayout();
    return pieces;
}

qreal SearchResultRow::height(qreal width, const RowStyle& style) const {
    // This must equal the text width in layout, or the snippet could wrap differently there. A row
    // 300 wide leaves 300 - 20 - 4 = 276 in both.
    const qreal textWidth = width - 2 * RowStyle::horizontalPadding - leadingInset;
    const auto snippet = snippetPieces(0, 0, textWidth, style);
    qreal height = 2 * (RowStyle::verticalPadding + RowStyle::inset) + style.headlineHeight() +
                   RowStyle::lineSpacing + style.descriptionHeight();
    if (!snippet.empty()) height += snippet.size() * style.descriptionHeight() + RowStyle::lineSpacing;
    return height;
}

std::vector<RowPiece> SearchResultRow::layout(const QRectF& rect, const RowStyle& style) const {
    std::vector<RowPiece> pieces;
    const qreal left = rect.left() + RowStyle::horizontalPadding + leadingInset;
    // The right edge of a QRectF is left plus width, without the offset of one that QRect has. A
    // row narrower than its margins gets width 0.
    const qreal width = std::max<qreal>(0, rect.right() - RowStyle::horizontalPadding - left);
    qreal top = rect.top() + RowStyle::verticalPadding + RowStyle::inset;
    const QString title = RowStyle::flattened(QString::fromStdString(hit_.document.title));
    pieces.push_back(elidedPiece(RowPiece::Kind::title, title, 0, Highlight::attributed(title, terms_).marks,
                                 style.headline, QRectF(left, top, width, style.headlineHeight())));
    top += style.headlineHeight() + RowStyle::lineSpacing;
    auto snippet = snippetPieces(left, top, width, style);
    // The same step as in height; changing one without the other would make the detail line
    // overrun the row or leave a gap.
    if (!snippet.empty()) top += snippet.size() * style.descriptionHeight() + RowStyle::lineSpacing;
    pieces.insert(pieces.end(), snippet.begin(), snippet.end());
    style.layoutDetail(pieces, hit_.document, left, top, width);
    return pieces;
}

void SearchResultRow::paint(QPainter* painter, const QRectF& rect, const RowStyle& style,
                            const QPalette& palette, bool selected) const {
    const QColor primary = RowStyle::primary(palette, selected);
    const QColor secondary = RowStyle::secondary(palette, selected);
    // The pieces are laid out afresh on each paint, so none can be stale after a resize. Marks use
    // the primary colour, which sets them off from the secondary snippet text.
    for (const RowPiece& piece : layout(rect, style)) {
        if (piece.kind == RowPiece::Kind::title)
            RowStyle::paintText(painter, piece, style.headline, primary, primary);
        else
            RowStyle::paintText(painter, piece, style.description, secondary, primary);
    }
}

} // namespace quillet
