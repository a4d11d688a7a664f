// An editing session of the live document on a long note: 500 ops through LiveDocument::handle
// as the page posts them (typing bursts, Backspace, Enter, bold over a selection, undo and redo)
// on a generated note of 400,000 UTF-16 units, each answered with its reply. Prints p50 and p95
// of the time per op, the peak resident memory, and the undo history's size beside what the
// same history would hold as whole-text copies. A cold render of the note by the cmark-gfm
// command stands beside the op times for scale.
// Usage: live_session [-n OPS] [--units N] [--peer-runs N]
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LiveCorpus.hpp"
#include "Platform/Unicode.hpp"
#include "Reader/LiveDocument.hpp"

#include <QJsonDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillet;
using Clock = std::chrono::steady_clock;

// Takes the values by copy, so the caller's order survives the sort. The rank is rounded to the
// nearest element, without interpolation: for 500 times and p = 0.95, 0.95 * 499 + 0.5 = 474.55,
// which picks index 474. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// VmHWM / VmRSS of this process in MB.
double statusMegabytes(const char* field) {
    // The kernel writes these fields in kB, hence the division by 1024. A field that isn't found
    // gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The search is pinned to position 0, so only a line that starts with the field matches.
        // The callers pass the colon with the name; atof then skips the padding and stops at the
        // unit.
        if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return 0;
}

// The text the editor would be handed, as the session hands it.
class KeepingEditor final : public EditorControlling {
public:
    // Only the text is held. The record, link index and placement are dropped and both coroutines
    // finish without suspending, so this editor adds no file work to an op.
    DocumentRecord document() const override { return {}; }
    void setDocument(const DocumentRecord&) override {}
    void setLinkIndex(const LinkTargetIndex&) override {}
    void setInitialPlacement(std::optional<TopPlacement>) override {}
    QCoro::Task<> externalFileChanged() override { co_return; }
    std::string text() const override { return text_; }
    std::string base() const override { return {}; }
    void setText(const std::string& text) override {
        // Equal text costs a comparison but no copy.
        if (text != text_) text_ = text;
    }
    QCoro::Task<> saveIfNeeded() override { co_return; }

private:
    std::string text_;
};

// Returns a note of at least the given number of units, possibly longer, since it isn't cut to
// size. The first guess is two bytes per unit; a short result scales the request by the shortfall.
// If 800,000 bytes gave 300,000 of 400,000 units, the next request would be 1,067,690 bytes. The
// added 1,024 makes each request larger even when the division rounds down.
std::string noteOfUnits(std::size_t units) {
    std::size_t bytes = units * 2;
    for (;;) {
        std::string note = bench::liveDocument(bytes, 5);
        auto length = unicode::utf16Length(note);
        if (length >= units) return note;
        bytes = bytes * units / std::max<std::size_t>(length, 1) + 1024;
    }
}

} // namespace

