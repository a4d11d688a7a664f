// The recording engine's figures, each beside its peer in the same run:
//  1. the capture pipeline's cost per 4,096-frame block (level, two conversions, the PCM write,
//     the analyzer hand-off) on two cores, against the block's own duration;
//  2. the real-time factor of pocketsphinx in stream mode, beside `pocketsphinx_continuous
//     -infile` on the same audio;
//  3. compression of 600 s of mono PCM to AAC, beside `ffmpeg -threads 1 -c:a aac -b:a 64k`, with
//     the peak memory at 60 s and 600 s to show it does not grow with the length.
// Usage: audio_bench [rounds]   (medians of `rounds`, 5 by default)
#include "ChildRun.hpp"
#include "Recording/AudioFileWriter.hpp"
#include "Recording/AudioPipeline.hpp"
#include "Recording/PocketSphinxEngine.hpp"
#include "Recording/RecordingAudio.hpp"
#include "Recording/Testing/FakeAudioInput.hpp"

#include <QCoreApplication>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sched.h>
#include <thread>

using namespace quillet;
using namespace quillet::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs three measurements in turn, sharing one scratch folder that is removed at the end. The
// pipeline part feeds blocks to a fake input by hand, so its figure is the time spent inside each
// feed call. The speech part runs the engine in this process and its peer as a child on the same
// samples. The compression part starts this same executable again with --compress, so that both
// sides are children whose peak memory can be read separately. The synthetic signals use fixed
// seeds, so each round works on the same input.
const fs::path phraseFile = "/usr/share/pocketsphinx/test/data/goforward.raw";
const fs::path modelFolder = "/usr/share/pocketsphinx/model/en-us";

// Keeps this process on (at most) two of the CPUs it may use.
void useTwoCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Without a readable mask the thread simply stays where it is.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    // Takes the lowest numbered CPUs that are allowed: from 2, 5 and 7 it picks 2 and 5.
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    // Pid 0 means the calling thread. Threads it creates later inherit the mask, so this has to
    // run before the pipeline is built.
    sched_setaffinity(0, sizeof two, &two);
}

// A 220 Hz tone with a little Gaussian noise, interleaved by frame. The channels share the tone
// but each sample draws its own noise. In stereo, frame 3 of channel 1 lands at index 3 * 2 + 1 =
// 7.
std::vector<float> speechLike(std::size_t frames, int channels, double rate, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 0.05f);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float tone =
            0.3f * static_cast<float>(std::sin(2 * M_PI * 220 * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                tone + noise(random);
    }
    return samples;
}

// Milliseconds spent in one feed call, over the blocks of one run.
struct BlockCost {
    double median = 0;
    double p99 = 0;
};

// Times each feed call on its own, using one block prepared beforehand so that making the signal
// is not counted. `blocks` must be at least 1, since the percentile indexes into the list of
// costs.
BlockCost pipelineCost(const AudioFormat& input, int blocks, const fs::path& folder) {
    auto fake = std::make_unique<FakeAudioInput>(input);
    // Ownership of the fake moves into the pipeline below, so this pointer is kept for feeding and
    // must not be used once the object is gone.
    auto* feeder = fake.get();
    auto analyzer = std::make_shared<AnalyzerInputStream>();
    // Takes buffers from the analyzer stream and drops them, so they do not pile up without a
    // reader. The loop ends when next() has nothing more to give.
    std::thread drain([analyzer] {
        while (analyzer->next()) {
        }
    });
    // Atomic, so that the callback may store the level from another thread.
    std::atomic<float> lastLevel{0};
    AudioPipeline pipeline(
        folder / "bench.caf", AudioFormat::speechFallback(), analyzer,
        [&](float level) { lastLevel = level; }, std::move(fake));
    pipeline.start();
    const auto samples = speechLike(AudioPipeline::tapBufferFrames, input.channelCount, input.sampleRate, 7);
    const auto block = AudioBuffer::fromFloats(input, samples);
    std::vector<double> costs;
    for (int i = 0; i < blocks; ++i) {
        const auto started = Clock::now();
        feeder->feed(block);
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    }
    // The join waits for the drain loop to reach the end of the stream, so the stop has to come
    // first.
    pipeline.stop();
    drain.join();
    // The percentile is read by position and needs sorted costs: with 1,000 blocks it is index
    // 990, the tenth largest.
    std::sort(costs.begin(), costs.end());
    return {median(costs), costs[static_cast<std::size_t>(static_cast<double>(costs.size()) * 0.99)]};
}

