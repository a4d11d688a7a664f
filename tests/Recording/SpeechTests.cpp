// Locale choice, whole-file transcription (with a scripted engine and with pocketsphinx on the
// packaged test phrase) and the stream mode of the real recogniser.
#include "Recording/AudioConverter.hpp"
#include "Recording/PocketSphinxEngine.hpp"
#include "Recording/RecorderError.hpp"
#include "Recording/SpeechSetup.hpp"
#include "Recording/Testing/FakeSpeechEngine.hpp"
#include "RecordingTestSupport.hpp"
#include "Support/ProcessorTime.hpp"

#include <fstream>
#include <gmock/gmock.h>

using namespace quillet;
using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

// Keeps what transcription reports, in order, one label for each fraction. The callback writes
// through a pointer to this object, so the object must outlive the task and must not be moved or
// copied in between. The lists have no lock and are read after await has returned.
struct Reported {
    std::vector<double> fractions;
    std::vector<QString> labels;
    SpeechSetup::Progress callback() {
        return [this](double fraction, const QString& label) {
            fractions.push_back(fraction);
            labels.push_back(label);
        };
    }
};

// Returns the concrete type rather than the engine interface, so that a test can still set locales
// or a failure before the run and read the cancellation count after it.
std::shared_ptr<FakeSpeechEngine> fakeEngine(std::vector<SpeechResult> script) {
    auto engine = std::make_shared<FakeSpeechEngine>();
    engine->script = std::move(script);
    return engine;
}

