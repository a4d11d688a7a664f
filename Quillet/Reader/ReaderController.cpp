/*
 * Runs the web page that displays documents: it builds the profile, scripts, bridge and view, then
 * loads a shell page into which content is later put by script calls. Calls go out through
 * callAsync, which keeps a promise under a number until the bridge reports that number to
 * settleCall. Messages the page sends by itself enter at handleMessage and go on to the live
 * document, a callback or a setter. Coroutines that need the page first await waitForShell; a dead
 * renderer fails the open calls, reloads the shell and shows the document again.
 */
#include "Reader/ReaderController.hpp"

#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "Model/Preferences.hpp"
#include "Reader/LinkSuggestionPanel.hpp"
#include "Reader/LiveDocument.hpp"
#include "Reader/LocalAssetSchemeHandler.hpp"
#include "Reader/PageBridge.hpp"
#include "Reader/ReaderLog.hpp"
#include "Reader/ReaderPage.hpp"
#include "Support/FileManager.hpp"
#include "Support/LocalFilePath.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <set>

// The page scripts are linked from a static library: their resource is registered by hand.
static void registerPageScripts() {
    // The macro declares an external function, so it has to be used outside any namespace; inside
    // quillet the name would not link.
    Q_INIT_RESOURCE(PageScripts);
    Q_INIT_RESOURCE(MermaidScript);
}