// The phrase, half a second of silence after each, `times` times: 16-bit 16 kHz mono.
std::vector<std::int16_t> phrases(int times) {
    std::ifstream in(phraseFile, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes make one sample, and the division drops an odd last byte.
    std::vector<std::int16_t> one(bytes.size() / 2);
    std::memcpy(one.data(), bytes.data(), one.size() * 2);
    std::vector<std::int16_t> all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), one.begin(), one.end());
        all.resize(all.size() + 8000, 0);
    }
    return all;
}

// Seconds to recognise `samples` through the engine's stream mode in 4,096-frame blocks, the
// model load included (as the peer's); the count of final results in `finals`.
double streamSeconds(const std::vector<std::int16_t>& samples, int& finals) {
    const auto started = Clock::now();
    PocketSphinxEngine engine(modelFolder);
    auto input = std::make_shared<AnalyzerInputStream>();
    // Atomic because results may arrive on another thread.
    std::atomic<int> count{0};
    auto analysis = engine.analyze(
        "en-US", SpeechReporting::volatileResults, input,
        [&](const SpeechResult& result) {
            if (result.isFinal) ++count;
        },
        nullptr);
    // The last block may be shorter: 10,000 samples go in as 4,096, 4,096 and 1,808.
    for (std::size_t at = 0; at < samples.size(); at += 4096) {
        const auto n = std::min<std::size_t>(4096, samples.size() - at);
        AudioBuffer block(AudioFormat::speechFallback(), static_cast<std::uint32_t>(n));
        std::memcpy(block.plane(0), samples.data() + at, n * 2);
        block.setFrameLength(static_cast<std::uint32_t>(n));
        input->yield(std::move(block));
    }
    // The count is read only after this returns, so final results delivered while the engine
    // finishes are included.
    analysis->finalizeAndFinishThroughEndOfInput();
    finals = count;
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// Writes one prepared second of sound again and again, so memory stays small however long the file
// is. The length rounds up to whole seconds: 2.5 s is 120,000 frames and takes three blocks.
void writeCapture(const fs::path& path, double seconds) {
    AudioFileWriter writer(path, AudioFileWriter::Settings::capture());
    const std::size_t total = static_cast<std::size_t>(seconds * 48000);
    const auto block = AudioBuffer::fromFloats(writer.processingFormat(), speechLike(48000, 1, 48000, 3));
    for (std::size_t done = 0; done < total; done += 48000)
        writer.write(block);
    writer.close();
}

} // namespace

