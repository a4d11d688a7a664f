#include "Recording/MediaAudioPlayer.hpp"

#include "Recording/AudioFileReader.hpp"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace quillet {

struct MediaAudioPlayer::State {
    QAudioOutput output;
    QMediaPlayer player;
    double duration = 0;
    std::function<void()> finished;
};

MediaAudioPlayer::MediaAudioPlayer() : state_(std::make_unique<State>()) {
    state_->player.setAudioOutput(&state_->output);
    QObject::connect(&state_->player, &QMediaPlayer::mediaStatusChanged, &state_->player,
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::EndOfMedia && state_->finished) state_->finished();
                     });
}

MediaAudioPlayer::~MediaAudioPlayer() = default;

void MediaAudioPlayer::useFFmpegMediaBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

bool MediaAudioPlayer::open(const std::filesystem::path& file) {
    // The file is checked and measured with the same decoder the player uses, at once, so the
    // duration is known before the player has loaded anything.
    try {
        AudioFileReader reader(file);
        state_->duration = static_cast<double>(reader.length()) / reader.processingFormat().sampleRate;
    } catch (const std::exception&) {
        return false;
    }
    state_->player.setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    return true;
}

void MediaAudioPlayer::prepareToPlay() {}

void MediaAudioPlayer::play() {
    state_->player.play();
}

void MediaAudioPlayer::pause() {
    state_->player.pause();
}

void MediaAudioPlayer::stop() {
    state_->player.stop();
}

double MediaAudioPlayer::currentTime() const {
    return static_cast<double>(state_->player.position()) / 1000.0;
}

void MediaAudioPlayer::setCurrentTime(double seconds) {
    state_->player.setPosition(static_cast<qint64>(std::max(0.0, seconds) * 1000.0));
}

double MediaAudioPlayer::duration() const {
    return state_->duration;
}

bool MediaAudioPlayer::isPlaying() const {
    return state_->player.playbackState() == QMediaPlayer::PlayingState;
}

void MediaAudioPlayer::setFinishedHandler(std::function<void()> handler) {
    state_->finished = std::move(handler);
}

} // namespace quillet
