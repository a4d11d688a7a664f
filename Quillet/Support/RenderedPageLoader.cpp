#include "Support/RenderedPageLoader.hpp"

#include "DocumentImport/Web/WebFetcher.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <future>
#include <memory>

namespace quillet {

// The page that asks the loader about every navigation of its frames.
class RenderedPageLoader::FilteringPage : public QWebEnginePage {
public:
    FilteringPage(QWebEngineProfile* profile, RenderedPageLoader* loader)
        : QWebEnginePage(profile, nullptr), loader_(loader) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (allowsNavigation(url)) return true;
        if (loader_) Q_EMIT loader_->navigationRefused(url);
        return false;
    }
    // New windows (target="_blank", window.open) are not opened.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    QPointer<RenderedPageLoader> loader_;
};

RenderedPageLoader& RenderedPageLoader::shared() {
    static QPointer<RenderedPageLoader> instance;
    if (!instance) instance = new RenderedPageLoader(QCoreApplication::instance());
    return *instance;
}

RenderedPageLoader::RenderedPageLoader(QObject* parent) : RenderedPageLoader(Limits{}, parent) {}

RenderedPageLoader::RenderedPageLoader(Limits limits, QObject* parent) : QObject(parent), limits_(limits) {
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
}

RenderedPageLoader::~RenderedPageLoader() {
    // Answer everyone still waiting, then drop the web view before its profile.
    std::deque<Request> pending = std::move(queue_);
    if (current_) pending.push_front(std::move(*current_));
    current_.reset();
    delete view_;
    delete page_;
    delete profile_;
    for (Request& request : pending)
        if (request.answer) request.answer(std::nullopt);
}

bool RenderedPageLoader::allowsNavigation(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about");
}

void RenderedPageLoader::html(const QUrl& url, Answer answer) {
    queue_.push_back(Request{url, std::move(answer)});
    if (!current_) startNext();
}

void RenderedPageLoader::startNext() {
    if (current_ || queue_.empty()) return;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    load(*current_);
}

void RenderedPageLoader::load(const Request& request) {
    // A profile without a storage name is off the record: cookies, cache and storage live in
    // memory and go with it.
    profile_ = new QWebEngineProfile();
    profile_->setHttpUserAgent(QString::fromUtf8(WebFetcher::userAgent.data(),
                                                 static_cast<qsizetype>(WebFetcher::userAgent.size())));
    profile_->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                download->cancel();
                Q_EMIT downloadRefused(download->url());
            });
    page_ = new FilteringPage(profile_, this);
    // A view gives the page its size; it is never shown.
    view_ = new QWebEngineView();
    view_->setPage(page_);
    view_->resize(width, height);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) { resume(ok); });
    Q_EMIT pageCreated(request.url);

    waiting_ = true;
    timer_->disconnect();
    connect(timer_, &QTimer::timeout, this, [this] { resume(false); });
    timer_->start(limits_.load);
    page_->load(request.url);
}

void RenderedPageLoader::resume(bool finished) {
    if (!waiting_) return;
    waiting_ = false;
    timer_->stop();
    timer_->disconnect();
    if (!finished) {
        finish(std::nullopt);
        return;
    }
    connect(timer_, &QTimer::timeout, this, [this] { readPage(); });
    timer_->start(limits_.settle);
}

void RenderedPageLoader::readPage() {
    timer_->disconnect();
    QPointer<QWebEnginePage> page = page_;
    QPointer<RenderedPageLoader> self(this);
    page_->runJavaScript(QStringLiteral("document.documentElement.outerHTML"),
                         QWebEngineScript::ApplicationWorld, [self, page](const QVariant& value) {
                             // A late answer from a page already released has nobody to go to.
                             if (!self || !page || page != self->page_) return;
                             if (value.typeId() == QMetaType::QString)
                                 self->finish(value.toString());
                             else
                                 self->finish(std::nullopt);
                         });
}

void RenderedPageLoader::finish(std::optional<QString> html) {
    page_->disconnect(this);
    page_->triggerAction(QWebEnginePage::Stop);
    std::optional<Request> request = std::move(current_);
    current_.reset();
    // The web view, its page and the profile go in that order, after the signal that got us
    // here has returned; only then does the next request make its own.
    QWebEngineView* view = view_;
    QWebEnginePage* page = page_;
    QWebEngineProfile* profile = profile_;
    view_ = nullptr;
    page_ = nullptr;
    profile_ = nullptr;
    QTimer::singleShot(0, this,
                       [this, view, page, profile, request = std::move(request), html = std::move(html)] {
                           delete view;
                           delete page;
                           delete profile;
                           if (request) {
                               Q_EMIT pageReleased(request->url);
                               // Hold the slot until the answer has been given: a new request made from
                               // inside the answer waits its turn behind the queue.
                               current_ = Request{request->url, nullptr};
                               if (request->answer) request->answer(html);
                               current_.reset();
                           }
                           startNext();
                       });
}

std::optional<std::string> RenderedPageLoader::renderFromWorker(const Url& url) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) return std::nullopt;
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> answer = promise->get_future();
    const QUrl address(QString::fromStdString(url.string()));
    // If the application goes away first, the posted call is dropped with the promise, and the
    // wait ends with a broken promise.
    QMetaObject::invokeMethod(
        application,
        [promise, address] {
            shared().html(address, [promise](std::optional<QString> html) {
                promise->set_value(html ? std::optional<std::string>(html->toStdString()) : std::nullopt);
            });
        },
        Qt::QueuedConnection);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

WebClipper::Render RenderedPageLoader::renderCallback() {
    return [](const Url& url) { return renderFromWorker(url); };
}

} // namespace quillet
