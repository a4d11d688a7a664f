// The sheet of the first-run page in which the import choices are adjusted: the title
// "收录范围", the form, and "完成". Every choice is already applied when it closes.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>

namespace quillet {

class ImportScopeForm;

class ImportScopeSheet final : public QDialog {
    Q_OBJECT

public:
    explicit ImportScopeSheet(AppModel& model, QWidget* parent = nullptr);
    ImportScopeForm* form() const { return form_; }

private:
    ImportScopeForm* form_;
};

} // namespace quillet
