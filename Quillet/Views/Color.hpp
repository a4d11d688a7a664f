// The shared look: the brand colour that tints every window (the palette's highlight colour)
// and the style of explanatory lines (a smaller font in the secondary text colour).
#pragma once

#include <QColor>

class QWidget;

namespace quillet {

class Color {
public:
    static QColor brand();
    // The colours of a good, a failed and a warning state.
    static QColor success();
    static QColor error();
    static QColor warning();
    // The light tints behind a warning card and an information card.
    static QColor warningLight();
    static QColor infoLight();
    // The secondary text colour of the current palette.
    static QColor secondary();
};

// Makes a label an explanatory line: callout size, secondary colour.
void descriptionStyle(QWidget* widget);

} // namespace quillet
