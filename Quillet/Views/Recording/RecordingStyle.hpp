// The look the recorder panel and a recording's detail view share: type made from the widget's
// own font (headlines, the detail's title and group headings, the callout size, time labels and
// running digits that line up) and the button looks beside the platform's plain one (the red
// and the brand-filled call to action, and the link).
#pragma once

#include <QFont>

class QAbstractButton;
class QPushButton;

namespace quillet {

struct RecordingStyle {
    static constexpr int largeControlHeight = 30;

    // The panel's headline: bold, one step larger than the body text.
    static QFont headline(const QFont& base);
    // The recording's title in its detail view: larger, semibold.
    static QFont title(const QFont& base);
    // A heading over a group of the detail view, such as "导出为 Markdown" or "要点".
    static QFont groupHeading(const QFont& base);
    // Slightly smaller than the body text, for captions and notes.
    static QFont callout(const QFont& base);
    // Callout size in the fixed-pitch family, so "00:09" and "00:10" take the same width.
    static QFont timeLabel(const QFont& base);
    // A fixed-pitch face, semibold, `pixels` high, so running digits do not shift.
    static QFont monospacedDigits(const QFont& base, double pixels);

    // A filled button in the system red with white text.
    static void prominentRed(QAbstractButton* button);
    enum class ControlSize { regular, large };
    // The one main action of a view, filled with the brand colour.
    static void prominent(QPushButton* button, ControlSize size = ControlSize::large);
    // A button that reads as a link: brand-coloured text, no frame, a pointing hand.
    static void link(QPushButton* button);
};

} // namespace quillet
