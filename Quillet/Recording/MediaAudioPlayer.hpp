// AudioPlayer over QMediaPlayer and QAudioOutput. Qt's FFmpeg media backend plays what the
// recorder writes; call `useFFmpegMediaBackend()` before the application object exists, since
// Debian's GStreamer backend lacks the plugins for AAC.
#pragma once

#include "Recording/AudioPlayer.hpp"

#include <memory>

namespace quillet {

class MediaAudioPlayer final : public AudioPlayer {
public:
    MediaAudioPlayer();
    ~MediaAudioPlayer() override;

    // Sets QT_MEDIA_BACKEND=ffmpeg unless the environment already names a backend.
    static void useFFmpegMediaBackend();

    bool open(const std::filesystem::path& file) override;
    void prepareToPlay() override;
    void play() override;
    void pause() override;
    void stop() override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    double duration() const override;
    bool isPlaying() const override;
    void setFinishedHandler(std::function<void()> handler) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quillet
