/*
 * Feeds microphone blocks to two consumers, converting each block once for the capture file and
 * once for the analyzer's stream. Blocks arrive on the input's thread and are handled under one
 * lock, which the control methods also take to change the paused flag, the converters or the file.
 * The callbacks given to the input hold only weak references to this shared state. Errors with no
 * caller to throw to are stored, end capture and are read later through writeError().
 */
#include "Recording/AudioPipeline.hpp"

#include "Recording/RecorderError.hpp"
#include "Recording/SystemAudioInput.hpp"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cmath>

namespace quillet {

struct AudioPipeline::Shared {
    AudioInput* input = nullptr;
    AudioFormat analyzerFormat;
    std::shared_ptr<AnalyzerInputStream> analyzerInput;
    LevelHandler onLevel;

    // Guards everything below and the whole per-block step.
    mutable std::mutex lock;
    std::unique_ptr<AudioFileWriter> file;
    std::unique_ptr<AudioConverter> toFile;
    std::unique_ptr<AudioConverter> toAnalyzer;
    bool paused = false;
    std::int64_t framesWritten = 0;
    // Once set, process() and flush() do nothing more; it is not cleared, so a failed recording
    // cannot resume writing.
    std::exception_ptr writeError;

    void process(const AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        if (paused || !file || writeError) return;
        // Runs with the lock held, and the mutex is not recursive: a level handler that calls
        // pause() or writtenSeconds() directly would deadlock. levelOnThreadOf() avoids this by
        // queueing.
        if (onLevel) onLevel(level(buffer));
        if (toFile) {
            if (auto converted = convert(buffer, *toFile)) {
                try {
                    file->write(*converted);
                } catch (...) {
                    // The first failure ends capture: this block reaches neither the file nor
                    // the analyzer, and every later one is dropped.
                    writeError = std::current_exception();
                    return;
                }
                // Counts converted frames at the file's rate, not the input's, which is what
                // writtenSeconds() divides by.
                framesWritten += converted->frameLength();
            }
        }
        if (toAnalyzer && analyzerInput) {
            if (auto converted = convert(buffer, *toAnalyzer)) analyzerInput->yield(std::move(*converted));
        }
    }
};

// Has to agree with AudioFileWriter::Settings::capture(), because the writer refuses buffers of
// another rate or channel count.
AudioFormat AudioPipeline::fileFormat() {
    static const AudioFormat format = AudioFormat::standard(48000, 1);
    return format;
}

AudioPipeline::AudioPipeline(const std::filesystem::path& fileURL, const AudioFormat& analyzerFormat,
                             std::shared_ptr<AnalyzerInputStream> analyzerInput, LevelHandler onLevel,
                             std::unique_ptr<AudioInput> input)
    : input_(std::move(input)), shared_(std::make_shared<Shared>()) {
    if (!input_) input_ = std::make_unique<SystemAudioInput>();
    shared_->input = input_.get();
    shared_->analyzerFormat = analyzerFormat;
    shared_->analyzerInput = std::move(analyzerInput);
    shared_->onLevel = std::move(onLevel);
    shared_->file = std::make_unique<AudioFileWriter>(fileURL, AudioFileWriter::Settings::capture());
}

// If stop() was not called, the file is closed by the writer's destructor when the last reference
// to the shared state goes.
AudioPipeline::~AudioPipeline() {
    // Nothing of the input may reach this pipeline once it is gone.
    input_->setConfigurationChangeHandler(nullptr);
    input_->removeTap();
    input_->stop();
}

void AudioPipeline::installTap(const std::shared_ptr<Shared>& shared) {
    const auto format = shared->input->inputFormat();
    if (!(format.sampleRate > 0) || format.channelCount <= 0) throw RecorderError::noMicrophone();
    // A converter that cannot be made leaves its path (file or analyzer) skipped silently.
    auto toFile = AudioConverter::make(format, AudioPipeline::fileFormat());
    auto toAnalyzer = AudioConverter::make(format, shared->analyzerFormat);
    {
        // Both converters are swapped before the new tap goes in, so the first block in the new
        // format meets converters made for it.
        std::lock_guard guard(shared->lock);
        shared->toFile = std::move(toFile);
        shared->toAnalyzer = std::move(toAnalyzer);
    }
    // A strong reference in the tap would keep the shared state, and with it the open file, alive
    // for as long as the input holds the block.
    std::weak_ptr<AudioPipeline::Shared> weak = shared;
    shared->input->installTap(AudioPipeline::tapBufferFrames, [weak](const AudioBuffer& buffer) {
        if (auto pipeline = weak.lock()) pipeline->process(buffer);
    });
}

void AudioPipeline::start() {
    installTap(shared_);
    input_->start();
    std::weak_ptr<Shared> weak = shared_;
    // Set only after the input has started; if start() throws, no handler is left behind.
    input_->setConfigurationChangeHandler([weak] {
        if (auto shared = weak.lock()) reconnect(shared);
    });
}

// Called by the input on whichever thread noticed the change. No caller could catch an exception
// there, so a missing microphone or failed start is stored as the write error.
void AudioPipeline::reconnect(const std::shared_ptr<Shared>& shared) {
    shared->input->removeTap();
    try {
        installTap(shared);
        // Copied out so that the lock is free again before start(), since arriving blocks need it
        // in process().
        bool paused = false;
        {
            std::lock_guard guard(shared->lock);
            paused = shared->paused;
        }
        // A paused recording stays stopped; the next resume() starts the new input.
        if (!paused) shared->input->start();
    } catch (...) {
        std::lock_guard guard(shared->lock);
        shared->writeError = std::current_exception();
    }
}

void AudioPipeline::pause() {
    {
        std::lock_guard guard(shared_->lock);
        // Set before the input pauses, so blocks still on their way are dropped. resume() clears
        // it before starting for the opposite reason: the first new block must count.
        shared_->paused = true;
    }
    input_->pause();
}

void AudioPipeline::resume() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->paused = false;
    }
    input_->start();
}

