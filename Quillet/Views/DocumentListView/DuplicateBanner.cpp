/*
 * Builds a card with a title line and a line of buttons, and keeps it in step with the model.
 * Summary and sidebar changes both lead to refresh(), which rewrites the title and decides which
 * buttons show. Clicks go straight to the model, except for the Trash button, which calls the
 * function passed in. The model is held by reference and must outlive the banner.
 */
#include "Views/DocumentListView/DuplicateBanner.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {

QString DuplicateBanner::title(const LibrarySummary& summary) {
    return "发现 " + QString::number(summary.duplicateCopies()) + " 份重复副本（" +
           QString::number(summary.duplicateGroups) + " 组内容完全相同）";
}

DuplicateBanner::DuplicateBanner(AppModel& model, std::function<void()> confirmTrash, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* card = new BannerCard(Color::warningLight(), this);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    // Created without text; refresh() fills it in at the end of the constructor.
    title_ = new SymbolLabel("doc.on.doc", {}, card, SymbolLabel::Weight::medium);
    first->addWidget(title_, 1);
    close_ = BannerCard::closeButton("不再提示，直到副本数量变化", card);
    connect(close_, &QToolButton::clicked, this, [this] { model_.dismissDuplicateNotice(); });
    first->addWidget(close_, 0, Qt::AlignTop);
    stack->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    view_ = BannerCard::smallButton("查看", card);
    connect(view_, &QPushButton::clicked, this,
            [this] { model_.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::duplicates)); });
    ignore_ = BannerCard::smallButton("不导入副本", card);
    ignore_->setToolTip("每组保留一份，其余不出现在文库与搜索里；可在“未收录”里恢复");
    connect(ignore_, &QPushButton::clicked, this, [this] { model_.ignoreDuplicateCopies(); });
    trash_ = BannerCard::smallButton("移到废纸篓…", card);
    trash_->setToolTip("每组保留一份，其余移到废纸篓");
    // The callback moves into the connection, so the parameter is empty from here on. A banner
    // built without a callback ignores the click.
    connect(trash_, &QPushButton::clicked, this, [confirmTrash = std::move(confirmTrash)] {
        if (confirmTrash) confirmTrash();
    });
    second->addWidget(view_);
    second->addWidget(ignore_);
    second->addWidget(trash_);
    second->addStretch(1);
    stack->addLayout(second);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);

    connect(&model_, &AppModel::summaryChanged, this, &DuplicateBanner::refresh);
    connect(&model_, &AppModel::sidebarSelectionChanged, this, &DuplicateBanner::refresh);
    // Must follow the creation of the title, close and view widgets, which refresh() uses
    // unchecked.
    refresh();
}

void DuplicateBanner::refresh() {
    title_->setContent("doc.on.doc", title(model_.summary()));
    const auto& selection = model_.sidebarSelection();
    // No selection counts as being outside the duplicates list, so both buttons stay visible then.
    const bool inList = selection && selection->kind() == SidebarItem::Kind::duplicates;
    close_->setVisible(!inList);
    view_->setVisible(!inList);
}

} // namespace quillet
