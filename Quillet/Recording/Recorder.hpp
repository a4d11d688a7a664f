// The application's one voice recording at a time: it prepares speech recognition, creates the
// recording in the recordings folder, captures through an AudioPipeline while the recogniser
// transcribes live, keeps the level history, the clock, the silence warning and the marks,
// autosaves every few seconds, and pauses, resumes, cancels and stops.
//
// GUI thread only; the audio and recognition threads reach it only through queued calls that
// carry the capture they belong to, so a late level or result of an ended capture is dropped.
// Each preparation carries a generation: cancelling or starting anew makes an older preparation
// stale, and a stale preparation cleans up only what it made itself (its files, its analysis, its
// pipeline, stopped before it is dropped) and never touches the recorder's state. Observable
// values announce a change only when they differ; the lists announce every append.
//
// Where the recogniser has no model for the user's language, the recording is made as audio
// only: no analysis, the file alone is written, the live transcript shows `audioOnlyNote`, and
// the stop saves the recording as needing transcription.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingStore.hpp"
#include "Platform/Log.hpp"
#include "Recording/AudioInput.hpp"
#include "Recording/RecordingActivity.hpp"
#include "Recording/RecordingClock.hpp"
#include "Recording/SpeechEngine.hpp"

#include <QFuture>
#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

namespace quillet {

class AudioPipeline;

class Recorder final : public QObject {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { preparing, failed, idle, recording, paused, finishing };
        Kind kind = Kind::idle;
        std::string message;            // preparing, failed
        std::optional<double> fraction; // preparing, while a speech model installs
        bool canOpenSettings = false;   // failed, after a refused microphone

        static Phase preparing(std::string message, std::optional<double> fraction = std::nullopt) {
            return {Kind::preparing, std::move(message), fraction, false};
        }
        // What the failure's message offers besides closing: the system's settings, where the
        // microphone can be allowed.
        enum class Remedy : bool { none, openSettings };
        static Phase failed(std::string message, Remedy remedy) {
            return {Kind::failed, std::move(message), std::nullopt, remedy == Remedy::openSettings};
        }
        static Phase idle() { return {}; }
        static Phase recording() { return {Kind::recording, {}, std::nullopt, false}; }
        static Phase paused() { return {Kind::paused, {}, std::nullopt, false}; }
        static Phase finishing() { return {Kind::finishing, {}, std::nullopt, false}; }
        // Preparing, recording, paused or finishing: the shell asks before quitting.
        bool isUnderWay() const { return kind != Kind::idle && kind != Kind::failed; }
        bool operator==(const Phase&) const = default;
    };

    // Who asks for a stop. The quit waits for a stop that is already running, so the
    // application never ends in the middle of a save.
    enum class StopRequest { user, quit };

    struct Environment {
        std::shared_ptr<SpeechEngine> engine;
        // The microphone of each capture; null means the system's.
        std::function<std::unique_ptr<AudioInput>()> makeInput;
        // The record permission; by default the platform's (Linux grants it at once).
        std::function<QFuture<bool>()> requestPermission;
        // The locale to transcribe in (throws RecorderError::unsupportedLanguage); the default
        // asks the system's locale and languages.
        std::function<std::string(const SpeechEngine&)> chooseLocale;
        RecordingActivity::Begin beginActivity = RecordingActivity::logind();
        std::shared_ptr<RecordingClock> clock = RecordingClock::system();
        // The wall-clock time that names and dates a new recording.
        std::function<Date()> now = [] { return Date::now(); };
    };

    static constexpr std::size_t levelCount = 48;
    static constexpr float soundLevel = 0.12f;
    static constexpr std::chrono::milliseconds tickInterval{250};
    static constexpr std::chrono::seconds silenceAfter{10};
    static constexpr std::chrono::seconds autosaveAfter{5};
    static constexpr double minimumSeconds = 0.5;
    static constexpr const char* preparingMessage = "正在准备…";
    static constexpr const char* installingMessage = "正在准备语音模型（第一次使用要下载，本机转写需要）";
    static constexpr const char* audioOnlyNote =
        "这台电脑的本机转写不支持当前语言，这次只录音，之后可以再转写。";

