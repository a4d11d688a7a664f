/*
 * Builds a one-row card with a label, which takes the spare width, and a button that asks the
 * model's reader to leave the comparison.
 */
#include "Views/ReaderView/ComparisonBanner.hpp"

#include "Views/DocumentListView/BannerCard.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace quillet {

// The spacing of -1 makes `FloatingCard` keep the layout's default spacing.
ComparisonBanner::ComparisonBanner(AppModel& model, const QString& title, QWidget* parent)
    : FloatingCard(narrowWidth, 12, 8, -1, parent), model_(model) {
    setObjectName("comparisonBanner");
    label_ = new SymbolLabel("clock.arrow.2.circlepath", "正在对比：" + title, this);
    row()->addWidget(label_, 1);
    row()->addSpacing(8);
    exit_ = BannerCard::smallButton("退出对比", this);
    // Escape leaves the comparison wherever the focus is in the window.
    exit_->setShortcut(QKeySequence(Qt::Key_Escape));
    row()->addWidget(exit_);
    // The link index is fetched at the click, not when the banner is built.
    connect(exit_, &QPushButton::clicked, this,
            [this] { model_.reader().exitComparison(model_.linkIndex()); });
}

QString ComparisonBanner::text() const {
    return label_->text();
}

} // namespace quillet
