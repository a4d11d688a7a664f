/*
 * Wires the model, reader, recordings, windows and commands together and takes them apart again.
 * The constructor builds them in dependency order and joins them by callbacks; start opens the
 * main window, whose building launches the start-up coroutine. Quit requests meet in requestQuit,
 * and finish then removes windows, commands, recordings, page and library in that order.
 * Process-wide hooks such as MainWindow::open are set here and emptied at teardown, because their
 * closures reach into these objects.
 */
#include "QuilletApp/QuilletApp.hpp"

#include "DocumentImport/Web/WebClipper.hpp"
#include "MarkdownRendering/CodeHighlighter.hpp"
#include "Platform/Log.hpp"
#include "QuilletApp/MainWindow.hpp"
#include "QuilletApp/QuitSignals.hpp"
#include "Reader/EditorController.hpp"
#include "Reader/LiveDocument.hpp"
#include "Recording/MediaAudioPlayer.hpp"
#include "Recording/PocketSphinxEngine.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LibraryHub.hpp"
#include "Support/QtTranslation.hpp"
#include "Support/RenderedPageLoader.hpp"
#include "Views/Editor/EditorControllerBinding.hpp"
#include "Views/Editor/MarkdownEditor.hpp"
#include "Views/Graph/GraphWindowView.hpp"
#include "Views/Inspector/InspectorView.hpp"
#include "Views/ReaderTools/ReaderOverlays.hpp"
#include "Views/ReaderTools/ReaderToolbar.hpp"
#include "Views/ReaderView/ReaderView.hpp"
#include "Views/Recording/RecorderPanelController.hpp"
#include "Views/Recording/RecordingOfferViews.hpp"
#include "Views/RootView.hpp"
#include "Views/SettingsView/SettingsView.hpp"
#include "Views/SettingsWindow.hpp"
#include "Views/WidgetDesktop.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMenuBar>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWebEngineUrlScheme>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillet {

// Both settings must be in place before the application object is constructed; Qt does not honour
// them afterwards.
void QuilletApp::registerSchemes() {
    QWebEngineUrlScheme scheme("quillet-asset");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The order matters: the reader exists before the model that receives it, the delegate before
// makeRecordings gives it the hub, and model, reader and recordings before the commands and tools
// that refer to them.
QuilletApp::QuilletApp(QObject* parent) : QObject(parent), reader_(std::make_shared<ReaderController>()) {
    // Before any window: the dialogs and menus Qt draws itself speak Chinese too.
    QtTranslation::install();
    AppModel::Environment environment;
    environment.reader = reader_;
    environment.warmUp = [] { CodeHighlighter::shared()->prewarm(); };
    auto desktop = std::make_shared<WidgetDesktop>();
    environment.desktop = desktop;
    environment.makeLiveEditor =
        [](const DocumentRecord& record, const DocumentWriter::Loaded& loaded,
           const std::shared_ptr<LibraryService>& service) -> std::shared_ptr<EditorControlling> {
        return std::make_shared<EditorController>(record, loaded, service);
    };
    environment.makeSourceEditor =
        [](const DocumentRecord& record,
           const std::shared_ptr<LibraryService>& service) -> std::shared_ptr<EditorControlling> {
        return EditorController::open(record, service);
    };
    // The shell owns the web engine: links are clipped with its off-screen page loader at hand.
    environment.importTools.clip = [](const Url& link, const WebFetcher& fetcher,
                                      const ImportTools::RenderPage& render,
                                      std::chrono::system_clock::time_point now) {
        return WebClipper::clip(link, fetcher, render, now);
    };
    environment.importTools.renderedPage = [](const Url& page,
                                              std::function<void(std::optional<std::string>)> done) {
        RenderedPageLoader::shared().html(QUrl(QString::fromStdString(page.string())),
                                          [done = std::move(done)](std::optional<QString> html) {
                                              // An empty optional stays empty, so a page that gave
                                              // no HTML is not confused with one whose HTML is an
                                              // empty string.
                                              done(html ? std::optional<std::string>(html->toStdString())
                                                        : std::nullopt);
                                          });
    };
    environment.makeLiveEditor = [](const DocumentRecord& record, const DocumentWriter::Loaded& loaded,
                                    const std::shared_ptr<LibraryService>& service) {
        return std::static_pointer_cast<EditorControlling>(
            std::make_shared<EditorController>(record, loaded, service));
    };
    environment.makeSourceEditor = [](const DocumentRecord& record,
                                      const std::shared_ptr<LibraryService>& service) {
        return std::static_pointer_cast<EditorControlling>(EditorController::open(record, service));
    };
    model_ = std::make_unique<AppModel>(std::move(environment));
    delegate_ = new AppDelegate(this);
    delegate_->pageHoldsEdits = [this] { return reader_->holdsLiveEdits(); };
    delegate_->settlePageEdits = [this] { return reader_->settleEdits(); };
    makeRecordings(desktop);
    // The sidebar's recordings, their columns and the record buttons, made before any window.
    if (AppDelegate::recordingAvailable()) RecordingOffer::shared() = RecordingOfferViews::make(*recordings_);
    windows_ =
        new WindowRegistry([this](const QString& id, QMainWindow* window) { buildWindow(id, window); }, this);
    AppCommands::Hooks hooks;
    hooks.openWindow = [this](const QString& id) { windows_->open(id); };
    // The page to show was stored under "settings.tab" just before; a window already open is
    // told, since the settings file signals nothing.
    SettingsWindow::open() = [this] {
        // A newly made window is told as well: open() returns it with the central widget already
        // set by buildWindow.
        if (QMainWindow* window = windows_->open("settings"))
            if (auto* view = qobject_cast<SettingsView*>(window->centralWidget())) view->showStoredTab();
    };
    GraphWindowView::open() = [this] { windows_->open("graph"); };
    hooks.quit = [this] { requestQuit(); };
    if (AppDelegate::recordingAvailable()) hooks.record = [this] { recordings_->record(); };
    commands_ = new AppCommands(*model_, *reader_, hooks, this);
    installReaderTools();
    signals_ = new QuitSignals(this);
    connect(signals_, &QuitSignals::quitRequested, this, &QuilletApp::requestQuit);

    // Closing windows never ends the loop by itself: the delegate decides.
    QApplication::setQuitOnLastWindowClosed(false);
    // finish closes windows too, which can raise this signal again; requestQuit ignores it because
    // quitting_ is still set.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [this] {
        if (delegate_->shouldTerminateAfterLastWindowClosed()) requestQuit();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        manager.setRestartHint(QSessionManager::RestartNever);
        requestQuit();
    });
}

