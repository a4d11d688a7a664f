// Receives what the desktop asks the application to open — "quillet" links and files, from
// the first start's arguments or forwarded by a second start — keeps it until the model is
// attached, and hands it over: links one by one (at once when the library is ready, else to
// the model's queue, which runs at the end of the launch), files as one list. It also decides
// whether closing the last window quits and whether a quit may go ahead now or only after the
// edited text has been saved. While a recording is under way it asks before quitting, and a
// confirmed quit first waits for the recording's stop and save. Main thread only.
//
// The links are kept as the text that arrived: the scheme must be exactly "quillet" as
// written, and a parsed URL would already have lower-cased it.
#pragma once

#include "Model/AppModel.hpp"
#include "Recording/RecordingLibrary.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace quillet {

class AppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { cancel, now, later };

    // Whether the recorder is offered (the record command, the recordings in the sidebar, the
    // record buttons, the recorder panel). Always here: the audio and speech libraries are the
    // application's own dependencies, and a machine without a microphone gets the panel's
    // failure card when a recording starts.
    static bool recordingAvailable() { return true; }

    static constexpr const char* recordingQuitMessage = "正在录音，要结束并退出吗？";
    static constexpr const char* recordingQuitDetail = "录音会先保存好再退出，下次打开在侧栏“录音”里。";

    explicit AppDelegate(QObject* parent = nullptr);

    void setModel(AppModel* model) { model_ = model; }
    // The recordings hub whose recorder the quit rules consult.
    void setRecordings(RecordingLibrary* recordings) { recordings_ = recordings; }
    AppModel* model() const { return model_; }
    const QStringList& pendingURLs() const { return pendingURLs_; }

    // Links and files from the desktop, in order; then hands over what it can.
    void open(const QStringList& urls);
    void flushPendingURLs();
    bool shouldTerminateAfterLastWindowClosed() const;
    // `now`: quit at once. `later`: the page is handing over what it holds and the unsaved text
    // is being written; `reply` is called when that is over, and the quit goes on.
    TerminateReply shouldTerminate(std::function<void()> reply);

    // The reader's page: whether it may still hold typed keys the editor has not had yet, and
    // waiting until it has handed them over. None without a page.
    std::function<bool()> pageHoldsEdits;
    std::function<QCoro::Task<>()> settlePageEdits;

    // Executes one link, as written; the model's link handler unless a test replaces it.
    std::function<void(AppModel&, const QString&)> handleLink;
    // The quit question during a recording: true for "保存并退出". A modal alert unless a test
    // replaces it.
    std::function<bool()> confirmQuitWhileRecording;
    // Whether the recorder panel is on screen; none until the panel exists.
    std::function<bool()> isRecorderPanelVisible;

    // The scheme as written, or empty when the text has none.
    static QString rawScheme(const QString& url);

private:
    bool isRecordingUnderWay() const;
    // Unsaved text in the editor, or an editable page that may still hold typed keys.
    bool hasEditsToSave() const;

    QPointer<AppModel> model_;
    QPointer<RecordingLibrary> recordings_;
    QStringList pendingURLs_;
};

} // namespace quillet
