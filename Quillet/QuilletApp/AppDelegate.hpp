// Receives what the desktop asks the application to open — "quillet" links and files, from
// the first start's arguments or forwarded by a second start — keeps it until the model is
// attached, and hands it over: links one by one (at once when the library is ready, else to
// the model's queue, which runs at the end of the launch), files as one list. It also decides
// whether closing the last window quits and whether a quit may go ahead now or only after the
// edited text has been saved. Main thread only.
//
// The links are kept as the text that arrived: the scheme must be exactly "quillet" as
// written, and a parsed URL would already have lower-cased it.
#pragma once

#include "Model/AppModel.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace quillet {

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { cancel, now, later };

    // Whether this system records audio; it does not yet, so the last window always quits and
    // nothing asks about a recording.
    static bool recordingAvailable() { return false; }

    explicit AppDelegate(QObject* parent = nullptr);

    void setModel(AppModel* model) { model_ = model; }
    AppModel* model() const { return model_; }
    const QStringList& pendingURLs() const { return pendingURLs_; }

    // Links and files from the desktop, in order; then hands over what it can.
    void open(const QStringList& urls);
    void flushPendingURLs();
    bool shouldTerminateAfterLastWindowClosed() const;
    // `now`: quit at once. `later`: the unsaved text is being written; `reply` is called when
    // that is over, and the quit goes on.
    TerminateReply shouldTerminate(std::function<void()> reply);

    // Executes one link; the model's link handler unless a test replaces it.
    std::function<void(AppModel&, const QUrl&)> handleLink;

    // The scheme as written, or empty when the text has none.
    static QString rawScheme(const QString& url);

private:
    QPointer<AppModel> model_;
    QStringList pendingURLs_;
};

} // namespace quillet
