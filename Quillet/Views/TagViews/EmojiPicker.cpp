/*
 * Runs one emoji pick at a time through two static guarded pointers, one to the active receiver
 * and one to the reusable popup. A pick stores its receiver first and shows the popup from a zero
 * timer. Cells, typed text and Return all go through the palette's insert to whichever receiver is
 * active. Every way of ending a pick meets in finish, which clears the active pointer, handles the
 * focus and, if asked, hides the popup one event later.
 */
#include "Views/TagViews/EmojiPicker.hpp"

#include "Platform/Unicode.hpp"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <unicode/uchar.h>

namespace quillet {
namespace {

struct EmojiEntry {
    const char* emoji;
    const char* name;
    int group;
};

// Every fully-qualified emoji of the Unicode list without skin tones, in the list's order.
constexpr EmojiEntry emojiTable[] = {
#include "EmojiTable.inc"
};

// The QPointer turns null by itself when the receiver is destroyed, for example together with the
// popup that is its parent.
QPointer<EmojiReceiver>& activeReceiver() {
    static QPointer<EmojiReceiver> receiver;
    return receiver;
}

// Becomes null when the window that owns the popup is destroyed, so the next pick builds a new
// one.
QPointer<EmojiPalette>& sharedPalette() {
    static QPointer<EmojiPalette> palette;
    return palette;
}

// Hides the popup after the current event unless a newer pick has taken it over meanwhile.
void closePaletteLater() {
    QTimer::singleShot(0, [] {
        if (!activeReceiver() && sharedPalette()) sharedPalette()->hide();
    });
}

} // namespace

// --- the emoji test ----------------------------------------------------------------------------

bool EmojiPicker::isEmoji(const QString& character) {
    // Walks whole code points, since most emoji take two UTF-16 units in a QString.
    for (char32_t scalar : character.toStdU32String()) {
        const auto c = UChar32(scalar);
        if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return true;
        if (u_hasBinaryProperty(c, UCHAR_EMOJI) && scalar >= 0x238D) return true;
    }
    return false;
}

QString EmojiPicker::firstEmoji(const QString& text) {
    const std::string utf8 = text.toStdString();
    const QString first = QString::fromStdString(std::string(unicode::prefixGraphemes(utf8, 1)));
    return !first.isEmpty() && isEmoji(first) ? first : QString();
}

// --- picks -------------------------------------------------------------------------------------

EmojiReceiver* EmojiPicker::active() {
    return activeReceiver().data();
}

EmojiPalette* EmojiPicker::palette() {
    return sharedPalette().data();
}

// The running pick ends before the window is checked, so a call without an active window still
// cancels it.
void EmojiPicker::pick(Action action) {
    if (EmojiReceiver* running = active())
        running->finish(EmojiReceiver::Focus::restore, EmojiReceiver::Palette::keepOpen);
    QWidget* window = QApplication::activeWindow();
    if (!window) return;
    // The popup belongs to the window it opens over; another window gets one of its own.
    auto& palette = sharedPalette();
    // Deleting the popup also destroys receivers that are its children. `palette` refers to the
    // static QPointer, which is null afterwards, so the next line creates the replacement.
    if (palette && palette->parentWidget() != window) delete palette.data();
    if (!palette) palette = new EmojiPalette(window);
    // Parented to the popup, so a pick cannot outlive the place it is entered in.
    auto* receiver = new EmojiReceiver(std::move(action), window->focusWidget(), palette);
    activeReceiver() = receiver;
    const QPoint at = QCursor::pos();
    // Opens after the current event, such as the click that started the pick. By then the pick may
    // have ended, hence the second check; the palette as context drops the call if it is destroyed
    // first.
    QTimer::singleShot(0, palette, [at, target = QPointer<EmojiPalette>(palette)] {
        if (target && EmojiPicker::active()) target->showAt(at);
    });
}

EmojiReceiver::EmojiReceiver(EmojiPicker::Action completion, QWidget* previousFocus, QObject* parent)
    : QObject(parent), completion_(std::move(completion)), previousFocus_(previousFocus) {}

void EmojiReceiver::insertText(const QString& text) {
    const QString emoji = EmojiPicker::firstEmoji(text);
    // Ended before the action runs, so an action that starts a new pick starts it cleanly.
    auto action = std::move(completion_);
    // finish clears completion_, so the action had to be moved out before this call. Text such as
    // "abc" also ends the pick, only without the action.
    finish(Focus::restore, Palette::close);
    if (!emoji.isEmpty() && action) action(emoji);
}

void EmojiReceiver::cancelOperation() {
    finish(Focus::restore, Palette::close);
}

void EmojiReceiver::focusLost() {
    QTimer::singleShot(0, this, [self = QPointer<EmojiReceiver>(this)] {
        // Does nothing if the pick ended in another way before this event ran.
        if (self) self->finish(Focus::leave, Palette::close);
    });
}

void EmojiReceiver::finish(Focus focus, Palette palette) {
    if (finished_) return;
    // Set before the focus moves, so that a repeated call set off by the steps below returns at
    // once.
    finished_ = true;
    completion_ = nullptr;
    // Clears the pointer only if it still names this pick.
    if (activeReceiver() == this) activeReceiver() = nullptr;
    if (focus == Focus::restore && previousFocus_) previousFocus_->setFocus(Qt::OtherFocusReason);
    // Deletion is deferred because finish runs inside this object's own methods, which are still
    // on the stack.
    deleteLater();
    if (palette == Palette::close) closePaletteLater();
}

// --- the popup ---------------------------------------------------------------------------------

EmojiPalette::EmojiPalette(QWidget* parent) : QWidget(parent, Qt::Popup) {
    setAccessibleName("选择表情");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText("搜索表情（英文名称）");
    search_->setAccessibleName("搜索表情");
    search_->installEventFilter(this);
    column->addWidget(search_);
    grid_ = new QListWidget(this);
    grid_->setViewMode(QListView::IconMode);
    grid_->setMovement(QListView::Static);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setUniformItemSizes(true);
    grid_->setGridSize(QSize(34, 34));
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    QFont emojiFont = font();
    // The colour font comes first and the widget's usual family stays as the fallback.
    emojiFont.setFamilies({"Noto Color Emoji", emojiFont.family()});
    emojiFont.setPointSizeF(emojiFont.pointSizeF() * 1.5);
    grid_->setFont(emojiFont);
    grid_->installEventFilter(this);
    for (const EmojiEntry& entry : emojiTable) {
        const QString emoji = QString::fromUtf8(entry.emoji);
        // Keycaps and the like fail the emoji test; offering them would pick nothing.
        if (EmojiPicker::firstEmoji(emoji).isEmpty()) continue;
        auto* item = new QListWidgetItem(emoji, grid_);
        item->setToolTip(QString::fromUtf8(entry.name));
        // Stored in lower case because filter compares it with a lower-cased query.
        item->setData(Qt::UserRole, QString::fromUtf8(entry.name).toLower());
        item->setTextAlignment(Qt::AlignCenter);
    }
    column->addWidget(grid_, 1);
    resize(380, 320);

    connect(grid_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { insert(item->text()); });
    // Where a single click also activates an item, both signals arrive; the second one finds the
    // pick already ended.
    connect(grid_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { insert(item->text()); });
    // An emoji typed or committed by an input method is a pick; other text searches.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!EmojiPicker::firstEmoji(text).isEmpty()) {
            insert(text);
            return;
        }
        filter(text);
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // Return takes the first visible cell, which with an empty search is the first of the
        // table. If nothing matches, the typed text is inserted and ends the pick without an
        // emoji.
        for (int row = 0; row < grid_->count(); ++row) {
            if (!grid_->isRowHidden(row)) {
                insert(grid_->item(row)->text());
                return;
            }
        }
        insert(search_->text());
    });
}