// Rethrows, because an exception_ptr gives no other way to its message. The pointer must not be
// null, so the wrapped task has to fail. Anything not derived from std::exception passes through
// and fails the calling test.
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// Turns the outcome of a task into a value: the exception it ended with, or null when it
// succeeded. A task that outlasts await's time limit also comes back as an exception, which is why
// callers compare the message or the type and don't settle for "not null".
template <class T> std::exception_ptr failureOf(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(SpeechSetupLocale, TheCurrentLocaleWinsThenPreferredLanguagesInOrder) {
    // One row per rule of the search order. With current "de_DE" and preferred "fr-FR", "en",
    // "zh-CN", the first two lookups find nothing and "en" gives "en-US"; the later "zh-CN" is not
    // reached, although the engine lists it literally.
    struct Case {
        const char* name;
        std::vector<std::string> supported;
        std::string current;
        std::vector<std::string> preferred;
        const char* expected; // null: unsupported
    } cases[] = {
        {"current supported beats every preferred language",
         {"en-US", "zh-CN"},
         "zh_CN.UTF-8",
         {"en-US"},
         "zh-CN"},
        {"the engine's equivalent, not the current locale itself", {"en-US"}, "en_GB", {}, "en-US"},
        {"current unsupported: English, then Chinese, only Chinese supported",
         {"zh-CN"},
         "fr_FR",
         {"en-US", "zh-Hans-CN"},
         "zh-CN"},
        {"first preferred with an equivalent wins",
         {"en-US", "zh-CN"},
         "de_DE",
         {"fr-FR", "en", "zh-CN"},
         "en-US"},
        {"nothing supported", {"en-US"}, "zh_CN", {"zh-Hans-CN", "ja-JP"}, nullptr},
        {"no preferred languages", {"en-US"}, "C", {}, nullptr},
    };
    for (const auto& c : cases) {
        FakeSpeechEngine engine;
        engine.locales = c.supported;
        // A row with an expected locale ends here; the null rows go on to the exception check,
        // since an unsupported language is a throw and not an empty result.
        if (c.expected) {
            EXPECT_EQ(SpeechSetup::locale(engine, c.current, c.preferred), c.expected) << c.name;
            continue;
        }
        try {
            SpeechSetup::locale(engine, c.current, c.preferred);
            // Reached when locale() returned instead of throwing. An exception of another type is
            // not caught below and fails the test as well.
            ADD_FAILURE() << c.name;
        } catch (const RecorderError& error) {
            EXPECT_EQ(error.kind(), RecorderError::Kind::unsupportedLanguage) << c.name;
            EXPECT_STREQ(error.what(), "这台电脑的本机转写不支持当前语言。");
        }
    }
    // Every English variant maps to the one packaged recogniser.
    PocketSphinxEngine real;
    // Underscores, an encoding suffix, a missing region and unusual letter case must all be
    // accepted, because system locales and language lists write the same language differently.
    for (const char* english : {"en", "en-US", "en_GB.UTF-8", "en-AU", "EN_us"})
        EXPECT_EQ(real.supportedLocale(english), "en-US") << english;
    // "eng" guards against matching by prefix: the language part has to be "en" as a whole. An
    // empty name gives no locale rather than a default.
    for (const char* other : {"zh-Hans-CN", "", "eng", "fr-CA"})
        EXPECT_EQ(real.supportedLocale(other), std::nullopt) << other;
}

TEST(SpeechSetupAssets, InstalledMeansTheModelFilesArePresentAndNothingIsDownloaded) {
    EXPECT_TRUE(PocketSphinxEngine().assetsInstalled("en-US"))
        << "scripts/setup.sh installs pocketsphinx-en-us";
    EXPECT_NO_THROW(SpeechSetup::installAssets(PocketSphinxEngine(), "en-US"));
    QTemporaryDir empty;
    // Pointing the engine at an empty folder imitates a machine without the model, whatever is
    // installed there.
    PocketSphinxEngine missing(empty.path().toStdString());
    EXPECT_FALSE(missing.assetsInstalled("en-US"));
    EXPECT_THROW(SpeechSetup::installAssets(missing, "en-US"), std::runtime_error);
    // Presence is asked per locale: the English files must not make another language count as
    // installed.
    EXPECT_FALSE(PocketSphinxEngine().assetsInstalled("zh-CN"));
}

TEST(SpeechSetupTranscribe, ProgressIsEndOverAtLeastOneSecondCappedBelowOne) {
    QTemporaryDir dir;
    const fs::path short_ = dir.path().toStdString() + "/short.caf";
    writePCM(short_, 19200); // 0.4 s
    auto engine = fakeEngine({
        {"  first words ", 0.1, 0.3, true},
        {" \n\t ", 0.3, 0.35, true}, // blank: no segment, no progress
        {"past the end", 0.35, 1.7, true},
    });
    Reported reported;
    const auto result = await(SpeechSetup::transcribe(engine, short_, reported.callback()));
    EXPECT_EQ(result.locale, "en-US");
    // Text is trimmed and the blank result dropped, but times stay as the engine gave them: 1.7
    // remains although the audio ends at 0.4 s. The cap applies to progress alone.
    EXPECT_THAT(result.segments, ::testing::ElementsAre(Recording::Segment{0.1, 0.3, "first words"},
                                                        Recording::Segment{0.35, 1.7, "past the end"}));
    // 0 first; a total of 1 s for a 0.4 s file; never 1, which belongs to the caller.
    EXPECT_THAT(reported.fractions, ::testing::ElementsAre(0, ::testing::DoubleEq(0.3), 0.99));
    EXPECT_THAT(reported.labels, ::testing::Each(QStringLiteral("正在转写")));
    // Above one second the total is the length itself, so 3 s of 4 s is 0.75.
    EXPECT_EQ(SpeechSetup::progressFraction(3, SpeechSetup::progressTotal(4)), 0.75);
}

TEST(SpeechSetupTranscribe, FailuresAndCancellation) {
    QTemporaryDir dir;
    const fs::path audio = dir.path().toStdString() + "/a.caf";
    // One second of readable audio, so that the failures further down come from the locale, the
    // engine or the cancellation and not from the file.
    writePCM(audio, 48000);
    const fs::path corrupt = dir.path().toStdString() + "/corrupt.m4a";
    // Starts like an M4A header, so neither the extension nor the first bytes are enough to pass
    // as audio.
    std::ofstream(corrupt) << "ftypM4A garbage that is not audio";

    Reported reported;
    EXPECT_EQ(messageOf(failureOf(SpeechSetup::transcribe(
                  fakeEngine({}), dir.path().toStdString() + "/missing.caf", reported.callback()))),
              "音频文件读不出来。");
    EXPECT_EQ(messageOf(failureOf(SpeechSetup::transcribe(fakeEngine({}), corrupt, reported.callback()))),
              "音频文件读不出来。");
    // Not even the initial 0 is reported: the file has to open before progress begins.
    EXPECT_TRUE(reported.fractions.empty());

    auto chinese = fakeEngine({});
    // A locale that no machine's language settings should match, since transcribe() is given no
    // language here.
    chinese->locales = {"xx-XX"};
    EXPECT_EQ(messageOf(failureOf(SpeechSetup::transcribe(chinese, audio, nullptr))),
              "这台电脑的本机转写不支持当前语言。");

    auto failing = fakeEngine({{"words", 0, 0.5, true}});
    // The engine's own message must reach the caller unchanged, not replaced by a general one.
    failing->failure = "识别器出错";
    EXPECT_EQ(messageOf(failureOf(SpeechSetup::transcribe(failing, audio, nullptr))), "识别器出错");

    // Set before the task starts, so the outcome does not depend on timing.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    auto engine = fakeEngine({{"words", 0, 0.5, true}});
    auto error = failureOf(SpeechSetup::transcribe(engine, audio, nullptr, cancelled));
    EXPECT_THROW(std::rethrow_exception(error), TranscriptionCancelled);
    EXPECT_EQ(engine->cancellations.load(), 1) << "the recogniser is told to stop";
}

// The packaged phrase through the real recogniser, as a file: one final segment with exactly
// the spoken words, inside the file's 2.8 s; progress below 1.
TEST(PocketSphinxEngineFile, TranscribesTheTestPhraseAsOneSegment) {
    QTemporaryDir dir;
    const fs::path phrase = dir.path().toStdString() + "/goforward.caf";
    writeGoForward(phrase);
    Reported reported;
    const auto result =
        await(SpeechSetup::transcribe(std::make_shared<PocketSphinxEngine>(), phrase, reported.callback()));
    EXPECT_EQ(result.locale, "en-US");
    // Fatal on a mismatch, because the next lines index the first segment.
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0].text, "go forward ten meters");
    EXPECT_GE(result.segments[0].start, 0);
    EXPECT_LT(result.segments[0].start, result.segments[0].end);
    EXPECT_LE(result.segments[0].end, 2.8);
    ASSERT_FALSE(reported.fractions.empty());
    EXPECT_EQ(reported.fractions.front(), 0);
    EXPECT_LE(reported.fractions.back(), 0.99);
    EXPECT_THAT(reported.fractions, ::testing::Each(::testing::Lt(1.0)));
}

