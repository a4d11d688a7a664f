#include "Reader/ReaderController.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "MarkdownRendering/DiffHTML.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "MarkdownRendering/ReaderAssets.hpp"
#include "MarkdownRendering/Text/TextDecoding.hpp"
#include "Model/Preferences.hpp"
#include "Platform/Log.hpp"
#include "Platform/SystemErrorText.hpp"
#include "Reader/AppLink.hpp"
#include "Reader/LinkSuggestionPanel.hpp"
#include "Reader/LiveDocument.hpp"
#include "Reader/LocalAssetSchemeHandler.hpp"
#include "Reader/PageBridge.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/FileManager.hpp"
#include "Support/LocalFilePath.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPalette>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QWebChannel>
#include <QWebEngineFindTextResult>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The page scripts are linked from a static library: their resource is registered by hand.
static void registerPageScripts() {
    Q_INIT_RESOURCE(PageScripts);
    Q_INIT_RESOURCE(MermaidScript);
}

namespace quillet {
namespace {

ReaderError unreadable(int error) {
    return ReaderError::unreadable(SystemErrorText::forCode(error));
}

// The bytes of a file shown or embedded, read no further than one byte past `limit` (a file may
// grow while it is read) and never memory-mapped: other programs rewrite shown files in place
// (truncate, then write), and a mapped page past the new end would kill the process when read.
// The path is the file system's bytes, not necessarily UTF-8.
std::variant<std::string, ReaderError> readAtMost(const std::string& path, std::int64_t limit) {
    if (path.empty() || path.find('\0') != std::string::npos) return unreadable(ENOENT);
    // Non-blocking, so that a named pipe with a document's name does not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return unreadable(errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        ::close(fd);
        return unreadable(error);
    }
    if (info.st_size > limit) {
        ::close(fd);
        return ReaderError::tooLarge(info.st_size);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    while (static_cast<std::int64_t>(bytes.size()) <= limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return unreadable(error);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (static_cast<std::int64_t>(bytes.size()) > limit)
        return ReaderError::tooLarge(static_cast<std::int64_t>(bytes.size()));
    return bytes;
}

} // namespace

// The page whose navigations the reader decides.
class ReaderPage final : public QWebEnginePage {
public:
    ReaderPage(QWebEngineProfile* profile, ReaderController* reader)
        : QWebEnginePage(profile), reader_(reader) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override {
        return reader_->acceptNavigation(url, type);
    }

    // An error the page's scripts did not catch reaches only the console, whatever world it
    // happened in; it is logged like one the reader script reports.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level != ErrorMessageLevel) return;
        reader_->handleMessage(
            QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("error")},
                        {QString::fromUtf8("message"), message},
                        {QString::fromUtf8("stack"), source + QLatin1Char(':') + QString::number(line)}});
    }

private:
    ReaderController* reader_;
};

