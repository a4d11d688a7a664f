// Renders pages whose text their scripts build, for the web clipper: each request gets a fresh
// off-the-record profile and a 1280 × 900 web view that is never shown, loads the address, and
// answers the document's outer HTML 1.5 s after the load finished, or none when the load
// failed or did not finish within 15 s. Only http, https and about navigations are allowed
// (main frame and subframes); downloads are cancelled; nothing is kept between two requests.
// Lives on the GUI thread: requests are served one after the other in call order, so at most
// one web view exists at a time. Worker threads reach it through renderFromWorker(), which
// must never run on the GUI thread itself (it waits for that thread's answer).
#pragma once

#include "DocumentImport/Web/WebClipper.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QTimer;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace quillet {

class RenderedPageLoader : public QObject {
    Q_OBJECT

public:
    struct Limits {
        std::chrono::milliseconds load{15000};  // for the main frame to finish loading
        std::chrono::milliseconds settle{1500}; // for scripts started at the end of the load
    };
    using Answer = std::function<void(std::optional<QString> html)>;

    static constexpr int width = 1280;
    static constexpr int height = 900;

    // The process's loader, made on first use on the GUI thread and kept until the application
    // object goes away.
    static RenderedPageLoader& shared();

    explicit RenderedPageLoader(QObject* parent = nullptr);
    explicit RenderedPageLoader(Limits limits, QObject* parent = nullptr);
    // Requests still waiting are answered with none.
    ~RenderedPageLoader() override;

    // GUI thread. Queues a render; `answer` is called on the GUI thread once it is done.
    void html(const QUrl& url, Answer answer);

    // The clipper's render callback: asks the shared loader from a worker thread and waits.
    // Gives none on the GUI thread (where waiting would never end) and without an application.
    static std::optional<std::string> renderFromWorker(const Url& url);
    static WebClipper::Render renderCallback();

    // Whether a navigation to the address may go ahead (scheme http, https or about).
    static bool allowsNavigation(const QUrl& url);

Q_SIGNALS:
    // For observers and tests: a web view was made for the address, and later released.
    void pageCreated(const QUrl& url);
    void pageReleased(const QUrl& url);
    // A navigation or a download the loader refused.
    void navigationRefused(const QUrl& url);
    void downloadRefused(const QUrl& url);

private:
    struct Request {
        QUrl url;
        Answer answer;
    };
    class FilteringPage;

    void startNext();
    void load(const Request& request);
    // Ends the wait for the current load; only the first call per load counts.
    void resume(bool finished);
    void readPage();
    void finish(std::optional<QString> html);

    Limits limits_;
    std::deque<Request> queue_;
    std::optional<Request> current_;
    bool waiting_ = false; // the current load's finish, failure or time-out is still awaited
    QWebEngineProfile* profile_ = nullptr;
    QWebEnginePage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace quillet
