// The capture pipeline driven by a fake microphone: levels, the PCM file, the analyzer stream,
// pause, device changes and failures.
#include "Recording/AudioFileReader.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/RecorderError.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/Testing/FakeAudioInput.hpp"
#include "RecordingTestSupport.hpp"

#include <gmock/gmock.h>

using namespace quillet;
using namespace quillet::test;

namespace {

// Every sample of every channel gets the same value, so a stereo block of 4096 frames holds 8192
// floats. The default length is one tap buffer, the size the pipeline asks the microphone for.
AudioBuffer constant(const AudioFormat& format, float value,
                     std::uint32_t frames = AudioPipeline::tapBufferFrames) {
    return AudioBuffer::fromFloats(
        format, std::vector<float>(frames * static_cast<std::size_t>(format.channelCount), value));
}

// Holds a pipeline with everything it touches. Members are destroyed in reverse order, so the
// pipeline goes first and the temporary folder last, after the file in it is no longer in use.
struct Capture {
    QTemporaryDir folder;
    std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "capture.caf";
    std::shared_ptr<AnalyzerInputStream> analyzer = std::make_shared<AnalyzerInputStream>();
    // Shared with the level callback, which keeps its own pointer to the list and does not depend
    // on this struct.
    std::shared_ptr<std::vector<float>> levels = std::make_shared<std::vector<float>>();
    // Only observes the fake: the pipeline owns it, so this pointer is valid no longer than the
    // pipeline is.
    FakeAudioInput* input = nullptr;
    std::unique_ptr<AudioPipeline> pipeline;

    explicit Capture(AudioFormat format = AudioFormat::standard(48000, 1)) {
        auto fake = std::make_unique<FakeAudioInput>(format);
        // The pointer has to be taken before the fake is moved into the pipeline; afterwards
        // `fake` is empty.
        input = fake.get();
        pipeline = std::make_unique<AudioPipeline>(
            file, AudioFormat::speechFallback(), analyzer,
            [levels = levels](float level) { levels->push_back(level); }, std::move(fake));
    }

    // Frames the analyzer stream holds once finished, and how many buffers.
    std::pair<std::int64_t, int> drainAnalyzer() {
        std::int64_t frames = 0;
        int buffers = 0;
        while (auto buffer = analyzer->next()) {
            EXPECT_EQ(buffer->format(), AudioFormat::speechFallback());
            frames += buffer->frameLength();
            ++buffers;
        }
        return {frames, buffers};
    }
};

} // namespace

