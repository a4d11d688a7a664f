#include "Views/Alert.hpp"

#include <QLabel>

namespace quillet {

QMessageBox* Alert::make(QWidget* host, const QString& title, const QString& message,
                         QMessageBox::Icon icon) {
    auto* box = new QMessageBox(host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(icon);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    if (!message.isEmpty()) {
        box->setInformativeText(message);
        // The message's label guesses rich text on its own; it is told otherwise.
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel"))
            label->setTextFormat(Qt::PlainText);
    }
    return box;
}

} // namespace quillet
