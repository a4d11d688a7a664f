// Renders whole corpora through MarkdownRenderer and, in the same process and the same run,
// through cmark-gfm's own parse and HTML render of the same texts; prints medians of
// interleaved renders and the ratios against the goals (warm: 1.5x without highlighting, 3x
// with it). Corpora: the generated one (bench/Corpus.hpp), one large Chinese document made
// of its Chinese texts, and real Markdown found under the given folders (by default the
// documentation Debian packages install under /usr/share/doc). Then the first render in a
// fresh process: this program started again to render one file once, against the cmark-gfm
// command on the same file (goal 2x).
// Usage: render_bench [-n ROUNDS] [--documents N] [--fresh-runs N] [FOLDER...]
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <algorithm>
#include <chrono>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using quillet::bench::median;
using quillet::bench::readFile;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The peer's render as its command does it with the extensions our renderer covers (bare
// addresses included, which our own autolinker links).
class PeerRenderer {
public:
    PeerRenderer() {
        cmark_gfm_core_extensions_ensure_registered();
        for (const char* name : {"table", "strikethrough", "tasklist", "autolink"})
            if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
                extensions_.push_back(extension);
    }

    std::size_t render(const std::string& text) const {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (cmark_syntax_extension* extension : extensions_)
            cmark_parser_attach_syntax_extension(parser, extension);
        cmark_parser_feed(parser, text.data(), text.size());
        cmark_node* document = cmark_parser_finish(parser);
        char* html =
            cmark_render_html(document, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
        const std::size_t size = std::strlen(html);
        std::free(html);
        cmark_node_free(document);
        cmark_parser_free(parser);
        return size;
    }

private:
    std::vector<cmark_syntax_extension*> extensions_;
};

struct Corpus {
    std::string name;
    std::vector<std::string> texts;
    std::size_t bytes() const {
        std::size_t total = 0;
        for (const std::string& text : texts)
            total += text.size();
        return total;
    }
};

Corpus generatedCorpus(std::size_t documents) {
    Corpus corpus{"generated (" + std::to_string(documents) + " notes)", {}};
    for (auto& document : quillet::bench::generateCorpus({.documents = documents}))
        corpus.texts.push_back(std::move(document.text));
    return corpus;
}

// The Chinese texts of the generated corpus, joined until the document is about 9 MB.
Corpus largeChineseDocument() {
    std::string text;
    std::uint32_t seed = 7;
    while (text.size() < 9'000'000) {
        for (auto& document :
             quillet::bench::generateCorpus({.documents = 500, .chineseShare = 1.0, .seed = seed}))
            text += document.text + "\n";
        ++seed;
    }
    return Corpus{"one Chinese document", {std::move(text)}};
}

Corpus realCorpus(const std::vector<std::filesystem::path>& folders) {
    Corpus corpus{"real Markdown", {}};
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        std::vector<std::filesystem::path> found = quillet::bench::markdownFilesBelow(folder);
        files.insert(files.end(), found.begin(), found.end());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        if (std::optional<std::string> text = readFile(file)) corpus.texts.push_back(std::move(*text));
    corpus.name += " (" + std::to_string(corpus.texts.size()) + " files)";
    return corpus;
}

double timeRender(const std::function<std::size_t(const std::string&)>& render, const std::string& text,
                  std::size_t& sink) {
    Clock::time_point start = Clock::now();
    sink += render(text);
    return millisecondsSince(start);
}

// Warm means what a reader sees when it renders a document again (after an edit, or on
// coming back to it): each document is rendered once by each side first (that loads
// highlight.js and fills the highlighter's cache with the document's blocks), then the three
// renders take turns `rounds` times. A side's figure is the sum over the corpus of its
// per-document medians.
void compareWarm(const Corpus& corpus, int rounds, std::size_t& sink) {
    if (corpus.texts.empty()) return;
    const PeerRenderer peer;
    const quillet::RenderOptions plain(std::nullopt, false);
    const quillet::RenderOptions highlighted(std::nullopt, true);
    auto peerRender = [&](const std::string& text) { return peer.render(text); };
    auto oursPlain = [&](const std::string& text) {
        return quillet::MarkdownRenderer::render(text, plain).html.size();
    };
    auto oursHighlighted = [&](const std::string& text) {
        return quillet::MarkdownRenderer::render(text, highlighted).html.size();
    };
    double peerMs = 0, plainMs = 0, highlightedMs = 0;
    std::vector<double> plainRatios;
    for (const std::string& text : corpus.texts) {
        timeRender(peerRender, text, sink);
        timeRender(oursPlain, text, sink);
        timeRender(oursHighlighted, text, sink);
        std::vector<double> peerTimes, plainTimes, highlightedTimes;
        for (int round = 0; round < rounds; ++round) {
            peerTimes.push_back(timeRender(peerRender, text, sink));
            plainTimes.push_back(timeRender(oursPlain, text, sink));
            highlightedTimes.push_back(timeRender(oursHighlighted, text, sink));
        }
        peerMs += median(peerTimes);
        plainMs += median(plainTimes);
        highlightedMs += median(highlightedTimes);
        plainRatios.push_back(median(plainTimes) / median(peerTimes));
    }
    std::printf("%-30s %8.2f MB %10.1f %10.1f %7.2fx %-3s %10.1f %7.2fx %-3s %8.2fx\n", corpus.name.c_str(),
                corpus.bytes() / 1e6, peerMs, plainMs, plainMs / peerMs,
                plainMs / peerMs <= 1.5 ? "ok" : "NOT", highlightedMs, highlightedMs / peerMs,
                highlightedMs / peerMs <= 3.0 ? "ok" : "NOT", median(plainRatios));
}

// Milliseconds from starting the program to its end; a negative value when it failed.
double timeProcess(const std::vector<std::string>& arguments) {
    const auto run = quillet::bench::runChild(arguments);
    return run ? run->seconds * 1000.0 : -1;
}

void compareFresh(const std::string& self, const std::string& label, const std::string& path, int runs) {
    std::vector<double> ours, peer;
    for (int run = 0; run < runs; ++run) {
        const double peerMs = timeProcess(
            {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", "-e", "autolink", path});
        const double oursMs = timeProcess({self, "--render-once", path});
        if (peerMs < 0 || oursMs < 0) {
            std::printf("%-34s failed to run\n", label.c_str());
            return;
        }
        peer.push_back(peerMs);
        ours.push_back(oursMs);
    }
    const double ratio = median(ours) / median(peer);
    std::printf("%-34s %10.2f %10.2f %7.2fx %s\n", label.c_str(), median(peer), median(ours), ratio,
                ratio <= 2.0 ? "ok" : "NOT");
}

// The child of `compareFresh`: one render of one file, as a program that shows a note does it.
int renderOnce(const char* path) {
    std::optional<std::string> text = readFile(path);
    if (!text) return 1;
    quillet::RenderedDocument rendered = quillet::MarkdownRenderer::render(*text, quillet::RenderOptions());
    return std::fwrite(rendered.html.data(), 1, rendered.html.size(), stdout) == rendered.html.size() ? 0 : 1;
}

std::string writeTemporary(const std::string& text) {
    char name[] = "/tmp/render_bench_XXXXXX";
    int descriptor = mkstemp(name);
    if (descriptor < 0) return {};
    const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(descriptor);
    return written ? name : std::string();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--render-once") return renderOnce(argv[2]);

    int rounds = 5, freshRuns = 15;
    std::size_t documents = 3000;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--documents" && i + 1 < argc)
            documents = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
        else if (argument == "--fresh-runs" && i + 1 < argc)
            freshRuns = std::max(1, std::atoi(argv[++i]));
        else if (argument.starts_with("-")) {
            std::fprintf(stderr,
                         "用法：render_bench [-n 轮数] [--documents 篇数] [--fresh-runs 次数] [文件夹...]\n");
            return 2;
        } else
            folders.emplace_back(argument);
    }
    if (folders.empty()) folders.emplace_back("/usr/share/doc");

    const Corpus generated = generatedCorpus(documents);
    const Corpus large = largeChineseDocument();
    const Corpus real = realCorpus(folders);
    if (real.texts.empty())
        std::printf("no .md files under the given folders: install a documentation package\n");

    std::size_t sink = 0;
    std::printf(
        "Warm, in-process: sums over the corpus of per-document medians of %d interleaved renders (ms)\n",
        rounds);
    std::printf("%-30s %11s %10s %10s %8s %-3s %10s %8s %-3s %9s\n", "corpus", "size", "cmark-gfm", "ours",
                "ratio", "1.5", "highlight", "ratio", "3", "median/doc");
    compareWarm(generated, rounds, sink);
    compareWarm(large, rounds, sink);
    compareWarm(real, rounds, sink);

    // The fresh-process figures: a typical real file (the median size), the largest one, and
    // the large document.
    std::printf("\nFirst render in a fresh process; medians of %d interleaved runs (ms)\n", freshRuns);
    std::printf("%-34s %10s %10s %8s %3s\n", "file", "cmark-gfm", "ours", "ratio", "2");
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::vector<std::string> temporaries;
    auto fresh = [&](const std::string& label, const std::string& text) {
        std::string path = writeTemporary(text);
        if (path.empty()) return;
        temporaries.push_back(path);
        compareFresh(self, label + " (" + std::to_string(text.size() / 1000) + " KB)", path, freshRuns);
    };
    if (!real.texts.empty()) {
        std::vector<const std::string*> bySize;
        for (const std::string& text : real.texts)
            bySize.push_back(&text);
        std::sort(bySize.begin(), bySize.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
        fresh("typical real file", *bySize[bySize.size() / 2]);
        fresh("largest real file", *bySize.back());
    }
    fresh("one Chinese document", large.texts.front());
    for (const std::string& path : temporaries)
        std::filesystem::remove(path);
    return sink == 0 ? 1 : 0;
}
