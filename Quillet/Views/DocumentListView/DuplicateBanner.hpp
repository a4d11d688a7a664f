// The card that offers to clear out duplicate copies: how many copies in how many groups, and
// "查看", "不导入副本" and "移到废纸篓…". Inside the duplicates list it has neither "查看" nor the
// close button. The Trash confirmation belongs to the list, which `confirmTrash` asks for.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>
#include <functional>

class QPushButton;
class QToolButton;

namespace quillet {

class SymbolLabel;

class DuplicateBanner final : public QWidget {
    Q_OBJECT

public:
    // "发现 6 份重复副本（4 组内容完全相同）", plain digits.
    static QString title(const LibrarySummary& summary);

    DuplicateBanner(AppModel& model, std::function<void()> confirmTrash, QWidget* parent = nullptr);

    SymbolLabel* titleLabel() const { return title_; }
    QToolButton* closeButton() const { return close_; }
    QPushButton* viewButton() const { return view_; }
    QPushButton* ignoreButton() const { return ignore_; }
    QPushButton* trashButton() const { return trash_; }

private slots:
    void refresh();

private:
    AppModel& model_;
    SymbolLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
    QPushButton* view_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* trash_ = nullptr;
};

} // namespace quillet
