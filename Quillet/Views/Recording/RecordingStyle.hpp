// The look the recorder panel's views share: the headline and monospaced-digit fonts, the
// callout size, the red filled button and the height of large controls.
#pragma once

#include <QFont>

class QAbstractButton;

namespace quillet {

struct RecordingStyle {
    static constexpr int largeControlHeight = 30;

    // Bold, one step larger than the body text.
    static QFont headline(const QFont& base);
    // Slightly smaller than the body text.
    static QFont callout(const QFont& base);
    // A fixed-pitch face, semibold, `pixels` high, so running digits do not shift.
    static QFont monospacedDigits(const QFont& base, double pixels);
    // A filled button in the system red with white text.
    static void prominentRed(QAbstractButton* button);
};

} // namespace quillet
