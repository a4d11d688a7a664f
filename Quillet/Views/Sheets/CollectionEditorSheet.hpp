// The folder editor: the name and emoji of a new or existing folder and, for a smart folder, its
// conditions with a live count of the documents that match them now. It edits its own copy of
// the model's editor state; only the save button hands the whole state to the model, and either
// button closes the sheet at once.
//
// The count follows the conditions (not the name or emoji): each change cancels the running
// count and starts another that waits 0.2 s on the model's clock and then counts the conditions
// as they are by then. A cancelled count skips the rest of its wait and counts at once. Counts
// run off the main thread; a result older than the one shown is dropped, so a slow count of
// superseded conditions never overwrites a newer figure. A failed count hides the line.
#pragma once

#include "Model/AppModel.hpp"
#include "Support/Outcome.hpp"
#include "Support/TaskCancellation.hpp"

#include <QDialog>
#include <QFuture>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillet {

class EmojiIconButton;

class CollectionEditorSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr std::size_t tagRowLimit = 40;
    static constexpr std::chrono::milliseconds countDelay{200};
    // Counts the documents a smart folder's conditions match, off the main thread.
    using Counter =
        std::function<QFuture<Outcome<std::int64_t>>(const std::shared_ptr<LibraryService>&, SmartQuery)>;

    // Switching a member on appends it once at the end; switching it off removes every copy.
    template <class T> static void setMember(std::vector<T>& list, const T& value, bool on) {
        std::erase(list, value);
        if (on) list.push_back(value);
    }
    static std::vector<TagSummary> tagRows(const LibrarySummary& summary);
    static std::vector<DocumentSource> sourceRows(const LibrarySummary& summary);
    static std::vector<ProjectSummary> projectRows(const LibrarySummary& summary);
    // "现在有 1,234 篇符合条件", grouped for the user's locale.
    static QString countLine(std::int64_t count);
    // The choices of "修改时间": label and days.
    static const std::vector<std::pair<QString, std::optional<std::int64_t>>>& ageChoices();
    // The count through the service's reader.
    static Counter libraryCounter();

    CollectionEditorSheet(AppModel& model, CollectionEditorState state, QWidget* parent = nullptr,
                          Counter counter = libraryCounter());
    ~CollectionEditorSheet() override;

    const CollectionEditorState& state() const { return state_; }
    const std::optional<std::int64_t>& matchCount() const { return matchCount_; }

    QLineEdit* nameField() const { return name_; }
    EmojiIconButton* emojiButton() const { return emoji_; }
    QLineEdit* textField() const { return text_; }
    QComboBox* meaningPicker() const { return meaning_; }
    QComboBox* agePicker() const { return age_; }
    QCheckBox* unreadToggle() const { return unread_; }
    QCheckBox* changedToggle() const { return changed_; }
    QCheckBox* starredToggle() const { return starred_; }
    QGroupBox* projectSection() const { return projectSection_; }
    QLabel* noTagsLabel() const { return noTags_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* saveButton() const { return save_; }
    // The toggles of one section, in row order; each carries its value as the property "member".
    std::vector<QCheckBox*> tagToggles() const;
    std::vector<QCheckBox*> sourceToggles() const;
    std::vector<QCheckBox*> kindToggles() const;
    std::vector<QCheckBox*> projectToggles() const;

private:
    void buildConditions(QVBoxLayout* column);
    void rebuildSummaryRows();
    void editQuery(const std::function<void(SmartQuery&)>& edit);
    void countMatches();
    void showCount();
    void save();

    AppModel& model_;
    CollectionEditorState state_;
    Counter counter_;
    std::optional<std::int64_t> matchCount_;
    TaskCancellation cancellation_;
    std::uint64_t generation_ = 0;
    std::uint64_t shownGeneration_ = 0;

    QLineEdit* name_ = nullptr;
    EmojiIconButton* emoji_ = nullptr;
    QLineEdit* text_ = nullptr;
    QWidget* meaningRow_ = nullptr;
    QComboBox* meaning_ = nullptr;
    QComboBox* age_ = nullptr;
    QCheckBox* unread_ = nullptr;
    QCheckBox* changed_ = nullptr;
    QCheckBox* starred_ = nullptr;
    QGroupBox* tagSection_ = nullptr;
    QGroupBox* sourceSection_ = nullptr;
    QGroupBox* kindSection_ = nullptr;
    QGroupBox* projectSection_ = nullptr;
    QLabel* noTags_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace quillet
