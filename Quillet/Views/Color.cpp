#include "Views/Color.hpp"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace quillet {

QColor Color::brand() {
    static const QColor shared = QApplication::palette().color(QPalette::Highlight);
    return shared;
}

QColor Color::success() {
    return QColor(0x2e, 0x9d, 0x4f);
}

QColor Color::warning() {
    return QColor(0xd9, 0x7a, 0x00);
}

QColor Color::secondary() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

void descriptionStyle(QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Color::secondary());
    palette.setColor(QPalette::Text, Color::secondary());
    widget->setPalette(palette);
}

} // namespace quillet