int main(int argc, char** argv) {
    int ops = 500;
    std::size_t units = 400'000;
    int peerRuns = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-n" && i + 1 < argc)
            ops = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--units" && i + 1 < argc)
            units = static_cast<std::size_t>(std::max(1000, std::atoi(argv[++i])));
        else if (argument == "--peer-runs" && i + 1 < argc)
            peerRuns = std::max(1, std::atoi(argv[++i]));
    }
    const std::string note = noteOfUnits(units);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillet-live-session";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "note.md";
    bench::writeFile(file, note);
    std::vector<double> peer;
    for (int run = 0; run < peerRuns; ++run) {
        auto child = bench::runChild(
            {"cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "tasklist", file.string()});
        if (child) peer.push_back(child->seconds * 1000);
    }

    // Read after the note has been generated, so the note's own memory is already in this figure.
    const double rssBefore = statusMegabytes("VmRSS:");
    auto started = Clock::now();
    DocumentRecord record;
    record.id = 1;
    record.path = file.string();
    LiveDocument live(record, DocumentWriter::Loaded{note, TextFormat::utf8, ""}, true,
                      RenderOptions(std::nullopt, true));
    auto editor = std::make_shared<KeepingEditor>();
    live.makeEditor = [editor] { return editor; };
    std::size_t replies = 0;
    live.send = [&](const QVariantMap& reply) {
        // The bridge turns the reply into JSON for the page.
        replies += QJsonDocument::fromVariant(reply).toJson(QJsonDocument::Compact).size() > 0;
    };
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    const double rssLoaded = statusMegabytes("VmRSS:");

    // The fixed seed and plain modulo draws repeat the same random sequence from run to run.
    std::mt19937 random(3);
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(ops));
    std::int64_t caret = 0;
    std::int64_t seq = 0;
    std::size_t peakHistoryUnits = 0;
    const char* typed[] = {"字", "a", "，", "中"};
    // Only the call to handle is timed; the history's size is read after the clock has stopped.
    auto post = [&](QVariantMap op) {
        op.insert("seq", static_cast<double>(++seq));
        auto before = Clock::now();
        live.handle(op);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        peakHistoryUnits = std::max(peakHistoryUnits, live.historyUnits());
    };
    // The ends are collected anew from the current rendering, because earlier ops have shifted the
    // offsets. The layout must hold at least one paragraph for the modulo to be valid.
    auto paragraphEnd = [&] {
        const auto& containers = live.rendering().layout.containers;
        std::vector<std::int64_t> ends;
        for (const auto& container : containers)
            if (container.kind.kind == LiveLayout::ContainerKind::Case::paragraph)
                ends.push_back(container.range.upperBound);
        return ends[random() % ends.size()];
    };
    // Counts posted ops, not passes, as one pass can post up to eight. Ten average passes give 48
    // inserts, one delete, one newline, one format and an undo with its redo: 53 ops, about nine
    // in ten of them typing.
    while (static_cast<int>(times.size()) < ops) {
        caret = paragraphEnd();
        int kind = static_cast<int>(random() % 10);
        if (kind < 6) { // a burst of typing
            for (int key = 0; key < 8 && static_cast<int>(times.size()) < ops; ++key) {
                post({{"op", "insert"},
                      {"text", QString::fromUtf8(typed[random() % 4])},
                      {"from", double(caret)},
                      {"to", double(caret)}});
                // Each typed string is a single UTF-16 unit, whatever its length in UTF-8, so the
                // caret moves by one.
                caret += 1;
            }
        } else if (kind == 6) {
            post({{"op", "delete"}, {"from", double(caret - 1)}, {"to", double(caret)}, {"backward", true}});
        } else if (kind == 7) {
            post({{"op", "newline"}, {"from", double(caret)}, {"to", double(caret)}});
        } else if (kind == 8) {
            // Selects three units and leaves the paragraph's last one outside: with the caret at
            // 100, the range is 96 to 99.
            post({{"op", "format"},
                  {"style", "strong"},
                  {"from", double(caret - 4)},
                  {"to", double(caret - 1)}});
        } else {
            post({{"op", "undo"}});
            // With 499 of 500 ops posted, the undo is the last and its redo is dropped, so the
            // total stays exact.
            if (static_cast<int>(times.size()) < ops) post({{"op", "redo"}});
        }
    }
    // The high-water mark covers the whole life of the process, including the generation of the
    // note, not just the ops.
    const double peakRss = statusMegabytes("VmHWM:");
    const double historyKB = static_cast<double>(peakHistoryUnits) * 2 / 1024.0;
    // An estimate from the step counts and text length at the end, at two bytes per unit: 100
    // steps over 400,000 units would be 76.3 MB.
    const double copiesMB = static_cast<double>(live.undoCount() + live.redoCount()) *
                            static_cast<double>(live.text().size()) * 2 / (1024.0 * 1024.0);
    std::printf("load %s\n", bench::loadAverage().c_str());
    std::printf("note: %zu UTF-16 units, %zu bytes, %zu blocks; first render %.1f ms\n", live.text().size(),
                note.size(), live.rendering().blocks.size(), loadMs);
    // At least one op is always posted, so the maximum has an element to point to.
    std::printf("%d ops, %zu replies: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", ops, replies,
                percentile(times, 0.5), percentile(times, 0.95),
                *std::max_element(times.begin(), times.end()));
    std::printf("cmark-gfm cold render of the same note (median of %d): %.1f ms; p95/peer %.2f\n", peerRuns,
                bench::median(peer),
                bench::median(peer) > 0 ? percentile(times, 0.95) / bench::median(peer) : 0.0);
    std::printf("undo history: %zu + %zu steps, at most %.1f KB of text (as whole-text copies: %.1f MB)\n",
                live.undoCount(), live.redoCount(), historyKB, copiesMB);
    std::printf("resident memory: %.1f MB before, %.1f MB loaded, peak %.1f MB\n", rssBefore, rssLoaded,
                peakRss);
    std::filesystem::remove_all(folder);
    return 0;
}