namespace quillet {

namespace {

using ReaderLog::logger;
using ReaderLog::text;

QString scriptText(const QString& resource) {
    QFile file(resource);
    // A resource that cannot be opened gives an empty script, with no error reported here.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript pageScript(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    // The scripts run at each load of the page once its DOM exists, so a reload after a crash
    // installs them again without further work here.
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// A JSON string literal, which is also a JavaScript one.
QString literal(const QString& text) {
    // QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off: ["a"] becomes "a", quotes included.
    auto array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A field of a page message: lenient, a value of another type counts as absent.
std::optional<std::int64_t> integerField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                   value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt ||
                   value.typeId() == QMetaType::ULongLong;
    // A number sent as text, such as "12", is refused as well.
    if (!numeric) return std::nullopt;
    double number = value.toDouble();
    // Up to 9.0e15, just under 2^53, a double holds whole numbers exactly. 12.5, NaN and larger
    // values count as absent, which also keeps the cast below within range.
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<double> numberField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                   value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt ||
                   value.typeId() == QMetaType::ULongLong;
    // Unlike integerField, this lets fractions through.
    if (!numeric) return std::nullopt;
    return value.toDouble();
}

QString stringField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    // A missing field and one of another type both give an empty string, so callers need one test.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

std::set<std::string> stringSet(const QVariant& value) {
    std::set<std::string> names;
    // Anything but a list gives an empty set; in a list, items that are not strings are skipped
    // and duplicates merge.
    if (value.typeId() != QMetaType::QVariantList) return names;
    for (const auto& item : value.toList())
        if (item.typeId() == QMetaType::QString) names.insert(item.toString().toStdString());
    return names;
}

} // namespace

ReaderController::ReaderController(QObject* parent) : QObject(parent) {
    // Must come before buildPage, which reads the script sources from these resources.
    registerPageScripts();
    auto settings = Preferences::settings();
    auto tab = settings.value("reader.inspectorTab").toString();
    // A stored tab that storedTab does not recognise falls back to the outline.
    inspectorTab_ = storedTab(tab).value_or(InspectorTab::outline);
    auto outline = settings.value("reader.showOutline");
    // Text-based settings stores give a boolean back as the string "true", so both forms are
    // accepted.
    outlineVisible_ =
        outline.typeId() == QMetaType::Bool ? outline.toBool() : outline.toString() == QLatin1String("true");
    bool ok = false;
    double zoom = settings.value("reader.zoom").toDouble(&ok);
    // A missing, unreadable, zero or negative zoom becomes 1.0; restoreTop divides by this value.
    zoom_ = ok && zoom > 0 ? zoom : 1.0;

    openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // The page's suggestion messages reach the link suggestions through these two callbacks, which
    // handleMessage calls.
    onSuggestKey = [this](const QString& key) { handleSuggestKey(key); };
    onSuggestCaret = [this](std::int64_t from) {
        if (live_) updateLinkSuggestions(live_->linkQuery(from));
    };
    revealFile = [](const std::string& path) {
        // When showItem reports failure, the folder that holds the file is opened instead.
        if (FileManager::showItem(path)) return;
        QDesktopServices::openUrl(LocalFilePath::url(std::filesystem::path(path).parent_path().string()));
    };

    shellTimer_.setSingleShot(true);
    // A load that never reports back is treated as a failed one and takes the same retry path.
    connect(&shellTimer_, &QTimer::timeout, this, [this] { shellFinished(false); });
    buildPage();
    loadShell();
}

ReaderController::~ReaderController() {
    // Cut first, so that a signal sent while the page is torn down does not start a reload on a
    // controller that is going away.
    disconnect(page_, nullptr, this, nullptr);
    delete linkPanel_;
    // Coroutines suspended on a call or on the shell get a failed answer here; nothing would
    // resume them afterwards.
    failPendingCalls(QString::fromUtf8("阅读器已关闭"));
    releaseWaiters(ShellOutcome::failed);
    // The page must go before its profile, and the view before the page.
    delete view_;
    // The profile is a child of this controller, so the QObject destructor deletes it after this
    // body has run.
    delete page_;
}

void ReaderController::buildPage() {
    profile_ = new QWebEngineProfile(this); // no storage name: nothing is kept on disk
    profile_->installUrlSchemeHandler(LocalAssetSchemeHandler::scheme, new LocalAssetSchemeHandler(profile_));
    page_ = new ReaderPage(profile_, this);
    auto* settings = page_->settings();
    // This switches off scripts of the page's main world only. The reader's own scripts run in
    // ApplicationWorld and are not affected.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);

    // In order: the channel, its page end, the reader script, the editor script.
    auto& scripts = page_->scripts();
    scripts.insert(pageScript(QString::fromUtf8("qwebchannel.js"),
                              scriptText(QString::fromUtf8(":/qtwebchannel/qwebchannel.js"))));
    scripts.insert(
        pageScript(QString::fromUtf8("bridge.js"), scriptText(QString::fromUtf8(":/reader/bridge.js"))));
    scripts.insert(
        pageScript(QString::fromUtf8("reader.js"), QString::fromStdString(ReaderAssets::script())));
    scripts.insert(
        pageScript(QString::fromUtf8("editor.js"), QString::fromStdString(ReaderAssets::editorScript())));

    bridge_ = new PageBridge(this);
    auto* channel = new QWebChannel(page_);
    channel->registerObject(QString::fromUtf8("quillet"), bridge_);
    // The channel has to be in the same world as the scripts above, or qwebchannel.js would find
    // no transport to connect to.
    page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    connect(bridge_, &PageBridge::posted, this, &ReaderController::handleMessage);
    connect(bridge_, &PageBridge::settled, this, &ReaderController::settleCall);
    connect(bridge_, &PageBridge::wakeRequested, this, [this](int id, int milliseconds) {
        // The page's timers are run from here: it asks for a wake-up by id and is called back with
        // that id. A negative delay counts as zero, and the test for quilletBridge covers a page
        // that was reloaded in between.
        QTimer::singleShot(std::max(0, milliseconds), this, [this, id] {
            page_->runJavaScript(QString::fromUtf8("window.quilletBridge && quilletBridge.fire(%1)").arg(id),
                                 QWebEngineScript::ApplicationWorld);
        });
    });

    view_ = new QWebEngineView();
    view_->setPage(page_);
    view_->setZoomFactor(zoom_);
    // Until the page has painted, the view shows this colour, taken from the palette.
    page_->setBackgroundColor(view_->palette().color(QPalette::Base));

    connect(page_, &QWebEnginePage::loadFinished, this, &ReaderController::shellFinished);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] { renderProcessDied(); });
}

