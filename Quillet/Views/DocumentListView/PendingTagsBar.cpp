/*
 * Lays out a hint that takes the spare width and a button that passes the model two empty
 * arguments, which stand for no restriction.
 */
#include "Views/DocumentListView/PendingTagsBar.hpp"

#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace quillet {

PendingTagsBar::PendingTagsBar(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(
        new SymbolLabel("sparkles", "AI 对这些标签把握不大，在右侧“信息”里逐个确认或去掉", this), 1);
    confirm_ = BannerCard::smallButton("全部确认", this);
    // The lambda holds the model by reference, so the model must outlive the bar.
    connect(confirm_, &QPushButton::clicked, this,
            [&model] { model.confirmPendingTag(std::nullopt, std::nullopt); });
    layout->addWidget(confirm_);
}

} // namespace quillet
