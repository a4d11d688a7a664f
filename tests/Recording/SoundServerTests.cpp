// Capture and playback through the real sound server: run by with_private_sound_server.sh, whose
// pipe source stands in for the microphone and whose null sink for the speakers.
#include "Recording/AudioFileReader.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/MediaAudioPlayer.hpp"
#include "Recording/PocketSphinxEngine.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/SpeechSetup.hpp"
#include "RecordingTestSupport.hpp"

#include <QProcess>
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

namespace {

// Writes `seconds` of a tone of `amplitude` into a pipe source, 16-bit, with `channels` channels at `rate`.
void feedPipe(const std::string& pipe, double seconds, int rate, int channels, double amplitude) {
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << pipe;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * rate) *
                                      static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(
            amplitude * std::sin(static_cast<double>(i / static_cast<std::size_t>(channels)) / 10));
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * 2;
    while (left > 0) {
        const auto n = ::write(fd, bytes, left);
        ASSERT_GT(n, 0);
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

bool pactl(const QStringList& arguments) {
    QProcess process;
    process.start("pactl", arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

// A new default microphone (another device plugged in and chosen) is picked up by the running
// pipeline: its tap is reinstalled on the new device's format and capture goes on there.
TEST(RealCapture, ANewDefaultMicrophoneIsFollowed) {
    if (!pipeSource()) GTEST_SKIP() << "runs under tests/Recording/with_private_sound_server.sh";
    QTemporaryDir dir;
    const std::string second = dir.path().toStdString() + "/second.fifo";
    ASSERT_TRUE(pactl({"load-module", "module-pipe-source", "source_name=quillet_second",
                       QString::fromStdString("file=" + second), "format=s16le", "rate=8000", "channels=2"}));
    // The two devices are told apart by their loudness: about 0.5 on the first, above 0.8 on the second.
    std::mutex mutex;
    std::vector<float> levels;
    AudioPipeline pipeline(dir.path().toStdString() + "/switch.caf", AudioFormat::speechFallback(),
                           std::make_shared<AnalyzerInputStream>(), [&](float level) {
                               std::lock_guard lock(mutex);
                               levels.push_back(level);
                           });
    pipeline.start();
    std::thread first([] { feedPipe(pipeSource(), 1.5, 16000, 1, 3000); });
    ASSERT_TRUE(waitUntil([&] { return pipeline.writtenSeconds() >= 1.0; }, 20));
    first.join();
    const double before = pipeline.writtenSeconds();
    std::size_t levelsBefore = 0;
    {
        std::lock_guard lock(mutex);
        levelsBefore = levels.size();
        EXPECT_LT(*std::max_element(levels.begin(), levels.end()), 0.7f);
    }

    ASSERT_TRUE(pactl({"set-default-source", "quillet_second"}));
    std::thread next([&] { feedPipe(second, 2.0, 8000, 2, 25000); });
    const bool followed = waitUntil([&] { return pipeline.writtenSeconds() >= before + 1.5; }, 20);
    next.join();
    pipeline.stop();
    pactl({"set-default-source", "quillet_pipe"});
    EXPECT_TRUE(followed) << "captured " << pipeline.writtenSeconds() - before << " s after the switch";
    EXPECT_FALSE(pipeline.writeError()) << pipeline.writeErrorDescription().value_or("");
    std::lock_guard lock(mutex);
    ASSERT_GT(levels.size(), levelsBefore);
    EXPECT_GT(*std::max_element(levels.begin() + static_cast<std::ptrdiff_t>(levelsBefore), levels.end()),
              0.8f)
        << "nothing loud arrived: capture stayed on the first device";
}

// A compressed recording through Qt's FFmpeg backend: duration, playing, seeking, and the stop
// at the end, from the default recordings folder (Chinese and a space in its path), from a
// folder with spaces and from a plain one.
TEST(Playback, PlaysACompressedRecordingFromAnyFolderSeeksAndStopsAtTheEnd) {
    if (!pipeSource()) GTEST_SKIP() << "runs under tests/Recording/with_private_sound_server.sh";
    for (const char* relative : {"Quillet 录音/录音 1.m4a", "my recordings/take two.m4a", "plain/p.m4a"}) {
        SCOPED_TRACE(relative);
        QTemporaryDir dir;
        const fs::path target = fs::path(dir.path().toStdString()) / relative;
        fs::create_directories(target.parent_path());
        const fs::path source = target.parent_path() / "p.caf";
        writePCM(source, 96000);
        ASSERT_TRUE(RecordingAudio::compressNow(source, target));

        MediaAudioPlayer player;
        EXPECT_FALSE(player.open(target.parent_path() / "missing.m4a"));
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
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() >= 1.5; }, 5))
            << "at " << player.currentTime();
        player.play();
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }, 10)) << "at " << player.currentTime();
        EXPECT_FALSE(player.isPlaying());
    }
}
