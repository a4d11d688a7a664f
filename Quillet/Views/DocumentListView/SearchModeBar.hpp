// The bar over the search hits: the choice between keyword and meaning search, the progress of
// the meaning index while it has work, and "更多" with saving the search as a smart folder.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace quillet {

class SearchModeBar final : public QWidget {
    Q_OBJECT

public:
    // "语义索引 1,200 / 3,400" while meaning search waits for the index; empty otherwise.
    static QString progressText(SearchMode mode, const AppModel::IndexProgress& progress);

    explicit SearchModeBar(AppModel& model, QWidget* parent = nullptr);

    QPushButton* keywordButton() const { return keyword_; }
    QPushButton* meaningButton() const { return meaning_; }
    QLabel* progressLabel() const { return progress_; }
    QToolButton* moreButton() const { return more_; }

private slots:
    void refresh();

private:
    AppModel& model_;
    QPushButton* keyword_ = nullptr;
    QPushButton* meaning_ = nullptr;
    QLabel* progress_ = nullptr;
    QToolButton* more_ = nullptr;
};

} // namespace quillet
