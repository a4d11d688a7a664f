// The application: the one model, the delegate, the windows and the menu bar, and the one way
// out. Every quit request — 退出, closing the last window, SIGTERM, the session's logout —
// goes through the delegate's quit rule; once it agrees, the windows close and the library
// service is stopped within a bound (its threads cancelled and joined, the database closed)
// before the event loop ends with status 0. Main thread only; one instance per process.
#pragma once

#include "Model/AppModel.hpp"
#include "QuilletApp/AppDelegate.hpp"
#include "QuilletApp/WindowRegistry.hpp"
#include "Reader/ReaderController.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Views/AppCommands.hpp"

#include <QObject>
#include <chrono>
#include <memory>

namespace quillet {

class ReaderOverlays;
class RecorderPanelController;

class QuitSignals;

class QuilletApp final : public QObject {
    Q_OBJECT

public:
    // How long the library may take to stop before the process ends without it.
    static constexpr std::chrono::seconds shutdownBound{8};

    // Registers the URL schemes the reader serves and shares the web view's graphics contexts;
    // before the QApplication exists.
    static void registerSchemes();

    explicit QuilletApp(QObject* parent = nullptr);
    ~QuilletApp() override;

    // Opens the main window (which runs the start-up task) and hands `urls` to the delegate.
    void start(const QStringList& urls);

    AppModel& model() { return *model_; }
    AppDelegate& delegate() { return *delegate_; }
    WindowRegistry& windows() { return *windows_; }
    AppCommands& commands() { return *commands_; }
    ReaderController& reader() { return *reader_; }
    RecordingLibrary& recordings() { return *recordings_; }
    // The recorder's floating window; its window exists from the first recording on.
    RecorderPanelController& recorderPanel() { return *recorderPanel_; }

    // The start-up task of the main window: model to the delegate, early URLs over, launch, and
    // the recordings hub's start.
    QCoro::Task<> startUp();
    // Whether a start-up task is running now, and how many ran.
    int startUpsRun() const { return startUpsRun_; }

public slots:
    // Asks the quit rule; quits now or once the edited text is saved.
    void requestQuit();

signals:
    // The event loop is about to end; everything of the library has stopped.
    void finished();

private:
    void buildWindow(const QString& id, QMainWindow* window);
    // The source editor, the toolbar's hooks, the format bar and the block source popover.
    void installReaderTools();
    void finish();
    void stopLibrary();
    void makeRecordings(std::shared_ptr<Desktop> desktop);

    std::shared_ptr<ReaderController> reader_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<RecordingLibrary> recordings_;
    // Its views read the hub, so it goes first.
    std::unique_ptr<RecorderPanelController> recorderPanel_;
    AppDelegate* delegate_;
    WindowRegistry* windows_;
    AppCommands* commands_;
    ReaderOverlays* overlays_ = nullptr;
    QuitSignals* signals_;
    bool quitting_ = false;
    int startUpsRun_ = 0;
};

} // namespace quillet