QWebEnginePage* ReaderController::page() const {
    return page_;
}

QWidget* ReaderController::view() const {
    return view_;
}

// Shell ---------------------------------------------------------------------------------------

void ReaderController::loadShell() {
    // Counted at the start of each load, so shellFinished sees 1 after the first try.
    ++shellAttempt_;
    shellReady_ = false;
    shellFailed_ = false;
    // A new page has lost the diagram script, so renderMermaid must load it again.
    mermaidLoaded_ = false;
    shellTimer_.start(shellLoadTimeout);
    page_->load(LocalAssetSchemeHandler::shellURL());
}

void ReaderController::shellFinished(bool succeeded) {
    // Once the shell is ready, further load reports change nothing.
    if (shellReady_) return;
    shellTimer_.stop();
    if (succeeded) {
        shellReady_ = true;
        // A later reload gets the full number of attempts again.
        shellAttempt_ = 0;
        releaseWaiters(ShellOutcome::ready);
        Q_EMIT shellLoaded();
        return;
    }
    // After giving up, another failure is ignored. A success that arrives late was already
    // accepted above and still makes the shell ready.
    if (shellFailed_) return;
    // If the limit were 3, failures of attempts 1 and 2 would load again and the third would give
    // up.
    if (shellAttempt_ < shellLoadAttempts) {
        logger().error("阅读器页面没有加载完成，第 %d 次重试", shellAttempt_);
        loadShell();
        return;
    }
    logger().error("阅读器页面加载了 %d 次都没有完成，放弃等待", shellAttempt_);
    shellFailed_ = true;
    releaseWaiters(ShellOutcome::failed);
}

void ReaderController::releaseWaiters(ShellOutcome outcome) {
    // The list is emptied before any waiter is answered, because a resumed coroutine may call
    // waitForShell and add to it.
    auto waiters = std::exchange(shellWaiters_, {});
    for (auto& waiter : waiters) {
        waiter->addResult(outcome == ShellOutcome::ready);
        waiter->finish();
    }
}

// Answers true once the shell is ready and false when its attempts are used up. Callers that
// arrive during a load join that load instead of starting another.
QCoro::Task<bool> ReaderController::waitForShell() {
    if (shellReady_) co_return true;
    if (shellFailed_) {
        // A later request tries again from the start.
        shellAttempt_ = 0;
        loadShell();
    }
    auto waiter = std::make_shared<QPromise<bool>>();
    waiter->start();
    // Taken before the promise moves into the list, after which the local pointer is empty.
    auto future = waiter->future();
    shellWaiters_.push_back(std::move(waiter));
    co_return co_await future;
}

void ReaderController::renderProcessDied() {
    logger().error("阅读器渲染进程退出，正在恢复");
    shellReady_ = false;
    mermaidLoaded_ = false;
    // The dead process will not answer, so coroutines awaiting a call would otherwise stay
    // suspended.
    failPendingCalls(QString::fromUtf8("阅读器渲染进程已退出"));
    // Loading again from inside the page's own notification is left to the next turn.
    QTimer::singleShot(0, this, [this] {
        // A crash starts a new series of attempts, whatever the count was before.
        shellAttempt_ = 0;
        loadShell();
        if (document_) showAgain();
    });
}

void ReaderController::showAgain() {
    // Needs document_ to be set, which the caller checks. show() raises the generation, so a show
    // still under way from before the crash stops at its next check.
    show(*document_, lastLinks_, std::nullopt, std::nullopt, std::nullopt);
}

// Page calls -----------------------------------------------------------------------------------