// Also runs after finish, where the registry is already empty and most hooks are null, so
// repeating those steps changes nothing. inspectorMaker is emptied only here. The unique_ptr
// members then go in reverse order of declaration: panel, hub, model.
QuilletApp::~QuilletApp() {
    windows_->closeAll();
    RecordingOffer::shared() = {};
    MainWindow::open() = nullptr;
    SettingsWindow::open() = nullptr;
    GraphWindowView::open() = nullptr;
    ReaderView::inspectorMaker() = nullptr;
}

void QuilletApp::installReaderTools() {
    // The inspector beside the reader column; it lives no longer than the reader.
    auto* inspectedReader = reader_.get();
    ReaderView::inspectorMaker() = [inspectedReader](AppModel& model, QWidget* parent) -> QWidget* {
        return new InspectorView(model, *inspectedReader, parent);
    };
    // The source editor in the reader column, following the reader's zoom.
    std::weak_ptr<ReaderController> weakReader = reader_;
    ReaderView::sourceEditorMaker() = [weakReader](const std::shared_ptr<EditorControlling>& editor,
                                                   double zoom, QWidget* parent) -> QWidget* {
        // Only an EditorController can be bound to this view; for another kind of editor, or none,
        // the caller gets null instead of a widget.
        auto controller = std::dynamic_pointer_cast<EditorController>(editor);
        if (!controller) return nullptr;
        auto* view = EditorControllerBinding::makeEditor(controller, zoom, parent);
        // The view starts at the given zoom and later changes arrive by signal. With the view as
        // context object, Qt drops the connection when the view is destroyed, so the captured raw
        // pointer is not used after that.
        if (auto reader = weakReader.lock())
            QObject::connect(reader.get(), &ReaderController::zoomChanged, view, [view, weakReader] {
                if (auto reader = weakReader.lock()) view->setZoom(reader->zoom());
            });
        return view;
    };

    auto& hooks = ReaderToolbar::sharedHooks();
    hooks.formatState = [weakReader] {
        auto reader = weakReader.lock();
        return reader ? reader->formatState() : FormatState{};
    };
    hooks.compare = [this](const DocumentRecord& record, const AppModel::ComparisonSource& source) {
        model_->compare(record, source);
    };
    hooks.exitComparison = [this] { reader_->exitComparison(model_->linkIndex()); };
    hooks.exportCurrent = [this](ReaderToolbar::ExportKind kind) {
        model_->exportCurrent(kind == ReaderToolbar::ExportKind::pdf ? Desktop::ExportType::pdf
                                                                     : Desktop::ExportType::html);
    };

    ReaderOverlays::Sources sources;
    sources.zoom = [weakReader] {
        auto reader = weakReader.lock();
        return reader ? reader->zoom() : 1.0;
    };
    sources.formatState = hooks.formatState;
    // The result is empty when the reader is gone, no live document is shown or the live object
    // has another type; a live document without text gives an empty string instead.
    sources.liveText = [weakReader]() -> std::optional<std::u16string> {
        auto reader = weakReader.lock();
        if (!reader) return std::nullopt;
        if (auto live = std::dynamic_pointer_cast<LiveDocument>(reader->live())) return live->text();
        return std::nullopt;
    };
    sources.notice = [this](const std::string& notice) { model_->setNotice(notice, NoticeKind::refusal); };
    overlays_ = new ReaderOverlays(*reader_, std::move(sources), this);
    // The reader is shared and may outlive the overlays, so the callbacks stored in it hold a
    // guarded pointer that turns null when the overlays are deleted.
    QPointer<ReaderOverlays> overlays(overlays_);
    reader_->onFormatBar = [overlays](const QVariantMap& body) {
        if (overlays) overlays->updateFormatBar(body);
    };
    reader_->onSourceRequest = [overlays](const QVariantMap& body) {
        if (overlays) overlays->showSourcePopover(body);
    };
    reader_->onDismissFormatBar = [overlays] {
        if (overlays) overlays->hideFormatBar();
    };
    // Another document, a reload, a comparison shown or left: the bar waits for a new report.
    for (auto signal : {&ReaderController::documentChanged, &ReaderController::stateChanged,
                        &ReaderController::comparisonTitleChanged})
        connect(reader_.get(), signal, overlays_, &ReaderOverlays::hideFormatBar);
    connect(reader_.get(), &ReaderController::formatStateChanged, overlays_,
            &ReaderOverlays::formatStateChanged);
}

