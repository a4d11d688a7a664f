// One keystroke of the live editor on a large document, the way the live document handles a
// typed character: the typing edit (LiveEditing::insert), the edit applied, a live render
// through the document's block cache, the patch against the previous render and the reply's
// JSON. Generated documents of about 1 MB and 5 MB (Chinese paragraphs, lists, tables, code
// blocks, formulas); keystrokes come in short bursts at random places in paragraphs and list
// items. Prints p50 and p95 in milliseconds beside a cold render of the same file by the
// cmark-gfm command (its extensions for tables, strikethrough and task lists). A document of
// more top-level blocks than the block cache's usual bound is measured a second time with a
// cache bound of twice its block count, to show what the bound costs. Each document is measured
// once more with the render kept between keystrokes (only the blocks around an edit parsed
// again), after the same keystrokes, so the two figures come from one run.
// Usage: live_keystroke [-n KEYSTROKES] [--peer-runs N] [SIZE_MB...]
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LiveCorpus.hpp"
#include "MarkdownRendering/LiveEditing.hpp"
#include "MarkdownRendering/LivePatch.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/LiveRenderer.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillet;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

nlohmann::json blockObject(const LiveBlock& block) {
    static const char* kinds[] = {"p", "h", "list", "quote", "code", "table", "atom"};
    return {{"h", block.html},
            {"s", block.range.lowerBound},
            {"e", block.range.upperBound},
            {"l", block.line},
            {"k", kinds[static_cast<int>(block.kind)]}};
}

struct Figures {
    double p50 = 0;
    double p95 = 0;
    double coldRender = 0;
    std::size_t blocks = 0;
};

// `kept`: the render kept between keystrokes parses only the blocks around each edit; otherwise
// every keystroke renders the whole text through the block cache.
Figures measure(const std::string& document, int keystrokes, unsigned seed, std::size_t cacheBound,
                bool kept) {
    const RenderOptions options(std::nullopt, true);
    LiveRenderCache cache(cacheBound);
    LiveRenderer renderer(options);
    std::u16string text = unicode::toUTF16(document);
    auto started = Clock::now();
    LiveRendering rendering = kept ? renderer.render(text, document, &cache)
                                   : MarkdownRenderer::renderLive(document, options, &cache);
    Figures figures;
    figures.coldRender = millisecondsSince(started);
    figures.blocks = rendering.blocks.size();

    std::mt19937 random(seed);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(keystrokes));
    std::int64_t caret = 0;
    std::int64_t seq = 0;
    const std::u16string typed[] = {u"字", u"a", u"，", u"中"};
    while (static_cast<int>(times.size()) < keystrokes) {
        // A burst of typing starts at the end of a random paragraph or list item.
        std::vector<std::size_t> editable;
        for (std::size_t i = 0; i < rendering.layout.containers.size(); ++i) {
            const auto kind = rendering.layout.containers[i].kind.kind;
            if (kind == LiveLayout::ContainerKind::Case::paragraph ||
                kind == LiveLayout::ContainerKind::Case::listItem)
                editable.push_back(i);
        }
        caret = rendering.layout.containers[editable[random() % editable.size()]].range.upperBound;
        for (int burst = 0; burst < 8 && static_cast<int>(times.size()) < keystrokes; ++burst) {
            started = Clock::now();
            const LiveEditing::Result result =
                LiveEditing::insert(typed[random() % 4], {caret, 0}, LiveEditing::Caret::inText, std::nullopt,
                                    text, rendering.layout);
            const LiveEditing::Edit& edit = *result.edit;
            text.replace(static_cast<std::size_t>(edit.range.location),
                         static_cast<std::size_t>(edit.range.length), edit.replacement);
            LiveRendering next = kept ? renderer.update(text,
                                                        {edit.range.location, edit.range.length,
                                                         static_cast<std::int64_t>(edit.replacement.size())},
                                                        &cache)
                                      : MarkdownRenderer::renderLive(unicode::toUTF8(text), options, &cache);
            const LivePatch patch = LivePatch::diff(rendering.blocks, next.blocks);
            nlohmann::json reply = {{"seq", ++seq},
                                    {"edit",
                                     {{"from", edit.range.location},
                                      {"to", edit.range.end()},
                                      {"text", unicode::toUTF8(edit.replacement)}}},
                                    {"selection",
                                     {{"from", result.selection.location},
                                      {"to", result.selection.end()},
                                      {"phantom", result.phantom}}}};
            if (!patch.isEmpty()) {
                nlohmann::json blocks = nlohmann::json::array();
                for (const LiveBlock& block : patch.blocks)
                    blocks.push_back(blockObject(block));
                reply["patch"] = {{"start", patch.start},
                                  {"deleteCount", patch.deleteCount},
                                  {"blocks", std::move(blocks)},
                                  {"offsetDelta", patch.offsetDelta},
                                  {"lineDelta", patch.lineDelta}};
            }
            const std::string sent = reply.dump();
            rendering = std::move(next);
            times.push_back(millisecondsSince(started));
            if (sent.empty()) std::abort();
            caret = result.selection.location;
        }
    }
    figures.p50 = percentile(times, 0.50);
    figures.p95 = percentile(times, 0.95);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    int keystrokes = 200;
    int peerRuns = 5;
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc) {
            keystrokes = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--peer-runs" && i + 1 < argc) {
            peerRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            sizes.push_back(std::atof(argument.c_str()));
        }
    }
    if (sizes.empty()) sizes = {1, 5};

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillet-live-keystroke";
    std::filesystem::create_directories(folder);
    std::printf("load %s; %d keystrokes per document\n", bench::loadAverage().c_str(), keystrokes);
    std::printf("%-8s %-6s %8s %8s %12s %10s %10s %16s %8s\n", "size", "render", "blocks", "bound",
                "first (ms)", "p50 (ms)", "p95 (ms)", "cmark-gfm (ms)", "p95/peer");
    for (double size : sizes) {
        const auto bytes = static_cast<std::size_t>(size * 1024 * 1024);
        const std::string document = bench::liveDocument(bytes, 7);
        const std::filesystem::path file = folder / ("document-" + std::to_string(bytes) + ".md");
        bench::writeFile(file, document);

        std::vector<double> peer;
        for (int run = 0; run < peerRuns; ++run) {
            const std::optional<bench::ChildRun> child = bench::runChild(
                {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", file.string()});
            if (child) peer.push_back(child->seconds * 1000);
        }
        const double peerMedian = bench::median(peer);
        // The whole render per keystroke (at the usual cache bound and, for a document of more
        // blocks, at twice its blocks), then the kept render, with the same keystrokes.
        std::size_t bound = LiveRenderCache::maximumEntries;
        for (int pass = 0; pass < 3; ++pass) {
            const bool kept = pass == 2;
            const Figures figures = measure(document, keystrokes, 11, bound, kept);
            std::printf("%-8s %-6s %8zu %8zu %12.1f %10.2f %10.2f %16.1f %8.2f\n",
                        (std::to_string(document.size() / 1024) + "KB").c_str(), kept ? "kept" : "whole",
                        figures.blocks, bound, figures.coldRender, figures.p50, figures.p95, peerMedian,
                        peerMedian > 0 ? figures.p95 / peerMedian : 0.0);
            if (pass == 0 && figures.blocks <= LiveRenderCache::maximumEntries) ++pass;
            if (pass == 0) bound = 2 * figures.blocks;
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