QCoro::Task<ReaderController::PageResult> ReaderController::callAsync(const QString& body,
                                                                      const QVariantMap& arguments) {
    // The number ties the page's later answer to this call's promise.
    int call = nextCall_++;
    auto promise = std::make_shared<QPromise<PageResult>>();
    promise->start();
    auto future = promise->future();
    // Registered before the script runs, so that an answer finds its entry.
    pendingCalls_[call] = std::move(promise);

    QStringList names;
    QStringList values;
    // Argument names become the parameters of the page function, so they must be valid JavaScript
    // identifiers. For call 7 with line = 12 the script holds a={"line":12} and calls
    // quilletBridge.call(7, async function(line){...}, [a["line"]]).
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        names << it.key();
        values << QString::fromUtf8("a[%1]").arg(literal(it.key()));
    }
    auto json = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact));
    // All five values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, a "%2" inside a document's text would be taken for a marker.
    auto script = QString::fromUtf8("(function(){if(!window.quilletBridge)return false;const a=%1;"
                                    "return quilletBridge.call(%2,async function(%3){\n%4\n},[%5]);})()")
                      .arg(json, QString::number(call), names.join(','), body, values.join(','));
    QPointer<ReaderController> self(this);
    // This callback only learns whether the call was started; its result comes later through the
    // bridge. A missing bridge gives false and a script that throws gives no value, and both
    // settle the call as failed.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, call](const QVariant& started) {
        if (!self) return;
        if (started.typeId() != QMetaType::Bool || !started.toBool())
            self->settleCall(call, false, {}, QString::fromUtf8("阅读器页面还不能应答"));
    });
    // Nothing after this point may use body or arguments: they are references, and callers that
    // discard the task pass temporaries.
    co_return co_await future;
}

void ReaderController::settleCall(int call, bool succeeded, const QVariant& value, const QString& error) {
    auto found = pendingCalls_.find(call);
    // An unknown number is ignored, such as an answer that arrives after failPendingCalls or a
    // second answer to one call.
    if (found == pendingCalls_.end()) return;
    auto promise = std::move(found->second);
    // Erased before the promise finishes, because the coroutine it resumes may make new calls and
    // change the map.
    pendingCalls_.erase(found);
    promise->addResult(PageResult{succeeded, value, succeeded ? QString() : error});
    promise->finish();
}

void ReaderController::failPendingCalls(const QString& error) {
    // Swapped out first for the same reason: a resumed coroutine may add calls while this loop
    // runs.
    auto pending = std::exchange(pendingCalls_, {});
    for (auto& [call, promise] : pending) {
        promise->addResult(PageResult{false, {}, error});
        promise->finish();
    }
}

QCoro::Task<bool> ReaderController::callLoad(std::shared_ptr<PageDocument> live, QVariant restoring) {
    QPointer<ReaderController> self(this);
    // A null document loads an empty payload.
    QVariantMap arguments{{QString::fromUtf8("payload"), live ? live->loadPayload() : QVariantMap()},
                          {QString::fromUtf8("state"), restoring}};
    auto result = co_await callAsync(QString::fromUtf8("quillet.edit.load(payload, state)"), arguments);
    // If the controller is gone, the outcome is passed on without logging.
    if (!self || result.succeeded) co_return result.succeeded;
    std::string storage;
    logger().error("显示文档失败：%s", text(result.error, storage));
    co_return false;
}

// Works like callLoad but for finished HTML; an empty string is passed when a document failed or
// was cleared.
QCoro::Task<bool> ReaderController::callRender(const QString& html, QVariant restoring) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("html"), html}, {QString::fromUtf8("state"), restoring}};
    auto result = co_await callAsync(QString::fromUtf8("quillet.render(html, state)"), arguments);
    if (!self || result.succeeded) co_return result.succeeded;
    std::string storage;
    logger().error("渲染失败：%s", text(result.error, storage));
    co_return false;
}

// The task starts at once and hands its script to the page before it first suspends, so replies
// leave in the order they are sent.
void ReaderController::sendEdit(const QVariantMap& reply) {
    (void)applyEdit(reply);
}

