#include "Recording/MediaAudioPlayer.hpp"

namespace quillet {

struct MediaAudioPlayer::State {};

MediaAudioPlayer::MediaAudioPlayer() : state_(std::make_unique<State>()) {}
MediaAudioPlayer::~MediaAudioPlayer() = default;
void MediaAudioPlayer::useFFmpegMediaBackend() {}
bool MediaAudioPlayer::open(const std::filesystem::path&) {
    return false;
}
void MediaAudioPlayer::prepareToPlay() {}
void MediaAudioPlayer::play() {}
void MediaAudioPlayer::pause() {}
void MediaAudioPlayer::stop() {}
double MediaAudioPlayer::currentTime() const {
    return 0;
}
void MediaAudioPlayer::setCurrentTime(double) {}
double MediaAudioPlayer::duration() const {
    return 0;
}
bool MediaAudioPlayer::isPlaying() const {
    return false;
}
void MediaAudioPlayer::setFinishedHandler(std::function<void()>) {}

} // namespace quillet
