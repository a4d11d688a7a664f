// The reader: the one web view in which every document is shown, and the bridge between the
// application and the page in it. The page runs none of its own scripts; the reader's scripts
// run in a script world of their own (Qt's application world), which alone reaches the
// channel object "quillet". Calls into the page are asynchronous functions whose value or
// thrown error comes back over that channel with the call's number, so a promise is awaited
// and a page that dies fails every call still waiting. Navigation is limited to the shell
// page; clicked links go to `openLink`. When the page's renderer dies the shell is loaded
// again and the shown document shown afresh. Zoom, the inspector tab and the right panel are
// stored on every assignment. Main thread only; one instance for the application's life.
#pragma once

#include "MarkdownRendering/RenderOptions.hpp"
#include "Reader/FormatState.hpp"
#include "Reader/LinkSuggestionPanel.hpp"
#include "Reader/LiveDocument.hpp"
#include "Reader/PageDocument.hpp"
#include "Reader/PreparedDocument.hpp"
#include "Reader/ReaderControlling.hpp"
#include "Reader/ReaderError.hpp"
#include "Reader/ReaderInspectorState.hpp"
#include "Reader/ReaderViewState.hpp"

#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class QWebEngineProfile;

class QWidget;

namespace quillet {

class PageBridge;
class ReaderPage;

// An export that could not be written; the message is the reason, for "导出失败：" + message.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReaderController final : public QObject,
                               public ReaderControlling,
                               public ReaderViewState,
                               public ReaderInspectorState {
    Q_OBJECT
    Q_PROPERTY(bool hasMath READ hasMath NOTIFY hasMathChanged)
    Q_PROPERTY(
        bool isFindBarVisible READ isFindBarVisible WRITE setFindBarVisible NOTIFY findBarVisibleChanged)
    Q_PROPERTY(QString findText READ findText WRITE setFindText NOTIFY findTextChanged)
    Q_PROPERTY(
        bool isOutlineVisible READ isOutlineVisible WRITE setOutlineVisible NOTIFY outlineVisibleChanged)
    Q_PROPERTY(bool findMatched READ findMatched NOTIFY findMatchedChanged)
    Q_PROPERTY(double zoom READ zoom WRITE setZoom NOTIFY zoomChanged)

public:
    using InspectorTab = ReaderInspectorState::InspectorTab;

    // What a page call gave back: its value, or the error it failed with.
    struct PageResult {
        bool succeeded = false;
        QVariant value;
        QString error;
    };

    // A shell page that does not finish loading is loaded again this many times in all, each
    // attempt given `shellLoadTimeout`; then everyone waiting for it is told it failed.
    static constexpr int shellLoadAttempts = 3;
    static constexpr std::chrono::milliseconds shellLoadTimeout{15000};
    // How long `settleEdits` waits for a page that does not answer.
    static constexpr std::chrono::milliseconds settleTimeout{3000};

    // What a document may be to be shown, highlighted (and what an embedded note may be to be
    // embedded), and edited in place.
    static constexpr std::int64_t maximumShownBytes = 16'777'216;
    static constexpr std::int64_t maximumHighlightedBytes = 2'097'152;
    static constexpr std::int64_t maximumEditableUnits = 400'000;

    using Prepared = PreparedDocument;
    using PrepareResult = std::variant<Prepared, ReaderError>;

    explicit ReaderController(QObject* parent = nullptr);
    ~ReaderController() override;

    QWebEngineView* webView() const { return view_; }
    QWebEnginePage* page() const;

    // ReaderControlling
    std::optional<DocumentRecord> document() const override { return document_; }
    State state() const override { return state_; }
    std::string failureMessage() const override { return failureMessage_; }
    std::optional<std::string> comparisonTitle() const override { return comparisonTitle_; }
    std::shared_ptr<LiveDocumentControlling> live() const override { return live_; }
    void show(const DocumentRecord& record, const LinkTargetIndex& links,
              const std::optional<std::string>& findText, const std::optional<std::string>& anchor,
              std::optional<std::int64_t> line) override;
    void markMissing() override;
    void update(const DocumentRecord& record) override;
    QCoro::Task<> reload(const DocumentRecord& record, const LinkTargetIndex& links) override;
    void clear() override;
    QCoro::Task<std::optional<TopPlacement>> captureTop() override;
    QCoro::Task<> restoreTop(TopPlacement placement) override;
    bool isEditingFocused() const override;
    // Whether an editable live page is shown (ready, without a comparison): keys typed there may
    // still be on their way to the editor.
    bool holdsLiveEdits() const;
    // Returns once the page has handed over every edit it still holds (keys typed and queued in
    // the page), so that the editor's text is all that was typed; at once without such a page,
    // and within `settleTimeout` when the page does not answer.
    QCoro::Task<> settleEdits();
    void dismissFormatBar() override {
        if (onDismissFormatBar) onDismissFormatBar();
    }
    void liveCommand(const std::string& name, const QVariantMap& arguments) override;
    void select(std::int64_t location, std::int64_t length, std::int64_t whenLoadedID) override;
    QWidget* view() const override;
    ReaderViewState* viewState() override { return this; }
    void showComparison(const std::string& oldText, const std::string& newText,
                        const std::string& title) override;
    void exitComparison(const LinkTargetIndex& links) override;

    // Reads, decodes and renders a document off the main thread; touches no reader state.
    // `text`, when given, is rendered in place of the file's text (the unsaved text of the
    // document's editor); the file is still read for its size, format and hash.
    static QCoro::Task<PrepareResult> prepare(const DocumentRecord& record, const LinkTargetIndex& links,
                                              std::optional<std::string> text = std::nullopt);
    // The same on the calling thread.
    static PrepareResult prepareNow(const DocumentRecord& record, const LinkTargetIndex& links,
                                    const std::optional<std::string>& text = std::nullopt);

    // ReaderViewState
    double zoom() const override { return zoom_; }
    void setZoom(double zoom) override;
    void zoomIn() override;
    void zoomOut() override;
    bool isOutlineVisible() const override { return outlineVisible_; }
    void setOutlineVisible(bool visible) override;
    QString findText() const override { return findText_; }
    bool isFindBarVisible() const override { return findBarVisible_; }
    void setFindBarVisible(bool visible) override;
    void findNext() override;
    void findPrevious() override;
    void printDocument(QWidget* window) override;
    void exportHTML(const QString& path, ExportDone done) override;

    // Observable state besides the seam's.
    const std::vector<OutlineItem>& outline() const override { return outline_; }
    bool hasMath() const { return hasMath_; }
    bool findMatched() const override { return findMatched_; }
    const FormatState& formatState() const { return formatState_; }
    InspectorTab inspectorTab() const override { return inspectorTab_; }
    void setInspectorTab(InspectorTab tab) override;
    void setFindText(const QString& text) override;
    std::optional<std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>>> pendingSelection() const {
        return pendingSelection_;
    }
    bool isShellReady() const { return shellReady_; }
    bool isMermaidLoaded() const { return mermaidLoaded_; }
    int generation() const { return generation_; }

    // Suspends until the shell page has loaded: true then, false when it could not be loaded.
    QCoro::Task<bool> waitForShell();
    // Runs `body` as the body of an asynchronous function in the page's script world, each
    // argument bound to a local of its name.
    QCoro::Task<PageResult> callAsync(const QString& body, const QVariantMap& arguments = {});

    // What a clicked link does: "quillet" links to `onOpenAppURL`, local Markdown files to
    // `onOpenLink`, other local files shown in the file manager, web and mail links to the
    // desktop; anything else nothing.
    void openLink(const QUrl& url);
    // The navigation policy: whether the page may go to `url`.
    bool acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type);
    // One message of the page.
    void handleMessage(const QVariant& body);

    // The live page.
    void setLive(std::shared_ptr<PageDocument> live);
    // Makes the shown page's live document and sets it as `live`: its replies go to the page
    // while it is the live document, and its editor comes from `makeEditor` with the record and
    // the loaded version. `rendering` is the live render of the loaded text through `cache`.
    std::shared_ptr<LiveDocument> makeLive(const DocumentRecord& record, const DocumentWriter::Loaded& loaded,
                                           bool editable, const RenderOptions& options,
                                           std::shared_ptr<LiveRenderCache> cache = nullptr,
                                           std::optional<LiveRendering> rendering = std::nullopt);
    // The same for a prepared document; its re-renders reach `liveRendered`.
    std::shared_ptr<LiveDocument> makeLive(const DocumentRecord& record, Prepared prepared);
    // A re-render of the live document: its outline and math flag, and diagrams in the blocks
    // it inserted.
    void liveRendered(const LiveRendering& rendering, const std::vector<LiveBlock>& inserted);
    // Whether the page took the document.
    QCoro::Task<bool> callLoad(std::shared_ptr<PageDocument> live, QVariant restoring = {});
    // Whether the page took the HTML.
    QCoro::Task<bool> callRender(const QString& html, QVariant restoring = {});
    void sendEdit(const QVariantMap& reply);
    void scrollTo(const QString& anchor) override;
    void scrollToLine(std::int64_t line);
    // Searches the page; updates `findMatched`.
    QCoro::Task<> find(const QString& text, FindDirection direction) override;

    // The shown page as one self-contained HTML file; nothing without a shown document.
    // Throws `ExportError`.
    QCoro::Task<> exportHTML(const QString& path);
    // The shown page as a PDF at the view's width, scaled to the paper with margins of 40 pt;
    // `done` gets the error's description, or none once the file is written.
    void exportPDF(const QString& path, QWidget* window, ExportDone done) override;

