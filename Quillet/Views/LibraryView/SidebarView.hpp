// The library window's first column: the library's fixed views with their counts, folders,
// tags, projects and the import groups, and the status foot under them. Selecting a row sets
// the model's sidebar selection; every row is derived from the model.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QTreeView;
class QStandardItemModel;

namespace quillet {

class SidebarView final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);

    QTreeView* tree() const { return tree_; }

private slots:
    void rebuild();
    void followSelection();

private:
    AppModel& model_;
    QTreeView* tree_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    bool rebuilding_ = false;
};

} // namespace quillet
