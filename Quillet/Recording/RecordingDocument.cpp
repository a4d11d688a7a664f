/*
 * Keeps the state of one open recording and does the work on it: title edits, playback,
 * transcription, polishing, summarising and export as a Markdown note. Changes go through setters
 * that signal the view, and persist() writes recording_ to the store and passes it to the library.
 * start() runs one job per tab through runJob, which hands exceptions to endJob; an export uses
 * the same start() to produce missing parts before it renders. The coroutines hold a QPointer to
 * the document and test it after a wait before they touch members. Results are merged into a copy
 * of recording_ taken after the wait, so edits made meanwhile survive.
 */
#include "Recording/RecordingDocument.hpp"

#include "LibraryCore/Recordings/RecordingAI.hpp"
#include "Model/Preferences.hpp"
#include "Platform/CancellationToken.hpp"
#include "Recording/AudioPlayer.hpp"
#include "Recording/ExportedNote.hpp"
#include "Recording/NeedsCloudKey.hpp"
#include "Recording/RecorderError.hpp"
#include "Recording/RecordingLibrary.hpp"
#include "Recording/SpeechSetup.hpp"
#include "Support/BackgroundCall.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPromise>
#include <algorithm>
#include <atomic>
#include <qcoro/qcorofuture.h>

namespace quillet {
namespace {

// Must stay equal to the start of Recorder::defaultTitle, because generate() replaces a title with
// the summary's only while it still begins with this.
constexpr const char* defaultTitlePrefix = "新录音 ";

// A missing or non-integer setting gives the default options, while a stored 0 is a valid choice
// and is kept.
RecordingMarkdown::Options storedOptions() {
    const QVariant stored = Preferences::settings().value(RecordingDocument::optionsKey);
    bool isInteger = false;
    const int raw = stored.toInt(&isInteger);
    return {stored.isValid() && isInteger ? raw : RecordingMarkdown::Options::defaultValue};
}

std::string storedFolder(const std::string& fallback) {
    const QString stored = Preferences::settings().value(RecordingDocument::folderKey).toString();
    return stored.isEmpty() ? fallback : stored.toStdString();
}

} // namespace

// The captions double as lookup keys: tab() finds a tab by comparing against them, so two tabs
// must not share one.
std::string RecordingDocument::caption(Tab tab) {
    switch (tab) {
    case Tab::transcript:
        return "原文";
    case Tab::polished:
        return "润色";
    case Tab::summary:
        return "总结";
    }
    return {};
}

std::optional<RecordingDocument::Tab> RecordingDocument::tab(const std::string& caption) {
    for (const Tab tab : allTabs)
        if (RecordingDocument::caption(tab) == caption) return tab;
    return std::nullopt;
}

// The initialisers read recording_, not the parameter, which has been moved from by then. This
// relies on recording_ being declared before tab_ and fileName_.
RecordingDocument::RecordingDocument(Recording recording, RecordingLibrary& library, QObject* parent)
    : QObject(parent), recording_(std::move(recording)),
      tab_(recording_.summary ? Tab::summary : Tab::transcript), options_(storedOptions()),
      fileName_(RecordingMarkdown::suggestedFileName(recording_)),
      folder_(storedFolder(library.store().folder())), library_(&library) {}

RecordingDocument::~RecordingDocument() = default;

RecordingLibrary* RecordingDocument::library() const {
    return library_;
}

// --- state ---------------------------------------------------------------------------------

void RecordingDocument::setRecording(Recording recording) {
    assign(recording_, std::move(recording), &RecordingDocument::recordingChanged);
}

void RecordingDocument::setTitle(std::string title) {
    // Compared before the title changes, because afterwards the suggestion would already be the
    // new one. A file name the user edited differs from the suggestion and is left alone.
    const bool followsTitle = fileName_ == RecordingMarkdown::suggestedFileName(recording_);
    recording_.title = std::move(title);
    Q_EMIT recordingChanged();
    if (followsTitle) setFileName(RecordingMarkdown::suggestedFileName(recording_));
    // Typing saves once, after the last change.
    if (saveTask_) saveTask_->cancel();
    // A fresh cancellation for each change: the previous one is spent, and reusing it would end
    // the new delay at once.
    saveTask_ = TaskCancellation();
    (void)scheduleSave(*saveTask_);
}

// Waits titleSaveDelay, then persists. A cancelled sleep also finishes, only earlier, so the check
// after the wait is what keeps a superseded change from being written.
QCoro::Task<> RecordingDocument::scheduleSave(TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    auto clock = library_->environment().recorder.clock;
    auto sleeping = clock->sleep(titleSaveDelay, cancellation);
    co_await sleeping;
    if (!self || cancellation.isCancelled()) co_return;
    persist();
}

void RecordingDocument::setTab(Tab tab) {
    assign(tab_, tab, &RecordingDocument::tabChanged);
}

const RecordingDocument::Job& RecordingDocument::job(Tab tab) const {
    switch (tab) {
    case Tab::transcript:
        return transcribeJob_;
    case Tab::polished:
        return polishJob_;
    case Tab::summary:
        return summaryJob_;
    }
    return transcribeJob_;
}

void RecordingDocument::setJob(Tab tab, Job job) {
    switch (tab) {
    case Tab::transcript:
        assign(transcribeJob_, std::move(job), &RecordingDocument::transcribeJobChanged);
        break;
    case Tab::polished:
        assign(polishJob_, std::move(job), &RecordingDocument::polishJobChanged);
        break;
    case Tab::summary:
        assign(summaryJob_, std::move(job), &RecordingDocument::summaryJobChanged);
        break;
    }
}

void RecordingDocument::setExportJob(Job job) {
    assign(exportJob_, std::move(job), &RecordingDocument::exportJobChanged);
}

// Announces even an equal request, unlike the setters built on assign, so that a second attempt
// without a key asks again.
void RecordingDocument::setKeyRequest(std::optional<KeyRequest> request) {
    keyRequest_ = std::move(request);
    Q_EMIT keyRequestChanged();
}

void RecordingDocument::setOptions(RecordingMarkdown::Options options) {
    assign(options_, options, &RecordingDocument::optionsChanged);
    Preferences::settings().setValue(optionsKey, options_.rawValue);
}

void RecordingDocument::setFileName(std::string name) {
    assign(fileName_, std::move(name), &RecordingDocument::fileNameChanged);
}

void RecordingDocument::setFolder(std::string folder) {
    assign(folder_, std::move(folder), &RecordingDocument::folderChanged);
    Preferences::settings().setValue(folderKey, QString::fromStdString(folder_));
}

void RecordingDocument::chooseFolder() {
    if (!library_) return;
    if (auto chosen = library_->environment().chooseFolder(folder_)) setFolder(*chosen);
}

std::string RecordingDocument::audioPath() const {
    return library_ ? library_->store().audioURL(recording_) : std::string();
}

// A failed write is only logged; the library still receives the recording, so its list shows the
// edit although the disk does not have it.
void RecordingDocument::persist() {
    if (!library_) return;
    try {
        library_->store().save(recording_);
    } catch (const std::exception& error) {
        library_->logger().error("保存录音信息失败：%s", error.what());
    }
    library_->upsert(recording_);
}

// --- playback --------------------------------------------------------------------------------

void RecordingDocument::setPlaying(bool playing) {
    assign(isPlaying_, playing, &RecordingDocument::isPlayingChanged);
}

void RecordingDocument::setCurrentTime(double seconds) {
    assign(currentTime_, seconds, &RecordingDocument::currentTimeChanged);
}

// Creates the player on first use. It is stored only after the file has opened, so a failed
// attempt leaves player_ null and the next call tries again.
void RecordingDocument::seek(double seconds, Playback playback) {
    if (!player_) {
        if (!library_ || !library_->environment().makePlayer) return;
        auto player = library_->environment().makePlayer();
        if (!player || !player->open(audioPath())) return;
        player->prepareToPlay();
        player_ = std::move(player);
    }
    // Clamped to the file: with a duration of 60 s, a request for 75 becomes 60 and one for -3
    // becomes 0.
    player_->setCurrentTime(std::max(0.0, std::min(seconds, player_->duration())));
    // Read back from the player, so the display shows the position it really took.
    setCurrentTime(player_->currentTime());
    if (playback == Playback::play) {
        player_->play();
        setPlaying(true);
        // Ends the polling loop of an earlier play; otherwise every seek while playing would add
        // another loop.
        if (tickTask_) tickTask_->cancel();
        tickTask_ = TaskCancellation();
        (void)tick(*tickTask_);
    }
}

void RecordingDocument::togglePlayback() {
    if (isPlaying_) {
        if (player_) player_->pause();
        setPlaying(false);
        return;
    }
    // At the end (within 0.2 s of the stored duration) play starts over.
    const double from = currentTime_ >= recording_.duration - 0.2 ? 0.0 : currentTime_;
    // With a stored duration of 30 s, 29.9 restarts at 0 and 12 continues at 12. A stored duration
    // of 0 puts the limit at -0.2, so play then begins at 0 every time.
    seek(from, Playback::play);
}

// Polls the player for the position until it stops playing, which is also how reaching the end of
// the file turns isPlaying_ off.
QCoro::Task<> RecordingDocument::tick(TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    auto clock = library_->environment().recorder.clock;
    for (;;) {
        // Runs after every sleep too. The order matters: self must be tested before player_, which
        // is a member of a document that may be gone.
        if (cancellation.isCancelled() || !self || !player_) co_return;
        setCurrentTime(player_->currentTime());
        if (!player_->isPlaying()) {
            setPlaying(false);
            co_return;
        }
        auto sleeping = clock->sleep(playbackPollInterval, cancellation);
        co_await sleeping;
    }
}

void RecordingDocument::stopPlayback() {
    if (player_) {
        player_->stop();
        player_.reset();
    }
    setPlaying(false);
    if (tickTask_) tickTask_->cancel();
}

// Only requests the end of the jobs and does not wait for them. A pending title save is left out,
// so the last typed title is still written.
void RecordingDocument::cancelAll() {
    for (auto& [tab, task] : tasks_)
        task.cancellation.cancel();
    if (exportTask_) exportTask_->cancellation.cancel();
    stopPlayback();
}

// --- jobs ------------------------------------------------------------------------------------

QFuture<bool> RecordingDocument::start(Tab tab) {
    // A second request joins the running job and gets the same future, which lets an export wait
    // for a summary the user already started. Finished entries stay in tasks_, so the job's state
    // decides whether one is live.
    if (auto running = tasks_.find(tab); running != tasks_.end() && job(tab).isRunning())
        return running->second.future;
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    TaskCancellation cancellation;
    // Entered before runJob, which runs at once up to its first wait and may even end there:
    // without a transcript, generate() throws immediately and the returned future is already
    // finished with false.
    tasks_[tab] = {done->future(), cancellation};
    (void)runJob(tab, cancellation, done);
    return done->future();
}

void RecordingDocument::cancel(Tab tab) {
    if (auto running = tasks_.find(tab); running != tasks_.end()) running->second.cancellation.cancel();
}

QCoro::Task<> RecordingDocument::runJob(Tab tab, TaskCancellation cancellation,
                                        std::shared_ptr<QPromise<bool>> done) {
    QPointer<RecordingDocument> self(this);
    bool completed = false;
    try {
        if (tab == Tab::transcript) {
            auto running = transcribe(cancellation);
            completed = co_await running;
        } else {
            auto running = generate(tab, cancellation);
            completed = co_await running;
        }
    } catch (...) {
        // Turns the exception into the tab's final job state; completed stays false.
        if (self) endJob(tab, std::current_exception(), cancellation);
    }
    // Finished on every path, even when the document is gone, or a waiting export would hang. It
    // comes after endJob so that generateForExport reads the final job state.
    done->addResult(completed);
    done->finish();
}

QCoro::Task<bool> RecordingDocument::transcribe(TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    setJob(Tab::transcript, Job::running("正在转写"));
    auto engine = library_->environment().recorder.engine;
    if (!engine) throw RecorderError::unsupportedLanguage();
    // Carries the cancellation to the engine as a shared atomic flag, which outlives this
    // coroutine if the engine still holds it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancellation.onCancel([cancelled] { *cancelled = true; });
    // Ignored once the job has ended, so that a late report cannot set it back to running.
    auto progress = [self](double fraction, const QString& label) {
        if (self && self->transcribeJob_.isRunning())
            self->setJob(Tab::transcript, Job::running(label.toStdString(), fraction));
    };
    auto transcribing = SpeechSetup::transcribe(engine, audioPath(), progress, cancelled);
    SpeechSetup::Transcription result = co_await transcribing;
    if (!self) co_return false;
    Recording recording = recording_;
    recording.segments = std::move(result.segments);
    recording.locale = result.locale;
    recording.state = Recording::State::ready;
    setRecording(std::move(recording));
    if (cancellation.isCancelled()) {
        setJob(Tab::transcript, Job::idle());
        co_return false;
    }
    persist();
    setJob(Tab::transcript, Job::idle());
    co_return true;
}

QCoro::Task<bool> RecordingDocument::generate(Tab tab, TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    const std::string label = tab == Tab::polished ? "正在润色" : "正在总结";
    setJob(tab, Job::running(label));
    // Checked before a model is chosen, so an empty transcript is reported without first asking
    // for one.
    if (recording_.segments.empty()) throw RecordingMessage(noTranscriptMessage);
    auto choosing = library_->languageModel();
    std::shared_ptr<RecordingLanguageModel> model = co_await choosing;
    if (!self) co_return false;
    // Caught in endJob, which returns the tab to idle without a failure message.
    if (cancellation.isCancelled()) throw CancellationError();
    setJob(tab, Job::running(label, 0.0));

    // The worker takes a CancellationToken, so a cancel of the job is forwarded to it.
    CancellationToken token;
    cancellation.onCancel([token] { token.cancel(); });
    // Fractions come from the worker; each goes to the GUI thread on its own.
    auto progress = [self, tab, label](double fraction) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, tab, label, fraction] {
                // Tested here on the GUI thread, not in the worker: by the time the queued call
                // runs, the document may be destroyed or the job over.
                if (self && self->job(tab).isRunning()) self->setJob(tab, Job::running(label, fraction));
            },
            Qt::QueuedConnection);
    };
    // A snapshot for the worker, which must not read recording_ while the GUI thread can change
    // it.
    Recording recording = recording_;
    if (tab == Tab::polished) {
        auto polishing =
            BackgroundCall::run(BackgroundCall::Lane::aiService, [recording, model, progress, token] {
                return RecordingAI::polish(recording, *model, progress, token);
            });
        auto polished = co_await polishing;
        if (!self) co_return false;
        // Taken anew instead of reusing the snapshot, which would undo a title typed while the
        // model was working.
        recording = recording_;
        recording.polished = polished.take();
        setRecording(std::move(recording));
    } else {
        auto summarizing =
            BackgroundCall::run(BackgroundCall::Lane::aiService, [recording, model, progress, token] {
                return RecordingAI::summarize(recording, *model, progress, token);
            });
        auto summarized = co_await summarizing;
        if (!self) co_return false;
        RecordingSummary summary = summarized.take();
        recording = recording_;
        recording.summary = summary;
        setRecording(std::move(recording));
        // Replaces only a default title; one the user typed stays. setTitle also updates a file
        // name that still follows the title.
        if (recording_.title.starts_with(defaultTitlePrefix) && !summary.title.empty())
            setTitle(summary.title);
    }
    if (cancellation.isCancelled()) {
        setJob(tab, Job::idle());
        co_return false;
    }
    persist();
    setJob(tab, Job::idle());
    co_return true;
}