QCoro::Task<> ReaderController::applyEdit(QVariantMap reply) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("reply"), reply}};
    auto result = co_await callAsync(QString::fromUtf8("quillet.edit.apply(reply)"), arguments);
    if (!self || result.succeeded) co_return;
    std::string storage;
    logger().error("发送编辑结果失败：%s", text(result.error, storage));
}

// The outcome is dropped, so a command that fails in the page is not reported here.
void ReaderController::liveCommand(const std::string& name, const QVariantMap& arguments) {
    (void)callAsync(
        QString::fromUtf8("quillet.edit.command(name, args)"),
        {{QString::fromUtf8("name"), QString::fromStdString(name)}, {QString::fromUtf8("args"), arguments}});
}

void ReaderController::scrollTo(const QString& anchor) {
    (void)callAsync(QString::fromUtf8("return quillet.scrollToAnchor(id)"),
                    {{QString::fromUtf8("id"), anchor}});
}

// The cast picks one of QVariant's integer constructors; where std::int64_t is long, passing it
// directly would be ambiguous.
void ReaderController::scrollToLine(std::int64_t line) {
    (void)callAsync(QString::fromUtf8("return quillet.scrollToLine(line)"),
                    {{QString::fromUtf8("line"), static_cast<qlonglong>(line)}});
}

QCoro::Task<std::optional<TopPlacement>> ReaderController::captureTop() {
    QPointer<ReaderController> self(this);
    auto result = co_await callAsync(QString::fromUtf8("return quillet.capture()"));
    if (!self || !result.succeeded || result.value.typeId() != QMetaType::QVariantMap) co_return std::nullopt;
    auto answer = result.value.toMap();
    auto line = integerField(answer, "line");
    // Without a whole line number there is no placement, while a missing offset counts as 0.
    if (!line) co_return std::nullopt;
    // The offset is kept in view pixels so that it survives a change of zoom: 20 in the page at
    // zoom 1.5 is kept as 30, and restoreTop at zoom 2 sends 15.
    co_return TopPlacement{*line, numberField(answer, "offset").value_or(0) * zoom_};
}

QCoro::Task<> ReaderController::restoreTop(TopPlacement placement) {
    QVariantMap state{{QString::fromUtf8("line"), static_cast<qlonglong>(placement.line)},
                      {QString::fromUtf8("offset"), placement.offset / zoom_},
                      {QString::fromUtf8("top"), 0},
                      {QString::fromUtf8("atBottom"), false}};
    QVariantMap arguments{{QString::fromUtf8("state"), state}};
    (void)co_await callAsync(QString::fromUtf8("quillet.restore(state)"), arguments);
}

void ReaderController::select(std::int64_t location, std::int64_t length, std::int64_t whenLoadedID) {
    // An id of 0 selects at once. Otherwise the selection waits until that record is live and
    // ready, and runShow makes it.
    bool waiting =
        whenLoadedID != 0 && (!live_ || live_->recordID() != whenLoadedID || state_ != State::ready);
    if (waiting) {
        // There is one slot, so a newer request replaces an older one that is still waiting.
        pendingSelection_ = std::make_pair(whenLoadedID, std::make_pair(location, length));
        return;
    }
    // The page takes start and end, not a length: location 10 with length 5 selects 10 to 15.
    view_->setFocus();
    (void)selectInPage(location, location + length);
}

QCoro::Task<> ReaderController::selectInPage(std::int64_t from, std::int64_t to) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("from"), static_cast<qlonglong>(from)},
                          {QString::fromUtf8("to"), static_cast<qlonglong>(to)}};
    (void)co_await callAsync(QString::fromUtf8("quillet.edit.select(from, to)"), arguments);
    // The view is given focus a second time after a short pause. The timer lives in the
    // coroutine's frame, so the wait ends even if the controller is destroyed, hence the test of
    // self after it.
    QTimer pause;
    pause.setSingleShot(true);
    pause.start(std::chrono::milliseconds(80));
    co_await pause;
    if (self) view_->setFocus();
}