void AudioPipeline::stop() {
    // Goes first, so a device change cannot restart the input during the shutdown. The input is
    // stopped before the file closes, and the lock lets a block already in process() finish.
    input_->setConfigurationChangeHandler(nullptr);
    input_->stop();
    input_->removeTap();
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->file) {
            try {
                shared_->file->close();
            } catch (...) {
                // An earlier error is kept, as it is the one that ended the capture.
                if (!shared_->writeError) shared_->writeError = std::current_exception();
            }
        }
        shared_->file.reset();
        shared_->toFile.reset();
        shared_->toAnalyzer.reset();
    }
    // With the file gone, process() returns early, so no block can be yielded after the stream is
    // finished.
    if (shared_->analyzerInput) shared_->analyzerInput->finish();
}

void AudioPipeline::flush() {
    std::lock_guard guard(shared_->lock);
    if (!shared_->file || shared_->writeError) return;
    try {
        shared_->file->flush();
    } catch (...) {
        shared_->writeError = std::current_exception();
    }
}

double AudioPipeline::writtenSeconds() const {
    std::lock_guard guard(shared_->lock);
    // 72,000 frames at 48,000 per second give 1.5 seconds; the count survives stop().
    return static_cast<double>(shared_->framesWritten) / fileFormat().sampleRate;
}

std::exception_ptr AudioPipeline::writeError() const {
    std::lock_guard guard(shared_->lock);
    return shared_->writeError;
}

std::optional<std::string> AudioPipeline::writeErrorDescription() const {
    const auto error = writeError();
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    } catch (...) {
        return std::string("未知错误");
    }
}

float AudioPipeline::level(const AudioBuffer& buffer) {
    const float* samples = buffer.floatChannelData(0);
    const auto frames = buffer.frameLength();
    if (!samples || frames == 0) return 0;
    const auto stride = buffer.channelStride();
    double sum = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double sample = samples[static_cast<std::ptrdiff_t>(i) * stride];
        sum += sample * sample;
    }
    const double rms = std::sqrt(sum / frames);
    // Maps -50 dB to 0 and 0 dB to 1: an RMS of 0.1 is -20 dB and gives 0.6. The floor keeps
    // silence away from log10(0); it comes to -120 dB, which ends as 0 below.
    const double value = (20 * std::log10(std::max(rms, 0.000001)) + 50) / 50;
    // The negated test also turns NaN into 0.
    if (!(value > 0)) return 0;
    return static_cast<float>(std::min(value, 1.0));
}

std::uint32_t AudioPipeline::outputCapacity(std::uint32_t frames, double sourceRate, double targetRate) {
    // Rounded up with some spare frames: 4,096 frames from 44,100 to 48,000 Hz make 4,458.2, so
    // the capacity is 4,459 + 32 = 4,491.
    return static_cast<std::uint32_t>(std::ceil(frames * (targetRate / sourceRate))) + 32;
}

std::optional<AudioBuffer> AudioPipeline::convert(const AudioBuffer& buffer, AudioConverter& converter) {
    const auto& target = converter.outputFormat();
    AudioBuffer output(target,
                       outputCapacity(buffer.frameLength(), buffer.format().sampleRate, target.sampleRate));
    // A failed conversion and one that gives no frames yet look the same to process(), which skips
    // that consumer for this block.
    if (!converter.convert(buffer, output) || output.frameLength() == 0) return std::nullopt;
    return output;
}

AudioPipeline::LevelHandler AudioPipeline::levelOnThreadOf(QObject* context,
                                                           std::function<void(float)> handler) {
    // Queued even when already on that thread, so the handler runs after process() has let go of
    // its lock. `context` is held as a plain pointer and must outlive the calls.
    return [context, handler = std::move(handler)](float level) {
        QMetaObject::invokeMethod(
            context, [handler, level] { handler(level); }, Qt::QueuedConnection);
    };
}

} // namespace quillet