// Maps a job's exception to its final state: a cancellation becomes idle, a missing key asks for
// one, and the rest become failures. The specific handlers must precede the catch-all.
void RecordingDocument::endJob(Tab tab, std::exception_ptr error, const TaskCancellation& cancellation) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        setJob(tab, Job::idle());
    } catch (const TranscriptionCancelled&) {
        setJob(tab, Job::idle());
    } catch (const NeedsCloudKey& needsKey) {
        setJob(tab, Job::needsKey(needsKey.what()));
        // During an export the generation was started on its behalf, and exportJob_ is still
        // running here because the job's future finishes later. The request then names the export,
        // not just the tab.
        setKeyRequest(exportJob_.isRunning() ? KeyRequest::exportNote() : KeyRequest::generate(tab));
    } catch (...) {
        const std::string description = describe(error);
        // An error that follows a cancel is not shown to the user, but it is still logged below.
        setJob(tab, cancellation.isCancelled() ? Job::idle() : Job::failed(description));
        if (library_) library_->logger().error("录音整理失败：%s", description.c_str());
    }
}

// --- export ----------------------------------------------------------------------------------

void RecordingDocument::exportNote() {
    if (exportJob_.isRunning()) return;
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    TaskCancellation cancellation;
    // Set before the coroutine starts, so cancelExport finds this export's cancellation from its
    // first step on.
    exportTask_ = RunningTask{done->future(), cancellation};
    // Everything is passed as a parameter, not captured: parameters are copied into the coroutine
    // frame, while captures would die with this temporary lambda at the first wait.
    [](RecordingDocument* document, TaskCancellation cancellation,
       std::shared_ptr<QPromise<bool>> done) -> QCoro::Task<> {
        auto running = document->runExport(cancellation);
        co_await running;
        done->addResult(true);
        done->finish();
    }(this, cancellation, done);
}

