// The default microphone through Qt Multimedia: a QAudioSource in push mode on a thread of its
// own, its bytes cut into blocks of the tap's frame count (32-bit float at the device's rate and
// channel count). Device changes come from QMediaDevices::audioInputsChanged and from the
// source's error state. Linux has no record permission to ask for.
#pragma once

#include "Recording/AudioInput.hpp"

#include <memory>

namespace quillet {

class SystemAudioInput final : public AudioInput {
public:
    SystemAudioInput();
    ~SystemAudioInput() override;

    AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapBlock block) override;
    void removeTap() override;
    void start() override;
    void pause() override;
    void stop() override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillet
