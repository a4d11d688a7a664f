// The sheet that gives a tag or a folder a new name and emoji. It starts from the target's
// name and emoji; saving trims the name, keeps the first character of the emoji (none when the
// field is empty) and hands both to the model: a folder keeps its conditions, a tag is renamed
// (onto another tag's name it merges) after its emoji is stored. A blank name cannot be saved.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>
#include <string>
#include <variant>

class QLineEdit;
class QPushButton;

namespace quillet {

class NameIconSheet final : public QDialog {
    Q_OBJECT

public:
    struct Target {
        std::variant<TagSummary, DocumentCollection> value;

        static Target tag(TagSummary tag) { return {std::move(tag)}; }
        static Target collection(DocumentCollection collection) { return {std::move(collection)}; }
        // "tag-12", "collection-3".
        std::string id() const;
        bool operator==(const Target&) const = default;
    };

    NameIconSheet(AppModel& model, Target target, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* emojiField() const { return emoji_; }
    QPushButton* saveButton() const { return save_; }

private:
    void saveAndClose();

    AppModel& model_;
    Target target_;
    QLineEdit* name_ = nullptr;
    QLineEdit* emoji_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quillet
