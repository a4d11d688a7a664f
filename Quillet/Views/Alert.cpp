#include "Views/Alert.hpp"

#include "Support/KeyedTable.hpp"

#include <QLabel>
#include <algorithm>
#include <span>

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

// What an alert shows for each kind of notice: "完成" only for something done, never for a
// refusal or a failure.
struct NoticeStyle {
    NoticeKind kind;
    const char* title;
    QMessageBox::Icon icon;
};

constexpr NoticeStyle noticeStyles[]{
    {NoticeKind::information, "完成", QMessageBox::Information},
    {NoticeKind::refusal, "未能完成", QMessageBox::Warning},
};

constexpr std::size_t noticeKindCount = static_cast<std::size_t>(NoticeKind::refusal) + 1;

static_assert(keyedTable::holdsEachKeyOnce<noticeKindCount>(std::span<const NoticeStyle>(noticeStyles),
                                                            &NoticeStyle::kind),
              "every notice kind has exactly one style");

const NoticeStyle& styleOf(NoticeKind kind) {
    static const auto byKind =
        keyedTable::byKey<noticeKindCount>(std::span<const NoticeStyle>(noticeStyles), &NoticeStyle::kind);
    return *byKind[static_cast<std::size_t>(kind)];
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
    const NoticeStyle& style = styleOf(kind);
    auto* box = make(host, QString::fromUtf8(style.title), notice, style.icon);
    box->addButton("好", QMessageBox::AcceptRole);
    return box;
}

void Alert::showNotice(QMessageBox* box, NoticeKind kind, const QString& notice) {
    const NoticeStyle& style = styleOf(kind);
    fill(box, QString::fromUtf8(style.title), notice, style.icon);
}

} // namespace quillet
