/*
 * Derives the button's whole look from one emoji string. The menu, a finished pick and outside
 * callers all change it through setEmoji, which restyles the button before it emits the signal.
 */
#include "Views/TagViews/EmojiIconButton.hpp"

#include "Views/TagViews/EmojiPicker.hpp"

#include <QMenu>
#include <QPointer>

namespace quillet {

EmojiIconButton::EmojiIconButton(QIcon defaultIcon, QString emoji, QWidget* parent)
    : QToolButton(parent), defaultIcon_(std::move(defaultIcon)), emoji_(std::move(emoji)) {
    setToolTip("选择表情");
    setAccessibleName("图标");
    setIconSize(QSize(16, 16));
    menu_ = new QMenu(this);
    remove_ = menu_->addAction("去掉表情", this, [this] { setEmoji({}); });
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    setFont(large);
    connect(this, &QToolButton::clicked, this, &EmojiIconButton::pick);
    // Called directly because setEmoji would return early on the unchanged text.
    follow();
}

void EmojiIconButton::setEmoji(const QString& emoji) {
    if (emoji == emoji_) return;
    emoji_ = emoji;
    follow();
    Q_EMIT emojiChanged(emoji_);
}

void EmojiIconButton::pick() {
    // The pick can outlive the button, so the callback holds a guarded pointer.
    EmojiPicker::pick([self = QPointer<EmojiIconButton>(this)](const QString& emoji) {
        if (self) self->setEmoji(emoji);
    });
}

void EmojiIconButton::follow() {
    if (emoji_.isEmpty()) {
        // setMenu does not transfer ownership: the menu stays a child of the button and can be
        // attached again later.
        setMenu(nullptr);
        setPopupMode(QToolButton::DelayedPopup);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIcon(defaultIcon_);
        setText({});
    } else {
        setMenu(menu_);
        setPopupMode(QToolButton::MenuButtonPopup);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        setIcon({});
        setText(emoji_);
    }
}

} // namespace quillet
