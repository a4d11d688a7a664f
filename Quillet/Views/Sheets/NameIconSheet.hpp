// The sheet that gives a tag or a folder a new name and emoji. It starts from the target's
// name and emoji and keeps only the two texts being edited. For a tag it warns while the user
// types that another tag already has the name and that saving merges the two (the library
// decides with its own comparison; the warning is a hint). Saving trims spaces and tabs from the
// name, hands both texts to the model and closes at once; a blank name cannot be saved.
#pragma once

#include "Model/AppModel.hpp"

#include <QDialog>
#include <optional>
#include <string>
#include <variant>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillet {

class EmojiIconButton;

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

    // "编辑标签", "编辑智能文件夹" or "编辑文件夹".
    static QString title(const Target& target);
    // The other tag whose name equals the typed one (spaces and tabs trimmed, lower-cased), first
    // in library order; none for the edited tag itself.
    static std::optional<TagSummary> mergeCandidate(const std::vector<TagSummary>& tags,
                                                    std::int64_t editedID, const QString& typed);
    // "已经有“foo”了，保存后两个标签会合并成一个。"
    static QString mergeHint(const std::string& name);

    NameIconSheet(AppModel& model, Target target, QWidget* parent = nullptr);

    const Target& target() const { return target_; }
    QLineEdit* nameField() const { return name_; }
    EmojiIconButton* emojiButton() const { return emoji_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* saveButton() const { return save_; }

private:
    void follow();
    void saveAndClose();

    AppModel& model_;
    Target target_;
    QLineEdit* name_ = nullptr;
    EmojiIconButton* emoji_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quillet
