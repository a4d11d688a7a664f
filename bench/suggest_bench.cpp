// How long link completion takes while a wiki link is typed, at 20,000 and 100,000 names.
//
//   suggest_bench [--rounds R]
//
// Builds a link-target index of N generated documents (Latin and Chinese names of one to three
// words, a tenth with an alias, common names repeated in many folders) and times
// `linkSuggestions` (limit 50, as the editor asks) for a set of typed texts, from a document
// inside one of the projects. The peer is `fzf --filter TEXT` over the same names, one process
// per text, its input read from a file; its time includes starting the process and reading
// the names, so the time of `fzf --filter` over no input is printed too. Rounds interleave the
// two. Prints p50 and p95 in milliseconds per size, and the goal: p95 under 16 ms. The time the
// queries spend preparing completion when they build the index is printed apart.
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> typedTexts = {"",     "p",  "pla",      "plan", "weekly pl", "re", "readme",
                                             "项目", "计", "项目计划", "doc",  "zzqx",      "a b"};

struct Library {
    LinkTargetIndex index;
    std::vector<std::string> names; // one line per name offered, as fzf reads them
};

Library generate(std::size_t count) {
    std::mt19937 random(29);
    auto& latin = bench::detail::latinVocabulary();
    auto& chinese = bench::detail::chineseVocabulary();
    static const std::vector<std::string> common = {"README", "index", "Plan", "notes", "TODO", "CHANGELOG"};
    std::unordered_map<std::string, std::vector<LinkCandidate>> byKey;
    std::vector<std::string> scratch;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        const std::size_t roll = random() % 100;
        if (roll < 8) {
            name = common[random() % common.size()];
        } else if (roll < 38) {
            for (std::size_t w = 0, words = 1 + random() % 3; w < words; ++w)
                name += chinese.next(random);
        } else {
            for (std::size_t w = 0, words = 1 + random() % 3; w < words; ++w)
                name += (w ? " " : "") + latin.next(random);
            if (random() % 4 == 0) name += " " + std::to_string(random() % 100);
        }
        const std::string project = "/home/u/project-" + std::to_string(i / 200);
        const std::string path = project + "/notes/" + std::to_string(i % 7) + "/" + name + ".md";
        const auto tier = random() % 10 == 0 ? DocumentTier::dependency : DocumentTier::primary;
        byKey[LinkKey::forFile(path)].push_back({static_cast<std::int64_t>(i), path, project, tier, true});
        scratch.push_back(name);
        lines.push_back(name);
        if (random() % 10 == 0) {
            const std::string alias = latin.next(random) + " " + chinese.next(random);
            byKey[LinkKey::normalize(alias)].push_back(
                {static_cast<std::int64_t>(i), path, project, tier, false});
            scratch.push_back(alias);
            lines.push_back(alias);
        }
    }
    return {LinkTargetIndex(std::move(byKey), LinkTargetIndex::sortedNames(std::move(scratch))),
            std::move(lines)};
}

// Runs fzf with its input from `input`; its exit status 1 (nothing matched) counts as a run.
double timeFilter(const std::string& text, const std::string& input) {
    const auto run = bench::runChild({"fzf", "--filter", text}, {.input = input, .highestSuccess = 1});
    return run ? run->seconds * 1000.0 : -1;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int k = 1; k + 1 < argc; k += 2)
        if (!std::strcmp(argv[k], "--rounds")) rounds = std::atoi(argv[k + 1]);
    std::string folder = (std::filesystem::temp_directory_path() / "suggest_bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    const std::string empty = folder + "/empty.txt";
    bench::writeFile(empty, "");

    std::printf("load average at start %s; %d rounds, %zu typed texts, limit 50\n",
                bench::loadAverage().c_str(), rounds, typedTexts.size());
    for (const std::size_t count : {std::size_t(20000), std::size_t(100000)}) {
        const Library library = generate(count);
        const std::string input = folder + "/names-" + std::to_string(count) + ".txt";
        std::string joined;
        for (const std::string& name : library.names)
            joined += name + "\n";
        bench::writeFile(input, joined);

        const std::string source = "/home/u/project-3/notes/2/today.md";
        const std::optional<std::string> project = "/home/u/project-3";
        // The queries prepare completion when they build the index, off the main thread; timed
        // on its own.
        const auto preparing = Clock::now();
        library.index.prepareCompletion();
        const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - preparing).count();
        std::vector<double> ours, peer, bare;
        std::map<std::string, std::vector<double>> byText;
        std::size_t offered = 0;
        for (int round = 0; round < rounds; ++round) {
            for (const std::string& text : typedTexts) {
                const auto started = Clock::now();
                const auto suggestions = library.index.linkSuggestions(text, source, project, 50);
                ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                offered += suggestions.size();
                byText[text].push_back(ours.back());
                if (const double ms = timeFilter(text, input); ms >= 0) peer.push_back(ms);
                if (const double ms = timeFilter(text, empty); ms >= 0) bare.push_back(ms);
            }
        }
        std::printf("%6zu names (%zu with aliases)  linkSuggestions p50 %6.2f ms  p95 %6.2f ms   "
                    "fzf --filter p50 %6.2f ms  p95 %6.2f ms  (fzf over no input p50 %.2f ms)   "
                    "p50 ratio fzf/ours %.1f   goal p95 < 16 ms: %s\n",
                    count, library.names.size(), percentile(ours, 0.5), percentile(ours, 0.95),
                    percentile(peer, 0.5), percentile(peer, 0.95), percentile(bare, 0.5),
                    percentile(peer, 0.5) / std::max(percentile(ours, 0.5), 1e-6),
                    percentile(ours, 0.95) < 16 ? "met" : "missed");
        std::printf("        preparing completion when the index is built: %.1f ms\n", firstMs);
        std::printf("        p50 per typed text:");
        for (const std::string& text : typedTexts)
            std::printf("  \"%s\" %.2f", text.c_str(), percentile(byText[text], 0.5));
        std::printf(" ms\n");
        std::fflush(stdout);
        if (offered == 0) std::printf("warning: no suggestions were offered\n");
    }
    std::printf("load average at end %s\n", bench::loadAverage().c_str());
    std::filesystem::remove_all(folder);
    return 0;
}
