/*
 * Finds search terms in a text by comparing folded forms of both, and renders the hits as text
 * layout formats or as HTML. Marks are half-open ranges in the original text, not in the folded
 * one. They are listed term by term, so they may overlap or be out of order when there are several
 * terms.
 */
#include "Views/Highlight.hpp"

#include "Platform/FoldedText.hpp"

#include <QColor>
#include <QFont>
#include <QTextCharFormat>
#include <vector>

namespace quillet {
namespace {

std::u16string_view view(const QString& text) {
    // The view borrows the string's storage, so the string must outlive it unchanged.
    return {reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())};
}

} // namespace

QColor Highlight::markBackground() {
    QColor yellow(255, 204, 0);
    yellow.setAlphaF(0.35f);
    return yellow;
}

Highlight::Attributed Highlight::attributed(const QString& text, const QStringList& terms) {
    Attributed result{text, {}};
    unicode::FoldedText folded;
    bool foldedOnce = false;
    for (const QString& term : terms) {
        if (term.isEmpty()) continue;
        const std::u16string needle = unicode::FoldedText::of(view(term)).text;
        if (needle.empty()) continue;
        // The text is folded once, and only when a usable term turns up.
        if (!foldedOnce) {
            folded = unicode::FoldedText::of(view(text));
            foldedOnce = true;
        }
        std::size_t from = 0;
        while (from < folded.text.size()) {
            const std::size_t found = folded.text.find(needle, from);
            if (found == std::u16string::npos) break;
            const std::size_t last = found + needle.size() - 1;
            // Folding can change lengths, so the hit is mapped back: a two-unit needle found at 3
            // takes the source start of unit 3 and the source end of unit 4.
            result.marks.append({qsizetype(folded.sourceStart[found]), qsizetype(folded.sourceEnd[last])});
            // Continues behind the hit, so matches of one term never overlap.
            from = found + needle.size();
        }
    }
    return result;
}

QList<QTextLayout::FormatRange> Highlight::Attributed::formats(const QColor& primary) const {
    QTextCharFormat mark;
    mark.setFontWeight(QFont::Bold);
    mark.setForeground(primary);
    mark.setBackground(markBackground());
    QList<QTextLayout::FormatRange> ranges;
    // A mark from 3 to 5 becomes start 3, length 2.
    for (const auto& [start, end] : marks)
        ranges.append({int(start), int(end - start), mark});
    return ranges;
}

QString Highlight::Attributed::html(const QColor& primary) const {
    // One flag per UTF-16 unit merges overlapping marks, so spans never nest.
    std::vector<bool> marked(std::size_t(text.size()), false);
    for (const auto& [start, end] : marks)
        for (qsizetype i = start; i < end && i < text.size(); ++i)
            marked[std::size_t(i)] = true;
    const QColor background = markBackground();
    const QString open =
        QStringLiteral("<span style=\"font-weight:bold; color:%1; background-color:rgba(%2,%3,%4,%5)\">")
            .arg(primary.name())
            .arg(background.red())
            .arg(background.green())
            .arg(background.blue())
            .arg(background.alphaF(), 0, 'f', 2);
    QString out;
    qsizetype run = 0;
    while (run < text.size()) {
        qsizetype end = run;
        while (end < text.size() && marked[std::size_t(end)] == marked[std::size_t(run)])
            ++end;
        // Escaping comes after cutting, because marks count unescaped characters. "abcd" marked
        // from 1 to 3 yields "a", a span with "bc", then "d".
        const QString piece = text.mid(run, end - run).toHtmlEscaped();
        out += marked[std::size_t(run)] ? open + piece + QStringLiteral("</span>") : piece;
        run = end;
    }
    return out;
}

} // namespace quillet