QStringList EmojiPalette::shown() const {
    QStringList emoji;
    for (int row = 0; row < grid_->count(); ++row)
        if (!grid_->isRowHidden(row)) emoji << grid_->item(row)->text();
    return emoji;
}

void EmojiPalette::filter(const QString& text) {
    // " Cat " becomes "cat" and matches anywhere in a name; a blank query shows every cell.
    const QString query = text.trimmed().toLower();
    for (int row = 0; row < grid_->count(); ++row)
        grid_->setRowHidden(row, !query.isEmpty() &&
                                     !grid_->item(row)->data(Qt::UserRole).toString().contains(query));
}

void EmojiPalette::insert(const QString& text) {
    // Without an active pick the input is dropped.
    if (EmojiReceiver* receiver = EmojiPicker::active()) receiver->insertText(text);
}

void EmojiPalette::showAt(const QPoint& globalPosition) {
    search_->clear();
    // clear() does not emit textEdited, so the rows hidden by the last search have to be shown
    // again here.
    filter({});
    QPoint at = globalPosition;
    if (QScreen* screen = QGuiApplication::screenAt(globalPosition)) {
        const QRect room = screen->availableGeometry();
        // On a screen with left 0 and right 1919, a 380 wide popup asked for at 1800 moves to
        // 1539. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp requires, when the popup is larger than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
    show();
    raise();
    activateWindow();
    search_->setFocus(Qt::PopupFocusReason);
}

void EmojiPalette::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // An ordinary end has cleared the active receiver before the popup hides, so this reaches only
    // a pick cut short, for instance by a click outside.
    if (EmojiReceiver* receiver = EmojiPicker::active()) receiver->focusLost();
}

bool EmojiPalette::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (EmojiReceiver* receiver = EmojiPicker::active()) receiver->cancelOperation();
        // Consumed, because a popup widget closes itself on Escape, and that would end the pick by
        // the lost-focus route without giving the focus back.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillet
