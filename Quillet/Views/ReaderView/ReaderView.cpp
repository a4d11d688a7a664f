/*
 * Keeps a two-pane splitter, the reading area beside the inspector, in step with the reader, the
 * current editor and the view state. Observers and model signals lead to follow(), directly or
 * through followEditor() and followViewState(), and it works out the whole column again from the
 * current state; a new library revision goes straight to the history fetch. The source editor is
 * settled first because the page, the overlay and the find bar depend on whether it exists, and
 * geometry comes last. Two coroutines end later than the call that started them, so they check
 * that they are still wanted before changing the view.
 */
#include "Views/ReaderView/ReaderView.hpp"

#include "LibraryCore/Service/LibraryService.hpp"
#include "Reader/ReaderViewState.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/GitHistory.hpp"
#include "Support/LocalFilePath.hpp"
#include "Support/TildePath.hpp"
#include "Views/Color.hpp"
#include "Views/ElidedLabel.hpp"
#include "Views/EmptyState/EmptyState.hpp"
#include "Views/PlatformText.hpp"
#include "Views/ReaderView/ComparisonBanner.hpp"
#include "Views/ReaderView/ConflictBanner.hpp"
#include "Views/ReaderView/FindBar.hpp"
#include "Views/ReaderView/UnimportedBanner.hpp"
#include "Views/Spinner.hpp"
#include "Views/Symbol.hpp"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

using State = ReaderControlling::State;

constexpr int spinnerSide = 32;
constexpr int failureSymbolSide = 48;

// The view that covers the column with the system's text background, so nothing of the page
// shows through.
void coverWithTextBackground(QWidget* widget) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    // Auto fill paints with the Window role, so the Base colour has to be copied into that role to
    // be used as the background.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    widget->setPalette(palette);
}

} // namespace

// One maker shared by all reader views, empty until assigned through the returned reference.
// Source mode looks it up at each follow(), so a maker set late takes effect at the next change.
ReaderView::SourceEditorMaker& ReaderView::sourceEditorMaker() {
    static SourceEditorMaker maker;
    return maker;
}

// Read once per view, in the constructor: a maker assigned afterwards fills only the inspectors of
// views built later.
ReaderView::InspectorMaker& ReaderView::inspectorMaker() {
    static InspectorMaker maker;
    return maker;
}

ReaderView::ReaderView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), viewState_(model.reader().viewState()) {
    setObjectName("readerView");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter_);

    // The area has no layout, because its children overlap. layoutArea() places them by hand, and
    // the event filter tells it when.
    area_ = new QWidget(splitter_);
    area_->setObjectName("readingArea");
    area_->installEventFilter(this);
    area_->setMinimumWidth(240);
    page_ = model_.reader().view();
    // Reparenting hides a widget, so the page stays hidden until follow() decides at the end of
    // construction.
    if (page_) page_->setParent(area_);

    emptyState_ =
        new EmptyState(QString("选择一篇文档"), EmptyIllustration::records,
                       PlatformText::localized("从左侧选择分组和文档，或按 ⌘K 搜索"), nullptr, area_);
    spinner_ = new Spinner(spinnerSide, area_);
    missing_ = new EmptyState(QString("文件已被删除或移走"), EmptyIllustration::projects,
                              QString("它已从文库中移除。"), nullptr, area_);
    coverWithTextBackground(missing_);
    for (QWidget* overlay : {static_cast<QWidget*>(emptyState_), static_cast<QWidget*>(spinner_),
                             static_cast<QWidget*>(missing_)})
        overlay->hide();

    saveError_ = new FloatingCard(FloatingCard::narrowWidth, 12, 8, 8, area_);
    saveError_->setObjectName("saveError");
    auto* symbol = new QLabel(saveError_);
    const int side = QFontMetrics(font()).height();
    symbol->setPixmap(Symbol::icon("exclamationmark.triangle", Color::warning()).pixmap(QSize(side, side)));
    symbol->setFixedSize(side, side);
    saveError_->row()->addWidget(symbol);
    saveErrorLabel_ = new ElidedLabel(saveError_);
    saveError_->row()->addWidget(saveErrorLabel_, 1);
    saveError_->hide();

    // The find bar exists only with a view state, which is why follow() may use viewState_ after
    // testing findBar_ alone.
    if (viewState_) {
        findBar_ = new FindBar(*viewState_, area_);
        findBar_->hide();
    }

    inspector_ = new QWidget(splitter_);
    inspector_->setObjectName("inspectorColumn");
    inspector_->setMinimumWidth(inspectorMinimum);
    inspector_->setMaximumWidth(inspectorMaximum);
    auto* inspectorLayout = new QVBoxLayout(inspector_);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    if (auto& make = inspectorMaker()) {
        if (QWidget* content = make(model_, inspector_)) inspectorLayout->addWidget(content);
    }
    inspector_->hide();
    splitter_->addWidget(area_);
    splitter_->addWidget(inspector_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, true);
    // Dragging the inspector shut closes it for good, as the menu's command does.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        // The visibility test keeps an inspector that is merely hidden from being taken for one
        // dragged to zero width.
        if (viewState_ && inspector_->isVisible() && splitter_->sizes().value(1) == 0)
            viewState_->setOutlineVisible(false);
    });

    // The reader outlives this view and the observers are not removed, so they hold a guarded
    // pointer that turns null when the view is destroyed.
    QPointer<ReaderView> self(this);
    model_.reader().addDisplayObserver([self] {
        if (self) self->follow();
    });
    if (viewState_) {
        viewState_->addObserver([self] {
            if (self) self->followViewState();
        });
    }
    connect(&model_, &AppModel::editorChanged, this, &ReaderView::followEditor);
    connect(&model_, &AppModel::isSourceModeChanged, this, &ReaderView::follow);
    connect(&model_, &AppModel::revisionChanged, this, &ReaderView::startHistoryTask);
    // The first pass is made by hand, so a view built while a document is already open starts with
    // the right page, banner and inspector.
    followEditor();
    followViewState();
}

ReaderView::~ReaderView() {
    if (spinnerToken_) spinnerToken_->cancel();
    // The page belongs to the reader, which outlives the column.
    if (page_ && page_->parent() == area_) {
        // As a child of area_ the page would be deleted with it, so it is detached first. A page
        // that already has another parent is left alone.
        page_->hide();
        page_->setParent(nullptr);
    }
}

bool ReaderView::isInGitRepository(const std::string& path) {
    return GitHistory::repositoryRoot(path).has_value();
}

ReaderView::HistoryLoader ReaderView::serviceHistory(std::shared_ptr<LibraryService> service) {
    // The job may outlast the view, so it holds its own copies of the service pointer and the
    // document.
    return [service](const DocumentRecord& document) {
        return BackgroundCall::run([service, document] {
            History history;
            if (service) {
                try {
                    history.versions = service->queries(
                        [&](LibraryQueries& queries) { return queries.versions(document.id); });
                } catch (const std::exception&) {
                    // A failed query lists no versions; the git test still counts.
                }
            }
            std::error_code ignored;
            // The error_code overload turns a failed existence check into false instead of an
            // exception. All three tests must pass, and the repository search runs last, only for
            // a file that exists.
            history.hasGit = GitHistory::git() && std::filesystem::exists(document.path, ignored) &&
                             isInGitRepository(document.path);
            return history;
        });
    };
}

// What the column shows --------------------------------------------------------------------

std::shared_ptr<EditorControlling> ReaderView::documentEditor() const {
    // An editor for another document counts as none, which keeps its conflict, its save error and
    // its source view away from the document now shown.
    const auto& editor = model_.editor();
    auto shown = model_.reader().document();
    if (!editor || !shown || editor->document().id != shown->id) return nullptr;
    return editor;
}

std::shared_ptr<EditorControlling> ReaderView::shownSourceEditor() const {
    if (!model_.isSourceMode() || !sourceEditorMaker()) return nullptr;
    return documentEditor();
}

bool ReaderView::isPageShown() const {
    // isVisibleTo asks whether the page would show if area_ did, so the answer holds even before
    // the window is on screen.
    return page_ && page_->isVisibleTo(area_);
}

QWidget* ReaderView::overlayWidget() const {
    switch (overlay_) {
    case Overlay::empty:
        return emptyState_;
    case Overlay::spinner:
        return spinner_;
    case Overlay::failed:
        return failed_;
    case Overlay::missing:
        return missing_;
    case Overlay::none:
        break;
    }
    return nullptr;
}

QWidget* ReaderView::openButton() const {
    return failed_ ? failed_->findChild<QPushButton*>("openWithDefault") : nullptr;
}

