// The main window's content in the library phase: the sidebar, the document list and the
// detail column side by side, the search field in the toolbar above them, and the one host of
// every library-wide sheet and alert. Other views never show those themselves: they set a
// request property of the model, and this view shows the matching dialog exactly while the
// property is set; closing the dialog in any way clears the property. When the application
// offers recording (RecordingOffer) and the sidebar's "录音" row is selected without a search,
// the recordings list and the recording detail stand in the list and detail columns, with their
// own toolbar items in place of the document list's and the reader's. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
#include "Views/DocumentListView/HeldProjectsSheet.hpp"
#include "Views/SystemServices.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QSplitter;
class QToolBar;

namespace quillet {

class DocumentListView;
class ReaderToolbar;
class ReaderView;
class SidebarView;

class LibraryView final : public QWidget {
    Q_OBJECT

public:
    // Column widths in pixels.
    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarIdeal = 240;
    static constexpr int sidebarMaximum = 340;
    static constexpr int listMaximum = 520;
    // The list may shrink further while the sidebar is shown than when it is hidden.
    enum class Sidebar : bool { hidden, shown };
    static int listMinimum(Sidebar sidebar) { return sidebar == Sidebar::shown ? 280 : 380; }
    static int listIdeal(Sidebar sidebar) { return std::max(listMinimum(sidebar), 340); }

    // The widths of the sidebar (0: hidden) and the list column as the user last dragged them,
    // kept under "library.columns"; none when nothing usable is stored. Widths out of their
    // columns' bounds are brought back within them.
    static std::optional<std::pair<int, int>> storedColumns();
    static void storeColumns(int sidebar, int list);

    static QString searchPrompt(SearchMode mode);
    // The trash confirmation's title: empty without a request, the title for one document, else
    // the count in plain digits.
    static QString trashTitle(const std::optional<std::vector<DocumentRecord>>& request);
    // "新建“X.md”，放在 ~/…。" with the home folder written as "~".
    static QString newNoteMessage(const AppModel::NewNoteRequest& request, const QString& home);

    explicit LibraryView(AppModel& model, QWidget* parent = nullptr);
    ~LibraryView() override;

    // Whether the recording views fill the list and detail columns: recording offered, the
    // recordings row selected, no search.
    static bool showsRecordings(const AppModel& model, bool offered);

    // "全部文档 — 5,200 篇": the list's title and subtitle, as the window shows them.
    QString windowTitle() const;

    QToolBar* toolbar() const { return toolbar_; }
    // The reader column's toolbar items; none for a reader without a page.
    ReaderToolbar* readerToolbar() const { return readerToolbar_; }
    QLineEdit* searchField() const { return searchField_; }
    QSplitter* splitter() const { return splitter_; }
    SidebarView* sidebar() const { return sidebar_; }
    DocumentListView* list() const { return list_; }
    ReaderView* reader() const { return reader_; }
    // The recording views while they stand in the list and detail columns, else null.
    QWidget* recordingList() const { return recordingList_; }
    QWidget* recordingDetail() const { return recordingDetail_; }
    bool isSidebarVisible() const;
    // The dialogs while they are shown.
    QMessageBox* newNoteAlert() const { return newNoteAlert_; }
    QDialog* collectionEditorSheet() const { return collectionEditorSheet_; }
    QMessageBox* trashConfirmation() const { return trashConfirmation_; }
    HeldProjectsSheet* heldProjectsSheet() const { return heldProjectsSheet_; }
    QDialog* allTagsSheet() const { return allTags_.sheet; }
    QDialog* linkImportSheet() const { return linkImport_.sheet; }
    QDialog* promptSheet() const { return prompt_.sheet; }
    QDialog* renameSheet() const { return rename_.sheet; }
    // What the copying and pasting sheets use; tests put doubles here before opening them.
    void setSystemServices(std::shared_ptr<SystemServices> services) { services_ = std::move(services); }

private slots:
    void followSearchText();
    void followSearchMode();
    void focusSearch();
    void followNewNoteRequest();
    void followTrashRequest();
    void followCollectionEditor();
    void followHeldProjectsRequest();
    void applyColumnWidths();
    void columnsDragged();
    void showTitle();
    void followColumns();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A sheet shown while its request is raised, known by a key: a new key replaces the sheet,
    // and closing it clears the request unless a newer one has taken its place.
    struct SheetSlot {
        QPointer<QDialog> sheet;
        QString key;
    };
    void present(SheetSlot& slot, const std::function<std::optional<QString>()>& request,
                 const std::function<QDialog*()>& make, const std::function<void()>& clear);
    void followSheetRequests();

    AppModel& model_;
    QToolBar* toolbar_ = nullptr;
    ReaderToolbar* readerToolbar_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QSplitter* splitter_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    DocumentListView* list_ = nullptr;
    ReaderView* reader_ = nullptr;
    QAction* readerToolbarAction_ = nullptr;
    QPointer<QWidget> recordingList_;
    QPointer<QWidget> recordingDetail_;
    QPointer<QMessageBox> newNoteAlert_;
    QUuid newNoteShown_;
    QPointer<QMessageBox> trashConfirmation_;
    QPointer<QDialog> collectionEditorSheet_;
    QUuid collectionEditorShown_;
    QPointer<HeldProjectsSheet> heldProjectsSheet_;
    SheetSlot allTags_, linkImport_, prompt_, rename_;
    std::shared_ptr<SystemServices> services_ = SystemServices::desktop();
};

} // namespace quillet
