/*
 * Derives fonts from a base font passed in and dresses buttons through style sheets. The font
 * functions return changed copies, while the button functions alter the button itself, and each
 * replaces any style sheet set before.
 */
#include "Views/Recording/DetailStyle.hpp"

#include "Views/Color.hpp"

#include <QFontDatabase>
#include <QPushButton>

namespace quillet {
namespace {

// Shared by callout() and timeLabel(), so both have the same point size: a 13 point base gives
// 11.96.
constexpr double calloutScale = 0.92;

} // namespace

QFont DetailStyle::title(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.45);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont DetailStyle::headline(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont DetailStyle::callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * calloutScale);
    return font;
}

QFont DetailStyle::timeLabel(const QFont& base) {
    // Only the family comes from the system's fixed font; its size is replaced by one scaled from
    // the base.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * calloutScale);
    return font;
}

void DetailStyle::prominent(QPushButton* button, ControlSize size) {
    const bool large = size == ControlSize::large;
    const QColor brand = Color::brand();
    // Lightness runs from 0 to 255. A brand colour at 180 gets black text, one at 170 or below
    // white, to stay readable.
    const QColor text = brand.lightness() > 170 ? Qt::black : Qt::white;
    // Each arg call fills the lowest markers left, so the order of the calls must follow the
    // numbering.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                       " padding: %3px %4px; }"
                       "QPushButton:pressed { background: %5; }"
                       "QPushButton:disabled { background: %6; color: %7; }")
            .arg(brand.name(), text.name())
            .arg(large ? 7 : 4)
            .arg(large ? 16 : 10)
            .arg(brand.darker(120).name(), Color::secondary().lighter(150).name(), QColor(Qt::white).name()));
    button->setCursor(Qt::PointingHandCursor);
}

void DetailStyle::link(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(Color::brand().name()));
}

} // namespace quillet
