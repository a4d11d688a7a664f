// Renames one document's file. The field holds the file name without its last extension; the
// line under it says that only the name changes, or how many links in other documents point
// here and will be rewritten. Confirming hands the name as typed to the model, which renames
// through the library and reports the outcome as its notice; the sheet closes at once.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet {

class RenameSheet final : public QDialog {
    Q_OBJECT

public:
    // "Plan.md" → "Plan", "notes.old.md" → "notes.old"; a name without extension stays whole.
    static QString editableName(const std::string& fileName);
    static QString explanation(std::int64_t backlinkCount);

    RenameSheet(AppModel& model, DocumentRecord document, QWidget* parent = nullptr);

    const DocumentRecord& document() const { return document_; }
    std::int64_t backlinkCount() const { return backlinkCount_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* explanationLabel() const { return explanation_; }
    QPushButton* renameButton() const { return rename_; }
    void confirm();

private:
    void loadBacklinks();
    void setBacklinkCount(std::int64_t count);

    AppModel& model_;
    DocumentRecord document_;
    std::int64_t backlinkCount_ = 0;
    QLineEdit* name_ = nullptr;
    QLabel* explanation_ = nullptr;
    QPushButton* rename_ = nullptr;
};

} // namespace quillet
