/*
 * Draws wrapped text cut to a number of lines. Measuring and painting both go through lay(), which
 * decides the shown text and its line count for a width, so the height reported to the parent
 * layout follows the same cut as the drawing. Setters that affect the size call updateGeometry();
 * those that affect only the look just repaint.
 */
#include "Views/Inspector/ClampedText.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>

namespace quillet {
namespace {

// Shared by measuring and painting: with different wrap modes the two would break lines at
// different places.
QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays `text` out at `width` and returns the start and length of each line.
QList<std::pair<int, int>> lineSpans(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping());
    QList<std::pair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the span is read, because it decides how much text the line
        // takes and where the next one starts.
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    return spans;
}

} // namespace

// At least one line is kept, since lay() indexes the spans with maximumLines_ - 1.
ClampedText::ClampedText(QString text, int maximumLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), maximumLines_(std::max(1, maximumLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void ClampedText::setMarks(QList<QTextLayout::FormatRange> marks) {
    marks_ = std::move(marks);
    update();
}

void ClampedText::setMaximumLines(int lines) {
    maximumLines_ = std::max(1, lines);
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor& color) {
    color_ = color;
    update();
}

QColor ClampedText::color() const {
    return color_.isValid() ? color_ : palette().color(QPalette::WindowText);
}

// Returns the whole text if it fits. Otherwise it keeps everything before the last allowed line
// and elides all the rest into that line. With two lines allowed and lines starting at 0, 20 and
// 41, the first 20 units stay and the text from 20 on is shortened to one width.
ClampedText::Laid ClampedText::lay(int width) const {
    // Line breaks in the text count as spaces: a row shows flowing text.
    QString flowing = text_;
    // One unit is replaced by one unit, so the offsets of the marks stay valid.
    flowing.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const qreal lineWidth = std::max(1, width);
    auto spans = lineSpans(flowing, font(), lineWidth);
    if (spans.isEmpty()) return {flowing, 1};
    if (spans.size() <= maximumLines_) return {flowing, int(spans.size())};
    const int lastStart = spans[maximumLines_ - 1].first;
    const QFontMetricsF metrics(font());
    QString last = metrics.elidedText(flowing.mid(lastStart), Qt::ElideRight, lineWidth);
    return {flowing.left(lastStart) + last, maximumLines_};
}

QStringList ClampedText::shownLines(int width) const {
    auto laid = lay(width);
    QStringList lines;
    for (const auto& [start, length] : lineSpans(laid.text, font(), std::max(1, width)))
        lines.append(laid.text.mid(start, length));
    return lines;
}

int ClampedText::heightForWidth(int width) const {
    const QFontMetricsF metrics(font());
    // Rounded up so the last line is not cut: three lines of 16.5 give 50.
    return int(std::ceil(metrics.lineSpacing() * lay(width).lines));
}

QSize ClampedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    const int natural = int(std::ceil(metrics.horizontalAdvance(text_)));
    // Asks for the width of the text on one line, but at most 240. A text 600 wide asks for 240
    // and the height it needs when wrapped there.
    const int width = std::min(natural, 240);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedText::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    // A minimum width of zero lets the column shrink freely; one line of height is kept.
    return {0, int(std::ceil(metrics.lineSpacing()))};
}

void ClampedText::paintEvent(QPaintEvent*) {
    auto laid = lay(width());
    QTextLayout layout(laid.text, font());
    layout.setTextOption(wrapping());
    QList<QTextLayout::FormatRange> shown;
    for (const auto& mark : marks_) {
        // Marks refer to the full text, but the shown one may be shorter. With 40 units shown, a
        // mark at 35 of length 10 is cut to 5, and one starting at 40 is dropped.
        if (mark.start >= laid.text.size()) continue;
        auto clipped = mark;
        clipped.length = std::min<int>(mark.length, int(laid.text.size()) - mark.start);
        shown.append(clipped);
    }
    layout.setFormats(shown);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width());
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
    QPainter painter(this);
    painter.setPen(color());
    layout.draw(&painter, {0, 0});
}

void ClampedText::changeEvent(QEvent* event) {
    // Another font changes the line breaks and heights, so the parent layout has to ask again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace quillet