namespace {

const Logger& logger() {
    static const Logger log("reader");
    return log;
}

QString scriptText(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript pageScript(const QString& name, const QString& source) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// A JSON string literal, which is also a JavaScript one.
QString literal(const QString& text) {
    auto array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

const char* text(const QString& value, std::string& storage) {
    storage = value.toStdString();
    return storage.c_str();
}

// A field of a page message: lenient, a value of another type counts as absent.
std::optional<std::int64_t> integerField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                   value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt ||
                   value.typeId() == QMetaType::ULongLong;
    if (!numeric) return std::nullopt;
    double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::abs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<double> numberField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    bool numeric = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                   value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::UInt ||
                   value.typeId() == QMetaType::ULongLong;
    if (!numeric) return std::nullopt;
    return value.toDouble();
}

QString stringField(const QVariantMap& body, const char* name) {
    auto value = body.value(QString::fromLatin1(name));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

std::set<std::string> stringSet(const QVariant& value) {
    std::set<std::string> names;
    if (value.typeId() != QMetaType::QVariantList) return names;
    for (const auto& item : value.toList())
        if (item.typeId() == QMetaType::QString) names.insert(item.toString().toStdString());
    return names;
}

} // namespace

ReaderController::ReaderController(QObject* parent) : QObject(parent) {
    registerPageScripts();
    auto settings = Preferences::settings();
    auto tab = settings.value("reader.inspectorTab").toString();
    inspectorTab_ = storedTab(tab).value_or(InspectorTab::outline);
    auto outline = settings.value("reader.showOutline");
    outlineVisible_ =
        outline.typeId() == QMetaType::Bool ? outline.toBool() : outline.toString() == QLatin1String("true");
    bool ok = false;
    double zoom = settings.value("reader.zoom").toDouble(&ok);
    zoom_ = ok && zoom > 0 ? zoom : 1.0;

    openExternally = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    onSuggestKey = [this](const QString& key) { handleSuggestKey(key); };
    onSuggestCaret = [this](std::int64_t from) {
        if (live_) updateLinkSuggestions(live_->linkQuery(from));
    };
    revealFile = [](const std::string& path) {
        if (FileManager::showItem(path)) return;
        QDesktopServices::openUrl(LocalFilePath::url(std::filesystem::path(path).parent_path().string()));
    };

    shellTimer_.setSingleShot(true);
    connect(&shellTimer_, &QTimer::timeout, this, [this] { shellFinished(false); });
    buildPage();
    loadShell();
}

ReaderController::~ReaderController() {
    disconnect(page_, nullptr, this, nullptr);
    delete linkPanel_;
    failPendingCalls(QString::fromUtf8("阅读器已关闭"));
    releaseWaiters(false);
    // The page must go before its profile, and the view before the page.
    delete view_;
    delete page_;
}

void ReaderController::buildPage() {
    profile_ = new QWebEngineProfile(this); // no storage name: nothing is kept on disk
    profile_->installUrlSchemeHandler(LocalAssetSchemeHandler::scheme, new LocalAssetSchemeHandler(profile_));
    page_ = new ReaderPage(profile_, this);
    auto* settings = page_->settings();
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
    page_->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    connect(bridge_, &PageBridge::posted, this, &ReaderController::handleMessage);
    connect(bridge_, &PageBridge::settled, this, &ReaderController::settleCall);
    connect(bridge_, &PageBridge::wakeRequested, this, [this](int id, int milliseconds) {
        QTimer::singleShot(std::max(0, milliseconds), this, [this, id] {
            page_->runJavaScript(QString::fromUtf8("window.quilletBridge && quilletBridge.fire(%1)").arg(id),
                                 QWebEngineScript::ApplicationWorld);
        });
    });

    view_ = new QWebEngineView();
    view_->setPage(page_);
    view_->setZoomFactor(zoom_);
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
    ++shellAttempt_;
    shellReady_ = false;
    shellFailed_ = false;
    mermaidLoaded_ = false;
    shellTimer_.start(shellLoadTimeout);
    page_->load(LocalAssetSchemeHandler::shellURL());
}

void ReaderController::shellFinished(bool succeeded) {
    if (shellReady_) return;
    shellTimer_.stop();
    if (succeeded) {
        shellReady_ = true;
        shellAttempt_ = 0;
        releaseWaiters(true);
        Q_EMIT shellLoaded();
        return;
    }
    if (shellFailed_) return;
    if (shellAttempt_ < shellLoadAttempts) {
        logger().error("阅读器页面没有加载完成，第 %d 次重试", shellAttempt_);
        loadShell();
        return;
    }
    logger().error("阅读器页面加载了 %d 次都没有完成，放弃等待", shellAttempt_);
    shellFailed_ = true;
    releaseWaiters(false);
}

void ReaderController::releaseWaiters(bool ready) {
    auto waiters = std::exchange(shellWaiters_, {});
    for (auto& waiter : waiters) {
        waiter->addResult(ready);
        waiter->finish();
    }
}

QCoro::Task<bool> ReaderController::waitForShell() {
    if (shellReady_) co_return true;
    if (shellFailed_) {
        // A later request tries again from the start.
        shellAttempt_ = 0;
        loadShell();
    }
    auto waiter = std::make_shared<QPromise<bool>>();
    waiter->start();
    auto future = waiter->future();
    shellWaiters_.push_back(std::move(waiter));
    co_return co_await future;
}

void ReaderController::renderProcessDied() {
    logger().error("阅读器渲染进程退出，正在恢复");
    shellReady_ = false;
    mermaidLoaded_ = false;
    failPendingCalls(QString::fromUtf8("阅读器渲染进程已退出"));
    // Loading again from inside the page's own notification is left to the next turn.
    QTimer::singleShot(0, this, [this] {
        shellAttempt_ = 0;
        loadShell();
        if (document_) showAgain();
    });
}

void ReaderController::showAgain() {
    show(*document_, lastLinks_, std::nullopt, std::nullopt, std::nullopt);
}

// Page calls -----------------------------------------------------------------------------------

QCoro::Task<ReaderController::PageResult> ReaderController::callAsync(const QString& body,
                                                                      const QVariantMap& arguments) {
    int call = nextCall_++;
    auto promise = std::make_shared<QPromise<PageResult>>();
    promise->start();
    auto future = promise->future();
    pendingCalls_[call] = std::move(promise);

    QStringList names;
    QStringList values;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        names << it.key();
        values << QString::fromUtf8("a[%1]").arg(literal(it.key()));
    }
    auto json = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact));
    auto script = QString::fromUtf8("(function(){if(!window.quilletBridge)return false;const a=%1;"
                                    "return quilletBridge.call(%2,async function(%3){\n%4\n},[%5]);})()")
                      .arg(json, QString::number(call), names.join(','), body, values.join(','));
    QPointer<ReaderController> self(this);
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, call](const QVariant& started) {
        if (!self) return;
        if (started.typeId() != QMetaType::Bool || !started.toBool())
            self->settleCall(call, false, {}, QString::fromUtf8("阅读器页面还不能应答"));
    });
    co_return co_await future;
}

