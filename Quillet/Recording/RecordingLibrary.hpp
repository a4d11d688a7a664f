// The recordings hub: the list of every recording, the list's selection, the recording the last
// stop produced (the panel shows its detail), the one Recorder, and one RecordingDocument per
// opened recording. It starts and stops recordings, rescues recordings a crash cut off, imports
// audio files, moves recordings to the Trash, picks the language model for polish and summary,
// and brings an exported note into view in the library window.
//
// GUI thread only; one per process, owned by the application and started once after the model's
// launch. Disk work (listing, durations, compression, copies) runs off the GUI thread and is
// awaited in coroutines. Only the list, the selection and the finished id are observed, and they
// announce a change only when they differ. The recorder panel and the window system are reached
// through hooks, so the hub runs without any window in tests.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingLanguageModel.hpp"
#include "LibraryCore/Recordings/RecordingStore.hpp"
#include "Model/AppModel.hpp"
#include "Platform/Log.hpp"
#include "Recording/AudioPlayer.hpp"
#include "Recording/Recorder.hpp"

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace quillet {

class RecordingDocument;

class RecordingLibrary final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        std::string folder = RecordingStore::defaultFolder();
        // The recorder's engine, microphone, clock and activity; the clock also times the open
        // recordings' delayed saves and playback.
        Recorder::Environment recorder;
        // A player for an open recording's audio; null means no playback.
        std::function<std::unique_ptr<AudioPlayer>()> makePlayer;
        // The recorder panel of the views.
        std::function<void()> showPanel = [] {};
        std::function<void()> hidePanel = [] {};
        // A folder panel that starts at the given folder; none when cancelled.
        std::function<std::optional<std::string>(const std::string&)> chooseFolder = [](const std::string&) {
            return std::optional<std::string>();
        };
        // The window system: raise the application, whether a main window is on screen, open one.
        std::function<void()> activate = [] {};
        std::function<bool()> hasVisibleMainWindow = [] { return true; };
        std::function<void()> openMainWindow;
        // The stored AI key for a service address; blocking, called off the GUI thread.
        std::function<std::optional<std::string>(const std::string&)> readKey;
        // The on-device model; throws with the reason it cannot be used.
        std::function<std::shared_ptr<RecordingLanguageModel>()> makeOnDeviceModel;
    };

    static constexpr const char* importFailure = "”无法导入：不是能读取的音频文件。";

    explicit RecordingLibrary(Environment environment, QObject* parent = nullptr);
    ~RecordingLibrary() override;

    const RecordingStore& store() const { return store_; }
    Recorder& recorder() { return *recorder_; }
    const Environment& environment() const { return environment_; }
    const Logger& logger() const { return logger_; }
    AppModel* appModel() const { return appModel_; }

    const std::vector<Recording>& recordings() const { return recordings_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> id);
    const std::optional<std::string>& finishedID() const { return finishedID_; }

    // Reads the list and rescues interrupted recordings, once; later calls only take the model.
    QCoro::Task<> start(AppModel* model);
    // Replaces the recording of the same id in place, or adds it in order of creation.
    void upsert(const Recording& recording);
    // The open recording of that id; none for an unknown id or one still being recorded.
    RecordingDocument* document(const std::string& id);
    // Shows the panel and starts a recording when the recorder is free.
    void record();
    // Stops the recorder and shows the result in the panel, or closes the panel.
    QCoro::Task<> stopRecording();
    // Gives up a preparing or failed start, ends the finished recording's playback, hides the panel.
    void closePanel();
    // Imports the files one after another; each becomes a recording that is then transcribed.
    QCoro::Task<> importAudio(std::vector<std::string> paths);
    // Moves a recording's files to the Trash; everything but the recording under way can go.
    void trash(const std::string& id);
    // The cloud model when a key and the library service exist, else the on-device model.
    // Throws RecordingAIError (budget) or NeedsCloudKey.
    QCoro::Task<std::shared_ptr<RecordingLanguageModel>> languageModel();
    // Brings the library window forward and opens the exported note there.
    void reveal(const std::string& notePath);

    // Whether a file can be imported as audio: an "audio/*" media type, or a known audio
    // extension (the media database does not know every container the recorder writes).
    static bool isAudioFile(const std::string& path);

signals:
    void recordingsChanged();
    void selectedIDChanged();
    void finishedIDChanged();

private:
    template <class T> void assign(T& stored, T value, void (RecordingLibrary::*changed)()) {
        if (stored == value) return;
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }
    void setFinishedID(std::optional<std::string> id);
    void stopPlayback(const std::optional<std::string>& id);
    QCoro::Task<> recoverInterrupted();
    void forget(const std::string& id);

    RecordingStore store_;
    Environment environment_;
    Recorder* recorder_;
    std::vector<Recording> recordings_;
    std::optional<std::string> selectedID_;
    std::optional<std::string> finishedID_;
    QPointer<AppModel> appModel_;
    std::map<std::string, RecordingDocument*> documents_;
    bool started_ = false;
    Logger logger_{"recording"};
};

} // namespace quillet
