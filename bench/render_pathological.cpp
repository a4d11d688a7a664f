// Renders each hostile input of the pathological family at two sizes, plainly and the way the
// reader renders (block by block, with source positions), and prints the median milliseconds
// and the growth between the sizes: about the size ratio for linear work, its square for
// quadratic work. Beside it, cmark-gfm's own parse and HTML of the same text in the same
// process, which tells growth in the parser from growth in what we add.
// With --sizes (say 10000,100000,1000000,3000000) it times the reader's live render alone at
// every size, as the reader opens a document (the live renderer with a fresh block cache), and
// prints the largest growth per tenfold size, which linear work keeps near 10.
// It runs with the allocator settings the application makes at its start; with
// --allocator-defaults it keeps the C library's defaults instead, under which the heap hands
// the memory of every render back to the kernel and the next render takes fresh pages.
// Usage: render_pathological [-n RUNS] [--small BYTES] [--large BYTES] [--sizes LIST] [--only TEXT]
//                            [--allocator-defaults]
#include "../tests/MarkdownRendering/LiveRenderFixture.hpp"
#include "../tests/Support/PathologicalMarkdown.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/ProcessHeap.hpp"
#include "Platform/ThreadClock.hpp"

#include <algorithm>
#include <chrono>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work> double medianMilliseconds(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        Clock::time_point start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The parser alone: cmark-gfm with the same extensions, parse and HTML, in this process.
std::size_t parserAlone(const std::string& text) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_SOURCEPOS | CMARK_OPT_VALIDATE_UTF8);
    for (const char* name : {"table", "strikethrough", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    cmark_parser_feed(parser, text.data(), text.size());
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    const std::size_t size = std::strlen(html);
    std::free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return size;
}

quillet::RenderOptions everythingOn() {
    quillet::RenderOptions options(std::string("file:///tmp/pathological/note.md"), false);
    options.resolveWikiLink = [](const quillet::WikiLink& link) -> std::optional<std::string> {
        return "file:///tmp/pathological/" + link.target + ".md";
    };
    options.loadNote = [](const std::string&) -> std::optional<std::string> { return "# N\n\ntext\n"; };
    options.tagLink = [](const std::string& tag) { return "quillet://tag/" + tag; };
    options.newNoteLink = [](const quillet::WikiLink& link) { return "quillet://new/" + link.target; };
    return options;
}

// The median wall and processor milliseconds of the runs.
template <typename Work> std::pair<double, double> medianTimes(int runs, Work work) {
    std::vector<double> wall, processor;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        const double startCPU = quillet::ThreadClock::milliseconds();
        work();
        processor.push_back(quillet::ThreadClock::milliseconds() - startCPU);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(processor.begin(), processor.end());
    return {wall[wall.size() / 2], processor[processor.size() / 2]};
}

// The growth between two sizes brought to a tenfold size: linear work gives 10 whatever the
// sizes, quadratic work 100.
double growthPerTenfold(double fromMs, double toMs, std::size_t fromBytes, std::size_t toBytes) {
    const double ratio = static_cast<double>(toBytes) / static_cast<double>(fromBytes);
    return std::pow(toMs / std::max(fromMs, 0.05), 1.0 / std::log10(ratio));
}

std::vector<std::size_t> sizeList(const std::string& text) {
    std::vector<std::size_t> sizes;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        sizes.push_back(std::strtoul(text.substr(start, end - start).c_str(), nullptr, 10));
        start = end + 1;
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// --sizes: the reader's live render of each input at every size, and the largest growth per
// tenfold size between neighbouring sizes.
int acrossSizes(int runs, const std::vector<std::size_t>& sizes, const std::string& only) {
    const quillet::RenderOptions options = everythingOn();
    std::printf("the reader's live render, median of %d runs (one where a run takes over 2 s): wall ms / "
                "processor ms; growth brought to a tenfold size (linear = 10), wall and processor\n",
                runs);
    for (std::size_t size : sizes)
        std::printf("%19zu ", size);
    std::printf("%7s %7s  %s\n", "wall", "cpu", "input");
    double worstGrowth = 0;
    std::string worst;
    std::size_t sink = 0;
    for (const auto& family : quillet::testing::pathologicalMarkdown()) {
        if (!only.empty() && family.name.find(only) == std::string::npos) continue;
        std::vector<std::pair<double, double>> times;
        for (std::size_t size : sizes) {
            const std::string text = family.make(size);
            auto render = [&] {
                quillet::LiveRenderCache cache;
                sink += quillet::MarkdownRenderer::renderLive(text, options, &cache).blocks.size();
            };
            // A slow input once: a quadratic shape would take minutes several times over.
            const std::pair<double, double> first = medianTimes(1, render);
            times.push_back(first.first > 2000 || runs == 1 ? first : medianTimes(runs, render));
            std::printf("%9.2f /%9.2f ", times.back().first, times.back().second);
            std::fflush(stdout);
        }
        double wallGrowth = 0, cpuGrowth = 0;
        for (std::size_t index = 1; index < sizes.size(); ++index) {
            wallGrowth = std::max(wallGrowth, growthPerTenfold(times[index - 1].first, times[index].first,
                                                               sizes[index - 1], sizes[index]));
            cpuGrowth = std::max(cpuGrowth, growthPerTenfold(times[index - 1].second, times[index].second,
                                                             sizes[index - 1], sizes[index]));
        }
        std::printf("%7.1f %7.1f  %s\n", wallGrowth, cpuGrowth, family.name.c_str());
        if (cpuGrowth > worstGrowth) {
            worstGrowth = cpuGrowth;
            worst = family.name;
        }
    }
    std::printf("largest processor-time growth per tenfold size %.1f× (%s)\n", worstGrowth, worst.c_str());
    return sink == 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    std::size_t small = 10'000, large = 100'000;
    std::string only;
    std::vector<std::size_t> sizes;
    bool allocatorDefaults = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--small" && i + 1 < argc)
            small = std::strtoul(argv[++i], nullptr, 10);
        else if (argument == "--large" && i + 1 < argc)
            large = std::strtoul(argv[++i], nullptr, 10);
        else if (argument == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (argument == "--sizes" && i + 1 < argc)
            sizes = sizeList(argv[++i]);
        else if (argument == "--allocator-defaults")
            allocatorDefaults = true;
        else {
            std::fprintf(stderr, "用法：render_pathological [-n 次数] [--small 字节] [--large 字节] [--sizes "
                                 "字节,字节,…] [--only 名称] [--allocator-defaults]\n");
            return 2;
        }
    }
    if (!allocatorDefaults) quillet::ProcessHeap::keepFreedMemoryBounded();

    if (sizes.size() >= 2 && sizes.front() > 0) return acrossSizes(runs, sizes, only);

    const quillet::RenderOptions options = everythingOn();
    const double sizeRatio = static_cast<double>(large) / static_cast<double>(small);
    std::printf("median of %d runs; sizes %zu and %zu bytes (linear growth ≈ %.0f×)\n", runs, small, large,
                sizeRatio);
    std::printf("%-34s %10s %10s %7s %10s %10s %7s %10s %10s %7s\n", "input", "plain S", "plain L", "growth",
                "live S", "live L", "growth", "parser S", "parser L", "growth");
    double worstGrowth = 0;
    std::string worst;
    std::size_t sink = 0;
    for (const auto& family : quillet::testing::pathologicalMarkdown()) {
        if (!only.empty() && family.name.find(only) == std::string::npos) continue;
        const std::string a = family.make(small), b = family.make(large);
        const double plainA = medianMilliseconds(
            runs, [&] { sink += quillet::MarkdownRenderer::render(a, options).html.size(); });
        const double plainB = medianMilliseconds(
            runs, [&] { sink += quillet::MarkdownRenderer::render(b, options).html.size(); });
        const double liveA = medianMilliseconds(
            runs, [&] { sink += quillet::testing::LiveRender::of(a, options).blocks.size(); });
        const double liveB = medianMilliseconds(
            runs, [&] { sink += quillet::testing::LiveRender::of(b, options).blocks.size(); });
        const double plainGrowth = plainB / std::max(plainA, 0.05);
        const double liveGrowth = liveB / std::max(liveA, 0.05);
        const double peerA = medianMilliseconds(runs, [&] { sink += parserAlone(a); });
        const double peerB = medianMilliseconds(runs, [&] { sink += parserAlone(b); });
        std::printf("%-34s %10.2f %10.2f %7.1f %10.2f %10.2f %7.1f %10.2f %10.2f %7.1f\n",
                    family.name.c_str(), plainA, plainB, plainGrowth, liveA, liveB, liveGrowth, peerA, peerB,
                    peerB / std::max(peerA, 0.05));
        std::fflush(stdout);
        for (double growth : {plainGrowth, liveGrowth}) {
            if (growth > worstGrowth) {
                worstGrowth = growth;
                worst = family.name;
            }
        }
    }
    std::printf("largest growth %.1f× (%s) for %.0f× the input\n", worstGrowth, worst.c_str(), sizeRatio);
    return sink == 0 ? 1 : 0;
}