QString ReaderView::saveErrorText() const {
    return saveError_->isVisibleTo(area_) ? saveErrorLabel_->text() : QString();
}

void ReaderView::followEditor() {
    // Each editor is observed once, for as long as it lives.
    const auto& editor = model_.editor();
    // The weak pointer lets an editor be watched without keeping it alive, and an expired one
    // never equals a live editor.
    if (editor && observedEditor_.lock() != editor) {
        observedEditor_ = editor;
        QPointer<ReaderView> self(this);
        editor->addStateObserver([self] {
            if (self) self->follow();
        });
    }
    follow();
}

void ReaderView::followViewState() {
    if (findBar_) findBar_->refresh();
    const bool inspectorWanted = viewState_ && viewState_->isOutlineVisible();
    // Sizes are set only when the inspector goes from hidden to shown, so a width the user has
    // dragged survives other view state changes.
    if (inspectorWanted != inspector_->isVisibleTo(this)) {
        inspector_->setVisible(inspectorWanted);
        if (inspectorWanted) {
            const int total = splitter_->width();
            // A splitter 1000 wide asks for 740 and 260; one narrower than 260 asks for 0 for the
            // reading area instead of a negative size.
            splitter_->setSizes({std::max(0, total - inspectorIdeal), inspectorIdeal});
        }
    }
    follow();
}

// Repeated calls with nothing changed keep the widgets already built. startSpinnerTask() comes
// before showOverlay() because it clears showSpinner_ when loading ends, and the cards are shown
// or hidden before layoutArea(), which stacks only the visible ones.
void ReaderView::follow() {
    placeSourceEditor();
    if (page_) page_->setVisible(model_.reader().document().has_value() && !sourceEditor_);
    startSpinnerTask();
    showOverlay();
    chooseBanner();
    showSaveError();
    if (findBar_) findBar_->setVisible(viewState_->isFindBarVisible() && !sourceEditor_);
    startHistoryTask();
    layoutArea();
}

void ReaderView::placeSourceEditor() {
    auto editor = shownSourceEditor();
    if (sourceEditor_ && editor && sourceEditorFor_.lock() == editor) return;
    if (sourceEditor_) {
        sourceEditor_->hide();
        // Deletion waits for the event loop, since the call that led here may have started inside
        // this widget.
        sourceEditor_->deleteLater();
        sourceEditor_ = nullptr;
        sourceEditorFor_.reset();
    }
    if (!editor) return;
    // The zoom is handed over only at creation; while the editor stays the same, its widget is
    // kept and later zoom changes are not passed on from here.
    sourceEditor_ = sourceEditorMaker()(editor, viewState_ ? viewState_->zoom() : 1.0, area_);
    // With no widget from the maker the page stays visible, since the rest of the view tests
    // sourceEditor_ and not the mode. The next follow() asks again.
    if (!sourceEditor_) return;
    sourceEditorFor_ = editor;
    sourceEditor_->show();
}

void ReaderView::showOverlay() {
    Overlay wanted = Overlay::none;
    if (!sourceEditor_) {
        switch (model_.reader().state()) {
        case State::empty:
            wanted = Overlay::empty;
            break;
        case State::loading:
            // Until the delay has passed loading has no overlay, so a quick load does not flash a
            // spinner.
            wanted = showSpinner_ ? Overlay::spinner : Overlay::none;
            break;
        case State::ready:
            break;
        case State::failed:
            wanted = Overlay::failed;
            break;
        case State::missing:
            wanted = Overlay::missing;
            break;
        }
    }
    if (wanted == Overlay::failed) {
        const QString message = QString::fromStdString(model_.reader().failureMessage());
        const bool withButton = model_.reader().document().has_value();
        // follow() runs often, so the failure view is rebuilt only when its text or its button
        // changes. Otherwise a text selection or a half-finished click would be lost.
        if (!failed_ || message != failedShown_ || withButton != failedWithButton_) {
            if (failed_) {
                failed_->hide();
                failed_->deleteLater();
            }
            failed_ = failureView(message, withButton);
            failedShown_ = message;
            failedWithButton_ = withButton;
        }
    }
    overlay_ = wanted;
    emptyState_->setVisible(wanted == Overlay::empty);
    spinner_->setVisible(wanted == Overlay::spinner);
    missing_->setVisible(wanted == Overlay::missing);
    if (failed_) failed_->setVisible(wanted == Overlay::failed);
}

