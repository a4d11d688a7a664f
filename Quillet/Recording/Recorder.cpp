/*
 * Runs one recording at a time, from the permission question through capture and live
 * transcription to the compressed file and its saved metadata. Two numbers guard the asynchronous
 * steps: generation_ tells a preparation that a later start or a cancel has overtaken it, and
 * capture_ lets results and levels through only for the capture now running. Preparation builds
 * everything in local variables and hands it to the members in one go; a clock task then updates
 * the state, autosaves and stops on a write error. Stopping ends the audio first, waits for the
 * last results, then saves and clears all state. Coroutines check that the recorder still exists
 * after a wait before they touch it.
 */
#include "Recording/Recorder.hpp"

#include "Platform/Unicode.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/RecorderError.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/SpeechSetup.hpp"
#include "Support/BackgroundCall.hpp"

#include <QMetaObject>
#include <QPointer>
#include <QPromise>
#include <filesystem>
#include <qcoro/qcorofuture.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

namespace quillet {
namespace {

// A preparation that a later start or a cancel overtook.
struct PreparationCancelled {};

// The platform's record permission as a future.
QFuture<bool> recordPermission() {
    // QPromise can only be moved. The shared pointer lets the callback be copied and keeps the
    // promise alive until the answer comes.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    AudioInput::requestRecordPermission([promise](bool granted) {
        promise->addResult(granted);
        promise->finish();
    });
    return promise->future();
}

} // namespace

Recorder::Recorder(RecordingStore store, Environment environment, QObject* parent)
    : QObject(parent), store_(std::move(store)), environment_(std::move(environment)) {
    if (!environment_.clock) environment_.clock = RecordingClock::system();
    if (!environment_.chooseLocale)
        environment_.chooseLocale = [](const SpeechEngine& engine) { return SpeechSetup::locale(engine); };
    // Needs the clock chosen above, so it must stay after the defaults.
    lastSound_ = lastSave_ = environment_.clock->now();
}

Recorder::~Recorder() {
    // Makes a waiting preparation out of date, and the next line does the same for late results
    // and levels.
    ++generation_;
    capture_ = 0;
    if (clockTask_) clockTask_->cancel();
    // finish() may have stopped the pipeline already; the flag prevents a second stop.
    if (pipeline_ && !pipelineStopped_) pipeline_->stop();
    analysis_.reset();
}

std::string Recorder::defaultTitle(Date date) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    std::string text;
    if (U_SUCCESS(status)) {
        // In an ICU skeleton "j" stands for the hour in the locale's own 12- or 24-hour style, and
        // the generator puts the fields in the locale's order.
        const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("MMMdjmm"), status);
        icu::SimpleDateFormat format(pattern, locale, status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString formatted;
            // ICU counts time in milliseconds, hence the factor 1000.
            format.format(static_cast<UDate>(date.secondsSince1970 * 1000.0), formatted);
            formatted.toUTF8String(text);
        }
    }
    // When ICU fails, text is empty and the title is the prefix alone.
    return "新录音 " + text;
}

void Recorder::start() {
    if (phase_.kind != Phase::Kind::idle && phase_.kind != Phase::Kind::failed) return;
    // Two starts before the event loop runs take two numbers, say 5 and 6. Both tasks run, but
    // task 5 finds itself out of date and returns, so one preparation goes on.
    const std::uint64_t generation = ++generation_;
    // The preparation runs as its own task: the caller returns before the phase changes.
    QMetaObject::invokeMethod(
        this, [this, generation] { (void)prepareAndStart(generation); }, Qt::QueuedConnection);
}

void Recorder::cancel() {
    if (phase_.kind == Phase::Kind::preparing) {
        // The number changes before the teardown. The preparation notices at its next check and
        // removes its own files; nothing of it is in the members yet.
        ++generation_;
        teardown();
    } else if (phase_.kind == Phase::Kind::failed) {
        setPhase(Phase::idle());
    }
}

void Recorder::pause() {
    if (phase_.kind != Phase::Kind::recording || !pipeline_) return;
    pipeline_->pause();
    setPhase(Phase::paused());
}

void Recorder::resume() {
    if (phase_.kind != Phase::Kind::paused) return;
    if (pipeline_) {
        try {
            pipeline_->resume();
        } catch (const std::exception& error) {
            logger_.error("继续录音失败：%s", error.what());
            // The phase stays paused, so the user can try again.
            return;
        }
    }
    // Otherwise the length of the pause would count as silence at the next tick.
    lastSound_ = environment_.clock->now();
    setPhase(Phase::recording());
}