void ReaderController::settleCall(int call, bool succeeded, const QVariant& value, const QString& error) {
    auto found = pendingCalls_.find(call);
    if (found == pendingCalls_.end()) return;
    auto promise = std::move(found->second);
    pendingCalls_.erase(found);
    promise->addResult(PageResult{succeeded, value, succeeded ? QString() : error});
    promise->finish();
}

void ReaderController::failPendingCalls(const QString& error) {
    auto pending = std::exchange(pendingCalls_, {});
    for (auto& [call, promise] : pending) {
        promise->addResult(PageResult{false, {}, error});
        promise->finish();
    }
}

QCoro::Task<bool> ReaderController::callLoad(std::shared_ptr<PageDocument> live, QVariant restoring) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("payload"), live ? live->loadPayload() : QVariantMap()},
                          {QString::fromUtf8("state"), restoring}};
    auto result = co_await callAsync(QString::fromUtf8("quillet.edit.load(payload, state)"), arguments);
    if (!self || result.succeeded) co_return result.succeeded;
    std::string storage;
    logger().error("显示文档失败：%s", text(result.error, storage));
    co_return false;
}

QCoro::Task<bool> ReaderController::callRender(const QString& html, QVariant restoring) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("html"), html}, {QString::fromUtf8("state"), restoring}};
    auto result = co_await callAsync(QString::fromUtf8("quillet.render(html, state)"), arguments);
    if (!self || result.succeeded) co_return result.succeeded;
    std::string storage;
    logger().error("渲染失败：%s", text(result.error, storage));
    co_return false;
}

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

void ReaderController::liveCommand(const std::string& name, const QVariantMap& arguments) {
    (void)callAsync(
        QString::fromUtf8("quillet.edit.command(name, args)"),
        {{QString::fromUtf8("name"), QString::fromStdString(name)}, {QString::fromUtf8("args"), arguments}});
}

void ReaderController::scrollTo(const QString& anchor) {
    (void)callAsync(QString::fromUtf8("return quillet.scrollToAnchor(id)"),
                    {{QString::fromUtf8("id"), anchor}});
}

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
    if (!line) co_return std::nullopt;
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
    bool waiting =
        whenLoadedID != 0 && (!live_ || live_->recordID() != whenLoadedID || state_ != State::ready);
    if (waiting) {
        pendingSelection_ = std::make_pair(whenLoadedID, std::make_pair(location, length));
        return;
    }
    view_->setFocus();
    (void)selectInPage(location, location + length);
}

QCoro::Task<> ReaderController::selectInPage(std::int64_t from, std::int64_t to) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("from"), static_cast<qlonglong>(from)},
                          {QString::fromUtf8("to"), static_cast<qlonglong>(to)}};
    (void)co_await callAsync(QString::fromUtf8("quillet.edit.select(from, to)"), arguments);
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
    return focus && (focus == view_ || view_->isAncestorOf(focus));
}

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
        if (settled->future().isFinished()) return;
        settled->finish();
    };
    QTimer::singleShot(settleTimeout, finish);
    auto ask = [](QPointer<ReaderController> self, std::function<void()> finish) -> QCoro::Task<> {
        if (self) {
            auto asking = self->callAsync(QString::fromUtf8("return quillet.edit.settle()"));
            auto answer = co_await asking;
            if (!answer.succeeded) {
                std::string storage;
                logger().error("等待页面交出编辑失败：%s", text(answer.error, storage));
            }
        }
        finish();
    };
    (void)ask(this, finish);
    auto future = settled->future();
    co_await future;
}

void ReaderController::setLive(std::shared_ptr<PageDocument> live) {
    live_ = std::move(live);
}

std::shared_ptr<LiveDocument> ReaderController::makeLive(const DocumentRecord& record,
                                                         const DocumentWriter::Loaded& loaded, bool editable,
                                                         const RenderOptions& options,
                                                         std::shared_ptr<LiveRenderCache> cache,
                                                         std::optional<LiveRendering> rendering) {
    auto live = std::make_shared<LiveDocument>(record, loaded, editable, options, std::move(cache),
                                               std::move(rendering));
    QPointer<ReaderController> self(this);
    const LiveDocument* identity = live.get();
    // A document that is no longer the page's talks to nobody.
    live->send = [self, identity](const QVariantMap& reply) {
        if (self && self->live_.get() == identity) self->sendEdit(reply);
    };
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
    if (url.scheme() == QLatin1String(LocalAssetSchemeHandler::scheme))
        return url.host() == QLatin1String("shell");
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
        if (ScanRuleMatcher::isMarkdown(path)) {
            if (onOpenLink) onOpenLink(url);
        } else if (revealFile) {
            revealFile(path);
        }
        return;
    }
    auto lower = scheme.toLower();
    if (lower == QLatin1String("http") || lower == QLatin1String("https") ||
        lower == QLatin1String("mailto")) {
        if (openExternally) openExternally(url);
    }
}