// The platform's "content unavailable" look: a symbol, "无法显示", the reason as written, and
// the way out to the default application when there is a file to open.
QWidget* ReaderView::failureView(const QString& message, bool withButton) {
    auto* view = new QWidget(area_);
    view->setObjectName("readerFailure");
    coverWithTextBackground(view);
    auto* column = new QVBoxLayout(view);
    column->setSpacing(8);
    column->addStretch(1);
    auto* symbol = new QLabel(view);
    symbol->setPixmap(Symbol::icon("exclamationmark.triangle", Color::secondary())
                          .pixmap(QSize(failureSymbolSide, failureSymbolSide), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = new QLabel("无法显示", view);
    title->setObjectName("failureTitle");
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* reason = new QLabel(message, view);
    reason->setObjectName("failureMessage");
    // A message may contain characters such as < or &, which automatic format detection could read
    // as markup.
    reason->setTextFormat(Qt::PlainText);
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignHCenter);
    reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    descriptionStyle(reason);
    column->addWidget(reason);
    if (withButton) {
        auto* open = new QPushButton("用默认应用打开", view);
        // openButton() finds the button by this name.
        open->setObjectName("openWithDefault");
        column->addWidget(open, 0, Qt::AlignHCenter);
        // The document is looked up at the click and not captured, because the same view is reused
        // when another document fails with the same message.
        connect(open, &QPushButton::clicked, this, [this] {
            if (auto shown = model_.reader().document())
                QDesktopServices::openUrl(LocalFilePath::url(shown->path));
        });
    }
    column->addStretch(1);
    return view;
}

// The key names what the banner was built from. When kind and key both match the last choice, the
// present banner stays, so a follow() in the middle of a click does not replace it.
void ReaderView::chooseBanner() {
    Banner kind = Banner::none;
    QString key;
    auto editor = documentEditor();
    auto shown = model_.reader().document();
    auto comparison = model_.reader().comparisonTitle();
    if (editor && editor->hasConflict()) {
        kind = Banner::conflict;
        key = "conflict:" + QString::number(reinterpret_cast<quintptr>(editor.get()));
    } else if (comparison) {
        kind = Banner::comparison;
        key = "comparison:" + QString::fromStdString(*comparison);
    } else if (shown && shown->tier != DocumentTier::primary) {
        kind = Banner::unimported;
        // The banner holds a copy of the record, so a change in any of these four fields must give
        // a new key. Id 7, tier value 2, path /n/a.md and no project root give
        // "unimported:7:2:/n/a.md:". Both strings go in through one arg call, so a "%1" inside a
        // path is not replaced.
        key = QString("unimported:%1:%2:%3:%4")
                  .arg(shown->id)
                  .arg(static_cast<int>(shown->tier))
                  .arg(QString::fromStdString(shown->path),
                       QString::fromStdString(shown->projectRoot.value_or("")));
    }
    if (kind == bannerKind_ && key == bannerKey_) return;
    if (banner_) {
        // A banner's own button may be what removes it: it goes once the click is over.
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    bannerKind_ = kind;
    bannerKey_ = key;
    // Each case dereferences only what its own test above found present.
    switch (kind) {
    case Banner::conflict:
        banner_ = new ConflictBanner(model_, editor, area_);
        break;
    case Banner::comparison:
        banner_ = new ComparisonBanner(model_, QString::fromStdString(*comparison), area_);
        break;
    case Banner::unimported:
        banner_ = new UnimportedBanner(model_, *shown, TildePath::home(), area_);
        break;
    case Banner::none:
        break;
    }
    // A child created under a visible parent stays hidden until shown, and layoutArea() would skip
    // it.
    if (banner_) banner_->show();
}

void ReaderView::showSaveError() {
    auto editor = documentEditor();
    std::optional<std::string> error;
    if (editor) error = editor->lastError();
    // Having no editor for the shown document counts as having no error, so one document's failure
    // does not linger over the next.
    if (!error) {
        saveError_->hide();
        saveErrorLabel_->clear();
        return;
    }
    const QString text = QString::fromStdString(*error);
    saveErrorLabel_->setText(text);
    // The label may cut the text short; the tool tip carries all of it.
    saveErrorLabel_->setToolTip(text);
    saveError_->show();
}

// The page, the source editor and the overlays fill the area; the cards stack at its top,
// each centred at its own width.
void ReaderView::layoutArea() {
    const QRect whole = area_->rect();
    if (page_) page_->setGeometry(whole);
    if (sourceEditor_) sourceEditor_->setGeometry(whole);
    for (QWidget* overlay : {static_cast<QWidget*>(emptyState_), static_cast<QWidget*>(missing_), failed_})
        if (overlay) overlay->setGeometry(whole);
    // The spinner keeps its own size and is only centred, unlike the overlays that fill the area.
    spinner_->move(whole.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    if (page_) page_->lower();
    int top = cardMargin;
    const int width = std::max(0, whole.width() - 2 * cardMargin);
    for (FloatingCard* card : {banner_, saveError_, static_cast<FloatingCard*>(findBar_)}) {
        if (!card || !card->isVisibleTo(area_)) continue;
        // The card is placed within the width left between the margins, then shifted by one
        // margin. In an area 800 wide, a card 560 wide gets x = (780 - 560) / 2 + 10 = 120.
        QRect place = card->placement(width, top);
        place.translate(cardMargin, 0);
        card->setGeometry(place);
        card->raise();
        // QRect::bottom() is the last row inside the card, hence the + 1: a card 40 high at top 10
        // ends at 49, and the next starts at 58.
        top = place.bottom() + 1 + cardSpacing;
    }
}

// A LayoutRequest arrives when a child's size hint changes, for example when a card needs another
// height; without it the cards below would keep their old places until a resize. The event is
// passed on, not consumed.
bool ReaderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        layoutArea();
    return QWidget::eventFilter(watched, event);
}

// The spinner --------------------------------------------------------------------------------

void ReaderView::startSpinnerTask() {
    const State state = model_.reader().state();
    // The key is the state alone and is unset before the first call. Repeated calls during one
    // load therefore do not restart the delay, while a load that ends after 200 ms cancels the
    // sleep and no spinner appears.
    if (spinnerKey_ == state) return;
    spinnerKey_ = state;
    if (spinnerToken_) spinnerToken_->cancel();
    spinnerToken_.reset();
    if (state != State::loading) {
        showSpinner_ = false;
        return;
    }
    spinnerToken_ = TaskCancellation();
    (void)spinnerTask(*spinnerToken_);
}

QCoro::Task<> ReaderView::spinnerTask(TaskCancellation token) {
    // The view may be destroyed during the sleep, so after it no member is touched until self has
    // been tested.
    QPointer<ReaderView> self(this);
    auto sleeping = model_.timers().sleep(spinnerDelay, token);
    co_await sleeping;
    // A newer state has its own run; this one only ends.
    if (!self || token.isCancelled()) co_return;
    showSpinner_ = model_.reader().state() == State::loading;
    // The timer wakes this outside follow(), so the overlay and its position are updated here.
    showOverlay();
    layoutArea();
}

// The history ------------------------------------------------------------------------------

void ReaderView::startHistoryTask() {
    auto shown = model_.reader().document();
    // The separator keeps keys apart: id 1 at revision 23 gives "1-23" and id 12 at revision 3
    // gives "12-3", where bare digits would both read "123".
    const QString key = QString::number(shown ? shown->id : 0) + "-" + QString::number(model_.revision());
    auto ticket = historyLoads_.request(key);
    if (!ticket || !shown) return;
    (void)historyTask(*shown, *ticket);
}

// The document is taken by value because the caller's copy is gone once the coroutine suspends;
// its frame keeps this one.
QCoro::Task<> ReaderView::historyTask(DocumentRecord document, std::uint64_t ticket) {
    QPointer<ReaderView> self(this);
    auto load = historyLoader_ ? historyLoader_ : serviceHistory(model_.service());
    auto loading = load(document);
    auto outcome = co_await loading;
    // Only the fetch for the current document and revision fills the history: an older one
    // that ends late is dropped.
    if (!self || !historyLoads_.isCurrent(ticket)) co_return;
    // A failed fetch counts as an empty history, so the previous document's versions are replaced
    // even then.
    History history = outcome.ok() ? *outcome.value : History{};
    versions_ = std::move(history.versions);
    hasGitHistory_ = history.hasGit;
    // Sent after both fields are set, so a listener reads versions and git flag from the same
    // fetch.
    Q_EMIT historyChanged();
}

} // namespace quillet
