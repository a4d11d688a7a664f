/*
 * Supplies fixed state colours, colours taken from the application palette, and the restyling of
 * explanatory widgets. The card tints and the secondary colour are read from the palette on each
 * call, while brand() keeps its first answer.
 */
#include "Views/Color.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillet {

QColor Color::brand() {
    // Filled on the first call and kept for the process, so the application's palette must be in
    // place by then.
    static const QColor shared = QApplication::palette().color(QPalette::Highlight);
    return shared;
}

QColor Color::success() {
    return QColor(0x2e, 0x9d, 0x4f);
}

QColor Color::error() {
    return QColor(0xd0, 0x30, 0x2c);
}

QColor Color::warning() {
    return QColor(0xd9, 0x7a, 0x00);
}

// Light on a light palette and deep on a dark one, so the card's text keeps its contrast.
QColor Color::warningLight() {
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0x4a, 0x3a, 0x1c) : QColor(0xfd, 0xf1, 0xd6);
}

QColor Color::infoLight() {
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark ? QColor(0x1d, 0x33, 0x4f) : QColor(0xe3, 0xef, 0xfd);
}

QColor Color::secondary() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

void descriptionStyle(QWidget* widget) {
    QFont font = widget->font();
    // Scales the font the widget has now, so call once per widget: 10 pt becomes 9.2.
    font.setPointSizeF(font.pointSizeF() * 0.92);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Color::secondary());
    palette.setColor(QPalette::Text, Color::secondary());
    widget->setPalette(palette);
}

} // namespace quillet