void ReaderController::handleMessage(const QVariant& message) {
    if (message.typeId() != QMetaType::QVariantMap) return;
    auto body = message.toMap();
    auto typeValue = body.value(QString::fromUtf8("type"));
    if (typeValue.typeId() != QMetaType::QString) return;
    auto type = typeValue.toString();
    if (type == QLatin1String("op")) {
        if (live_ && document_ && live_->recordID() == document_->id) live_->handle(body);
    } else if (type == QLatin1String("open")) {
        auto href = stringField(body, "href");
        QUrl url(href, QUrl::StrictMode);
        if (!href.isEmpty() && url.isValid()) openLink(url);
    } else if (type == QLatin1String("source")) {
        if (onSourceRequest && integerField(body, "from") && integerField(body, "to")) onSourceRequest(body);
    } else if (type == QLatin1String("suggest")) {
        if (onSuggestKey) onSuggestKey(stringField(body, "key"));
    } else if (type == QLatin1String("suggestCaret")) {
        auto from = integerField(body, "from");
        if (live_ && from && onSuggestCaret) onSuggestCaret(*from);
    } else if (type == QLatin1String("format")) {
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

// Showing --------------------------------------------------------------------------------------

void ReaderController::show(const DocumentRecord& record, const LinkTargetIndex& links,
                            const std::optional<std::string>& findText,
                            const std::optional<std::string>& anchor, std::optional<std::int64_t> line) {
    int generation = ++generation_;
    closeLinkSuggestions();
    setDocument(record);
    lastLinks_ = links;
    setState(State::loading);
    setComparisonTitle(std::nullopt);
    setFindBarVisible(false);
    setFormatState({});
    live_.reset();
    (void)runShow(record, links, generation, findText, anchor, line);
}

RenderOptions ReaderController::renderOptions(const DocumentRecord& record, const LinkTargetIndex& links,
                                              bool highlightCode) {
    RenderOptions options(record.url(), highlightCode,
                          [](const std::string& url) { return LocalAssetSchemeHandler::source(url); });
    options.tagLink = [](const std::string& tag) { return AppLink::url("tag", {{"name", tag}}); };
    auto id = std::to_string(record.id);
    options.newNoteLink = [id](const WikiLink& link) {
        return AppLink::url("new", {{"from", id}, {"title", link.target}});
    };
    auto path = record.path;
    auto project = record.projectRoot;
    options.resolveWikiLink = [links, path, project](const WikiLink& link) -> std::optional<std::string> {
        auto found = links.resolve(link, path, project);
        if (!found) return std::nullopt;
        return LocalFilePath::url(found->path).toString(QUrl::FullyEncoded).toStdString();
    };
    options.loadNote = [](const std::string& url) -> std::optional<std::string> {
        auto read =
            readAtMost(LocalFilePath::path(QUrl(QString::fromStdString(url))), maximumHighlightedBytes);
        auto* bytes = std::get_if<std::string>(&read);
        if (!bytes) return std::nullopt;
        return TextDecoding::decode(*bytes);
    };
    return options;
}

ReaderController::PrepareResult ReaderController::prepareNow(const DocumentRecord& record,
                                                             const LinkTargetIndex& links,
                                                             const std::optional<std::string>& text) {
    auto read = readAtMost(record.path, maximumShownBytes);
    if (auto* error = std::get_if<ReaderError>(&read)) return *error;
    const auto& bytes = std::get<std::string>(read);
    auto size = static_cast<std::int64_t>(bytes.size());
    auto loaded = DocumentWriter::loadData(bytes);
    if (!loaded) return ReaderError::binary();
    if (text) loaded->text = *text;

    Prepared prepared;
    prepared.options = renderOptions(record, links, size <= maximumHighlightedBytes);
    prepared.cache = std::make_shared<LiveRenderCache>();
    prepared.rendering = MarkdownRenderer::renderLive(loaded->text, prepared.options, prepared.cache.get());
    // Read-only: a file only listed (not on this machine), a text too long to edit in the page,
    // a text whose bytes could not all be decoded (saving it would replace them), or a file the
    // user may not write.
    auto units = QString::fromStdString(loaded->text).size();
    prepared.isEditable = !record.isPlaceholder && units <= maximumEditableUnits && !loaded->format.isLossy &&
                          ::access(record.path.c_str(), W_OK) == 0;
    prepared.loaded = std::move(*loaded);
    return prepared;
}

QCoro::Task<ReaderController::PrepareResult> ReaderController::prepare(const DocumentRecord& record,
                                                                       const LinkTargetIndex& links,
                                                                       std::optional<std::string> text) {
    auto preparing = BackgroundCall::run(
        [record, links, text = std::move(text)] { return prepareNow(record, links, text); });
    auto outcome = co_await preparing;
    if (!outcome.ok()) co_return ReaderError::unreadable(outcome.error);
    co_return std::move(*outcome.value);
}

std::shared_ptr<LiveDocument> ReaderController::makeLive(const DocumentRecord& record, Prepared prepared) {
    auto live = makeLive(record, prepared.loaded, prepared.isEditable, prepared.options,
                         std::move(prepared.cache), std::move(prepared.rendering));
    QPointer<ReaderController> self(this);
    const LiveDocument* identity = live.get();
    live->onRendered = [self, identity](const LiveRendering& rendering,
                                        const std::vector<LiveBlock>& inserted) {
        if (self && self->live_.get() == identity) self->liveRendered(rendering, inserted);
    };
    return live;
}

void ReaderController::liveRendered(const LiveRendering& rendering, const std::vector<LiveBlock>& inserted) {
    setOutline(rendering.outline);
    setHasMath(rendering.hasMath);
    for (const auto& block : inserted)
        if (block.html.find("class=\"mermaid\"") != std::string::npos) {
            (void)renderMermaid();
            break;
        }
}

QCoro::Task<> ReaderController::runShow(DocumentRecord record, LinkTargetIndex links, int generation,
                                        std::optional<std::string> findText,
                                        std::optional<std::string> anchor, std::optional<std::int64_t> line) {
    QPointer<ReaderController> self(this);
    QElapsedTimer clock;
    clock.start();
    // The page is built afresh for a document that is being edited (after a renderer crash,
    // a comparison or an outside change): from the editor's text, or the next edit in the page
    // would hand the editor the disk's text and undo what is not saved yet.
    std::optional<std::string> editorText;
    if (editorFor)
        if (auto editor = editorFor(record.id)) editorText = editor->text();
    auto result = co_await prepare(record, links, editorText);
    if (!self || generation_ != generation) co_return;

    if (auto* error = std::get_if<ReaderError>(&result)) {
        setOutline({});
        renderedHash_.reset();
        setState(State::failed, error->message());
        if (!shellReady_) {
            (void)co_await waitForShell();
            if (!self || generation_ != generation) co_return;
        }
        (void)co_await callRender(QString());
        co_return;
    }
    auto& prepared = std::get<Prepared>(result);
    bool mermaid = prepared.rendering.hasMermaid;
    setOutline(prepared.rendering.outline);
    setHasMath(prepared.rendering.hasMath);
    renderedHash_ = record.contentHash;
    auto live = makeLive(record, std::move(prepared));

    if (!shellReady_) {
        (void)co_await waitForShell();
        if (!self || generation_ != generation) co_return;
    }
    bool shown = co_await callLoad(live);
    if (!self || generation_ != generation) co_return;
    // A selection asked for with the document (a new note's title) is made before the page
    // counts as ready: the keys typed from then on replace it, and none reach a page that has
    // no caret yet.
    bool selected = pendingSelection_ && pendingSelection_->first == record.id;
    if (selected) {
        auto range = pendingSelection_->second;
        pendingSelection_.reset();
        view_->setFocus();
        co_await selectInPage(range.first, range.first + range.second);
        if (!self || generation_ != generation) co_return;
    }
    setState(State::ready);
    logger().debug("打开文档耗时 %.1f ms", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    if (shown) logger().info("阅读器显示文档：%s", record.title.c_str());

    if (mermaid) {
        co_await renderMermaid();
        if (!self || generation_ != generation) co_return;
    }
    if (selected) co_return;
    if (anchor) {
        scrollTo(QString::fromStdString(*anchor));
    } else if (line) {
        scrollToLine(*line);
    } else if (findText) {
        setFindText(QString::fromStdString(*findText));
        co_await find(findText_, false);
    }
}

void ReaderController::markMissing() {
    if (document_) setState(State::missing);
}

void ReaderController::update(const DocumentRecord& record) {
    if (document_ && document_->id == record.id) setDocument(record);
}

QCoro::Task<> ReaderController::reload(const DocumentRecord& record, const LinkTargetIndex& links) {
    if (!document_ || document_->id != record.id) co_return;
    setDocument(record);
    if (state_ == State::missing) setState(State::ready);
    if (renderedHash_ == record.contentHash) co_return;
    if (!comparisonTitle_ && live_ && live_->recordID() == record.id && state_ == State::ready) {
        co_await reloadInPlace(record);
        co_return;
    }
    show(record, links, std::nullopt, std::nullopt, std::nullopt);
}

QCoro::Task<> ReaderController::reloadInPlace(DocumentRecord record) {
    QPointer<ReaderController> self(this);
    auto before = live_;
    auto path = record.path;
    auto reading = BackgroundCall::run([path] { return DocumentWriter::load(path); });
    auto loaded = co_await reading;
    if (!self || !loaded.ok() || !*loaded.value) co_return;
    if (live_ != before) co_return;
    renderedHash_ = record.contentHash;
    auto& fresh = **loaded.value;
    live_->reload(fresh.text, fresh);
}

void ReaderController::clear() {
    ++generation_;
    closeLinkSuggestions();
    setComparisonTitle(std::nullopt);
    setHasMath(false);
    setFormatState({});
    live_.reset();
    setDocument(std::nullopt);
    setOutline({});
    renderedHash_.reset();
    setState(State::empty);
    // A shell still loading shows nothing anyway.
    if (shellReady_) (void)callRender(QString());
}

// Comparing ------------------------------------------------------------------------------------

void ReaderController::showComparison(const std::string& oldText, const std::string& newText,
                                      const std::string& title) {
    int generation = ++generation_;
    setComparisonTitle(title);
    setFindBarVisible(false);
    live_.reset();
    (void)renderComparison(oldText, newText, title, generation);
}

QCoro::Task<> ReaderController::renderComparison(std::string oldText, std::string newText, std::string title,
                                                 int generation) {
    QPointer<ReaderController> self(this);
    // Long texts take a while to compare: off the main thread. Anything that replaced the page
    // meanwhile wins.
    auto rendering =
        BackgroundCall::run([oldText = std::move(oldText), newText = std::move(newText),
                             title = std::move(title)] { return DiffHTML::render(oldText, newText, title); });
    auto html = co_await rendering;
    if (!self || generation_ != generation || !html.ok()) co_return;
    if (!co_await waitForShell() || !self || generation_ != generation) co_return;
    (void)co_await callRender(QString::fromStdString(*html.value));
}

void ReaderController::exitComparison(const LinkTargetIndex& links) {
    if (!comparisonTitle_ || !document_) return;
    show(*document_, links, std::nullopt, std::nullopt, std::nullopt);
}

// Diagrams -------------------------------------------------------------------------------------

QCoro::Task<> ReaderController::renderMermaid() {
    QPointer<ReaderController> self(this);
    if (!mermaidLoaded_) {
        QFile file(mermaidScript);
        if (!file.open(QIODevice::ReadOnly)) co_return;
        auto source = QString::fromUtf8(file.readAll()) + QStringLiteral("\n;true");
        auto promise = std::make_shared<QPromise<QVariant>>();
        promise->start();
        auto future = promise->future();
        // An evaluation that throws answers with no value; one that ran to the end with true.
        page_->runJavaScript(source, QWebEngineScript::ApplicationWorld, [promise](const QVariant& value) {
            promise->addResult(value);
            promise->finish();
        });
        auto value = co_await future;
        if (!self) co_return;
        if (value.typeId() != QMetaType::Bool || !value.toBool()) {
            logger().error("加载 Mermaid 失败：%s", "脚本没有运行完");
            co_return;
        }
        mermaidLoaded_ = true;
    }
    auto result = co_await callAsync(QStringLiteral("return await quillet.renderMermaid()"));
    if (!self) co_return;
    std::string storage;
    if (!result.succeeded)
        logger().error("画 Mermaid 图失败：%s", text(result.error, storage));
    else if (result.value.typeId() == QMetaType::QString)
        logger().error("Mermaid 图有错误：%s", text(result.value.toString(), storage));
}

// Finding --------------------------------------------------------------------------------------

QCoro::Task<> ReaderController::find(const QString& text, bool backwards) {
    if (text.isEmpty()) {
        setFindMatched(true);
        co_return;
    }
    QPointer<ReaderController> self(this);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto future = promise->future();
    QWebEnginePage::FindFlags flags;
    if (backwards) flags |= QWebEnginePage::FindBackward;
    page_->findText(text, flags, [promise](const QWebEngineFindTextResult& result) {
        promise->addResult(result.numberOfMatches() > 0);
        promise->finish();
    });
    bool matched = co_await future;
    if (self) setFindMatched(matched);
}

void ReaderController::findNext() {
    (void)find(findText_, false);
}

void ReaderController::findPrevious() {
    (void)find(findText_, true);
}

// Export and printing --------------------------------------------------------------------------

QCoro::Task<> ReaderController::exportHTML(const QString& path) {
    if (!document_) co_return;
    QPointer<ReaderController> self(this);
    auto title = document_->title;
    auto folder = std::filesystem::path(document_->path).parent_path().string();
    bool math = hasMath_;
    auto result = co_await callAsync(QString::fromUtf8("return quillet.contentHTML()"));
    if (!self) co_return;
    if (!result.succeeded) throw ExportError(result.error.toStdString());
    auto html =
        result.value.typeId() == QMetaType::QString ? result.value.toString().toStdString() : std::string();
    auto writing = BackgroundCall::run([html, title, folder, math, path]() -> std::string {
        auto page =
            ReaderAssets::standaloneHTML(LocalAssetSchemeHandler::inliningImages(html, folder), title, math);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
        file.write(page.data(), static_cast<qint64>(page.size()));
        if (!file.commit()) return file.errorString().toStdString();
        return {};
    });
    auto written = co_await writing;
    if (!written.ok()) throw ExportError(written.error);
    if (!written.value->empty()) throw ExportError(*written.value);
}

void ReaderController::exportHTML(const QString& path, ExportDone done) {
    (void)exportHTMLReporting(path, std::move(done));
}

QCoro::Task<> ReaderController::exportHTMLReporting(QString path, ExportDone done) {
    std::optional<QString> failure;
    try {
        co_await exportHTML(path);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (done) done(failure);
}

void ReaderController::exportPDF(const QString& path, QWidget*, ExportDone done) {
    if (!document_) {
        if (done) done(std::nullopt);
        return;
    }
    // Laid out at the view's width: the page is zoomed so that the width the view has on
    // screen fills the paper's printable width, then printed.
    QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(40, 40, 40, 40),
                       QPageLayout::Point);
    double printable = layout.paintRect(QPageLayout::Inch).width() * 96.0;
    double viewWidth = std::max(1.0, view_->width() / zoom_);
    double scale = std::min(1.0, printable / viewWidth);
    (void)printPDF(scale, path, layout, std::move(done));
}

QCoro::Task<> ReaderController::printPDF(double scale, QString path, QPageLayout layout, ExportDone done) {
    QPointer<ReaderController> self(this);
    QVariantMap arguments{{QString::fromUtf8("scale"), scale}};
    (void)co_await callAsync(QString::fromUtf8("document.documentElement.style.zoom = String(scale)"),
                             arguments);
    if (!self) co_return;
    page_->printToPdf(
        [self, path, done](const QByteArray& bytes) {
            if (self) (void)self->writePDF(bytes, path, done);
        },
        layout);
}

QCoro::Task<> ReaderController::writePDF(QByteArray bytes, QString path, ExportDone done) {
    (void)callAsync(QString::fromUtf8("document.documentElement.style.zoom = ''"));
    std::optional<QString> failure;
    if (bytes.isEmpty()) {
        failure = QString::fromUtf8("无法写入 PDF 文件");
    } else {
        auto writing = BackgroundCall::run([bytes, path]() -> std::string {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)) return file.errorString().toStdString();
            file.write(bytes);
            if (!file.commit()) return file.errorString().toStdString();
            return {};
        });
        auto written = co_await writing;
        if (!written.ok() || !written.value->empty()) failure = QString::fromUtf8("无法写入 PDF 文件");
    }
    if (done) done(failure);
}

void ReaderController::printDocument(QWidget* window) {
    if (!document_) return;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageMargins(QMarginsF(40, 40, 40, 40), QPageLayout::Point);
    QPrintDialog dialog(printer, window);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    connect(
        view_, &QWebEngineView::printFinished, this, [printer](bool) { delete printer; },
        Qt::SingleShotConnection);
    view_->print(printer);
}

// Settings and observable state ----------------------------------------------------------------

void ReaderController::setZoom(double zoom) {
    bool changed = zoom != zoom_;
    zoom_ = zoom;
    view_->setZoomFactor(zoom);
    Preferences::settings().setValue("reader.zoom", zoom);
    if (!changed) return;
    Q_EMIT zoomChanged();
    viewStateChanged();
}

void ReaderController::zoomIn() {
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
    Preferences::settings().setValue("reader.inspectorTab", storedValue(tab));
    if (!changed) return;
    Q_EMIT inspectorTabChanged();
    inspectorChanged();
}

void ReaderController::setFindBarVisible(bool visible) {
    // A closed bar leaves no highlighted match behind, and no search that follows the next
    // page's content.
    if (!visible) page_->findText(QString());
    if (visible == findBarVisible_) return;
    findBarVisible_ = visible;
    Q_EMIT findBarVisibleChanged();
    viewStateChanged();
}

void ReaderController::setFindText(const QString& text) {
    if (text == findText_) return;
    findText_ = text;
    Q_EMIT findTextChanged();
    viewStateChanged();
}

void ReaderController::setDocument(std::optional<DocumentRecord> document) {
    if (document == document_) return;
    document_ = std::move(document);
    Q_EMIT documentChanged();
    displayChanged();
}

void ReaderController::setState(State state, std::string failure) {
    if (state == state_ && failure == failureMessage_) return;
    state_ = state;
    failureMessage_ = std::move(failure);
    Q_EMIT stateChanged();
    displayChanged();
}

void ReaderController::setOutline(std::vector<OutlineItem> outline) {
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

void ReaderController::setComparisonTitle(std::optional<std::string> title) {
    if (title == comparisonTitle_) return;
    comparisonTitle_ = std::move(title);
    Q_EMIT comparisonTitleChanged();
    displayChanged();
}

void ReaderController::setFindMatched(bool value) {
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

// Link suggestions -----------------------------------------------------------------------------

std::vector<LinkSuggestion> ReaderController::linkSuggestions(const LinkTargetIndex& links,
                                                              const std::string& query,
                                                              const DocumentRecord& document) {
    auto suggestions = links.linkSuggestions(query, document.path, document.projectRoot, linkSuggestionLimit);
    const std::string trimmed(LinkKey::trimmingHorizontalWhitespace(query));
    if (trimmed.empty()) return suggestions;
    const auto key = LinkKey::normalize(trimmed);
    const bool named = std::any_of(suggestions.begin(), suggestions.end(), [&](const LinkSuggestion& entry) {
        return LinkKey::normalize(entry.name) == key;
    });
    if (!named) suggestions.push_back({trimmed, std::string(), trimmed});
    return suggestions;
}

void ReaderController::updateLinkSuggestions(std::optional<LinkTrigger::Open> query) {
    if (!query || !live_ || !document_ || state_ != State::ready || comparisonTitle_) {
        closeLinkSuggestions();
        return;
    }
    auto suggestions = linkSuggestions(lastLinks_, query->query, *document_);
    if (suggestions.empty()) {
        closeLinkSuggestions();
        return;
    }
    linkQuery_ = query;
    (void)showLinkSuggestions(std::move(suggestions), query->open);
}

QCoro::Task<> ReaderController::showLinkSuggestions(std::vector<LinkSuggestion> suggestions,
                                                    std::size_t open) {
    QPointer<ReaderController> self(this);
    auto result = co_await callAsync(QString::fromUtf8("return quillet.edit.suggest(true)"));
    if (!self || !result.succeeded || result.value.typeId() != QMetaType::QVariantMap) co_return;
    const auto caret = result.value.toMap();
    bool hasX = false, hasY = false, hasHeight = false;
    const double x = caret.value(QString::fromUtf8("x")).toDouble(&hasX);
    const double y = caret.value(QString::fromUtf8("y")).toDouble(&hasY);
    const double height = caret.value(QString::fromUtf8("height")).toDouble(&hasHeight);
    if (!hasX || !hasY || !hasHeight) co_return;
    if (!view_ || !view_->window() || !view_->window()->isVisible()) co_return;
    // A close, or another link, won while the page answered.
    if (!linkQuery_ || linkQuery_->open != open) co_return;
    const QPoint origin(int(std::lround(x * zoom_)), int(std::lround(y * zoom_)));
    const int caretHeight = std::max(1, int(std::lround(height * zoom_)));
    QWidget* window = view_->window();
    const QRect inWindow(view_->mapTo(window, origin), QSize(1, caretHeight));
    auto* panel = linkPanel_ ? linkPanel_.data() : makeLinkPanel();
    panel->show(std::move(suggestions), inWindow, window);
}

LinkSuggestionPanel* ReaderController::makeLinkPanel() {
    auto* panel = new LinkSuggestionPanel;
    QPointer<ReaderController> self(this);
    panel->onAccept = [self](const LinkSuggestion& suggestion) {
        if (!self) return;
        self->closeLinkSuggestions();
        self->liveCommand("link", {{QString::fromUtf8("text"), QString::fromStdString(suggestion.markup())}});
    };
    linkPanel_ = panel;
    return panel;
}

void ReaderController::handleSuggestKey(const QString& key) {
    if (!linkPanel_ || !linkQuery_) {
        closeLinkSuggestions();
        return;
    }
    if (key == QLatin1String("down")) {
        linkPanel_->moveSelection(1);
    } else if (key == QLatin1String("up")) {
        linkPanel_->moveSelection(-1);
    } else if (key == QLatin1String("accept")) {
        linkPanel_->accept();
    } else if (key == QLatin1String("dismiss")) {
        if (live_) live_->setDismissedLinkOpen(static_cast<std::int64_t>(linkQuery_->open));
        closeLinkSuggestions();
    } else {
        closeLinkSuggestions();
    }
}

void ReaderController::closeLinkSuggestions() {
    if (!linkQuery_ && (!linkPanel_ || !linkPanel_->isVisible())) return;
    linkQuery_.reset();
    if (linkPanel_) linkPanel_->close();
    (void)callAsync(QString::fromUtf8("quillet.edit.suggest(false)"));
}

} // namespace quillet
