// The capture end of a recording. For every block the input delivers it does three things under
// its one lock: the level of channel 0 for the meter, the write to the recording's PCM file
// (48 kHz, 16-bit, mono), and a converted copy for the live speech analysis. It survives a
// change of input device by reinstalling its tap and restarting the input.
//
// Threads: the creator's thread (the GUI thread) calls the public members; the input's thread
// runs the per-block step; the device-change handler runs on whichever thread reports it.
// `onLevel` is called under the lock, so it must return at once and never call the pipeline.
#pragma once

#include "Recording/AnalyzerInputStream.hpp"
#include "Recording/AudioConverter.hpp"
#include "Recording/AudioFileWriter.hpp"
#include "Recording/AudioInput.hpp"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QObject;

namespace quillet {

class AudioPipeline {
public:
    using LevelHandler = std::function<void(float)>;

    static constexpr std::uint32_t tapBufferFrames = 4096;
    // 32-bit float, non-interleaved, 48 kHz, mono.
    static AudioFormat fileFormat();

    // Opens the PCM file for writing (throws AudioFileError when it cannot be created).
    // `input` defaults to the system microphone.
    AudioPipeline(const std::filesystem::path& fileURL, const AudioFormat& analyzerFormat,
                  std::shared_ptr<AnalyzerInputStream> analyzerInput, LevelHandler onLevel,
                  std::unique_ptr<AudioInput> input = nullptr);
    ~AudioPipeline();

    // Installs the tap and starts the input. Throws RecorderError::noMicrophone or the input's
    // error; nothing is undone, the creator discards the pipeline.
    void start();
    void pause();
    // Throws the input's start error.
    void resume();
    // Stops the input, closes the file (completing it on disk) and finishes the analyzer input.
    void stop();
    // Makes everything written so far readable after a crash; the recorder calls it at each
    // autosave. A failure lands in `writeError`.
    void flush();

    // Frames written ÷ 48,000: paused time and dropped blocks never count.
    double writtenSeconds() const;
    // The failure that ended capture (a write, a reconnection); none while all is well.
    std::exception_ptr writeError() const;
    std::optional<std::string> writeErrorDescription() const;

    // Level of channel 0: (20·log10(max(RMS, 1e-6)) + 50) ÷ 50, within 0…1; 0 for a buffer
    // without float samples or frames.
    static float level(const AudioBuffer& buffer);
    // ceil(frames × target rate ÷ source rate) + 32.
    static std::uint32_t outputCapacity(std::uint32_t frames, double sourceRate, double targetRate);
    // One block through `converter`; none when it gives no frames or fails.
    static std::optional<AudioBuffer> convert(const AudioBuffer& buffer, AudioConverter& converter);

    // A level handler that hands each level to `context`'s thread in order, never waiting for it.
    static LevelHandler levelOnThreadOf(QObject* context, std::function<void(float)> handler);

    AudioPipeline(const AudioPipeline&) = delete;
    AudioPipeline& operator=(const AudioPipeline&) = delete;

private:
    struct Shared;
    static void installTap(const std::shared_ptr<Shared>& shared);
    static void reconnect(const std::shared_ptr<Shared>& shared);

    std::unique_ptr<AudioInput> input_;
    std::shared_ptr<Shared> shared_;
};

} // namespace quillet