void Recorder::mark() {
    if (phase_.kind != Phase::Kind::recording && phase_.kind != Phase::Kind::paused) return;
    // elapsed_ is refreshed only by tick(), so a mark carries the time of the last tick, not the
    // exact moment of the call. It counts written audio, so a mark set while paused lands where
    // the audio stopped.
    marks_.push_back(elapsed_);
    Q_EMIT marksChanged();
}

// Takes the recorder from idle or failed to recording. Each step that may take long or hand
// control away is followed by a check of the generation, and an overtaken preparation leaves
// through the clean-up without touching the phase of its successor.
QCoro::Task<> Recorder::prepareAndStart(std::uint64_t generation) {
    QPointer<Recorder> self(this);
    if (!isCurrent(generation)) co_return;
    setPhase(Phase::preparing(preparingMessage));

    auto asking = environment_.requestPermission ? environment_.requestPermission() : recordPermission();
    const bool allowed = co_await asking;
    if (!self) co_return;
    if (!allowed) {
        // A refusal is shown only if this preparation still counts; after a cancel the phase is no
        // longer its own.
        if (isCurrent(generation) && phase_.kind == Phase::Kind::preparing)
            setPhase(Phase::failed(RecorderError::microphoneDenied().what(), Phase::Remedy::openSettings));
        co_return;
    }

    // What this preparation makes is its own until the capture runs; the clean-up below
    // undoes exactly that and nothing of another preparation.
    std::optional<Recording> created;
    std::unique_ptr<SpeechAnalysis> analysis;
    std::unique_ptr<AudioPipeline> pipeline;
    auto input = std::make_shared<AnalyzerInputStream>();
    auto resultsEnded = std::make_shared<QPromise<void>>();
    resultsEnded->start();
    // The callbacks below carry this number. It becomes capture_ only once the pipeline runs, and
    // there is no suspension between, so results queued meanwhile are handled after that.
    const std::uint64_t capture = generation;
    std::optional<std::string> locale;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        if (!isCurrent(generation)) throw PreparationCancelled();
        try {
            locale = environment_.chooseLocale(*environment_.engine);
        } catch (const RecorderError& error) {
            // No recogniser for this language here: the capture goes on as audio only.
            if (error.kind() != RecorderError::Kind::unsupportedLanguage) throw;
        }
        if (locale) SpeechSetup::installAssets(*environment_.engine, *locale);
        if (!isCurrent(generation)) throw PreparationCancelled();

        const AudioFormat format =
            locale ? environment_.engine->bestAvailableAudioFormat() : AudioFormat::speechFallback();
        if (locale) {
            analysis = environment_.engine->analyze(
                *locale, SpeechReporting::volatileResults, input,
                [this, capture](const SpeechResult& result) {
                    // The engine may call from its own thread, so the result is copied into the
                    // event queue of the recorder's thread.
                    QMetaObject::invokeMethod(
                        this, [this, capture, result] { take(capture, result); }, Qt::QueuedConnection);
                },
                [this, resultsEnded](std::exception_ptr error) {
                    // After every result of the analysis: the queue keeps their order.
                    QMetaObject::invokeMethod(
                        this,
                        [this, resultsEnded, error] {
                            if (error) logger_.error("实时转写中断：%s", describe(error).c_str());
                            // An error is logged and the promise still finishes normally. Without
                            // this, finish() would wait for ever on a broken analysis.
                            if (!resultsEnded->future().isFinished()) resultsEnded->finish();
                        },
                        Qt::QueuedConnection);
                });
        } else {
            // No analysis will read the input or end the promise, so both are finished here;
            // finish() then has nothing to wait for.
            input->finish();
            resultsEnded->finish();
        }
        if (!isCurrent(generation)) throw PreparationCancelled();

        const Date now = environment_.now();
        Recording recording;
        recording.id = store_.newID(now);
        recording.title = defaultTitle(now);
        recording.createdAt = now;
        recording.locale = locale;
        recording.state = Recording::State::recording;
        recording.audioExtension = "caf";
        // Set before the save, so that a save that fails halfway still has its files removed.
        created = recording;
        store_.save(recording);

        pipeline = std::make_unique<AudioPipeline>(
            store_.audioURL(recording), format, input,
            AudioPipeline::levelOnThreadOf(this, [this, capture](float level) { push(capture, level); }),
            environment_.makeInput ? environment_.makeInput() : nullptr);
        pipeline->start();
    } catch (const PreparationCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }

    // The locals have not reached the members yet, so this path releases them itself.
    if (cancelled || failure) {
        // A pipeline is stopped before it is dropped, so its file is closed and its input ends.
        if (pipeline) pipeline->stop();
        pipeline.reset();
        analysis.reset();
        if (created) removeFiles(*created);
        // A newer preparation may own the members now, and teardown() would wipe its state.
        if (!self || !isCurrent(generation)) co_return;
        teardown();
        if (cancelled) co_return;
        const std::string description = describe(failure);
        logger_.error("开始录音失败：%s", description.c_str());
        // Must follow teardown(), which ends by setting the phase to idle.
        setPhase(Phase::failed(description, Phase::Remedy::none));
        co_return;
    }

    pipeline_ = std::move(pipeline);
    pipelineStopped_ = false;
    analysis_ = std::move(analysis);
    analyzerInput_ = input;
    resultsEnded_ = resultsEnded->future();
    // From here on take() and push() accept what this capture sends.
    capture_ = capture;
    assign(current_, created, &Recorder::currentChanged);
    onSaved(*created);
    assign(transcriptNote_, locale ? std::nullopt : std::optional<std::string>(audioOnlyNote),
           &Recorder::transcriptNoteChanged);
    if (environment_.beginActivity) activity_ = environment_.beginActivity();
    // Silence and autosave are measured from the start of capture, not from the time spent
    // preparing.
    lastSound_ = environment_.clock->now();
    lastSave_ = environment_.clock->now();
    setPhase(Phase::recording());
    clockTask_ = TaskCancellation();
    (void)runClock(capture, *clockTask_);
}

