// The recording suite runs under a QCoreApplication, with Qt's FFmpeg media backend chosen
// before it exists, as the application does.
#include "Recording/MediaAudioPlayer.hpp"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Transcription follows the system locale; the suite speaks the packaged recogniser's English
    // whatever the machine's language.
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("LANGUAGE", "en_US");
    quillet::MediaAudioPlayer::useFFmpegMediaBackend();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
