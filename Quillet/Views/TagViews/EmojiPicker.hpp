// Emoji entry for tag and folder icons. The desktop offers no character palette to call up, so
// the picker opens a popup of its own at the pointer: a search field over a grid of the Unicode
// emoji list. One pick is in progress at a time; its receiver takes what the user inserts (a
// grid cell, or an emoji typed or committed by an input method into the search field), applies
// the emoji test to the first character and calls the pick's action at most once, only for an
// emoji. A pick ends in one of five ways:
//
//   an emoji is inserted       action called with its first character, focus back, popup closed
//   anything else is inserted  action not called, focus back, popup closed
//   Escape                     action not called, focus back, popup closed
//   the popup loses the focus  action not called, focus stays where the user put it, closed
//   a new pick starts          action not called, focus back, popup stays open for the new pick
//
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

class QLineEdit;
class QListWidget;

namespace quillet {

class EmojiPalette;
class EmojiReceiver;

class EmojiPicker {
public:
    using Action = std::function<void(const QString&)>;

    // Whether one character (a grapheme cluster) counts as an emoji: one of its scalars has
    // Emoji_Presentation, or has Emoji at or above U+238D.
    static bool isEmoji(const QString& character);
    // The first character of the text when it is an emoji, else the empty text.
    static QString firstEmoji(const QString& text);

    // Starts a pick for the active window; ends a pick in progress first. Without an active
    // window nothing opens and the action is never called.
    static void pick(Action action);
    // The popup is ours and closes with its pick; nothing else needs closing.
    static void close() {}

    // The pick in progress, if any.
    static EmojiReceiver* active();
    // The popup of the picks, created on first use; none before the first pick.
    static EmojiPalette* palette();
};

// One pick: where the inserted text goes and where the focus returns to.
class EmojiReceiver final : public QObject {
    Q_OBJECT

public:
    EmojiReceiver(EmojiPicker::Action completion, QWidget* previousFocus, QObject* parent);

    // Text inserted by the popup or typed: only an emoji as the first character is taken.
    void insertText(const QString& text);
    // Escape.
    void cancelOperation();
    // The popup lost the focus: ends the pick after the current event, keeping the focus where
    // the user put it.
    void focusLost();
    // Where the focus goes and whether the popup closes when a pick ends.
    enum class Focus { restore, leave };
    enum class Palette { close, keepOpen };
    // Ends this pick; does nothing once it has ended.
    void finish(Focus focus, Palette palette);
    bool isFinished() const { return finished_; }

private:
    EmojiPicker::Action completion_;
    QPointer<QWidget> previousFocus_;
    bool finished_ = false;
};

// The popup: a search field and a grid of emoji, shown at the pointer.
class EmojiPalette final : public QWidget {
    Q_OBJECT

public:
    explicit EmojiPalette(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QListWidget* grid() const { return grid_; }
    // The emoji shown for a search, in table order (all for an empty search).
    QStringList shown() const;
    void showAt(const QPoint& globalPosition);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filter(const QString& text);
    void insert(const QString& text);

    QLineEdit* search_ = nullptr;
    QListWidget* grid_ = nullptr;
};

} // namespace quillet
