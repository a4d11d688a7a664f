// An AudioInput that tests drive by hand: they set the device's format, feed blocks (delivered
// to the tap on the feeding thread while started) and report device changes or failures.
#pragma once

#include "Recording/AudioInput.hpp"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillet {

class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(AudioFormat format = AudioFormat::standard(48000, 1)) : format_(format) {}

    AudioFormat inputFormat() override {
        std::lock_guard lock(mutex_);
        return format_;
    }
    void installTap(std::uint32_t bufferFrames, TapBlock block) override {
        std::lock_guard lock(mutex_);
        tapFrames_ = bufferFrames;
        tap_ = std::move(block);
        ++tapInstallations_;
    }
    void removeTap() override {
        std::lock_guard lock(mutex_);
        tap_ = nullptr;
    }
    void start() override {
        std::lock_guard lock(mutex_);
        if (startError_) {
            auto message = *startError_;
            startError_.reset();
            throw std::runtime_error(message);
        }
        running_ = true;
        ++starts_;
    }
    void pause() override {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    void stop() override {
        std::lock_guard lock(mutex_);
        running_ = false;
        stopped_ = true;
    }
    void setConfigurationChangeHandler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        changeHandler_ = std::move(handler);
    }

    // Hands `buffer` to the tap when the input runs; false when it was not delivered.
    bool feed(const AudioBuffer& buffer) {
        TapBlock tap;
        {
            std::lock_guard lock(mutex_);
            if (!running_ || !tap_) return false;
            tap = tap_;
        }
        tap(buffer);
        return true;
    }
    // Hands `buffer` to the installed tap whatever the input's state: a block captured just
    // before a pause or stop and delivered after it. False without a tap.
    bool feedInFlight(const AudioBuffer& buffer) {
        TapBlock tap;
        {
            std::lock_guard lock(mutex_);
            if (!tap_) return false;
            tap = tap_;
        }
        tap(buffer);
        return true;
    }
    // The device changed to `format` (no rate or no channels: the microphone is gone).
    void changeDevice(const AudioFormat& format) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            format_ = format;
            handler = changeHandler_;
        }
        if (handler) handler();
    }
    // The next `start()` throws with `message`.
    void failNextStart(std::string message) {
        std::lock_guard lock(mutex_);
        startError_ = std::move(message);
    }

    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    bool wasStopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    bool hasTap() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(tap_);
    }
    bool hasChangeHandler() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(changeHandler_);
    }
    std::uint32_t tapBufferFrames() const {
        std::lock_guard lock(mutex_);
        return tapFrames_;
    }
    int tapInstallations() const {
        std::lock_guard lock(mutex_);
        return tapInstallations_;
    }
    int starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }

private:
    mutable std::mutex mutex_;
    AudioFormat format_;
    TapBlock tap_;
    std::uint32_t tapFrames_ = 0;
    int tapInstallations_ = 0;
    int starts_ = 0;
    bool running_ = false;
    bool stopped_ = false;
    std::optional<std::string> startError_;
    std::function<void()> changeHandler_;
};

} // namespace quillet