bool ReaderController::isEditingFocused() const {
    if (!live_ || !live_->isEditable() || state_ != State::ready || comparisonTitle_) return false;
    if (!view_->window() || !view_->isVisible()) return false;
    auto* focus = QApplication::focusWidget();
    // QWebEngineView takes keys through an inner child widget, so focus on a descendant counts
    // too.
    return focus && (focus == view_ || view_->isAncestorOf(focus));
}

// The same conditions as isEditingFocused without the focus; settleEdits uses it to decide whether
// there is anything to wait for.
bool ReaderController::holdsLiveEdits() const {
    return live_ && live_->isEditable() && state_ == State::ready && !comparisonTitle_;
}

QCoro::Task<> ReaderController::settleEdits() {
    if (!holdsLiveEdits()) co_return;
    // The page answers once its queue is empty; the ops it sends meanwhile reach the live
    // document (and the editor) before that answer, in the order they were sent. A page that
    // hangs is not waited for beyond the bound.
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    auto finish = [settled] {
        // Both the timer and the page's answer call this. The first one ends the wait and the
        // other finds it finished.
        if (settled->future().isFinished()) return;
        settled->finish();
    };
    // The timer has no context object, so it fires even when the controller is gone; it holds only
    // the shared promise.
    QTimer::singleShot(settleTimeout, finish);
    // The lambda captures nothing and takes its values as parameters, because these are copied
    // into the coroutine's frame, whereas captures would go away with the lambda object.
    auto ask = [](QPointer<ReaderController> self, std::function<void()> finish) -> QCoro::Task<> {
        if (self) {
            auto asking = self->callAsync(QString::fromUtf8("return quillet.edit.settle()"));
            auto answer = co_await asking;
            if (!answer.succeeded) {
                std::string storage;
                logger().error("等待页面交出编辑失败：%s", text(answer.error, storage));
            }
        }
        // Also reached when the call failed or the controller is gone, so the wait does not last
        // until the timeout.
        finish();
    };
    (void)ask(this, finish);
    auto future = settled->future();
    co_await future;
}

void ReaderController::setLive(std::shared_ptr<PageDocument> live) {
    live_ = std::move(live);
}

// Builds the live document, connects its callbacks and makes it the current one before returning,
// so its callbacks already pass the identity test when runShow loads it into the page.
std::shared_ptr<LiveDocument> ReaderController::makeLive(const DocumentRecord& record,
                                                         const DocumentWriter::Loaded& loaded, bool editable,
                                                         const RenderOptions& options,
                                                         std::shared_ptr<LiveRenderCache> cache,
                                                         std::optional<LiveRendering> rendering) {
    auto live = std::make_shared<LiveDocument>(record, loaded, editable, options, std::move(cache),
                                               std::move(rendering));
    QPointer<ReaderController> self(this);
    // A plain pointer used only for comparison. A shared pointer held by the document's own
    // callbacks would keep the document alive for good.
    const LiveDocument* identity = live.get();
    // A document that is no longer the page's talks to nobody.
    live->send = [self, identity](const QVariantMap& reply) {
        if (self && self->live_.get() == identity) self->sendEdit(reply);
    };
    // The record and the loaded text are copied into the callback, because it may run long after
    // this call has returned. It gives null when the controller or its editor factory is gone.
    live->makeEditor = [self, record, loaded]() -> std::shared_ptr<EditorControlling> {
        if (!self || !self->makeEditor) return nullptr;
        // The record as the reader has it now: a document renamed or moved on disk since the
        // page was built keeps its id and has a new path, where its editor must save.
        const bool updated = self->document_ && self->document_->id == record.id;
        return self->makeEditor(updated ? *self->document_ : record, loaded);
    };
    // The link being typed after an edit, undo, redo or re-render opens, moves or closes the
    // suggestions; a document that is no longer the page's is not heard.
    live->onLinkQuery = [self, identity](const std::optional<LinkTrigger::Open>& query) {
        if (self && self->live_.get() == identity) self->updateLinkSuggestions(query);
    };
    setLive(live);
    return live;
}