// A volatile text is a preview that each newer one replaces. With "hello wor" showing, a final
// "hello world" becomes a segment and the preview is cleared. A blank final adds no segment but
// clears the preview too.
void Recorder::take(std::uint64_t capture, const SpeechResult& result) {
    if (capture != capture_) return;
    if (result.isFinal) {
        const std::string text(unicode::trimmed(result.text));
        if (!text.empty()) {
            segments_.push_back({result.start, result.end, text});
            Q_EMIT segmentsChanged();
        }
        assign(volatileText_, std::string(), &Recorder::volatileTextChanged);
    } else {
        assign(volatileText_, result.text, &Recorder::volatileTextChanged);
    }
}

void Recorder::push(std::uint64_t capture, float level) {
    if (capture != capture_ || phase_.kind != Phase::Kind::recording) return;
    // One value out, one in: the list keeps its length, and it must not be empty here.
    levels_.erase(levels_.begin());
    levels_.push_back(level);
    Q_EMIT levelsChanged();
    if (level > soundLevel) lastSound_ = environment_.clock->now();
}

QCoro::Task<> Recorder::runClock(std::uint64_t capture, TaskCancellation cancellation) {
    QPointer<Recorder> self(this);
    auto clock = environment_.clock;
    while (!cancellation.isCancelled()) {
        auto sleeping = clock->sleep(tickInterval, cancellation);
        co_await sleeping;
        // The wait may outlast the recorder, the pipeline or the capture, so all of them are
        // checked before tick() uses the pipeline.
        if (!self || cancellation.isCancelled() || !pipeline_ || capture != capture_) co_return;
        if (tick()) {
            // A failed write or a lost input device ends the recording here.
            auto stopping = stop();
            co_await stopping;
            // stop() has cancelled this very task, so the loop must not go on.
            co_return;
        }
    }
}

// Returns true when the capture has failed and must be stopped. It uses pipeline_ unchecked, so
// the caller makes sure there is one.
bool Recorder::tick() {
    const auto now = environment_.clock->now();
    assign(elapsed_, pipeline_->writtenSeconds(), &Recorder::elapsedChanged);
    // Silence is reported only while recording, so a paused recording never counts as silent.
    assign(isSilent_, phase_.kind == Phase::Kind::recording && now - lastSound_ > silenceAfter,
           &Recorder::isSilentChanged);
    if (now - lastSave_ > autosaveAfter && current_) {
        // Set before the work, so a save that fails is tried again after the next interval and not
        // at each tick.
        lastSave_ = now;
        pipeline_->flush();
        // A copy with the state so far is saved, so after a crash the metadata holds the segments
        // and marks up to the last autosave.
        Recording recording = *current_;
        recording.segments = segments_;
        recording.marks = marks_;
        recording.duration = elapsed_;
        save(recording);
    }
    return pipeline_->writeError() != nullptr;
}

void Recorder::save(const Recording& recording) {
    // The state in memory changes first and stays changed when the disk write fails. onSaved() is
    // called in both cases.
    assign(current_, std::optional<Recording>(recording), &Recorder::currentChanged);
    try {
        store_.save(recording);
    } catch (const std::exception& error) {
        logger_.error("保存录音信息失败：%s", error.what());
    }
    onSaved(recording);
}

void Recorder::endActivity() {
    activity_.reset();
}

