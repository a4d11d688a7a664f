// The bar over the documents of a source group that is not imported: the list shows only the
// documents the user has opened, and one button imports the whole group.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QPushButton;

namespace quillet {

class ExcludedScopeBar final : public QWidget {
    Q_OBJECT

public:
    // "收录 1,234 篇" for documents the last scan left out, "收录" when none or unknown.
    static QString importTitle(std::optional<std::int64_t> skipped);

    ExcludedScopeBar(AppModel& model, ImportScopeGroup group, QWidget* parent = nullptr);

    QPushButton* importButton() const { return import_; }

private slots:
    void refresh();

private:
    AppModel& model_;
    ImportScopeGroup group_;
    QPushButton* import_ = nullptr;
};

} // namespace quillet
