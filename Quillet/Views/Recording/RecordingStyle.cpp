#include "Views/Recording/RecordingStyle.hpp"

#include <QAbstractButton>
#include <QFontDatabase>

namespace quillet {

QFont RecordingStyle::headline(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.08);
    font.setWeight(QFont::Bold);
    return font;
}

QFont RecordingStyle::callout(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    return font;
}

QFont RecordingStyle::monospacedDigits(const QFont&, double pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(pixels + 0.5));
    font.setWeight(QFont::DemiBold);
    return font;
}

void RecordingStyle::prominentRed(QAbstractButton* button) {
    button->setStyleSheet("QPushButton, QToolButton { background: #ff3b30; color: white; border: none;"
                          " border-radius: 6px; padding: 4px 16px; font-weight: 600; }"
                          "QPushButton:pressed, QToolButton:pressed { background: #d62f26; }");
}

} // namespace quillet
