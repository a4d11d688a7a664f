/*
 * Edits one block's raw text in a popup and hands the result to a callback. The constructor wires
 * the buttons and key actions so that every way to confirm ends in `done` and every explicit way
 * to give up ends in `cancel`; `showBelow` then sizes, places and shows the widget. Both slots
 * close the popover, which also deletes it, so a pointer to it must not be used after that.
 */
#include "Views/ReaderTools/SourcePopover.hpp"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace quillet {

SourcePopover* SourcePopover::popover(const QString& source, std::function<void(const QString&)> onDone,
                                      QWidget* parent) {
    return new SourcePopover(source, std::move(onDone), parent);
}

SourcePopover::SourcePopover(const QString& source, std::function<void(const QString&)> onDone,
                             QWidget* parent)
    : QWidget(parent, Qt::Popup), source_(source), onDone_(std::move(onDone)) {
    setObjectName("sourcePopover");
    // Closing deletes the widget, so it has to live on the heap, as `popover` creates it.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName("sourcePopoverEditor");
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setPlainText(source);
    editor_->setFixedSize(editorWidth, editorHeight);
    layout->addWidget(editor_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    auto* doneButton = new QPushButton(QStringLiteral("完成"), this);
    doneButton->setDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &SourcePopover::cancel);
    connect(doneButton, &QPushButton::clicked, this, &SourcePopover::done);
    auto* confirm = new QAction(this);
    // Qt treats the main Return key and the keypad's Enter as different keys, so both are listed.
    // Without Ctrl they stay with the editor and insert a line break.
    confirm->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    confirm->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(confirm, &QAction::triggered, this, &SourcePopover::done);
    addAction(confirm);
    auto* escape = new QAction(this);
    escape->setShortcut(Qt::Key_Escape);
    escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QAction::triggered, this, &SourcePopover::cancel);
    addAction(escape);
}

void SourcePopover::showBelow(const QRect& anchor, QWidget* view) {
    // The size must be settled before the placement below reads `width()` and `height()`, since
    // the widget is not shown yet.
    adjustSize();
    QPoint at = view->mapToGlobal(anchor.bottomLeft() + QPoint(0, 4));
    if (const QScreen* screen = view->screen()) {
        const QRect available = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which `std::clamp`
        // requires, when the popover is wider than the screen. On a screen spanning 0 to 1919, a
        // popover 464 wide starts at 1455 at most.
        at.setX(
            std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - width())));
        // Without room below, it flips to sit 4 pixels above the anchor.
        if (at.y() + height() > available.bottom())
            at.setY(view->mapToGlobal(anchor.topLeft()).y() - height() - 4);
        // Applied last, so the top edge stays visible even if neither side has room.
        at.setY(std::max(at.y(), available.top()));
    }
    move(at);
    show();
    editor_->setFocus(Qt::PopupFocusReason);
}

void SourcePopover::done() {
    const QString text = editor_->toPlainText();
    // Text and callback are copied out first, so the callback runs after the popup has closed. Qt
    // defers the deletion to the event loop, which is why `source_` can still be read below.
    auto onDone = onDone_;
    close();
    if (text != source_ && onDone) onDone(text);
}

void SourcePopover::cancel() {
    close();
}

} // namespace quillet
