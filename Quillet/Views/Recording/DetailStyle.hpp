// The few styles of a recording's detail view: type made from the widget's own font (the title,
// section headings, the explanatory callout, time labels whose digits line up) and the two
// button looks beside the platform's plain one (the filled call to action and the link).
#pragma once

#include <QFont>

class QPushButton;

namespace quillet {

class DetailStyle {
public:
    // The recording's title: larger, semibold.
    static QFont title(const QFont& base);
    // A heading over a group, such as "导出为 Markdown" or "要点".
    static QFont headline(const QFont& base);
    // Smaller than the body, for captions and notes.
    static QFont callout(const QFont& base);
    // Callout size in the fixed-pitch family, so "00:09" and "00:10" take the same width.
    static QFont timeLabel(const QFont& base);

    enum class ControlSize { regular, large };
    // The one main action of a view, filled with the brand colour.
    static void prominent(QPushButton* button, ControlSize size = ControlSize::large);
    // A button that reads as a link: brand-coloured text, no frame, a pointing hand.
    static void link(QPushButton* button);
};

} // namespace quillet