// Navigation, links and messages ---------------------------------------------------------------

bool ReaderController::acceptNavigation(const QUrl& url, QWebEnginePage::NavigationType type) {
    if (!url.isValid() || url.isEmpty()) return false;
    // Within the reader's own scheme only the shell host may be navigated to.
    if (url.scheme() == QLatin1String(LocalAssetSchemeHandler::scheme))
        return url.host() == QLatin1String("shell");
    // No other address replaces the shell: a clicked link is handed to openLink, and the
    // navigation is refused either way.
    if (type == QWebEnginePage::NavigationTypeLinkClicked) openLink(url);
    return false;
}

void ReaderController::openLink(const QUrl& url) {
    auto scheme = url.scheme();
    if (scheme == QLatin1String("quillet")) {
        if (onOpenAppURL) onOpenAppURL(url.toString(QUrl::FullyEncoded).toStdString());
        return;
    }
    if (url.isLocalFile()) {
        auto path = LocalFilePath::path(url);
        // A Markdown file is opened in the reader through onOpenLink; any other local file is
        // shown in its folder.
        if (ScanRuleMatcher::isMarkdown(path)) {
            if (onOpenLink) onOpenLink(url);
        } else if (revealFile) {
            revealFile(path);
        }
        return;
    }
    // Only these three schemes are passed to the system. A link with another one is dropped
    // without a message.
    auto lower = scheme.toLower();
    if (lower == QLatin1String("http") || lower == QLatin1String("https") ||
        lower == QLatin1String("mailto")) {
        if (openExternally) openExternally(url);
    }
}

void ReaderController::handleMessage(const QVariant& message) {
    // Each field is checked for its type before use, and a message of an unknown shape or type is
    // dropped.
    if (message.typeId() != QMetaType::QVariantMap) return;
    auto body = message.toMap();
    auto typeValue = body.value(QString::fromUtf8("type"));
    if (typeValue.typeId() != QMetaType::QString) return;
    auto type = typeValue.toString();
    if (type == QLatin1String("op")) {
        // An edit is applied only while the live document belongs to the record on display, so it
        // cannot land in another one.
        if (live_ && document_ && live_->recordID() == document_->id) live_->handle(body);
    } else if (type == QLatin1String("open")) {
        auto href = stringField(body, "href");
        // Strict parsing makes a malformed address invalid instead of repairing it.
        QUrl url(href, QUrl::StrictMode);
        if (!href.isEmpty() && url.isValid()) openLink(url);
    } else if (type == QLatin1String("source")) {
        // The message is passed on whole, but only when both ends of the range are whole numbers.
        if (onSourceRequest && integerField(body, "from") && integerField(body, "to")) onSourceRequest(body);
    } else if (type == QLatin1String("suggest")) {
        if (onSuggestKey) onSuggestKey(stringField(body, "key"));
    } else if (type == QLatin1String("suggestCaret")) {
        auto from = integerField(body, "from");
        if (live_ && from && onSuggestCaret) onSuggestCaret(*from);
    } else if (type == QLatin1String("format")) {
        // Each message replaces the whole state, so a list left out clears its set.
        setFormatState(FormatState{stringSet(body.value(QString::fromUtf8("block"))),
                                   stringSet(body.value(QString::fromUtf8("inline")))});
    } else if (type == QLatin1String("formatBar")) {
        if (onFormatBar) onFormatBar(body);
    } else if (type == QLatin1String("sync")) {
        if (live_) live_->resync(std::nullopt);
    } else if (type == QLatin1String("error")) {
        std::string message;
        std::string stack;
        logger().error("排版视图脚本出错：%s %s", text(stringField(body, "message"), message),
                       text(stringField(body, "stack"), stack));
    }
}

// Settings and observable state ----------------------------------------------------------------

