// Choosing the transcription locale, making sure the recogniser's model is there, and
// transcribing a whole audio file into timed segments. Called on the GUI thread; the
// recognition itself runs on a worker thread and every callback comes back on the GUI thread.
#pragma once

#include "LibraryCore/Recordings/Recording.hpp"
#include "Recording/SpeechEngine.hpp"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace quillet {

class SpeechSetup {
public:
    struct Transcription {
        std::vector<Recording::Segment> segments;
        std::string locale;
    };
    using Progress = std::function<void(double fraction, const QString& label)>;

    // The locale to transcribe in: the recogniser's equivalent of the system locale, else of the
    // first preferred UI language that has one. Throws RecorderError::unsupportedLanguage.
    static std::string locale(const SpeechEngine& engine);
    static std::string locale(const SpeechEngine& engine, const std::string& current,
                              const std::vector<std::string>& preferred);

    // Returns at once when the model is present (nothing is downloaded here, so no progress is
    // ever reported); throws std::runtime_error with a Chinese description otherwise.
    static void installAssets(const SpeechEngine& engine, const std::string& locale);

    // The whole file, final results only: progress 0 then min(0.99, end ÷ total) with the label
    // "正在转写" per kept segment (total = the file's duration, at least 1 s); blank results are
    // skipped. Throws RecorderError (unsupportedLanguage, noAudio), the recogniser's error, or
    // TranscriptionCancelled once `cancelled` is set (the recogniser is stopped).
    static QCoro::Task<Transcription> transcribe(std::shared_ptr<SpeechEngine> engine,
                                                 std::filesystem::path file, Progress progress,
                                                 std::shared_ptr<std::atomic<bool>> cancelled = nullptr);

    // Pure steps of the transcription, for the worker and the tests.
    static double progressTotal(double duration) { return duration > 1 ? duration : 1; }
    static double progressFraction(double end, double total);
};

// The caller cancelled a transcription; no partial segments are returned.
class TranscriptionCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "转写已取消。"; }
};

} // namespace quillet
