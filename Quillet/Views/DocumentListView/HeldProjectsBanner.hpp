// The card above all documents that announces large project folders kept on hold, with "查看"
// for the sheet that takes them in; after an acceptance it tells how many documents came in
// and offers "撤回". Closing it dismisses the folders held now, or the acceptance it shows.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QPushButton;
class QToolButton;

namespace quillet {

class SymbolLabel;

class HeldProjectsBanner final : public QWidget {
    Q_OBJECT

public:
    // "已收录 1,234 篇" after an acceptance, else "发现有 2 个大文件夹可能也是你需要的" (plain digits).
    static QString title(const AppModel& model);

    explicit HeldProjectsBanner(AppModel& model, QWidget* parent = nullptr);

    SymbolLabel* titleLabel() const { return title_; }
    QPushButton* actionButton() const { return action_; }
    QToolButton* closeButton() const { return close_; }

private slots:
    void refresh();

private:
    AppModel& model_;
    SymbolLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
    QPushButton* action_ = nullptr;
};

} // namespace quillet
