// The sheet that takes held project folders into the library: one checkbox per folder (all on
// at first) with its name, document count, folder and a few titles; "以后再说" dismisses the
// banner, and the accept button takes the checked folders in. 460 wide; the list is as tall as
// its rows up to 360 and scrolls beyond.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>
#include <set>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace quillet {

class HeldProjectsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 460;
    static constexpr int listMaximum = 360;
    // From this many folders on, the list keeps its limit and scrolls.
    static constexpr std::size_t scrollingFrom = 5;

    // Documents of the checked folders.
    static std::int64_t selectedCount(const std::vector<HeldProject>& projects,
                                      const std::set<std::string>& selected);
    // "收录 1,234 篇", or "收录" when nothing is checked.
    static QString acceptTitle(std::int64_t count);

    HeldProjectsSheet(AppModel& model, std::vector<HeldProject> projects, QWidget* parent = nullptr);

    const std::set<std::string>& selected() const { return selected_; }
    // The checkbox of the folder at `row`, in list order.
    QCheckBox* checkBox(std::size_t row) const { return boxes_.at(row); }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* laterButton() const { return later_; }
    QScrollArea* listArea() const { return area_; }

private slots:
    void refresh();

private:
    void acceptChosen();

    AppModel& model_;
    std::vector<HeldProject> projects_;
    std::set<std::string> selected_;
    std::vector<QCheckBox*> boxes_;
    QScrollArea* area_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* later_ = nullptr;
};

} // namespace quillet
