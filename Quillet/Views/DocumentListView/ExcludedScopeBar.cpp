/*
 * Shows a notice and an import button for one source group; the button's label is recomputed from
 * the model's skipped count whenever the last report changes.
 */
#include "Views/DocumentListView/ExcludedScopeBar.hpp"

#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace quillet {

QString ExcludedScopeBar::importTitle(std::optional<std::int64_t> skipped) {
    // An unknown count is tested before it is read. Zero and negative counts also fall back to the
    // bare label, so "收录 0 篇" can't appear.
    if (!skipped || *skipped < 1) return "收录";
    return "收录 " + QLocale().toString(qlonglong(*skipped)) + " 篇";
}

ExcludedScopeBar::ExcludedScopeBar(AppModel& model, ImportScopeGroup group, QWidget* parent)
    : QWidget(parent), model_(model), group_(group) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(BannerCard::callout("未收录，只显示你用过的", this), 1);
    import_ = BannerCard::smallButton({}, this);
    connect(import_, &QPushButton::clicked, this, [this] { model_.setImports(group_, true); });
    layout->addWidget(import_);
    connect(&model_, &AppModel::lastReportChanged, this, &ExcludedScopeBar::refresh);
    refresh();
}

void ExcludedScopeBar::refresh() {
    import_->setText(importTitle(model_.skippedCount(group_)));
}

} // namespace quillet