void ReaderController::setZoom(double zoom) {
    // Compared before zoom_ is overwritten. The view and the stored setting are written in either
    // case, while the signals are sent only on a change.
    bool changed = zoom != zoom_;
    zoom_ = zoom;
    view_->setZoomFactor(zoom);
    Preferences::settings().setValue("reader.zoom", zoom);
    if (!changed) return;
    Q_EMIT zoomChanged();
    viewStateChanged();
}

void ReaderController::zoomIn() {
    // The bounds are applied here and in zoomOut, not in setZoom. With a step of 0.1 and a maximum
    // of 3.0, 2.95 becomes 3.0.
    setZoom(std::min(zoom_ + zoomStep, maximumZoom));
}

void ReaderController::zoomOut() {
    setZoom(std::max(zoom_ - zoomStep, minimumZoom));
}

void ReaderController::setOutlineVisible(bool visible) {
    bool changed = visible != outlineVisible_;
    outlineVisible_ = visible;
    Preferences::settings().setValue("reader.showOutline", visible);
    if (!changed) return;
    Q_EMIT outlineVisibleChanged();
    viewStateChanged();
}

void ReaderController::setInspectorTab(InspectorTab tab) {
    bool changed = tab != inspectorTab_;
    inspectorTab_ = tab;
    // Stored through storedValue, the form that the constructor reads back with storedTab.
    Preferences::settings().setValue("reader.inspectorTab", storedValue(tab));
    if (!changed) return;
    Q_EMIT inspectorTabChanged();
    inspectorChanged();
}

void ReaderController::setFindBarVisible(bool visible) {
    // A closed bar leaves no highlighted match behind, and no search that follows the next
    // page's content.
    if (!visible) page_->findText(QString());
    // The search is cleared above even when the bar is already hidden, because runShow can search
    // for a text without opening the bar.
    if (visible == findBarVisible_) return;
    findBarVisible_ = visible;
    Q_EMIT findBarVisibleChanged();
    viewStateChanged();
}

// Only stores the text and reports it; callers start the search with find().
void ReaderController::setFindText(const QString& text) {
    if (text == findText_) return;
    findText_ = text;
    Q_EMIT findTextChanged();
    viewStateChanged();
}

void ReaderController::setDocument(std::optional<DocumentRecord> document) {
    // The whole record is compared, so a new path or title under the same id is still announced.
    if (document == document_) return;
    document_ = std::move(document);
    Q_EMIT documentChanged();
    displayChanged();
}

void ReaderController::setState(State state, std::string failure) {
    // The message is compared too, so a second failure with another reason is announced.
    if (state == state_ && failure == failureMessage_) return;
    state_ = state;
    failureMessage_ = std::move(failure);
    Q_EMIT stateChanged();
    displayChanged();
}

void ReaderController::setOutline(std::vector<OutlineItem> outline) {
    // liveRendered calls this after each rendering, so an edit that leaves the headings alone does
    // not refresh the inspector.
    if (outline == outline_) return;
    outline_ = std::move(outline);
    Q_EMIT outlineChanged();
    inspectorChanged();
}

void ReaderController::setHasMath(bool value) {
    if (value == hasMath_) return;
    hasMath_ = value;
    Q_EMIT hasMathChanged();
}

// While a title is set, isEditingFocused and holdsLiveEdits answer false and link suggestions stay
// closed.
void ReaderController::setComparisonTitle(std::optional<std::string> title) {
    if (title == comparisonTitle_) return;
    comparisonTitle_ = std::move(title);
    Q_EMIT comparisonTitleChanged();
    displayChanged();
}

void ReaderController::setFindMatched(bool value) {
    // Several misses in a row send one signal, at the first of them.
    if (value == findMatched_) return;
    findMatched_ = value;
    Q_EMIT findMatchedChanged();
    viewStateChanged();
}

void ReaderController::setFormatState(FormatState state) {
    if (state == formatState_) return;
    formatState_ = std::move(state);
    Q_EMIT formatStateChanged();
}

} // namespace quillet
