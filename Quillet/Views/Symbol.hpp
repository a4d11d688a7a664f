// Icons by the system symbol names the views are written with ("tray.full", "star"), drawn from
// the bundled icon set in the text colour of the current palette, so they follow a dark theme.
// An unknown name gives an empty icon.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace quillet {

class Symbol {
public:
    static QIcon icon(const QString& name);
    // The picture in one fixed colour, such as the yellow of a star.
    static QIcon icon(const QString& name, const QColor& colour);
    // Whether the name has a bundled picture.
    static bool exists(const QString& name);
};

} // namespace quillet
