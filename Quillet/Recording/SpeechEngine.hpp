// What the recorder needs of an on-device speech recogniser: its locales, whether its model
// files are present, a stream mode (buffers in, volatile and final results out, each with the
// audio time range it covers) and a file mode. Nothing is ever downloaded: the assets are
// installed when the model's files are there, and an installation fails otherwise.
//
// Results and the finish call come on the analysis's own thread, in order; the handlers must
// not call back into the analysis.
#pragma once

#include "Recording/AnalyzerInputStream.hpp"

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct SpeechResult {
    std::string text;
    // Seconds from the start of the analysed audio.
    double start = 0;
    double end = 0;
    bool isFinal = false;

    bool operator==(const SpeechResult&) const = default;
};

enum class SpeechReporting {
    finalOnly,
    // Volatile (still changing) results are delivered too, for the live transcript.
    volatileResults,
};

// One running analysis of a stream. Destroying it cancels it.
class SpeechAnalysis {
public:
    virtual ~SpeechAnalysis() = default;
    // Finishes the input stream, waits until everything given so far is analysed and its final
    // results delivered; then the results end. Blocks the caller; rethrows the analysis's error.
    virtual void finalizeAndFinishThroughEndOfInput() = 0;
    // Ends the analysis at once; no further results are delivered. Blocks only briefly.
    virtual void cancelAndFinishNow() = 0;
};

class SpeechEngine {
public:
    using ResultHandler = std::function<void(const SpeechResult&)>;
    // Called once when the results end: null when they ended normally.
    using FinishHandler = std::function<void(std::exception_ptr)>;

    virtual ~SpeechEngine() = default;

    // Locale identifiers such as "en-US".
    virtual std::vector<std::string> supportedLocales() const = 0;
    // The supported locale equivalent to `locale` ("en", "en_GB", "en-US" → "en-US"): an exact
    // match first, else the first supported locale of the same language; none otherwise.
    std::optional<std::string> supportedLocale(std::string_view locale) const;
    // Whether the model files for `locale` are present.
    virtual bool assetsInstalled(const std::string& locale) const = 0;
    // The format the analysis takes; the pipeline converts to it.
    virtual AudioFormat bestAvailableAudioFormat() const { return AudioFormat::speechFallback(); }

    // Starts analysing `input` (buffers in `bestAvailableAudioFormat()`) on a thread of the
    // analysis, which also loads the model; a model that cannot be loaded ends the results
    // with that error.
    virtual std::unique_ptr<SpeechAnalysis> analyze(const std::string& locale, SpeechReporting reporting,
                                                    std::shared_ptr<AnalyzerInputStream> input,
                                                    ResultHandler onResult, FinishHandler onFinished) = 0;

    // File mode: decodes the whole file (whatever FFmpeg reads), feeds it through `analyze` with
    // final results only, and returns when the file is analysed. Blocks; run it off the GUI
    // thread. Throws RecorderError::noAudio when the file cannot be read; returns early (with
    // no further results) once `cancelled` is set.
    void analyzeFile(const std::filesystem::path& file, const std::string& locale,
                     const ResultHandler& onResult, const std::atomic<bool>* cancelled = nullptr);
};

} // namespace quillet
