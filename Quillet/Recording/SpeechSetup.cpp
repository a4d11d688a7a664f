/*
 * Picks the locale to transcribe in, checks that its model is present, and turns an audio file
 * into trimmed, timed segments. The locale and model checks run on the calling thread, so their
 * failures come before any work is queued. The blocking analysis then runs on a pool thread, with
 * progress posted back to the caller's thread, and the coroutine resumes with the outcome unless
 * the shared flag was set.
 */
#include "Recording/SpeechSetup.hpp"

#include "Platform/Unicode.hpp"
#include "Recording/AudioFileReader.hpp"
#include "Recording/RecorderError.hpp"
#include "Support/BackgroundCall.hpp"

#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace quillet {

std::string SpeechSetup::locale(const SpeechEngine& engine) {
    std::vector<std::string> preferred;
    for (const auto& language : QLocale::system().uiLanguages())
        preferred.push_back(language.toStdString());
    return locale(engine, QLocale::system().name().toStdString(), preferred);
}

// The current locale wins even when it matches by language alone; the preferred list is tried in
// order only after it fails. With only "en-US" supported, current "fr_FR" and preferred {"de-DE",
// "en-GB"} give "en-US".
std::string SpeechSetup::locale(const SpeechEngine& engine, const std::string& current,
                                const std::vector<std::string>& preferred) {
    if (auto supported = engine.supportedLocale(current)) return *supported;
    for (const auto& language : preferred)
        if (auto supported = engine.supportedLocale(language)) return *supported;
    throw RecorderError::unsupportedLanguage();
}

void SpeechSetup::installAssets(const SpeechEngine& engine, const std::string& locale) {
    // Models come with the system's packages and are never downloaded.
    if (!engine.assetsInstalled(locale)) throw std::runtime_error("本机语音模型没有安装。");
}

// 5 s of 10 gives 0.5, and a result ending at 12 s of 10 is capped at 0.99, so completion shows
// only by the task returning. The total must be above zero, which progressTotal ensures.
double SpeechSetup::progressFraction(double end, double total) {
    return std::min(0.99, end / total);
}

QCoro::Task<SpeechSetup::Transcription>
SpeechSetup::transcribe(std::shared_ptr<SpeechEngine> engine, std::filesystem::path file, Progress progress,
                        std::shared_ptr<std::atomic<bool>> cancelled) {
    const auto chosen = locale(*engine);
    installAssets(*engine, chosen);
    // The worker and the check after the wait both dereference the flag, so a caller without one
    // gets a private flag that stays false.
    if (!cancelled) cancelled = std::make_shared<std::atomic<bool>>(false);

    // Progress is posted to this object, on the calling thread, in the order it was reported;
    // everything posted arrives before the worker's result does.
    auto receiver = std::make_unique<QObject>();
    QPointer<QObject> target = receiver.get();
    auto report = [target, progress](double fraction) {
        if (!progress) return;
        QMetaObject::invokeMethod(
            target.data(), [progress, fraction] { progress(fraction, QStringLiteral("正在转写")); },
            Qt::QueuedConnection);
    };

    // Captures are copies, so the engine and the flag stay alive for as long as the worker needs
    // them.
    auto analyze = [engine, file, chosen, cancelled, report] {
        std::vector<Recording::Segment> segments;
        double duration = 0;
        try {
            // Opened only to measure the length, such as 480000 frames at 48000 Hz for 10 s;
            // analyzeFile opens the file again itself.
            AudioFileReader reader(file);
            duration = static_cast<double>(reader.length()) / reader.processingFormat().sampleRate;
        } catch (const std::exception&) {
            throw RecorderError::noAudio();
        }
        const double total = progressTotal(duration);
        report(0);
        engine->analyzeFile(
            file, chosen,
            [&](const SpeechResult& result) {
                // Runs on the analysis's thread; the captured references stay valid because
                // analyzeFile blocks until the analysis has ended.
                auto text = std::string(unicode::trimmed(result.text));
                if (text.empty()) return;
                segments.push_back({result.start, result.end, std::move(text)});
                report(progressFraction(result.end, total));
            },
            cancelled.get());
        return segments;
    };
    // On the shared pool, not a lane: a long file's analysis must not hold up the recordings' jobs.
    auto work = QtConcurrent::run([analyze]() mutable { return BackgroundCall::outcomeOf(analyze); });
    auto analyzed = co_await work;
    // A cancelled analyzeFile returns normally with whatever segments it had, so the flag is
    // tested before the outcome is taken. A cancellation that arrives after the last result still
    // discards everything.
    if (cancelled->load()) throw TranscriptionCancelled();
    co_return Transcription{analyzed.take(), chosen};
}

} // namespace quillet