// The export may be waiting for a generation, so the tabs' jobs are cancelled too, including one
// the user started separately. The export shows idle at once, without waiting for them.
void RecordingDocument::cancelExport() {
    if (exportTask_) exportTask_->cancellation.cancel();
    for (auto& [tab, task] : tasks_)
        task.cancellation.cancel();
    setExportJob(Job::idle());
}

std::string RecordingDocument::unusedURL(const std::string& path) {
    return ExportedNote::unusedPath(path);
}

// Runs or joins the tab's job and returns true only if the export may go on; otherwise it has
// already set the export's final state.
QCoro::Task<bool> RecordingDocument::generateForExport(Tab tab, std::string label, std::string failure,
                                                       TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    setExportJob(Job::running(std::move(label)));
    auto generating = start(tab);
    const bool completed = co_await generating;
    if (!self) co_return false;
    if (completed && !cancellation.isCancelled()) co_return true;
    const Job::Kind kind = job(tab).kind;
    // Only a real failure shows the message. needsKey has already raised its own request in
    // endJob, and idle means the job was cancelled.
    setExportJob(kind == Job::Kind::needsKey || kind == Job::Kind::idle || cancellation.isCancelled()
                     ? Job::idle()
                     : Job::failed(std::move(failure)));
    co_return false;
}

