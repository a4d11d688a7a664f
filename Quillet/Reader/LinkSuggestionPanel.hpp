// The list of link targets shown under the caret while a wiki link is typed in the live page.
// It is a child widget laid over the main window, not a window of its own, so it shows on
// every windowing system (Wayland included) without taking the focus or activating anything:
// typing stays in the page, and the owner forwards the page's arrow, accept and dismiss keys.
// A click on an entry accepts it. The selected row keeps its highlight although the list never
// has the focus. Closing belongs to the owner (`close`). Main thread only.
#pragma once

#include "LibraryCore/Links/LinkSuggestion.hpp"

#include <QFrame>
#include <QRect>
#include <functional>
#include <vector>

class QListWidget;

namespace quillet {

class LinkSuggestionPanel final : public QFrame {
public:
    static constexpr int width = 360;
    static constexpr int rowHeight = 24;
    static constexpr int visibleRows = 8;
    static constexpr int verticalInset = 5;
    static constexpr int caretGap = 4;
    static constexpr int windowMargin = 4;
    static constexpr int caretLead = 14;

    LinkSuggestionPanel();

    // Told the entry the user chose (a click, or `accept`).
    std::function<void(const LinkSuggestion&)> onAccept;

    const std::vector<LinkSuggestion>& items() const { return items_; }
    // Shows the entries next to the caret (a rectangle in `window`'s coordinates) as a child of
    // `window`. The selected entry stays selected when it is still listed, else the first is.
    void show(std::vector<LinkSuggestion> items, const QRect& caret, QWidget* window);
    // Moves the selection by `step` rows, wrapping at both ends.
    void moveSelection(int step);
    // Hands the selected entry to `onAccept`.
    void accept();
    // The owner's close: detached from its window, hidden, emptied.
    void close();

    // The row selected, -1 for none; the list widget, for tests.
    int selectedRow() const;
    QListWidget* list() const { return list_; }

    // Where the panel goes for `count` entries: below the caret, or above it when there is no
    // room below; kept `windowMargin` inside the window (the left edge wins on a narrow one).
    static QRect placement(int count, const QRect& caret, const QSize& window);
    // The entry's second text: its folder with "~" for the home folder, "未创建" for the entry
    // that creates a note.
    static QString detail(const LinkSuggestion& suggestion, const QString& home);

private:
    void clicked(int row);
    void select(int row);

    std::vector<LinkSuggestion> items_;
    QListWidget* list_ = nullptr;
};

} // namespace quillet