TEST(PocketSphinxEngineFile, SilenceGivesNoSegmentsButTheLocale) {
    QTemporaryDir dir;
    const fs::path quiet = dir.path().toStdString() + "/quiet.caf";
    AudioFileWriter writer(quiet, AudioFileWriter::Settings::capture());
    // Two seconds of zeros at the capture rate of 48 kHz.
    writer.write(AudioBuffer::fromFloats(writer.processingFormat(), std::vector<float>(96000, 0)));
    writer.close();
    const auto result =
        await(SpeechSetup::transcribe(std::make_shared<PocketSphinxEngine>(), quiet, nullptr));
    EXPECT_TRUE(result.segments.empty());
    // The locale is filled in even without segments, so silence remains a valid result and not a
    // failure.
    EXPECT_EQ(result.locale, "en-US");
}

// The stream mode as the recorder feeds it: 4,096-frame blocks of 16-bit 16 kHz audio, volatile
// results while speaking, one final result for the utterance once the input is finalized.
TEST(PocketSphinxEngineStream, FeedsBlocksAndEndsWithOneFinalResult) {
    PocketSphinxEngine engine;
    auto input = std::make_shared<AnalyzerInputStream>();
    // Guards the results while the engine may deliver them from a thread of its own.
    std::mutex mutex;
    std::vector<SpeechResult> results;
    std::atomic<int> finished{0};
    auto analysis = engine.analyze(
        "en-US", SpeechReporting::volatileResults, input,
        [&](const SpeechResult& result) {
            std::lock_guard lock(mutex);
            results.push_back(result);
        },
        [&](std::exception_ptr error) {
            EXPECT_FALSE(error);
            ++finished;
        });
    auto samples = goForwardSamples();
    // Half a second of silence at 16 kHz, so the last word does not end right at the end of the
    // input.
    samples.resize(samples.size() + 8000, 0);
    for (std::size_t at = 0; at < samples.size(); at += 4096) {
        // The last block may be shorter: 10,000 samples would go out as 4096, 4096 and 1808.
        const auto count = std::min<std::size_t>(4096, samples.size() - at);
        AudioBuffer block(AudioFormat::speechFallback(), static_cast<std::uint32_t>(count));
        std::memcpy(block.plane(0), samples.data() + at, count * 2);
        // The constructor is given the room for frames; how many are valid is set separately, once
        // the samples are copied in. The copy uses count * 2 because a sample has 16 bits.
        block.setFrameLength(static_cast<std::uint32_t>(count));
        input->yield(std::move(block));
    }
    analysis->finalizeAndFinishThroughEndOfInput();
    // Checked without waiting, so finalizing has to block until the finish handler has run, and
    // that exactly once. The unlocked reading of the results below relies on this too.
    EXPECT_EQ(finished.load(), 1);

    std::vector<SpeechResult> finals;
    bool anyVolatile = false;
    for (const auto& result : results) {
        if (result.isFinal)
            finals.push_back(result);
        else
            anyVolatile = true;
    }
    EXPECT_TRUE(anyVolatile);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0].text, "go forward ten meters");
    EXPECT_GE(finals[0].start, 0);
    EXPECT_LE(finals[0].end, 2.8);
    // The segment must span the phrase, not just its last word or a single block.
    EXPECT_GT(finals[0].end - finals[0].start, 1.0);
    EXPECT_TRUE(results.back().isFinal) << "no volatile result after the final one";
}