    Recorder(RecordingStore store, Environment environment, QObject* parent = nullptr);
    ~Recorder() override;

    const Phase& phase() const { return phase_; }
    double elapsed() const { return elapsed_; }
    const std::vector<float>& levels() const { return levels_; }
    const std::vector<Recording::Segment>& segments() const { return segments_; }
    const std::string& volatileText() const { return volatileText_; }
    bool isSilent() const { return isSilent_; }
    const std::vector<double>& marks() const { return marks_; }
    const std::optional<Recording>& current() const { return current_; }
    // Shown in place of the live transcript's placeholder: set while an audio-only capture runs.
    const std::optional<std::string>& transcriptNote() const { return transcriptNote_; }
    const RecordingStore& store() const { return store_; }

    // In idle or failed: prepares and starts a capture; the phase changes once that runs.
    void start();
    // Preparing: gives the start up at once. Failed: back to idle. Otherwise nothing.
    void cancel();
    void pause();
    void resume();
    void mark();
    // Ends the capture: the final results, the 0.5 s minimum, compression and the final save.
    // None at once when nothing can be stopped; a quit's request waits for a running stop.
    QCoro::Task<std::optional<Recording>> stop(StopRequest request = StopRequest::user);

    // Every recording the recorder saves, also the first save of a capture and failed writes.
    std::function<void(const Recording&)> onSaved = [](const Recording&) {};

    // "新录音 " and the date with the abbreviated month, the day, the hour and the minutes in the
    // user's locale.
    static std::string defaultTitle(Date date);

signals:
    void phaseChanged();
    void elapsedChanged();
    void levelsChanged();
    void segmentsChanged();
    void volatileTextChanged();
    void isSilentChanged();
    void marksChanged();
    void currentChanged();
    void transcriptNoteChanged();

private:
    template <class T> void assign(T& stored, T value, void (Recorder::*changed)()) {
        if (stored == value) return;
        stored = std::move(value);
        Q_EMIT(this->*changed)();
    }
    void setPhase(Phase phase) { assign(phase_, std::move(phase), &Recorder::phaseChanged); }

    QCoro::Task<> prepareAndStart(std::uint64_t generation);
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    void listen(std::uint64_t capture);
    void take(std::uint64_t capture, const SpeechResult& result);
    void push(std::uint64_t capture, float level);
    QCoro::Task<> runClock(std::uint64_t capture, TaskCancellation cancellation);
    // One tick; true when the capture must end because the pipeline failed.
    bool tick();
    void save(const Recording& recording);
    void teardown();
    void endActivity();
    QCoro::Task<std::optional<Recording>> finish();
    void removeFiles(const Recording& recording) const;

    // Observable state.
    Phase phase_;
    double elapsed_ = 0;
    std::vector<float> levels_ = std::vector<float>(levelCount, 0.0f);
    std::vector<Recording::Segment> segments_;
    std::string volatileText_;
    bool isSilent_ = false;
    std::vector<double> marks_;
    std::optional<Recording> current_;
    std::optional<std::string> transcriptNote_;

    RecordingStore store_;
    Environment environment_;
    std::unique_ptr<AudioPipeline> pipeline_;
    bool pipelineStopped_ = false;
    std::unique_ptr<SpeechAnalysis> analysis_;
    std::shared_ptr<AnalyzerInputStream> analyzerInput_;
    std::optional<TaskCancellation> clockTask_;
    // Finished when the live results have ended (or there were none to wait for).
    std::optional<QFuture<void>> resultsEnded_;
    std::unique_ptr<RecordingActivity::Token> activity_;
    RecordingClock::Instant lastSound_;
    RecordingClock::Instant lastSave_;
    // Which preparation may still change the recorder, and which capture its queued levels and
    // results belong to.
    std::uint64_t generation_ = 0;
    std::uint64_t capture_ = 0;
    // Finished when the stop under way has saved or discarded its recording.
    std::optional<QFuture<void>> stopping_;
    Logger logger_{"recording"};
};

} // namespace quillet
