// The reader column: the reader's page (or, in source mode, the source editor) with a status
// overlay for the states without a page to read, at most one banner and the find bar floating
// at its top, and the inspector column beside it.
//
// The page belongs to the reader and stays in this view's widget tree for the column's whole
// life: nothing here reloads it or moves it elsewhere; it is only hidden while there is nothing
// to show or the source editor covers it. Which banner shows: the shown document's editor has
// a clash with the file on disk, else a comparison is shown, else the document is not part of
// the library. Below the banner, the editor's last failed save stays as one line until a save
// succeeds.
//
// Two tasks: a spinner that shows only when loading lasts longer than 0.3 s, and the stored
// versions of the document with whether it lies in a git working tree, fetched again for every
// new document and library revision; only the latest fetch is applied.
//
// The source editor and the inspector are made by their own views; until they are set, source
// mode shows the page and the inspector column is empty. Main thread only.
#pragma once

#include "Model/AppModel.hpp"
// After the model: moc reads the core's headers only once Qt's are in.
#include "LibraryCore/Models/LinkRecords.hpp"
#include "Support/Outcome.hpp"
#include "Views/LazyLoad.hpp"

#include <QFuture>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QSplitter;

namespace quillet {

class EmptyState;
class FindBar;
class FloatingCard;
class ReaderViewState;
class Spinner;

class ReaderView final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds spinnerDelay{300};
    static constexpr int inspectorMinimum = 220;
    static constexpr int inspectorIdeal = 260;
    static constexpr int inspectorMaximum = 380;
    static constexpr int cardSpacing = 8;
    static constexpr int cardMargin = 10;

    // What covers the reading area besides the page.
    enum class Overlay { none, empty, spinner, failed, missing };
    enum class Banner { none, conflict, comparison, unimported };

    // The versions of a document with whether it lies in a git working tree.
    struct History {
        std::vector<DocumentVersion> versions;
        bool hasGit = false;
    };
    using HistoryLoader = std::function<QFuture<Outcome<History>>(const DocumentRecord&)>;

    // The views that fill the two slots, once they exist.
    using SourceEditorMaker = std::function<QWidget*(const std::shared_ptr<EditorControlling>& editor,
                                                     double zoom, QWidget* parent)>;
    static SourceEditorMaker& sourceEditorMaker();
    using InspectorMaker = std::function<QWidget*(AppModel& model, QWidget* parent)>;
    static InspectorMaker& inspectorMaker();

    explicit ReaderView(AppModel& model, QWidget* parent = nullptr);
    ~ReaderView() override;

    // Whether a ".git" entry (folder or file) lies in the file's folder or one above it; the
    // file-system root is never tested.
    static bool isInGitRepository(const std::string& path);
    // The history of a document, read off the main thread: the stored versions (none when the
    // query fails or there is no service) and the git test.
    static HistoryLoader serviceHistory(std::shared_ptr<LibraryService> service);

    // What the column shows.
    QWidget* page() const { return page_; }
    bool isPageShown() const;
    Overlay overlay() const { return overlay_; }
    QWidget* overlayWidget() const;
    Banner bannerKind() const { return bannerKind_; }
    FloatingCard* banner() const { return banner_; }
    FloatingCard* saveError() const { return saveError_; }
    QString saveErrorText() const;
    FindBar* findBar() const { return findBar_; }
    QWidget* sourceEditor() const { return sourceEditor_; }
    // Whether the source editor stands in for the page (the toolbar switches with it).
    bool isSourceModeShown() const { return sourceEditor_ != nullptr; }
    QWidget* inspector() const { return inspector_; }
    QWidget* readingArea() const { return area_; }
    // The failure view's button, while it shows one.
    QWidget* openButton() const;

    // The stored versions of the shown document, newest first, and whether it lies in a git
    // working tree (for the compare menu).
    const std::vector<DocumentVersion>& versions() const { return versions_; }
    bool hasGitHistory() const { return hasGitHistory_; }
    // Replaces how the history is read (tests hold results back to finish them out of order).
    void setHistoryLoader(HistoryLoader loader) { historyLoader_ = std::move(loader); }

signals:
    void historyChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void followEditor();
    void followViewState();
    void chooseBanner();
    void showSaveError();
    void showOverlay();
    void placeSourceEditor();
    void layoutArea();
    void startSpinnerTask();
    QCoro::Task<> spinnerTask(TaskCancellation token);
    void startHistoryTask();
    QCoro::Task<> historyTask(DocumentRecord document, std::uint64_t ticket);
    std::shared_ptr<EditorControlling> documentEditor() const;
    std::shared_ptr<EditorControlling> shownSourceEditor() const;
    QWidget* failureView(const QString& message, bool withButton);

    AppModel& model_;
    ReaderViewState* viewState_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* area_ = nullptr;
    QPointer<QWidget> page_;
    QWidget* inspector_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    Spinner* spinner_ = nullptr;
    QWidget* failed_ = nullptr;
    EmptyState* missing_ = nullptr;
    Overlay overlay_ = Overlay::none;
    QString failedShown_;
    bool failedWithButton_ = false;
    FloatingCard* banner_ = nullptr;
    Banner bannerKind_ = Banner::none;
    QString bannerKey_;
    FloatingCard* saveError_ = nullptr;
    QLabel* saveErrorLabel_ = nullptr;
    FindBar* findBar_ = nullptr;
    QWidget* sourceEditor_ = nullptr;
    std::weak_ptr<EditorControlling> sourceEditorFor_;
    std::weak_ptr<EditorControlling> observedEditor_;

    bool showSpinner_ = false;
    std::optional<ReaderControlling::State> spinnerKey_;
    std::optional<TaskCancellation> spinnerToken_;

    HistoryLoader historyLoader_;
    LazyLoad<QString> historyLoads_{LazyLoad<QString>::Start::atOnce};
    std::vector<DocumentVersion> versions_;
    bool hasGitHistory_ = false;
};

} // namespace quillet
