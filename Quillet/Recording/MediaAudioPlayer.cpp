#include "Recording/MediaAudioPlayer.hpp"

#include "Recording/AudioFileReader.hpp"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>
#include <fcntl.h>
#include <unistd.h>

namespace quillet {

struct MediaAudioPlayer::State {
    QAudioOutput output;
    std::unique_ptr<QFile> file; // what the player reads; outlives the player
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
    // The player is handed the open file, not its address: the FFmpeg backend opens a file
    // address by its percent-encoded text and so finds no file whose path holds spaces or
    // Chinese. The descriptor is opened here, from the path's own bytes.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    auto opened = std::make_unique<QFile>();
    if (!opened->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    state_->player.setSource(QUrl()); // lets go of the file played before
    state_->file = std::move(opened);
    state_->player.setSourceDevice(state_->file.get(), QUrl::fromLocalFile(QFile::decodeName(file.c_str())));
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
