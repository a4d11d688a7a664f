// The outline tab: the headings of the shown document, indented by level below the top level
// the document uses (12 points a step); the top level at medium weight, the next in the
// primary colour, deeper ones dimmed; each title in at most two lines. A click anywhere in a
// row, blank space included, hands the heading to `onSelect`. No selection, no current mark.
// Without headings it shows the "没有标题" placeholder.
#pragma once

#include "MarkdownRendering/RenderOptions.hpp"

#include <QScrollArea>
#include <functional>
#include <vector>

class QStackedLayout;
class QVBoxLayout;

namespace quillet {

class ClickableRow;
class ClampedText;

class OutlineView final : public QWidget {
public:
    static constexpr int indentStep = 12;

    // How one row is drawn.
    struct RowLook {
        int indent = 0;
        bool medium = false;
        bool primary = true;
        bool operator==(const RowLook&) const = default;
    };
    // The looks of the items, in order (the base level is the smallest level present).
    static std::vector<RowLook> looks(const std::vector<OutlineItem>& items);

    explicit OutlineView(std::function<void(const OutlineItem&)> onSelect, QWidget* parent = nullptr);

    void setItems(std::vector<OutlineItem> items);
    const std::vector<OutlineItem>& items() const { return items_; }
    // The rows shown, in item order; and each row's title.
    std::vector<ClickableRow*> rows() const { return rows_; }
    ClampedText* title(int row) const;
    bool showsEmptyState() const;

private:
    void rebuild();

    std::function<void(const OutlineItem&)> onSelect_;
    std::vector<OutlineItem> items_;
    std::vector<ClickableRow*> rows_;
    QStackedLayout* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
};

} // namespace quillet
