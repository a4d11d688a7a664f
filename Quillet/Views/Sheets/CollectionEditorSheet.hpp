// The folder editor: the name and emoji of a new or existing folder. It edits a copy of the
// model's editor state and saves it through the model; a smart folder keeps the conditions it
// was opened with. Closing it in any way clears the model's request.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quillet {

class CollectionEditorSheet final : public QDialog {
    Q_OBJECT

public:
    CollectionEditorSheet(AppModel& model, CollectionEditorState state, QWidget* parent = nullptr);

    const CollectionEditorState& state() const { return state_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emojiField() const { return emoji_; }
    QPushButton* saveButton() const { return save_; }

private:
    void save();

    AppModel& model_;
    CollectionEditorState state_;
    QLineEdit* name_ = nullptr;
    QLineEdit* emoji_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quillet
