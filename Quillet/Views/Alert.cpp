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

namespace {

void fill(QMessageBox* box, const QString& title, const QString& message, QMessageBox::Icon icon) {
    box->setIcon(icon);
    box->setWindowTitle(title);
    box->setText(title);
    if (message.isEmpty()) return;
    box->setInformativeText(message);
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        // The message's label guesses rich text on its own; it is told otherwise.
        label->setTextFormat(Qt::PlainText);
        // The box takes its width from the main text and lets the message wrap in whatever
        // is left; the message's own minimum widens it.
        label->setMinimumWidth(Alert::messageWidth(message, label->fontMetrics()));
    }
}

QMessageBox::Icon noticeIcon(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::information:
        return QMessageBox::Information;
    case NoticeKind::refusal:
        return QMessageBox::Warning;
    }
    return QMessageBox::Information;
}

QString noticeTitleText(NoticeKind kind) {
    const auto title = noticeTitle(kind);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

} // namespace

QMessageBox* Alert::make(QWidget* host, const QString& title, const QString& message,
                         QMessageBox::Icon icon) {
    auto* box = new QMessageBox(host);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    fill(box, title, message, icon);
    return box;
}

QMessageBox* Alert::makeNotice(QWidget* host, NoticeKind kind, const QString& notice) {
    auto* box = make(host, noticeTitleText(kind), notice, noticeIcon(kind));
    box->addButton("好", QMessageBox::AcceptRole);
    return box;
}

void Alert::showNotice(QMessageBox* box, NoticeKind kind, const QString& notice) {
    fill(box, noticeTitleText(kind), notice, noticeIcon(kind));
}

} // namespace quillet
