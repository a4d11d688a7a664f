// The menu in which the user switches import groups on and off and limits imports by age. It
// keeps no state: its content is rebuilt from the model whenever it is about to be shown and
// whenever the filter, the summary, the last scan report or the last Apple Notes report change,
// and every choice goes through the model.
#pragma once

#include "Model/AppModel.hpp"

#include <QMenu>
#include <QString>

namespace quillet {

class ImportScopeMenu final : public QMenu {
    Q_OBJECT

public:
    static constexpr const char* agePickerTitle = "只收这段时间里改过的";

    explicit ImportScopeMenu(AppModel& model, QWidget* parent = nullptr);

    // The text of one group's toggle, with counts in the user's locale.
    QString label(ImportScopeGroup group) const;
    // The groups a section lists now.
    std::vector<ImportScopeGroup> listedGroups(ImportScopeSection section) const;

public slots:
    void rebuild();

private:
    void addAgePicker();

    AppModel& model_;
};

} // namespace quillet
