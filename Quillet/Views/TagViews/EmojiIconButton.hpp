// The icon chooser of the tag and folder sheets. Without an emoji it shows the default icon
// (the tag's dot or the folder's symbol) and a press starts an emoji pick; with one it shows the
// emoji, a press on its main part picks again and its menu offers "去掉表情". The chosen text
// stays here until the sheet saves it.
#pragma once

#include <QIcon>
#include <QToolButton>

class QMenu;

namespace quillet {

class EmojiIconButton final : public QToolButton {
    Q_OBJECT

public:
    EmojiIconButton(QIcon defaultIcon, QString emoji, QWidget* parent = nullptr);

    const QString& emoji() const { return emoji_; }
    void setEmoji(const QString& emoji);
    QAction* removeAction() const { return remove_; }
    // Starts a pick whose emoji replaces this button's.
    void pick();

signals:
    void emojiChanged(const QString& emoji);

private:
    void follow();

    QIcon defaultIcon_;
    QString emoji_;
    QMenu* menu_ = nullptr;
    QAction* remove_ = nullptr;
};

} // namespace quillet
