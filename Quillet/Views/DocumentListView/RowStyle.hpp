// What the document list's rows share: their fonts and colours, the pieces a row lays out
// (each with the plain text it draws and where), and the detail line of date and location.
// Rows lay out first and paint what they laid out, so tests read the same pieces the screen
// shows. Text is always drawn as plain text: never parsed as markup.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QRectF>
#include <QString>
#include <utility>
#include <vector>

class QPainter;

namespace quillet {

struct RowPiece {
    enum class Kind { statusDot, title, tagDots, keeperBadge, star, cloud, snippet, date, location };
    Kind kind;
    QRectF rect;
    QString text;                                 // as drawn, elided where it did not fit
    QList<std::pair<qsizetype, qsizetype>> marks; // highlighted ranges of `text`
};

class RowStyle {
public:
    // Around every row: the list's own padding, then the row's 3-point inset above and below.
    static constexpr qreal horizontalPadding = 10;
    static constexpr qreal verticalPadding = 4;
    static constexpr qreal inset = 3;
    static constexpr qreal lineSpacing = 2;

    explicit RowStyle(const QFont& base);

    QFont headline;
    QFont description;
    QFont caption;

    qreal headlineHeight() const;
    qreal descriptionHeight() const;

    // Line breaks and tabs as spaces of the same length: rows draw one line per text line, and
    // marked offsets stay valid.
    static QString flattened(QString text);

    // The text colours of a row in the palette, selected or not.
    static QColor primary(const QPalette& palette, bool selected);
    static QColor secondary(const QPalette& palette, bool selected);

    // The date (whole) then the location (shortened in the middle), from `left` across `width`.
    void layoutDetail(std::vector<RowPiece>& pieces, const DocumentRecord& record, qreal left, qreal top,
                      qreal width) const;
    // Draws one text piece in `font` and `colour`, its marks in the highlight's look.
    static void paintText(QPainter* painter, const RowPiece& piece, const QFont& font, const QColor& colour,
                          const QColor& markColour);
};

} // namespace quillet
