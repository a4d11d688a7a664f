// Search terms marked in a text: each term found from the start, ignoring case and diacritics
// (no locale), every non-overlapping occurrence in bold, the primary colour, on yellow at 35 %.
// The text itself is never read as markup: the ranges are UTF-16 offsets into it, and the
// rich-text form is built from escaped pieces, so "<b>x</b>" stays those characters.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <utility>

namespace quillet {

class Highlight {
public:
    // A text with its marked ranges; what a text layout draws and a label can show.
    struct Attributed {
        QString text;
        QList<std::pair<qsizetype, qsizetype>> marks; // [start, end) in UTF-16 units, found order

        // The mark's look over the given primary text colour.
        QList<QTextLayout::FormatRange> formats(const QColor& primary) const;
        // Escaped rich text with the marks as styled spans.
        QString html(const QColor& primary) const;
    };

    static Attributed attributed(const QString& text, const QStringList& terms);
    // The mark's background: the system yellow at 35 %.
    static QColor markBackground();
};

} // namespace quillet
