#include "Recording/SystemAudioInput.hpp"

#include <stdexcept>

namespace quillet {

struct SystemAudioInput::State {};

SystemAudioInput::SystemAudioInput() : state_(std::make_unique<State>()) {}
SystemAudioInput::~SystemAudioInput() = default;
AudioFormat SystemAudioInput::inputFormat() {
    return {};
}
void SystemAudioInput::installTap(std::uint32_t, TapBlock) {}
void SystemAudioInput::removeTap() {}
void SystemAudioInput::start() {
    throw std::runtime_error("not yet");
}
void SystemAudioInput::pause() {}
void SystemAudioInput::stop() {}
void SystemAudioInput::setConfigurationChangeHandler(std::function<void()>) {}

} // namespace quillet
