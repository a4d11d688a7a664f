// One open recording: a working copy of its metadata, the tab the detail view shows, the four
// jobs that run on it (transcription, polish, summary, export) with one state each, the export
// settings, a pending request for a cloud key, and playback of its audio. The recordings hub
// makes one per recording on first request and keeps it until the recording goes to the Trash,
// so every view of a recording shares it.
//
// Main thread only. Jobs run as main-thread coroutines that await their blocking work (the
// language model, the speech recogniser, the note's file write) off the main thread; a job
// never throws to its caller, it ends in a state. Starting a running job joins it. Every
// observable value announces a change only when it differs; the key request announces every
// write. Delays go through the hub's clock.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingMarkdown.hpp"
#include "Support/TaskCancellation.hpp"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

namespace quillet {

class AudioPlayer;
class RecordingLibrary;

class RecordingDocument final : public QObject {
    Q_OBJECT

public:
    enum class Tab { transcript, polished, summary };
    static constexpr Tab allTabs[] = {Tab::transcript, Tab::polished, Tab::summary};
    // The captions of the detail view's tab picker: "原文", "润色", "总结".
    static std::string caption(Tab tab);
    static std::optional<Tab> tab(const std::string& caption);

    struct Job {
        enum class Kind { running, failed, needsKey, idle };
        Kind kind = Kind::idle;
        std::string text; // the label while running, else the message
        std::optional<double> fraction;

        static Job running(std::string label, std::optional<double> fraction = std::nullopt) {
            return {Kind::running, std::move(label), fraction};
        }
        static Job failed(std::string message) { return {Kind::failed, std::move(message), std::nullopt}; }
        static Job needsKey(std::string message) {
            return {Kind::needsKey, std::move(message), std::nullopt};
        }
        static Job idle() { return {}; }
        bool isRunning() const { return kind == Kind::running; }
        bool operator==(const Job&) const = default;
    };

    struct KeyRequest {
        enum class Resume { generate, exportNote };
        QUuid id = QUuid::createUuid();
        Resume resume = Resume::generate;
        Tab tab = Tab::summary; // for `generate`

        static KeyRequest generate(Tab tab) { return {QUuid::createUuid(), Resume::generate, tab}; }
        static KeyRequest exportNote() { return {QUuid::createUuid(), Resume::exportNote, Tab::summary}; }
    };

    enum class Playback { keepState, play };

    static constexpr const char* optionsKey = "recording.exportOptions";
    static constexpr const char* folderKey = "recording.exportFolder";
    static constexpr std::chrono::milliseconds titleSaveDelay{400};
    static constexpr std::chrono::milliseconds playbackPollInterval{100};
    static constexpr const char* noTranscriptMessage = "还没有转写文字。先在“原文”里转写。";

    // Only the hub creates documents: its store, clock, models and hooks serve every job.
    RecordingDocument(Recording recording, RecordingLibrary& library, QObject* parent = nullptr);
    ~RecordingDocument() override;

    const Recording& recording() const { return recording_; }
    // The hub that opened the document; none once the hub is gone.
    RecordingLibrary* library() const;
    const std::string& title() const { return recording_.title; }
    // Renames the working copy; the suggested file name follows, and the save comes 0.4 s after
    // the last change.
    void setTitle(std::string title);
    Tab tab() const { return tab_; }
    void setTab(Tab tab);
    const Job& transcribeJob() const { return transcribeJob_; }
    const Job& polishJob() const { return polishJob_; }
    const Job& summaryJob() const { return summaryJob_; }
    const Job& exportJob() const { return exportJob_; }
    const Job& job(Tab tab) const;
    const std::optional<std::string>& exportedURL() const { return exportedURL_; }
    const std::optional<KeyRequest>& keyRequest() const { return keyRequest_; }
    void setKeyRequest(std::optional<KeyRequest> request);
    RecordingMarkdown::Options options() const { return options_; }
    // Also stored as the preference for documents opened later.
    void setOptions(RecordingMarkdown::Options options);
    const std::string& fileName() const { return fileName_; }
    void setFileName(std::string name);
    const std::string& folder() const { return folder_; }
    // Also stored as the preference for documents opened later.
    void setFolder(std::string folder);
    bool isPlaying() const { return isPlaying_; }
    double currentTime() const { return currentTime_; }

    // The audio file of the recording in the hub's folder.
    std::string audioPath() const;
    // Saves the working copy (a failure is only logged) and hands it to the hub's list.
    void persist();

    void togglePlayback();
    // Moves playback to `seconds`, limited to the audio; a missing or unreadable file plays
    // nothing and says nothing.
    void seek(double seconds, Playback playback = Playback::keepState);
    void stopPlayback();
    // Cancels every job and the export, and stops playback.
    void cancelAll();
    // The folder panel; a chosen folder becomes `folder`.
    void chooseFolder();

    // Joins the tab's running job or starts it; the future is true when the job completed.
    QFuture<bool> start(Tab tab);
    void cancel(Tab tab);
    // Starts the export unless one runs.
    void exportNote();
    // Cancels the export and every job; the export is idle at once.
    void cancelExport();
    // The path itself when it is free, else the first free "<base> n.md" beside it.
    static std::string unusedURL(const std::string& path);

signals:
    void recordingChanged();
    void tabChanged();
    void transcribeJobChanged();
    void polishJobChanged();
    void summaryJobChanged();
    void exportJobChanged();
    void exportedURLChanged();
    void keyRequestChanged();
    void optionsChanged();
    void fileNameChanged();
    void folderChanged();
    void isPlayingChanged();
    void currentTimeChanged();

private:
    struct RunningTask {
        QFuture<bool> future;
        TaskCancellation cancellation;
    };

    template <class T> void assign(T& stored, T value, void (RecordingDocument::*changed)()) {
        if (stored == value) return;
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }
    void setRecording(Recording recording);
    void setJob(Tab tab, Job job);
    void setExportJob(Job job);
    void setPlaying(bool playing);
    void setCurrentTime(double seconds);

    QCoro::Task<> runJob(Tab tab, TaskCancellation cancellation, std::shared_ptr<class QPromise<bool>> done);
    QCoro::Task<bool> transcribe(TaskCancellation cancellation);
    QCoro::Task<bool> generate(Tab tab, TaskCancellation cancellation);
    void endJob(Tab tab, std::exception_ptr error, const TaskCancellation& cancellation);
    QCoro::Task<> runExport(TaskCancellation cancellation);
    // Step of the export that makes a missing summary or polished text; false ends the export.
    QCoro::Task<bool> generateForExport(Tab tab, std::string label, std::string failure,
                                        TaskCancellation cancellation);
    QCoro::Task<> scheduleSave(TaskCancellation cancellation);
    QCoro::Task<> tick(TaskCancellation cancellation);

    Recording recording_;
    Tab tab_;
    Job transcribeJob_, polishJob_, summaryJob_, exportJob_;
    std::optional<std::string> exportedURL_;
    std::optional<KeyRequest> keyRequest_;
    RecordingMarkdown::Options options_;
    std::string fileName_;
    std::string folder_;
    bool isPlaying_ = false;
    double currentTime_ = 0;

    QPointer<RecordingLibrary> library_;
    std::unique_ptr<AudioPlayer> player_;
    std::optional<TaskCancellation> tickTask_;
    std::map<Tab, RunningTask> tasks_;
    std::optional<RunningTask> exportTask_;
    std::optional<TaskCancellation> saveTask_;
};

} // namespace quillet