QCoro::Task<> RecordingDocument::runExport(TaskCancellation cancellation) {
    QPointer<RecordingDocument> self(this);
    // Generates only what is both selected and absent: with summary and polished text chosen and a
    // summary present, only the polishing runs.
    if ((options_.rawValue & RecordingMarkdown::Options::summary) != 0 && !recording_.summary) {
        auto generating =
            generateForExport(Tab::summary, "正在生成总结", "总结没有生成，没有导出", cancellation);
        if (!co_await generating || !self) co_return;
    }
    if (options_.contains(RecordingMarkdown::Options::polished) && !recording_.polished) {
        auto generating =
            generateForExport(Tab::polished, "正在润色全文", "润色没有完成，没有导出", cancellation);
        if (!co_await generating || !self) co_return;
    }
    setExportJob(Job::running("正在导出"));
    // Rendered after the generations, so the note contains their results.
    const std::string text = RecordingMarkdown::render(recording_, options_, audioPath());
    const std::string name =
        ExportedNote::noteName(fileName_, RecordingMarkdown::suggestedFileName(recording_));
    // Captures copies of the folder, name and text, so the worker never touches the document.
    auto writing = BackgroundCall::run(BackgroundCall::Lane::recordings, [folder = folder_, name, text] {
        return ExportedNote::write(folder, name, text);
    });
    auto written = co_await writing;
    // A write that began is not interrupted: a note on disk is always recorded.
    if (!self) co_return;
    if (!written.ok()) {
        setExportJob(Job::failed("无法写入：" + written.error));
        co_return;
    }
    const std::string path = *written.value;
    // Copied after the write, so changes made during it are kept along with the exported path.
    Recording recording = recording_;
    recording.exportedPath = path;
    setRecording(std::move(recording));
    persist();
    assign(exportedURL_, std::optional<std::string>(path), &RecordingDocument::exportedURLChanged);
    setExportJob(Job::idle());
    if (library_) library_->reveal(path);
}

} // namespace quillet