    // The diagram library evaluated in the page when a document has diagrams.
    QString mermaidScript = QStringLiteral(":/reader/mermaid.min.js");
    // Wiki-link suggestions under the caret while a link is typed in the live page.
    // Shows, updates or hides the list for the live document's current link query.
    void updateLinkSuggestions(std::optional<LinkTrigger::Open> query);
    // One key the page reports while it is in suggestion mode: "down", "up", "accept",
    // "dismiss"; anything else closes the list.
    void handleSuggestKey(const QString& key);
    // Hides the list and tells the page to leave suggestion mode.
    void closeLinkSuggestions();
    LinkSuggestionPanel* makeLinkPanel();
    LinkSuggestionPanel* linkPanel() const { return linkPanel_; }
    const std::optional<LinkTrigger::Open>& linkQuery() const { return linkQuery_; }
    // The entries offered for a query typed in the document: the index's completions (at most
    // 50), then an entry that links to a note of the trimmed query's name when the query is not
    // blank and names none of them.
    static std::vector<LinkSuggestion> linkSuggestions(const LinkTargetIndex& links, const std::string& query,
                                                       const DocumentRecord& document);
    static constexpr std::size_t linkSuggestionLimit = 50;

    // How the reader reaches the desktop; tests replace them.
    std::function<void(const QUrl&)> openExternally;
    std::function<void(const std::string&)> revealFile;
    // Where the messages of later features go: the block source popover, the link suggestions
    // and the format bar. Each gets the message's body.
    std::function<void(const QVariantMap&)> onSourceRequest;
    std::function<void(const QString&)> onSuggestKey;
    std::function<void(std::int64_t)> onSuggestCaret;
    std::function<void(const QVariantMap&)> onFormatBar;
    // Takes the format bar away (the model's switch to the source editor).
    std::function<void()> onDismissFormatBar;

signals:
    void documentChanged();
    void outlineChanged();
    void stateChanged();
    void comparisonTitleChanged();
    void hasMathChanged();
    void findBarVisibleChanged();
    void findTextChanged();
    void inspectorTabChanged();
    void outlineVisibleChanged();
    void findMatchedChanged();
    void formatStateChanged();
    void zoomChanged();
    // The shell finished loading (again).
    void shellLoaded();

private:
    struct Waiter;
    void buildPage();
    void loadShell();
    void shellFinished(bool succeeded);
    // What the waiters for the page's shell learn: it is ready, or it could not be loaded.
    enum class ShellOutcome : bool { failed, ready };
    void releaseWaiters(ShellOutcome outcome);
    void renderProcessDied();
    void failPendingCalls(const QString& error);
    void settleCall(int call, bool succeeded, const QVariant& value, const QString& error);
    void showAgain();
    QCoro::Task<> applyEdit(QVariantMap reply);
    QCoro::Task<> exportHTMLReporting(QString path, ExportDone done);
    QCoro::Task<> selectInPage(std::int64_t from, std::int64_t to);
    QCoro::Task<> printPDF(double scale, QString path, QPageLayout layout, ExportDone done);
    // Writes the printed bytes as the HTML export writes its page, so that both files get the
    // permissions the user's umask gives a new file.
    QCoro::Task<> writePDF(QByteArray bytes, QString path, ExportDone done);
    QCoro::Task<> runShow(DocumentRecord record, LinkTargetIndex links, int generation,
                          std::optional<std::string> findText, std::optional<std::string> anchor,
                          std::optional<std::int64_t> line);
    QCoro::Task<> reloadInPlace(DocumentRecord record);
    QCoro::Task<> renderComparison(std::string oldText, std::string newText, std::string title,
                                   int generation);
    QCoro::Task<> renderMermaid();
    static RenderOptions renderOptions(const DocumentRecord& record, const LinkTargetIndex& links,
                                       bool highlightCode);
    QCoro::Task<> showLinkSuggestions(std::vector<LinkSuggestion> suggestions, std::size_t open);

    void setDocument(std::optional<DocumentRecord> document);
    void setState(State state, std::string failure = {});
    void setOutline(std::vector<OutlineItem> outline);
    void setHasMath(bool value);
    void setComparisonTitle(std::optional<std::string> title);
    void setFindMatched(bool value);
    void setFormatState(FormatState state);

    std::optional<DocumentRecord> document_;
    std::vector<OutlineItem> outline_;
    State state_ = State::empty;
    std::string failureMessage_;
    std::optional<std::string> comparisonTitle_;
    bool hasMath_ = false;
    bool findBarVisible_ = false;
    QString findText_;
    InspectorTab inspectorTab_ = InspectorTab::outline;
    bool outlineVisible_ = false;
    bool findMatched_ = true;
    FormatState formatState_;
    double zoom_ = 1.0;

    std::shared_ptr<PageDocument> live_;
    std::optional<std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>>> pendingSelection_;
    QWebEngineProfile* profile_ = nullptr;
    ReaderPage* page_ = nullptr;
    QPointer<QWebEngineView> view_;
    PageBridge* bridge_ = nullptr;
    bool shellReady_ = false;
    bool shellFailed_ = false;
    int shellAttempt_ = 0;
    QTimer shellTimer_;
    std::vector<std::shared_ptr<QPromise<bool>>> shellWaiters_;
    int nextCall_ = 1;
    std::map<int, std::shared_ptr<QPromise<PageResult>>> pendingCalls_;
    int generation_ = 0;
    std::optional<std::string> renderedHash_;
    LinkTargetIndex lastLinks_;
    bool mermaidLoaded_ = false;
    std::optional<LinkTrigger::Open> linkQuery_;
    QPointer<LinkSuggestionPanel> linkPanel_;
};

} // namespace quillet
