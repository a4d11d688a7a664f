// Capture and playback through the real sound server: run by with_private_sound_server.sh, whose
// pipe source stands in for the microphone and whose null sink for the speakers.
#include "Recording/AudioFileReader.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/MediaAudioPlayer.hpp"
#include "Recording/PocketSphinxEngine.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/SpeechSetup.hpp"
#include "RecordingTestSupport.hpp"

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

const char* pipeSource() {
    return std::getenv("QUILLET_TEST_PIPE_SOURCE");
}

} // namespace

// The packaged phrase is written into the pipe while a pipeline records the default microphone
// with pocketsphinx on its analyzer stream: the file holds every fed frame and the live analysis
// ends with the phrase's words.
TEST(RealCapture, TheFedPhraseIsRecordedAndRecognisedLive) {
    if (!pipeSource()) GTEST_SKIP() << "runs under tests/Recording/with_private_sound_server.sh";
    QTemporaryDir dir;
    const fs::path file = dir.path().toStdString() + "/live.caf";
    PocketSphinxEngine engine;
    auto input = std::make_shared<AnalyzerInputStream>();
    std::mutex mutex;
    std::vector<SpeechResult> finals;
    auto analysis = engine.analyze(
        "en-US", SpeechReporting::volatileResults, input,
        [&](const SpeechResult& result) {
            std::lock_guard lock(mutex);
            if (result.isFinal) finals.push_back(result);
        },
        nullptr);
    std::atomic<int> levels{0};
    AudioPipeline pipeline(file, engine.bestAvailableAudioFormat(), input, [&](float) { ++levels; });
    pipeline.start();

    // Half a second of silence, the phrase, then a second and a half of silence so the last
    // block of the phrase is complete and the recogniser hears the utterance end.
    std::vector<std::int16_t> fed(8000, 0);
    const auto phrase = goForwardSamples();
    fed.insert(fed.end(), phrase.begin(), phrase.end());
    const std::size_t spoken = fed.size();
    fed.resize(fed.size() + 24000, 0);
    std::thread writer([&] {
        const int fd = ::open(pipeSource(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto* bytes = reinterpret_cast<const char*>(fed.data());
        std::size_t left = fed.size() * 2;
        while (left > 0) {
            const auto n = ::write(fd, bytes, std::min<std::size_t>(left, 3200));
            ASSERT_GT(n, 0);
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    // Frames, not time: wait until the file has all the spoken part at 48 kHz.
    const double needed = static_cast<double>(spoken) / 16000;
    const bool captured = waitUntil([&] { return pipeline.writtenSeconds() >= needed; }, 30);
    writer.join();
    pipeline.stop();
    analysis->finalizeAndFinishThroughEndOfInput();
    ASSERT_TRUE(captured) << "captured only " << pipeline.writtenSeconds() << " s of " << needed << " s";
    EXPECT_FALSE(pipeline.writeError());
    EXPECT_GT(levels.load(), 0);

    AudioFileReader reader(file);
    EXPECT_EQ(reader.processingFormat(), AudioFormat::standard(48000, 1));
    EXPECT_GE(reader.length(), static_cast<std::int64_t>(spoken * 3));
    EXPECT_EQ(reader.length(), static_cast<std::int64_t>(std::llround(pipeline.writtenSeconds() * 48000)));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(finals.size(), 1u);
        EXPECT_EQ(finals[0].text, "go forward ten meters");
    }
    // What the file holds is the phrase itself, recognised again from the file.
    const auto again = await(SpeechSetup::transcribe(std::make_shared<PocketSphinxEngine>(), file, nullptr));
    ASSERT_EQ(again.segments.size(), 1u);
    EXPECT_EQ(again.segments[0].text, "go forward ten meters");
}

// A compressed recording through Qt's FFmpeg backend: duration, playing, seeking, and the stop
// at the end.
TEST(Playback, PlaysACompressedRecordingSeeksAndStopsAtTheEnd) {
    if (!pipeSource()) GTEST_SKIP() << "runs under tests/Recording/with_private_sound_server.sh";
    QTemporaryDir dir;
    const fs::path source = dir.path().toStdString() + "/p.caf";
    const fs::path target = dir.path().toStdString() + "/p.m4a";
    writePCM(source, 96000);
    ASSERT_TRUE(RecordingAudio::compressNow(source, target));

    MediaAudioPlayer player;
    EXPECT_FALSE(player.open(dir.path().toStdString() + "/missing.m4a"));
    ASSERT_TRUE(player.open(target));
    EXPECT_NEAR(player.duration(), 2.0, 0.03);
    int finished = 0;
    player.setFinishedHandler([&] { ++finished; });
    player.prepareToPlay();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.isPlaying() && player.currentTime() > 0.1; }, 10))
        << "at " << player.currentTime();
    player.pause();
    ASSERT_TRUE(waitUntil([&] { return !player.isPlaying(); }, 5));
    player.setCurrentTime(1.6);
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() >= 1.5; }, 5)) << "at " << player.currentTime();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 10)) << "at " << player.currentTime();
    EXPECT_FALSE(player.isPlaying());
}
