// Lists a recordings folder of 1,000 generated recordings (about 100 KB of metadata each, a
// two-hour meeting's transcript) through RecordingStore::list(), next to `jq -s .` reading
// and parsing the same files, in interleaved rounds. Prints each round, the medians and the
// ratio, and the load average (the machine is shared).
#include "ChildRun.hpp"
#include "LibraryCore/Recordings/RecordingStore.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

// The words are the only random part, and the generator is passed by reference so its state runs
// on from one recording to the next. With the fixed seed in `main`, each run writes the same
// texts.
Recording generated(int index, std::mt19937& random) {
    static const char* const words[] = {"我们", "下周",    "发布", "版本", "测试", "用户", "反馈", "计划",
                                        "API",  "release", "文档", "数据", "会议", "确认", "问题", "修复"};
    Recording recording;
    // Adding 100000 keeps six digits, so ids are distinct and sort as text in index order: 0 gives
    // "2025-03-01 100000", 999 gives "2025-03-01 100999".
    recording.id = "2025-03-01 " + std::to_string(100000 + index);
    recording.title = "周会 " + std::to_string(index);
    recording.createdAt = Date{1740789000.0 + index * 3600.0};
    recording.state = Recording::State::ready;
    recording.audioExtension = "m4a";
    recording.locale = "zh_CN";
    double at = 0;
    std::size_t bytes = 0;
    // Sized by estimate: twelve words average about 70 bytes, so a segment counts for about 140
    // and the loop ends after some 710 of them. The check comes before each segment, so the total
    // overshoots by less than one.
    while (bytes < 100'000) {
        std::string text;
        for (int word = 0; word < 12; ++word)
            text += words[random() % std::size(words)];
        recording.segments.push_back({at, at + 4.5, text});
        bytes += text.size() + 70; // the segment object's own bytes in the pretty-printed file
        at += 5;
    }
    recording.duration = at;
    // Even if every word were the longest, there would be about 650 segments, 5 seconds apart, so
    // these marks always fall inside the duration.
    recording.marks = {12.5, 600, 1800.25};
    return recording;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const fs::path folder = fs::temp_directory_path() / ("recordings-bench-" + std::to_string(::getpid()));
    const RecordingStore store(folder.string());
    std::mt19937 random(7);
    for (int index = 0; index < 1000; ++index)
        store.save(generated(index, random));

    std::vector<std::string> jq = {"jq", "-s", "."};
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        jq.push_back(entry.path().string());
        total += entry.file_size();
    }
    // Directory order is unspecified, so the paths are sorted to give jq the same argument order
    // each run. The first three entries are the command and its flags, hence `+ 3` here and `- 3`
    // in the counts below.
    std::sort(jq.begin() + 3, jq.end());
    std::printf("folder: %zu metadata files, %.1f MB (%.0f KB each); load average %s\n", jq.size() - 3,
                static_cast<double>(total) / 1e6,
                static_cast<double>(total) / 1e3 / static_cast<double>(jq.size() - 3),
                bench::loadAverage().c_str());

    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        const auto recordings = store.list();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // A listing that drops recordings would look fast, so the count is checked before the time
        // is kept.
        if (recordings.size() != 1000) {
            std::fprintf(stderr, "listed %zu recordings\n", recordings.size());
            return 1;
        }
        ours.push_back(seconds * 1000);
        const auto child = bench::runChild(jq);
        if (!child) {
            std::fprintf(stderr, "jq failed\n");
            return 1;
        }
        peer.push_back(child->seconds * 1000);
        std::printf("round %d: list() %.0f ms   jq -s . %.0f ms\n", round + 1, ours.back(), peer.back());
    }
    const double oursMedian = bench::median(ours), peerMedian = bench::median(peer);
    // Below 1 means `list()` was faster: 300 ms against 600 ms prints 0.50. The floor keeps a zero
    // peer median from dividing by zero.
    std::printf("median list() %.0f ms   jq -s . %.0f ms   ratio %.2f   load average %s\n", oursMedian,
                peerMedian, oursMedian / std::max(peerMedian, 1e-6), bench::loadAverage().c_str());
    fs::remove_all(folder);
}
