// The library window's middle column: the search hits while searching, otherwise the documents
// of the sidebar selection loaded page by page; at most one header bar above them; the list's
// two toolbar menus; Delete; and the column's own dialogs (the model's notice, moving duplicate
// copies to the Trash, naming a new tag). Its selection is the model's selection, so selecting
// one row opens that document. Everything is read from the model and done through it.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/EmptyState/EmptyState.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QAction;
class QListView;
class QMenu;
class QStackedLayout;
class QToolBar;
class QToolButton;

namespace quillet {

class DocumentListModel;
class ListDropTarget;
class UnimportedSections;

// The placeholder the list shows when it has nothing to show.
struct ListPlaceholder {
    enum class Action { none, searchUnimported, importGroup };
    QString title;
    EmptyIllustration illustration = EmptyIllustration::projects;
    std::optional<QString> description;
    Action action = Action::none;
    QString actionTitle;
    ImportScopeGroup group = ImportScopeGroup::claudeCode; // for importGroup
    bool operator==(const ListPlaceholder&) const = default;
};

class DocumentListView final : public QWidget {
    Q_OBJECT

public:
    // The one bar above the list, the first that applies.
    enum class HeaderBar { none, searchMode, back, excludedScope, heldProjects, duplicates, pendingTags };
    static HeaderBar header(const AppModel& model);
    // The column's title and subtitle ("5,200 篇", "12 篇 · ~/code/notes").
    static QString title(const AppModel& model);
    static QString subtitle(const AppModel& model, const QString& home);
    // The duplicate-copies confirmation's title.
    static QString duplicateTrashTitle(const LibrarySummary& summary);
    // The placeholder for the model's state; none whenever the list has rows to show.
    static std::optional<ListPlaceholder> emptyState(const AppModel& model);
    // The explanation under "这里还没有文档" for the sidebar selection.
    static std::optional<QString> emptyHint(const AppModel& model);
    static void perform(AppModel& model, const ListPlaceholder& placeholder);
    // The documents a right-click concerns: the whole selection when the clicked row is in it,
    // else the clicked row alone; nothing on empty space.
    static std::set<std::int64_t> menuRequest(std::optional<std::int64_t> clicked,
                                              const std::set<std::int64_t>& selection);

    // The list's menus go into `toolbar`.
    DocumentListView(AppModel& model, QToolBar* toolbar, QWidget* parent = nullptr);

    QListView* listView() const { return list_; }
    DocumentListModel* rows() const { return rows_; }
    QToolButton* importButton() const { return importButton_; }
    QToolButton* secondButton() const { return secondButton_; }
    QWidget* headerBar() const { return headerBar_; }
    HeaderBar shownHeader() const { return shownHeader_; }
    ListDropTarget* dropTarget() const { return dropTarget_; }
    QMessageBox* noticeAlert() const { return noticeAlert_; }
    QMessageBox* duplicateTrashConfirmation() const { return duplicateTrashConfirmation_; }
    QDialog* newTagAlert() const { return newTagAlert_; }
    // The placeholder while shown, else null.
    EmptyState* placeholder() const { return placeholder_; }
    UnimportedSections* unimportedSections() const { return unimported_; }
    // The context menu for documents; null when it would have no item.
    QMenu* contextMenu(const std::set<std::int64_t>& ids);
    // Whether the list stands in its column. While another view stands there in its place, the
    // list's toolbar items are hidden and the model's notice is left to that view.
    void setInColumn(bool inColumn);
    bool isInColumn() const { return inColumn_; }

public slots:
    // Asks before moving every duplicate copy to the Trash.
    void confirmTrashingDuplicates();
    // Asks for the name of a tag to add to the documents.
    void askForNewTag(std::vector<std::int64_t> ids);
    // Asks to move the selected documents to the Trash, unless one of them is read-only.
    void deleteSelection();
    // The Paste command: imports the clipboard's files and links into the sidebar's selection.
    void paste();

signals:
    // The title or subtitle changed.
    void titleChanged();

private slots:
    void showModelSelection();
    void takeListSelection();
    // Asks the model for the snippets of the hits in view (and a page beyond).
    void askSnippetsForView();
    void loadMoreWhenVisible();
    void rowClicked(const QModelIndex& index);
    void followHeader();
    void followNotice();
    void rebuildSecondMenu();
    void followContent();
    void showContextMenu(const QPoint& at);

private:
    // The ids of the rows the list has selected.
    std::set<std::int64_t> listSelection() const;

    AppModel& model_;
    DocumentListModel* rows_ = nullptr;
    QListView* list_ = nullptr;
    ListDropTarget* dropTarget_ = nullptr;
    QWidget* headerBar_ = nullptr;
    QStackedLayout* pages_ = nullptr;
    UnimportedSections* unimported_ = nullptr;
    QWidget* placeholderPage_ = nullptr;
    EmptyState* placeholder_ = nullptr;
    std::optional<ListPlaceholder> shownPlaceholder_;
    HeaderBar shownHeader_ = HeaderBar::none;
    QToolButton* importButton_ = nullptr;
    QAction* importButtonAction_ = nullptr;
    QToolButton* secondButton_ = nullptr;
    QAction* secondButtonAction_ = nullptr;
    QPointer<QMessageBox> noticeAlert_;
    QPointer<QMessageBox> duplicateTrashConfirmation_;
    QPointer<QDialog> newTagAlert_;
    bool showingSelection_ = false;
    bool inColumn_ = true;
    int loadRequestedAt_ = 0;
};

} // namespace quillet
