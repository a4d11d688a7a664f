#include "Views/Alert.hpp"

#include <QLabel>
#include <algorithm>

namespace quillet {

int Alert::messageWidth(const QString& message, const QFontMetrics& metrics) {
    int longest = 0;
    for (const QString& line : message.split('\n'))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // A few pixels of slack: a line measured exactly may still wrap at its last character.
    return std::clamp(longest + 8, readableWidth, widestLine);
}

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
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
            // The message's label guesses rich text on its own; it is told otherwise.
            label->setTextFormat(Qt::PlainText);
            // The box takes its width from the main text and lets the message wrap in whatever
            // is left; the message's own minimum widens it.
            label->setMinimumWidth(messageWidth(message, label->fontMetrics()));
        }
    }
    return box;
}

} // namespace quillet
