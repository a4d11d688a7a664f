/*
 * Maps a requested locale onto one the engine supports, and runs a whole audio file through the
 * engine's stream analysis. The file is decoded block by block, converted to the engine's format
 * and queued while the analysis already consumes it; the call then blocks until the last results
 * are out. A file that cannot be opened, decoded or converted ends as noAudio, while the
 * analysis's own errors reach the caller unchanged.
 */
#include "Recording/SpeechEngine.hpp"

#include "Recording/AudioConverter.hpp"
#include "Recording/AudioFileReader.hpp"
#include "Recording/RecorderError.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace quillet {

namespace {

// "en_US.UTF-8" → "en-us"; the encoding and modifiers of POSIX names are dropped.
std::string normalized(std::string_view locale) {
    std::string text(locale.substr(0, locale.find_first_of(".@")));
    for (auto& c : text)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "zh-Hans-CN" gives "zh"; a name without a hyphen is kept whole, because find then returns npos.
std::string language(std::string_view locale) {
    auto text = normalized(locale);
    return text.substr(0, text.find('-'));
}

} // namespace

std::optional<std::string> SpeechEngine::supportedLocale(std::string_view locale) const {
    const auto wanted = normalized(locale);
    // A name like ".UTF-8" normalises to nothing and must not match by accident.
    if (wanted.empty()) return std::nullopt;
    const auto locales = supportedLocales();
    for (const auto& candidate : locales)
        if (normalized(candidate) == wanted) return candidate;
    const auto wantedLanguage = language(wanted);
    // Among several regions the engine's own order decides: "en_GB" against {"en-US", "en-AU"}
    // gives "en-US", in the engine's spelling.
    for (const auto& candidate : locales)
        if (language(candidate) == wantedLanguage) return candidate;
    return std::nullopt;
}

void SpeechEngine::analyzeFile(const std::filesystem::path& file, const std::string& locale,
                               const ResultHandler& onResult, const std::atomic<bool>* cancelled) {
    std::unique_ptr<AudioFileReader> reader;
    try {
        reader = std::make_unique<AudioFileReader>(file);
    } catch (const std::exception&) {
        throw RecorderError::noAudio();
    }
    const auto target = bestAvailableAudioFormat();
    auto converter = AudioConverter::make(reader->processingFormat(), target);
    if (!converter) throw RecorderError::noAudio();

    auto input = std::make_shared<AnalyzerInputStream>();
    // The finish handler can stay empty because the finalize call below rethrows the analysis's
    // error.
    auto analysis = analyze(locale, SpeechReporting::finalOnly, input, onResult, [](std::exception_ptr) {});
    const double ratio = target.sampleRate / reader->processingFormat().sampleRate;
    AudioBuffer block(reader->processingFormat(), 16384);
    for (;;) {
        if (cancelled && cancelled->load()) {
            analysis->cancelAndFinishNow();
            return;
        }
        std::uint32_t frames = 0;
        try {
            frames = reader->read(block);
        } catch (const std::exception&) {
            analysis->cancelAndFinishNow();
            throw RecorderError::noAudio();
        }
        if (frames == 0) break;
        // A new buffer per block, since it is moved into the queue. From 48 kHz to 16 kHz, 16384
        // frames need 5461.33; the cast drops the fraction and the extra 64 frames leave headroom.
        AudioBuffer converted(target, static_cast<std::uint32_t>(frames * ratio) + 64);
        if (converter->convert(block, converted) && converted.frameLength() > 0)
            input->yield(std::move(converted));
    }
    // Recognition lags behind decoding, so most of a long file is still queued here: a watcher
    // turns a cancellation during the wait into an immediate stop.
    std::atomic<bool> done{false};
    std::thread watcher;
    if (cancelled)
        watcher = std::thread([&] {
            // Polls every 20 ms and calls cancelAndFinishNow while the calling thread is blocked
            // in finalize, so an engine must accept that call from another thread.
            while (!done.load()) {
                if (cancelled->load()) {
                    analysis->cancelAndFinishNow();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    try {
        analysis->finalizeAndFinishThroughEndOfInput();
    } catch (...) {
        // The watcher uses this function's locals, and destroying a joinable thread terminates the
        // process, so it is told to stop and joined before the error travels on.
        done = true;
        if (watcher.joinable()) watcher.join();
        throw;
    }
    done = true;
    if (watcher.joinable()) watcher.join();
}

} // namespace quillet