int main(int argc, char** argv) {
    // The compression child: `audio_bench --compress SOURCE TARGET`.
    if (argc == 4 && std::strcmp(argv[1], "--compress") == 0)
        return RecordingAudio::compressNow(argv[2], argv[3]) ? 0 : 1;
    // Comes after the --compress branch, so the measured child never creates the Qt application.
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that is no number, which max turns into one round rather than the
    // default five.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The process id keeps the folders of simultaneous runs apart.
    const fs::path folder = fs::temp_directory_path() / ("audio_bench." + std::to_string(getpid()));
    fs::create_directories(folder);
    std::printf("audio_bench — %d rounds, load %s, %u CPUs\n", rounds, loadAverage().c_str(),
                std::thread::hardware_concurrency());

    // 1. Per-block pipeline cost.
    {
        // The CPU mask stays with this thread and the ones it starts, so the later parts are not
        // held to two cores.
        std::thread pinned([&] {
            useTwoCores();
            for (const auto& [name, format] :
                 {std::pair{"48 kHz mono", AudioFormat{48000, 1, AudioFormat::Sample::float32, true}},
                  std::pair{"44.1 kHz stereo", AudioFormat{44100, 2, AudioFormat::Sample::float32, true}}}) {
                std::vector<double> medians, p99s;
                for (int round = 0; round < rounds; ++round) {
                    const auto cost = pipelineCost(format, 1000, folder);
                    medians.push_back(cost.median);
                    p99s.push_back(cost.p99);
                }
                // At 48 kHz a block lasts 4096 / 48000 * 1000 = 85.3 ms, so a median of 0.5 ms
                // would print as 0.59%.
                const double period = 4096 / format.sampleRate * 1000;
                std::printf(
                    "pipeline per block (%s, 2 cores): median %.3f ms, p99 %.3f ms — block period %.1f ms "
                    "(%.2f%% of it; goal < 1 ms)\n",
                    name, median(medians), median(p99s), period, median(medians) / period * 100);
            }
        });
        pinned.join();
    }

    // 2. Speech real-time factor.
    {
        const auto samples = phrases(10);
        const double audioSeconds = static_cast<double>(samples.size()) / 16000;
        const auto raw = folder / "phrases.raw";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the peer opens it.
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * 2));
        std::vector<double> ours, peer;
        int finals = 0;
        for (int round = 0; round < rounds; ++round) {
            // finals is overwritten each time, so the printed count is that of the last round.
            ours.push_back(streamSeconds(samples, finals));
            const auto run =
                runChild({"pocketsphinx_continuous", "-infile", raw.string(), "-hmm",
                          (modelFolder / "en-us").string(), "-lm", (modelFolder / "en-us.lm.bin").string(),
                          "-dict", (modelFolder / "cmudict-en-us.dict").string()},
                         {.output = (folder / "peer.txt").string()});
            // A failed peer run adds no time, and the median is taken over the rest.
            if (run) peer.push_back(run->seconds);
        }
        std::ifstream peerText(folder / "peer.txt");
        int peerLines = 0;
        for (std::string line; std::getline(peerText, line);)
            peerLines += !line.empty();
        std::printf("speech stream mode on %.1f s of audio (%d final results): %.3f s, RTF %.3f — "
                    "pocketsphinx_continuous -infile: %.3f s, RTF %.3f (%d lines) — ratio %.2f\n",
                    audioSeconds, finals, median(ours), median(ours) / audioSeconds, median(peer),
                    median(peer) / audioSeconds, peerLines,
                    median(peer) > 0 ? median(ours) / median(peer) : 0);
    }

    // 3. Compression.
    {
        // The path of the running program, needed to start it again as the compression child.
        const auto self = fs::read_symlink("/proc/self/exe").string();
        for (const double seconds : {60.0, 600.0}) {
            const auto master = folder / "master.caf";
            writeCapture(master, seconds);
            std::vector<double> ours, peer, oursMB, peerMB;
            // Peak memory through /usr/bin/time: a child spawned from this (large) process would
            // report this process's own peak as its floor.
            const auto peak = folder / "peak.txt";
            // GNU time's %M is in kilobytes. Both programs report into the same file, so the value
            // must be read right after each run.
            auto peakMB = [&] {
                std::ifstream in(peak);
                double kilobytes = 0;
                in >> kilobytes;
                return kilobytes / 1024;
            };
            for (int round = 0; round < rounds; ++round) {
                const auto source = folder / "source.caf";
                // Our side gets a fresh copy each round, made outside the timed run, while the
                // master stays untouched for ffmpeg.
                fs::copy_file(master, source, fs::copy_options::overwrite_existing);
                if (auto run = runChild({"/usr/bin/time", "-f", "%M", "-o", peak.string(), self, "--compress",
                                         source.string(), (folder / "ours.m4a").string()})) {
                    ours.push_back(run->seconds);
                    oursMB.push_back(peakMB());
                }
                if (auto run =
                        runChild({"/usr/bin/time", "-f", "%M", "-o", peak.string(), "ffmpeg", "-nostdin",
                                  "-v", "error", "-y", "-i", master.string(), "-threads", "1", "-c:a", "aac",
                                  "-b:a", "64k", (folder / "peer.m4a").string()})) {
                    peer.push_back(run->seconds);
                    peerMB.push_back(peakMB());
                }
            }
            std::printf(
                "compress %.0f s mono 48 kHz: %.3f s, peak %.1f MB — ffmpeg -threads 1 -c:a aac -b:a 64k: "
                "%.3f s, peak %.1f MB — ratio %.2f (goal ≤ 1.2); sizes %.0f kB / %.0f kB\n",
                seconds, median(ours), median(oursMB), median(peer), median(peerMB),
                median(peer) > 0 ? median(ours) / median(peer) : 0,
                static_cast<double>(fs::file_size(folder / "ours.m4a")) / 1024,
                static_cast<double>(fs::file_size(folder / "peer.m4a")) / 1024);
        }
    }
    fs::remove_all(folder);
    return 0;
}
