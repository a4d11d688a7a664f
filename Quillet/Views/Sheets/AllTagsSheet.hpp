// Every tag of the library with its number of documents: filter by name, select several and
// merge them into the one with the most documents, double-click to list a tag's documents, and
// each tag's menu on a right click. The tags come from the model's summary in the library's
// order (pinned first, then most used, then by name); the sheet never re-sorts them and holds
// only its filter, its selection and the tag being edited.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/Sheets/NameIconSheet.hpp"

#include <QDialog>
#include <QPointer>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillet {

class EmptyState;

class AllTagsSheet final : public QDialog {
    Q_OBJECT

public:
    struct Merge {
        std::int64_t survivor = 0;
        std::vector<std::int64_t> merged; // in library order
        bool operator==(const Merge&) const = default;
    };

    // The tags whose lower-cased name contains the filter (trimmed of spaces and tabs) anywhere.
    static std::vector<TagSummary> shownTags(const std::vector<TagSummary>& tags, const QString& filter);
    // The selected tags that still exist, the filter aside; the survivor has the most documents,
    // the first in library order on a tie. None when nothing selected exists.
    static std::optional<Merge> mergePlan(const std::vector<TagSummary>& tags,
                                          const std::set<std::int64_t>& selection);
    // "合并 3 个标签".
    static QString mergeTitle(std::size_t count);

    explicit AllTagsSheet(AppModel& model, QWidget* parent = nullptr);

    const std::set<std::int64_t>& selection() const { return selection_; }
    void setSelection(std::set<std::int64_t> selection);
    void mergeSelected();
    // Lists the tag's documents in the library window and closes.
    void open(std::int64_t tagID);
    // The name and icon sheet for a tag of the list; none while nothing is being edited.
    void edit(NameIconSheet::Target target);

    QLineEdit* filterField() const { return filter_; }
    QListWidget* list() const { return list_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* doneButton() const { return done_; }
    EmptyState* emptyState() const { return empty_; }
    NameIconSheet* nameIconSheet() const { return editing_; }
    // The ids of the rows in the list, top to bottom.
    std::vector<std::int64_t> shownIDs() const;

private:
    void rebuild();
    void followListSelection();
    void followSelection();
    QWidget* row(const TagSummary& tag);

    AppModel& model_;
    std::set<std::int64_t> selection_;
    bool rebuilding_ = false;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    EmptyState* empty_ = nullptr;
    QPushButton* merge_ = nullptr;
    QPushButton* done_ = nullptr;
    QPointer<NameIconSheet> editing_;
};

} // namespace quillet
