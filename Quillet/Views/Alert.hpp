// The application's alerts: window-modal message boxes that delete themselves when closed and
// show their title and message as plain text, so a document title such as "<b>x</b>" reads as
// written. Callers add the buttons and call open().
#pragma once

#include <QMessageBox>

namespace quillet {

class Alert {
public:
    static QMessageBox* make(QWidget* host, const QString& title, const QString& message = {},
                             QMessageBox::Icon icon = QMessageBox::NoIcon);
};

} // namespace quillet