// Makes the hub first, since the panel refers to it. The hub's callbacks reach the panel through
// the member and test it at each call: it is null until the panel is made and again once finish
// has reset it.
void QuilletApp::makeRecordings(std::shared_ptr<Desktop> desktop) {
    RecordingLibrary::Environment environment;
    environment.recorder.engine = std::make_shared<PocketSphinxEngine>();
    environment.makePlayer = [] { return std::make_unique<MediaAudioPlayer>(); };
    environment.chooseFolder = [](const std::string& start) -> std::optional<std::string> {
        QFileDialog panel(nullptr, QString(), QString::fromStdString(start));
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        panel.setLabelText(QFileDialog::Accept, "选择");
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
        return panel.selectedFiles().first().toStdString();
    };
    environment.activate = [desktop] { desktop->activate(); };
    environment.hasVisibleMainWindow = [this] {
        auto* window = windows_ ? windows_->window("main") : nullptr;
        return window && window->isVisible();
    };
    environment.openMainWindow = [] {
        // open() returns a reference to the stored function: the first use tests it, the second
        // pair of parentheses runs it. Calling it while empty would throw std::bad_function_call.
        if (MainWindow::open()) MainWindow::open()();
    };
    environment.showPanel = [this] {
        if (recorderPanel_) recorderPanel_->show();
    };
    environment.hidePanel = [this] {
        if (recorderPanel_) recorderPanel_->close();
    };
    recordings_ = std::make_unique<RecordingLibrary>(std::move(environment));
    delegate_->setRecordings(recordings_.get());

    auto panel = RecorderPanelController::Environment::system();
    // environment was moved into the hub above, so the check is copied from there.
    panel.hasVisibleMainWindow = recordings_->environment().hasVisibleMainWindow;
    // Closing the panel runs inside one of its buttons: the quit comes after that click.
    panel.quit = [this] { QMetaObject::invokeMethod(this, &QuilletApp::requestQuit, Qt::QueuedConnection); };
    recorderPanel_ = std::make_unique<RecorderPanelController>(*recordings_, std::move(panel));
    delegate_->isRecorderPanelVisible = [this] { return recorderPanel_ && recorderPanel_->isVisible(); };
}

// Opening the window runs buildWindow and with it startUp, and a QCoro task runs at once up to its
// first suspension. The delegate therefore has its model before these URLs are handed over.
void QuilletApp::start(const QStringList& urls) {
    windows_->open("main");
    if (!urls.isEmpty()) delegate_->open(urls);
}

// The registry calls this inside open(), after the frame is restored and before the window is
// shown. A main window closed and opened again is a new one, so start-up runs again for it.
void QuilletApp::buildWindow(const QString& id, QMainWindow* window) {
    if (id == "main") {
        window->setCentralWidget(new RootView(*model_, window));
        commands_->fillMenuBar(window->menuBar());
        QPointer<QuilletApp> self(this);
        MainWindow::open() = [self] {
            if (self) self->windows_->open("main");
        };
        (void)startUp();
    } else if (id == "graph") {
        auto showMainWindow = [] {
            if (MainWindow::open()) MainWindow::open()();
        };
        window->setCentralWidget(new GraphWindowView(*model_, showMainWindow, window));
        commands_->fillMenuBar(window->menuBar());
    } else {
        // Only "settings" gets here: the registry returns null for an id outside its scenes before
        // it calls the builder.
        window->setCentralWidget(new SettingsView(*model_, window));
    }
}