// Brings everything back to idle, whichever parts exist. The pipeline is stopped before the
// analysis goes, and the phase changes last, so whoever reacts to idle finds the other state
// already cleared.
void Recorder::teardown() {
    endActivity();
    if (clockTask_) clockTask_->cancel();
    if (pipeline_ && !pipelineStopped_) pipeline_->stop();
    pipeline_.reset();
    pipelineStopped_ = false;
    analysis_.reset();
    analyzerInput_.reset();
    resultsEnded_.reset();
    capture_ = 0;
    assign(current_, std::optional<Recording>(), &Recorder::currentChanged);
    assign(segments_, std::vector<Recording::Segment>(), &Recorder::segmentsChanged);
    assign(volatileText_, std::string(), &Recorder::volatileTextChanged);
    assign(marks_, std::vector<double>(), &Recorder::marksChanged);
    assign(elapsed_, 0.0, &Recorder::elapsedChanged);
    assign(isSilent_, false, &Recorder::isSilentChanged);
    assign(levels_, std::vector<float>(levelCount, 0.0f), &Recorder::levelsChanged);
    assign(transcriptNote_, std::optional<std::string>(), &Recorder::transcriptNoteChanged);
    setPhase(Phase::idle());
}

void Recorder::removeFiles(const Recording& recording) const {
    // Errors are ignored because either file may never have been created.
    std::error_code ignored;
    std::filesystem::remove(store_.audioURL(recording), ignored);
    std::filesystem::remove(store_.metadataURL(recording.id), ignored);
}

QCoro::Task<std::optional<Recording>> Recorder::stop(StopRequest request) {
    // A quit during finishing must not end the program before the file is done, so it waits for
    // the stop already running. It gets no recording, as the first caller receives that. Any other
    // call during finishing returns at once.
    if (phase_.kind == Phase::Kind::finishing && request == StopRequest::quit && stopping_) {
        // A local copy, since the running stop resets stopping_ while this call still waits.
        auto running = *stopping_;
        co_await running;
        co_return std::nullopt;
    }
    if ((phase_.kind != Phase::Kind::recording && phase_.kind != Phase::Kind::paused) || !pipeline_ ||
        !current_)
        co_return std::nullopt;
    QPointer<Recorder> self(this);
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    stopping_ = done->future();
    auto finishing = finish();
    auto result = co_await finishing;
    // The promise is held outside the recorder, so those waiting are released even when the
    // recorder has gone.
    done->finish();
    if (self) stopping_.reset();
    co_return result;
}

QCoro::Task<std::optional<Recording>> Recorder::finish() {
    QPointer<Recorder> self(this);
    Recording recording = *current_;
    setPhase(Phase::finishing());
    if (clockTask_) clockTask_->cancel();
    const double seconds = pipeline_->writtenSeconds();
    const bool writeFailed = pipeline_->writeError() != nullptr;
    pipeline_->stop();
    // teardown() and the destructor read this and do not stop the pipeline again.
    pipelineStopped_ = true;

    if (analysis_) {
        SpeechAnalysis* analysis = analysis_.get();
        // Blocks until the final results are out; its failure leaves the segments received.
        auto finalizing = BackgroundCall::run(BackgroundCall::Lane::recordings,
                                              [analysis] { analysis->finalizeAndFinishThroughEndOfInput(); });
        co_await finalizing;
        if (!self) co_return std::nullopt;
    }
    // The end of the analysis means only that its results are queued. The finish notice was queued
    // behind them, so waiting for it lets take() handle the last sentence before segments_ is
    // read.
    if (resultsEnded_) {
        auto ended = *resultsEnded_;
        co_await ended;
        if (!self) co_return std::nullopt;
    }
    endActivity();

    if (seconds < minimumSeconds) {
        // Too short to keep: the audio and the metadata saved at the start are both removed, and
        // the caller gets no recording.
        removeFiles(recording);
        teardown();
        co_return std::nullopt;
    }
    // Copied before teardown() empties the members.
    recording.segments = segments_;
    recording.marks = marks_;
    recording.duration = seconds;
    const std::filesystem::path source = store_.audioURL(recording);
    std::filesystem::path target = source;
    target.replace_extension("m4a");
    // On a worker thread; the GUI thread only hears whether it worked.
    auto compressing = RecordingAudio::compress(source, target);
    const bool compressed = co_await compressing;
    if (!self) co_return std::nullopt;
    // When compression fails the extension stays "caf", so the metadata still names the file that
    // was recorded.
    if (compressed) recording.audioExtension = "m4a";
    // Audio without a transcript (a failed write, or a language without a recogniser) waits to
    // be transcribed from the file.
    recording.state =
        writeFailed || !recording.locale ? Recording::State::needsTranscription : Recording::State::ready;
    // Comes before teardown(), because save() sets current_ and teardown() clears it.
    save(recording);
    teardown();
    co_return recording;
}

} // namespace quillet
