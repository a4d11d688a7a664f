/*
 * Shows a document's headings as indented, clickable rows, or an empty state when there are none.
 * setItems stores a changed list and rebuild makes all rows anew, taking indent, weight and colour
 * from looks. The widget does not scroll the document itself: a click passes the row's item to the
 * callback given at construction.
 */
#include "Views/Inspector/OutlineView.hpp"

#include "Views/Color.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/Inspector/ClampedText.hpp"
#include "Views/Inspector/ClickableRow.hpp"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace quillet {

// Levels count from the smallest one present, so a document whose headings begin at level 2 still
// starts at the left edge. Levels 2, 3, 4 give a base of 2 and indents of 0, 1 and 2 steps; the
// second value is true for level 2 only, the third for levels 2 and 3.
std::vector<OutlineView::RowLook> OutlineView::looks(const std::vector<OutlineItem>& items) {
    std::vector<RowLook> result;
    // For an empty list min_element returns the end iterator, which must not be dereferenced
    // below.
    if (items.empty()) return result;
    const int base = std::min_element(items.begin(), items.end(), [](const auto& a, const auto& b) {
                         return a.level < b.level;
                     })->level;
    for (const auto& item : items)
        result.push_back({(item.level - base) * indentStep, item.level == base, item.level <= base + 1});
    return result;
}

OutlineView::OutlineView(std::function<void(const OutlineItem&)> onSelect, QWidget* parent)
    : QWidget(parent), onSelect_(std::move(onSelect)) {
    stack_ = new QStackedLayout(this);
    empty_ = new EmptyState(QStringLiteral("没有标题"), EmptyIllustration::records,
                            QStringLiteral("这篇文档没有使用标题"));
    stack_->addWidget(empty_);
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(10, 8, 10, 8);
    list_->setSpacing(2);
    // The stretch keeps a short outline at the top. It has to stay the last item, as rebuild
    // inserts rows in front of it.
    list_->addStretch(1);
    scroll_->setWidget(content);
    stack_->addWidget(scroll_);
    rebuild();
}

void OutlineView::setItems(std::vector<OutlineItem> items) {
    // An equal list keeps the existing rows, so repeated notifications from the reader cost no
    // rebuild.
    if (items == items_) return;
    items_ = std::move(items);
    rebuild();
}

ClampedText* OutlineView::title(int row) const {
    if (row < 0 || row >= int(rows_.size())) return nullptr;
    return rows_[row]->findChild<ClampedText*>();
}

bool OutlineView::showsEmptyState() const {
    return stack_->currentWidget() == empty_;
}

void OutlineView::rebuild() {
    // Deleting a widget also takes it out of its layout, which leaves only the stretch in list_.
    for (auto* row : rows_)
        delete row;
    rows_.clear();
    if (items_.empty()) {
        stack_->setCurrentWidget(empty_);
        return;
    }
    const auto rowLooks = looks(items_);
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const auto& look = rowLooks[index];
        auto* row = new ClickableRow;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(look.indent, 3, 0, 3);
        auto* text = new ClampedText(QString::fromStdString(items_[index].title), 2);
        QFont font = text->font();
        // The top level stands out; a medium face, which most CJK fonts here lack, would fall
        // back to the regular one, so the next heavier weight is asked for.
        font.setWeight(look.medium ? QFont::DemiBold : QFont::Normal);
        text->setFont(font);
        if (!look.primary) text->setColor(Color::secondary());
        layout->addWidget(text, 1);
        // The handler keeps its own copy of the item, so it does not depend on items_ at the time
        // of the click.
        auto item = items_[index];
        connect(row, &ClickableRow::clicked, this, [this, item] {
            if (onSelect_) onSelect_(item);
        });
        // The last index is the stretch's: with nothing else there the count is 1 and the first
        // row goes in at 0, the next at 1.
        list_->insertWidget(list_->count() - 1, row);
        rows_.push_back(row);
    }
    stack_->setCurrentWidget(scroll_);
}

} // namespace quillet
