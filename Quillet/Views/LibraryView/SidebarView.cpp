#include "Views/LibraryView/SidebarView.hpp"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace quillet {
namespace {

constexpr int itemRole = Qt::UserRole + 1;

} // namespace

SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeView(this);
    tree_->setObjectName("sidebar");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setFrameShape(QFrame::NoFrame);
    rows_ = new QStandardItemModel(this);
    tree_->setModel(rows_);
    layout->addWidget(tree_, 1);
    connect(&model_, &AppModel::summaryChanged, this, &SidebarView::rebuild);
    connect(&model_, &AppModel::sidebarSelectionChanged, this, &SidebarView::followSelection);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                if (rebuilding_ || !index.isValid()) return;
                const QVariant value = index.data(itemRole);
                if (value.isValid())
                    model_.setSidebarSelection(SidebarItem::of(SidebarItem::Kind(value.toInt())));
            });
    rebuild();
}

void SidebarView::rebuild() {
    rebuilding_ = true;
    rows_->clear();
    const auto& summary = model_.summary();
    const std::pair<SidebarItem::Kind, std::int64_t> fixed[] = {
        {SidebarItem::Kind::all, summary.total},
        {SidebarItem::Kind::recent, summary.recentlyChanged},
        {SidebarItem::Kind::starred, summary.starred},
    };
    for (const auto& [kind, count] : fixed) {
        auto* row = new QStandardItem(QString::fromStdString(model_.title(SidebarItem::of(kind))) +
                                      (count > 0 ? "  " + QString::number(count) : QString()));
        row->setEditable(false);
        row->setData(int(kind), itemRole);
        rows_->appendRow(row);
    }
    rebuilding_ = false;
    followSelection();
}

void SidebarView::followSelection() {
    const auto& selection = model_.sidebarSelection();
    for (int r = 0; r < rows_->rowCount(); ++r) {
        if (selection && rows_->item(r)->data(itemRole).toInt() == int(selection->kind())) {
            rebuilding_ = true;
            tree_->setCurrentIndex(rows_->index(r, 0));
            rebuilding_ = false;
            return;
        }
    }
}

} // namespace quillet