TEST(PocketSphinxEngineStream, CancelEndsAtOnceWithoutFurtherResults) {
    PocketSphinxEngine engine;
    auto input = std::make_shared<AnalyzerInputStream>();
    std::atomic<int> finals{0};
    auto analysis = engine.analyze(
        "en-US", SpeechReporting::finalOnly, input, [&](const SpeechResult&) { ++finals; }, nullptr);
    const auto samples = goForwardSamples();
    AudioBuffer block(AudioFormat::speechFallback(), static_cast<std::uint32_t>(samples.size()));
    std::memcpy(block.plane(0), samples.data(), samples.size() * 2);
    block.setFrameLength(static_cast<std::uint32_t>(samples.size()));
    // The same block is passed as an lvalue and queued twenty times at once, far faster than
    // speech, so that plenty of work is still pending when the cancel comes.
    for (int i = 0; i < 20; ++i)
        input->yield(block);
    // Processor time: the work left undone is what counts, and a busy machine stretches the wall
    // clock.
    const double started = quillet::testing::processorSeconds(CLOCK_PROCESS_CPUTIME_ID);
    analysis->cancelAndFinishNow();
    // The process clock adds up the time of all threads, so decoding on a worker thread counts
    // here as well.
    EXPECT_LT(quillet::testing::processorSeconds(CLOCK_PROCESS_CPUTIME_ID) - started, 5)
        << "20 phrases were not all decoded";
    // Some phrases may have been finished before the cancel, so the count is bounded and not
    // required to be zero.
    EXPECT_LT(finals.load(), 20);
}
