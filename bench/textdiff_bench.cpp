// Times the line diff on generated 50,000-line documents (Chinese and English lines, headings,
// lists) with 1 %, 10 % and 50 % of the lines changed at random places: TextDiff::hunks alone,
// and the unified text as a program would make it (read both files, diff, write the text),
// next to GNU `diff -u` and `git diff --no-index` on the same files, interleaved in the same
// rounds. Medians; the peers' times include starting their process (about a millisecond),
// ours are in-process. Also prints the changed-line counts each side reports: GNU diff uses
// heuristics that may give a longer script than the shortest one on large changes.
//   textdiff_bench [--rounds N] [--lines N]
#include "ChildRun.hpp"
#include "MarkdownText/TextDiff.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

const char* const chineseWords[] = {"会议", "记录", "本周", "目标", "完成", "登录", "页面",
                                    "改版", "设计", "确认", "前端", "实现", "测试", "发布",
                                    "文档", "需求", "评审", "计划", "问题", "修复"};
const char* const englishWords[] = {"the",   "plan",   "agent", "writes", "a",    "note",
                                    "about", "search", "index", "render", "link", "tag",
                                    "query", "update", "file",  "change", "line", "diff"};

std::string makeLine(std::mt19937& random) {
    std::string line;
    switch (random() % 10) {
    case 0:
        line = "## ";
        break;
    case 1:
    case 2:
        line = "- ";
        break;
    case 3:
        return ""; // a blank line
    default:
        break;
    }
    const bool chinese = random() % 2 == 0;
    const int words = 4 + static_cast<int>(random() % 12);
    for (int i = 0; i < words; ++i) {
        if (chinese) {
            line += chineseWords[random() % std::size(chineseWords)];
        } else {
            if (i > 0) line += ' ';
            line += englishWords[random() % std::size(englishWords)];
        }
    }
    line += chinese ? "。" : ".";
    // Numbers make most lines distinct, as real lines mostly are.
    return line + " " + std::to_string(random() % 100000);
}

struct Versions {
    std::string oldText;
    std::string newText;
};

// `percent` of the lines are changed: replaced, removed, or preceded by a new line.
Versions generate(int lineCount, int percent, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < lineCount; ++i)
        lines.push_back(makeLine(random));
    Versions versions;
    for (const std::string& line : lines)
        versions.oldText += line + "\n";
    for (const std::string& line : lines) {
        if (static_cast<int>(random() % 100) >= percent) {
            versions.newText += line + "\n";
            continue;
        }
        switch (random() % 4) {
        case 0:
            break; // removed
        case 1:
            versions.newText += makeLine(random) + "\n" + line + "\n";
            break;
        default:
            versions.newText += makeLine(random) + "\n";
            break;
        }
    }
    return versions;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename Work> double timed(Work&& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Added and removed lines of a unified diff text.
std::pair<int, int> counts(const std::string& unified) {
    int added = 0, removed = 0;
    std::istringstream lines(unified);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("+++") || line.starts_with("---")) continue;
        if (line.starts_with("+")) ++added;
        if (line.starts_with("-")) ++removed;
    }
    return {added, removed};
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    int lineCount = 50000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--lines") lineCount = std::max(1, std::atoi(argv[i + 1]));
    }
    const fs::path folder = fs::temp_directory_path() / ("textdiff_bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path oldPath = folder / "old.md", newPath = folder / "new.md", output = folder / "out.diff";
    bench::ChildOptions peer;
    peer.highestSuccess = 1; // both exit with 1 when the files differ
    peer.output = output.string();
    // No user or system configuration changes git's algorithm or output.
    peer.environment = {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "HOME=" + folder.string()};

    std::printf("textdiff_bench: %d lines, %d rounds, load %s\n", lineCount, rounds,
                bench::loadAverage().c_str());
    std::printf("%-8s %12s %14s %12s %12s %10s %10s   %s\n", "changed", "hunks ms", "unified ms",
                "diff -u ms", "git diff ms", "hunks/diff", "unif/diff",
                "changed lines (+/-): ours, diff, git");
    for (const int percent : {1, 10, 50}) {
        const Versions versions = generate(lineCount, percent, 20261216u + static_cast<unsigned>(percent));
        std::ofstream(oldPath, std::ios::binary) << versions.oldText;
        std::ofstream(newPath, std::ios::binary) << versions.newText;

        std::vector<double> hunkTimes, unifiedTimes, diffTimes, gitTimes;
        std::string ours;
        for (int round = 0; round < rounds; ++round) {
            hunkTimes.push_back(timed([&] {
                const auto hunks = TextDiff::hunks(versions.oldText, versions.newText, 3);
                if (hunks.empty()) std::abort();
            }));
            unifiedTimes.push_back(timed([&] {
                const std::string oldText = readFile(oldPath), newText = readFile(newPath);
                ours = TextDiff::unified(oldText, newText, oldPath.string(), newPath.string(), 3);
                std::ofstream(output, std::ios::binary) << ours;
            }));
            const auto diff = bench::runChild({"diff", "-u", oldPath.string(), newPath.string()}, peer);
            const auto git = bench::runChild({"git", "diff", "--no-index", "--no-color", "--no-ext-diff",
                                              oldPath.string(), newPath.string()},
                                             peer);
            if (!diff || !git) {
                std::fprintf(stderr, "the peers did not run (diff %s, git %s)\n", diff ? "ran" : "failed",
                             git ? "ran" : "failed");
                return 1;
            }
            diffTimes.push_back(diff->seconds);
            gitTimes.push_back(git->seconds);
        }
        const auto ourCounts = counts(ours);
        bench::runChild({"diff", "-u", oldPath.string(), newPath.string()}, peer);
        const auto diffCounts = counts(readFile(output));
        bench::runChild(
            {"git", "diff", "--no-index", "--no-color", "--no-ext-diff", oldPath.string(), newPath.string()},
            peer);
        const auto gitCounts = counts(readFile(output));

        const double hunks = bench::median(hunkTimes) * 1000, unified = bench::median(unifiedTimes) * 1000;
        const double diff = bench::median(diffTimes) * 1000, git = bench::median(gitTimes) * 1000;
        std::printf("%6d %% %12.1f %14.1f %12.1f %12.1f %10.2f %10.2f   %d/%d, %d/%d, %d/%d\n", percent,
                    hunks, unified, diff, git, hunks / diff, unified / diff, ourCounts.first,
                    ourCounts.second, diffCounts.first, diffCounts.second, gitCounts.first, gitCounts.second);
    }
    fs::remove_all(folder);
    return 0;
}