QCoro::Task<> QuilletApp::startUp() {
    ++startUpsRun_;
    delegate_->setModel(model_.get());
    delegate_->flushPendingURLs();
    QPointer<QuilletApp> self(this);
    auto launching = model_->launch();
    co_await launching;
    // While launch was suspended, the application may have been destroyed or finish may have reset
    // the hub. self is tested first, because recordings_ cannot be read from a destroyed object.
    if (!self || !recordings_) co_return;
    auto starting = recordings_->start(model_.get());
    co_await starting;
}

// Two SIGTERMs in a row ask the delegate once, as the second finds quitting_ set. A reply of now
// runs finish directly, cancel clears the flag so that a later request can ask again, and
// otherwise it stays set until the callback brings finish.
void QuilletApp::requestQuit() {
    if (quitting_) return;
    quitting_ = true;
    QPointer<QuilletApp> self(this);
    // A later reply comes from inside the saving task: the quit runs after that task has ended
    // and let go of the editor, which holds the library the quit stops.
    auto reply = delegate_->shouldTerminate([self] {
        if (!self) return;
        QTimer::singleShot(0, self.data(), [self] {
            if (self) self->finish();
        });
    });
    if (reply == AppDelegate::TerminateReply::now) finish();
    if (reply == AppDelegate::TerminateReply::cancel) quitting_ = false;
}

// Users go before what they use: windows and commands read the model, and the hub reports to it.
// Moving stopLibrary up would destroy the model under them.
void QuilletApp::finish() {
    windows_->closeAll();
    RecordingOffer::shared() = {};
    MainWindow::open() = nullptr;
    SettingsWindow::open() = nullptr;
    GraphWindowView::open() = nullptr;
    // The menu bar reads the model; it goes before the model does.
    delete commands_;
    // Deleting a child takes it off its parent's list, so the QObject destructor does not delete
    // it twice.
    commands_ = nullptr;
    // The panel's views read the hub; the hub goes before the model it reports to. Its
    // recording, if any, was stopped and saved.
    recorderPanel_.reset();
    recordings_.reset();
    // The page's live document holds the shown document's editor, and the editor the library:
    // the reader lets go of them before the library is stopped (the quit rule saved the text).
    reader_->clear();
    stopLibrary();
    Q_EMIT finished();
    QCoreApplication::exit(0);
}

// Stops the library in two phases under one deadline: a helper thread shuts the service down, then
// a loop waits for the remaining holders to release it. A shutdown that takes 5 of the 8 seconds
// leaves at most 3 for the loop.
void QuilletApp::stopLibrary() {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + shutdownBound;
    // The model first: its event consumer and tasks must not outlive the service's stream.
    model_.reset();
    auto service = LibraryHub::reset();
    // Watches the service without keeping it alive. With no service it counts as expired from the
    // start, and the loop below waits only for the pool.
    std::weak_ptr<LibraryService> released = service;
    if (service) {
        std::mutex mutex;
        std::condition_variable stopped;
        bool done = false;
        // Joined below, or left behind when the bound passes and the process ends without it.
        std::thread stopping([&, service = std::move(service)]() mutable {
            // The thread owns the local reference and drops it before done is set, so a reference
            // left after the wait belongs to someone else.
            service->shutdown();
            service.reset();
            std::lock_guard lock(mutex);
            done = true;
            stopped.notify_one();
        });
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a notification sent before the wait began.
        if (!stopped.wait_until(lock, deadline, [&] { return done; })) {
            Logger("app").error("退出时文库未能在 %lld 秒内停下，直接结束。",
                                static_cast<long long>(shutdownBound.count()));
            // _Exit runs no destructors. Returning instead would destroy a joinable std::thread,
            // which terminates the process.
            std::_Exit(0);
        }
        lock.unlock();
        // The thread uses locals of this block by reference, so it must have ended before the
        // block does.
        stopping.join();
    }
    // Model tasks that were waiting on background calls still hold the service; let them run
    // to their end so that the last reference goes and the database closes.
    while (Clock::now() < deadline) {
        // Each round gives the pool up to 10 ms, then delivers posted events so that waiting
        // coroutines can resume and let go. User input is held back, so no click starts new work
        // during the teardown.
        BackgroundCall::pool().waitForDone(10);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        // Both tests are needed: a coroutine may still hold the service while the pool is idle,
        // and a pool call may run without holding it.
        if (released.expired() && BackgroundCall::pool().activeThreadCount() == 0) return;
    }
    // Running out of time here, unlike in the first phase, does not end the process at once:
    // finish goes on and the loop ends normally.
    Logger("app").error("退出时文库仍被占用，数据库连接未能关闭。");
}

} // namespace quillet
