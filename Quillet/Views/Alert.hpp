// The application's alerts: window-modal message boxes that delete themselves when closed and
// show their title and message as plain text, so a document title such as "<b>x</b>" reads as
// written. The title is the short main text; the message, the informative text under it, is
// given a readable line (at least `readableWidth`) whatever the title's length, so a short title
// such as "完成" never makes a sentence wrap every few characters. Callers add the buttons and
// call open().
#pragma once

#include "Model/NoticeKind.hpp"

#include <QMessageBox>

namespace quillet {

class Alert {
public:
    // The narrowest and the widest line of the message, in pixels.
    static constexpr int readableWidth = 360;
    static constexpr int widestLine = 480;

    static QMessageBox* make(QWidget* host, const QString& title, const QString& message = {},
                             QMessageBox::Icon icon = QMessageBox::NoIcon);
    // The alert of a model notice: titled by its kind, "完成" with the information icon or
    // "未能完成" with the warning icon, the notice as its message, and the one button "好".
    static QMessageBox* makeNotice(QWidget* host, NoticeKind kind, const QString& notice);
    // An open notice alert shows another notice, with the title and icon of its kind.
    static void showNotice(QMessageBox* box, NoticeKind kind, const QString& notice);
    // The width the message's lines get: its longest line as drawn in `metrics`, between the
    // readable and the widest width.
    static int messageWidth(const QString& message, const QFontMetrics& metrics);
};

} // namespace quillet