// The level is (dB + 50) / 50, held between 0 and 1. An RMS of 0.1 is -20 dB and gives 30 / 50 =
// 0.6; an RMS of 4 is about +12 dB, would give 1.24 and is cut to 1.
TEST(AudioPipelineLevel, MapsChannelZeroRmsFromMinus50To0Decibels) {
    const auto mono = AudioFormat::standard(48000, 1);
    struct Case {
        const char* name;
        // fromFloats() takes the samples frame by frame for planar formats too, so both stereo
        // rows put 0.1 in the first channel and 1 in the second. Mixing in the second channel
        // would raise the result above 0.6.
        AudioBuffer buffer;
        float expected;
    } cases[] = {
        {"digital silence is raised to -120 dB, not log(0)", constant(mono, 0), 0},
        {"full scale", constant(mono, 1), 1},
        {"-20 dB", constant(mono, 0.1f), 0.6f},
        {"-50 dB is the floor", constant(mono, 0.00316f), 0},
        {"negative samples count by their square", constant(mono, -0.1f), 0.6f},
        {"above full scale is clamped", constant(mono, 4), 1},
        {"no frames", AudioBuffer(mono, 16), 0},
        {"16-bit samples carry no float data", constant({48000, 1, AudioFormat::Sample::int16, false}, 0.5f),
         0},
        // Only the first channel is read, also when the channels are interleaved.
        {"interleaved stereo, loud right channel",
         AudioBuffer::fromFloats({48000, 2, AudioFormat::Sample::float32, true}, {0.1f, 1, 0.1f, 1, 0.1f, 1}),
         0.6f},
        {"planar stereo, loud right channel",
         AudioBuffer::fromFloats(AudioFormat::standard(48000, 2), {0.1f, 1, 0.1f, 1, 0.1f, 1}), 0.6f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AudioPipeline::level(c.buffer), c.expected, 1e-4) << c.name;
    // Not a number needs its own case, since a plain clamp lets it through: comparisons with it
    // are false.
    const float nan = std::nanf("");
    EXPECT_EQ(AudioPipeline::level(constant(mono, nan)), 0) << "not a number";
}

TEST(AudioPipelineConversion, CapacityIsTheCeilingOfTheRatioPlus32AndResamplingKeepsItsState) {
    EXPECT_EQ(AudioPipeline::outputCapacity(4096, 44100, 48000), 4491u); // ceil(4458.2) + 32
    // 4096 * 16000 / 48000 is 1365.3, rounded up to 1366, and 32 more make 1398.
    EXPECT_EQ(AudioPipeline::outputCapacity(4096, 48000, 16000), 1398u);

    // Fifty blocks at 44.1 kHz come out as 48 kHz without a lost or doubled block: only the
    // resampler's small delay is missing at the end.
    auto converter = AudioConverter::make(AudioFormat::standard(44100, 1), AudioFormat::standard(48000, 1));
    // One converter serves all fifty blocks, because it carries the resampler's state from one
    // block to the next.
    ASSERT_TRUE(converter);
    std::int64_t out = 0;
    // One continuous tone is made first and then cut up, so there are no jumps where the blocks
    // meet.
    const auto samples = sine(4096 * 50, 1, 44100);
    for (int block = 0; block < 50; ++block) {
        auto buffer = AudioBuffer::fromFloats(
            AudioFormat::standard(44100, 1),
            std::vector<float>(samples.begin() + block * 4096, samples.begin() + (block + 1) * 4096));
        auto converted = AudioPipeline::convert(buffer, *converter);
        ASSERT_TRUE(converted);
        EXPECT_LE(converted->frameLength(), 4491u);
        out += converted->frameLength();
    }
    const double expected = 4096.0 * 50 * 48000 / 44100;
    // About 222,912 frames are expected. A lost or doubled block would be off by some 4458 frames,
    // far beyond the tolerance of 64.
    EXPECT_NEAR(static_cast<double>(out), expected, 64);
}

TEST(AudioPipelineCapture, WritesLevelsFileAndAnalyzerInOrderAndStopCompletesTheFile) {
    // A stereo microphone at 44.1 kHz differs from both targets, the 48 kHz mono file and the
    // analyzer's format, so both conversions really run.
    Capture capture(AudioFormat::standard(44100, 2));
    capture.pipeline->start();
    EXPECT_EQ(capture.input->tapBufferFrames(), 4096u);
    for (float value : {0.1f, 1.0f, 0.0f})
        ASSERT_TRUE(capture.input->feed(constant(capture.input->inputFormat(), value)));
    EXPECT_THAT(*capture.levels,
                testing::ElementsAre(testing::FloatNear(0.6f, 1e-4), testing::FloatNear(1, 1e-4), 0));
    const double written = capture.pipeline->writtenSeconds();
    // Three blocks last 3 * 4096 / 44100 = 0.279 s. The tolerance of 0.002 s is 96 frames at 48
    // kHz and covers the resampler's delay.
    EXPECT_NEAR(written, 3 * 4096 / 44100.0, 0.002);

    capture.pipeline->stop();
    EXPECT_TRUE(capture.input->wasStopped());
    EXPECT_FALSE(capture.input->hasTap());
    // Read only after the stop, which ends the stream. One buffer arrives for each block fed.
    const auto [frames, buffers] = capture.drainAnalyzer();
    EXPECT_EQ(buffers, 3);
    EXPECT_NEAR(static_cast<double>(frames), 3 * 4096 * 16000 / 44100.0, 32);
    // The closed file holds exactly what was counted, as 48 kHz mono.
    AudioFileReader reader(capture.file);
    EXPECT_EQ(reader.processingFormat(), AudioFormat::standard(48000, 1));
    EXPECT_EQ(reader.length(), static_cast<std::int64_t>(std::llround(written * 48000)));
    EXPECT_DOUBLE_EQ(RecordingAudio::duration(capture.file), written);
}

TEST(AudioPipelineCapture, NonFloatInputHasLevelZeroButIsStillWrittenAndAnalyzed) {
    Capture capture({48000, 1, AudioFormat::Sample::int16, true});
    capture.pipeline->start();
    // The level reads float samples only and so gives 0 here, while the file and the analyzer get
    // the block through their converters.
    ASSERT_TRUE(capture.input->feed(constant(capture.input->inputFormat(), 0.5f)));
    EXPECT_THAT(*capture.levels, testing::ElementsAre(0));
    // The input already has the file's rate, so the count is exact and needs no tolerance.
    EXPECT_DOUBLE_EQ(capture.pipeline->writtenSeconds(), 4096 / 48000.0);
    capture.pipeline->stop();
    EXPECT_EQ(capture.drainAnalyzer().second, 1);
}

TEST(AudioPipelineCapture, PausedBlocksGiveNoLevelNoWriteAndNoAnalysis) {
    Capture capture;
    capture.pipeline->start();
    ASSERT_TRUE(capture.input->feed(constant(capture.input->inputFormat(), 0.1f)));
    capture.pipeline->pause();
    EXPECT_FALSE(capture.input->isRunning());
    // A block captured just before the pause and delivered after it is dropped.
    ASSERT_TRUE(capture.input->feedInFlight(constant(capture.input->inputFormat(), 1)));
    EXPECT_EQ(capture.levels->size(), 1u);
    EXPECT_DOUBLE_EQ(capture.pipeline->writtenSeconds(), 4096 / 48000.0);

    capture.pipeline->resume();
    EXPECT_TRUE(capture.input->isRunning());
    ASSERT_TRUE(capture.input->feed(constant(capture.input->inputFormat(), 0.1f)));
    // Two of the three blocks are counted. Time spent paused leaves no gap in the file.
    EXPECT_DOUBLE_EQ(capture.pipeline->writtenSeconds(), 2 * 4096 / 48000.0);
    capture.pipeline->stop();
    EXPECT_EQ(capture.drainAnalyzer().second, 2);
}

TEST(AudioPipelineCapture, TheFirstWriteErrorFreezesTheCountAndDropsEveryLaterBlock) {
    Capture capture;
    // The capture file is replaced by a link to a device on which every write fails with
    // "no space left", once the writer's buffer goes out.
    capture.pipeline.reset();
    std::filesystem::remove(capture.file);
    std::filesystem::create_symlink("/dev/full", capture.file);
    auto fake = std::make_unique<FakeAudioInput>();
    capture.input = fake.get();
    capture.pipeline = std::make_unique<AudioPipeline>(
        capture.file, AudioFormat::speechFallback(), capture.analyzer,
        [levels = capture.levels](float level) { levels->push_back(level); }, std::move(fake));
    capture.pipeline->start();
    double before = 0;
    int fed = 0;
    // Small writes may sit in a buffer and appear to succeed, so the error can come several blocks
    // late. The flush in each pass brings it out, and the limit of 100 keeps the loop from running
    // forever if no error comes.
    while (!capture.pipeline->writeError() && fed < 100) {
        // Remembers the count before the block that may fail, for the bound checked below.
        before = capture.pipeline->writtenSeconds();
        capture.input->feed(constant(capture.input->inputFormat(), 0.1f));
        capture.pipeline->flush();
        ++fed;
    }
    ASSERT_TRUE(capture.pipeline->writeError());
    EXPECT_THAT(capture.pipeline->writeErrorDescription().value_or(""),
                testing::HasSubstr("写入音频文件失败"));
    const auto levels = capture.levels->size();
    for (int i = 0; i < 5; ++i)
        capture.input->feed(constant(capture.input->inputFormat(), 0.1f));
    // At most the failing block itself may have been counted; none of the five later blocks may
    // add to it.
    EXPECT_LE(capture.pipeline->writtenSeconds(), before + 4096 / 48000.0);
    const double frozen = capture.pipeline->writtenSeconds();
    capture.input->feed(constant(capture.input->inputFormat(), 0.1f));
    EXPECT_EQ(capture.pipeline->writtenSeconds(), frozen);
    // No levels arrive after the error either, so the meter stands still along with the count.
    EXPECT_EQ(capture.levels->size(), levels);
    // Stopping must still work after a write error.
    capture.pipeline->stop();
}

TEST(AudioPipelineDevices, AChangeWhilePausedReinstallsTheTapButStartsOnlyOnResume) {
    Capture capture;
    capture.pipeline->start();
    capture.pipeline->pause();
    const AudioFormat headset{44100, 2, AudioFormat::Sample::float32, true};
    capture.input->changeDevice(headset);
    // One installation comes from the start and one from the change. The new tap is needed at
    // once, because the format has changed, but the input stays stopped.
    EXPECT_EQ(capture.input->tapInstallations(), 2);
    EXPECT_FALSE(capture.input->isRunning());
    EXPECT_FALSE(capture.pipeline->writeError());

    capture.pipeline->resume();
    ASSERT_TRUE(capture.input->isRunning());
    ASSERT_TRUE(capture.input->feed(constant(headset, 0.1f)));
    // The block counts with the headset's rate, 4096 / 44100 = 0.093 s, so the converter was
    // rebuilt for the new format.
    EXPECT_NEAR(capture.pipeline->writtenSeconds(), 4096 / 44100.0, 0.002);
    EXPECT_THAT(*capture.levels, testing::ElementsAre(testing::FloatNear(0.6f, 1e-4)));
}

TEST(AudioPipelineDevices, AChangeWhileRunningRestartsOnTheNewDevice) {
    Capture capture;
    capture.pipeline->start();
    capture.input->changeDevice(AudioFormat::standard(16000, 1));
    // The first start is the pipeline's own and the second follows the change, without a call to
    // resume().
    EXPECT_EQ(capture.input->starts(), 2);
    ASSERT_TRUE(capture.input->feed(constant(AudioFormat::standard(16000, 1), 0.1f)));
    // At 16 kHz the same 4096 frames last 0.256 s. Reading them at the old 48 kHz would give only
    // 0.085 s.
    EXPECT_NEAR(capture.pipeline->writtenSeconds(), 4096 / 16000.0, 0.002);
}

TEST(AudioPipelineDevices, FailuresOfTheDeviceLandInWriteError) {
    struct Case {
        const char* name;
        AudioFormat newDevice;
        // Null means that the new format itself is the problem; otherwise this is the message with
        // which the restart fails.
        const char* startFailure;
        const char* expected;
    } cases[] = {
        {"the only microphone unplugged: no channels",
         {48000, 0, AudioFormat::Sample::float32, false},
         nullptr,
         "没有找到可用的麦克风。"},
        {"no sample rate", {0, 1, AudioFormat::Sample::float32, false}, nullptr, "没有找到可用的麦克风。"},
        {"the new device cannot start", AudioFormat::standard(44100, 1), "设备忙", "设备忙"},
    };
    for (const auto& c : cases) {
        // A new capture for each row, because a write error stays for the life of its pipeline.
        Capture capture;
        capture.pipeline->start();
        // Set after the first start has succeeded, so it is the restart on the new device that
        // fails.
        if (c.startFailure) capture.input->failNextStart(c.startFailure);
        capture.input->changeDevice(c.newDevice);
        EXPECT_EQ(capture.pipeline->writeErrorDescription().value_or(""), c.expected) << c.name;
        // Only the rows without a usable device must give a RecorderError. writeError() holds an
        // exception pointer, so it has to be thrown again before its type and kind can be checked.
        if (!c.startFailure) {
            try {
                std::rethrow_exception(capture.pipeline->writeError());
            } catch (const RecorderError& error) {
                EXPECT_EQ(error.kind(), RecorderError::Kind::noMicrophone) << c.name;
            } catch (...) {
                ADD_FAILURE() << c.name << ": not a RecorderError";
            }
        }
        // After the failure even a good block is dropped. None was fed before it, so the list of
        // levels must be empty.
        capture.input->feedInFlight(constant(AudioFormat::standard(48000, 1), 0.5f));
        EXPECT_TRUE(capture.levels->empty()) << c.name;
    }
}

TEST(AudioPipelineStart, NoMicrophoneOrAFailedStartIsThrownAsIs) {
    {
        Capture capture({0, 0, AudioFormat::Sample::float32, false});
        EXPECT_THROW(capture.pipeline->start(), RecorderError);
    }
    {
        Capture capture;
        capture.input->failNextStart("设备不可用");
        try {
            capture.pipeline->start();
            // Reached only if start() did not throw, which would otherwise let the test pass
            // unnoticed.
            ADD_FAILURE() << "start succeeded";
        } catch (const std::runtime_error& error) {
            // The device's own message arrives unchanged, with nothing added around it.
            EXPECT_STREQ(error.what(), "设备不可用");
        }
    }
    // A file that cannot be created means no pipeline.
    EXPECT_THROW(AudioPipeline("/nonexistent-folder/capture.caf", AudioFormat::speechFallback(),
                               std::make_shared<AnalyzerInputStream>(), nullptr,
                               std::make_unique<FakeAudioInput>()),
                 std::exception);
}

TEST(AudioPipelineStop, WithoutConvertersStillClosesTheFileAndEndsTheAnalyzerStream) {
    // No resampler converts 65 channels: both paths are skipped, silently.
    Capture capture(AudioFormat::standard(48000, 65));
    capture.pipeline->start();
    capture.input->feed(constant(capture.input->inputFormat(), 0.1f, 64));
    // The level is taken from the raw block before any conversion, so it is reported although
    // nothing can be written.
    EXPECT_EQ(capture.levels->size(), 1u);
    EXPECT_EQ(capture.pipeline->writtenSeconds(), 0);
    capture.pipeline->stop();
    // The stream has to end even if it never got a buffer, or a reader waiting for its end would
    // wait forever.
    EXPECT_TRUE(capture.analyzer->isFinished());
    EXPECT_EQ(capture.drainAnalyzer().second, 0);
    // The file opens as valid audio of length 0: the stop completes it without a single block.
    AudioFileReader reader(capture.file);
    EXPECT_EQ(reader.length(), 0);
}

TEST(AudioPipelineLevelHandoff, LevelsReachTheContextThreadInOrderWithoutBlockingTheCaller) {
    QObject context;
    std::vector<float> received;
    // The returned handler may be called from another thread. It only queues the value for the
    // thread of `context`, which here is the test's own.
    auto handler = AudioPipeline::levelOnThreadOf(&context, [&](float level) { received.push_back(level); });
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            handler(static_cast<float>(i) / 100);
    });
    // Joined first, so all hundred calls have returned while this thread has not yet run its event
    // loop. That shows the caller does not wait for delivery.
    producer.join();
    EXPECT_TRUE(received.empty()) << "delivered only through the event loop";
    ASSERT_TRUE(waitUntil([&] { return received.size() == 100; }));
    // Position i must hold i / 100, so a lost, doubled or swapped value shows up at its index.
    for (int i = 0; i < 100; ++i)
        EXPECT_FLOAT_EQ(received[static_cast<std::size_t>(i)], static_cast<float>(i) / 100);
}
