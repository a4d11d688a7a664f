// Playback of one recording's audio: open, play, pause, stop, the current time (read and set),
// the duration and whether it is playing. The system implementation is `MediaAudioPlayer`
// (Qt Multimedia with its FFmpeg backend); tests use `FakeAudioPlayer`. GUI thread only.
#pragma once

#include <filesystem>
#include <functional>

namespace quillet {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // False when the file cannot be read as audio.
    virtual bool open(const std::filesystem::path& file) = 0;
    virtual void prepareToPlay() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double duration() const = 0;
    virtual bool isPlaying() const = 0;
    // Called when playback reaches the end of the audio and stops there.
    virtual void setFinishedHandler(std::function<void()> handler) = 0;
};

} // namespace quillet
