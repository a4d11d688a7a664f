/*
 * Derives fonts and button style sheets for the recording views from a base font, the system's
 * fixed-pitch font and the app's colours. The functions hold no state: the font functions return a
 * new font and leave the base untouched, and the button functions replace the style sheet of the
 * button they are given. A later change of the brand colour does not reach a button already
 * styled, because the colour is written into the sheet as text.
 */
#include "Views/Recording/RecordingStyle.hpp"

#include "Views/Color.hpp"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QPushButton>

namespace quillet {
namespace {

// Shared by callout() and timeLabel(), so captions and times stay the same size: a 13 point base
// gives 11.96.
constexpr double calloutScale = 0.92;

} // namespace

QFont RecordingStyle::headline(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.08);
    font.setWeight(QFont::Bold);
    return font;
}

QFont RecordingStyle::callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * calloutScale);
    return font;
}

QFont RecordingStyle::monospacedDigits(const QFont&, double pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Pixel sizes are whole numbers, so the value is rounded to the nearest: 12.6 becomes 13.
    font.setPixelSize(int(pixels + 0.5));
    font.setWeight(QFont::DemiBold);
    return font;
}

void RecordingStyle::prominentRed(QAbstractButton* button) {
    button->setStyleSheet("QPushButton, QToolButton { background: #ff3b30; color: white; border: none;"
                          " border-radius: 6px; padding: 4px 16px; font-weight: 600; }"
                          "QPushButton:pressed, QToolButton:pressed { background: #d62f26; }");
}

QFont RecordingStyle::title(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.45);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont RecordingStyle::groupHeading(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont RecordingStyle::timeLabel(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * calloutScale);
    return font;
}

void RecordingStyle::prominent(QPushButton* button, ControlSize size) {
    const bool large = size == ControlSize::large;
    const QColor brand = Color::brand();
    // Lightness runs from 0 to 255; a brand colour above 170 is pale, so its text is black instead
    // of white.
    const QColor text = brand.lightness() > 170 ? Qt::black : Qt::white;
    // The first arg() fills %1 and %2 together and each later one takes the lowest numbers left,
    // so the calls have to follow the order of the placeholders.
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

void RecordingStyle::link(QPushButton* button) {
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; text-align: left; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(Color::brand().name()));
}

} // namespace quillet
