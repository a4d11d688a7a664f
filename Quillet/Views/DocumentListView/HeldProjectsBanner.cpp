/*
 * Shows one card in two states, chosen by whether the model holds a recent acceptance. The title,
 * icon, button label and click action all depend on that value, and refresh() updates the visible
 * parts when the acceptance or the summary changes. The model must outlive the banner.
 */
#include "Views/DocumentListView/HeldProjectsBanner.hpp"

#include "Views/Color.hpp"
#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet {

// An acceptance takes precedence over folders still held. The two numbers measure different
// things: documents taken in, or folders waiting.
QString HeldProjectsBanner::title(const AppModel& model) {
    if (const auto& accepted = model.recentlyAccepted())
        return "已收录 " + QLocale().toString(qlonglong(accepted->count)) + " 篇";
    return "发现有 " + QString::number(model.summary().heldProjects.size()) + " 个大文件夹可能也是你需要的";
}

HeldProjectsBanner::HeldProjectsBanner(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* card = new BannerCard(Color::infoLight(), this);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    title_ = new SymbolLabel("folder.badge.questionmark", {}, card, SymbolLabel::Weight::medium);
    first->addWidget(title_, 1);
    close_ = BannerCard::closeButton("关闭", card);
    connect(close_, &QToolButton::clicked, this, [this] { model_.dismissHeldBanner(); });
    first->addWidget(close_, 0, Qt::AlignTop);
    stack->addLayout(first);
    auto* second = new QHBoxLayout;
    action_ = BannerCard::smallButton({}, card);
    // The state is read at the click, not captured at construction, so this one connection serves
    // both "撤回" and "查看".
    connect(action_, &QPushButton::clicked, this, [this] {
        if (model_.recentlyAccepted())
            model_.undoAcceptHeldProjects();
        else
            model_.setConfirmingHeldProjects(true);
    });
    second->addWidget(action_);
    second->addStretch(1);
    stack->addLayout(second);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    connect(&model_, &AppModel::recentlyAcceptedChanged, this, &HeldProjectsBanner::refresh);
    connect(&model_, &AppModel::summaryChanged, this, &HeldProjectsBanner::refresh);
    refresh();
}

void HeldProjectsBanner::refresh() {
    // One flag drives both icon and button label, and title() tests the same value, so the card
    // can't mix its two states.
    const bool accepted = model_.recentlyAccepted().has_value();
    title_->setContent(accepted ? "checkmark.circle" : "folder.badge.questionmark", title(model_));
    action_->setText(accepted ? "撤回" : "查看");
}

} // namespace quillet
