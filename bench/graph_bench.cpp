// Milliseconds per layout step at 1,000, 5,000 and 20,000 nodes on a generated scale-free graph
// (preferential attachment, two links per new node, fixed seed), beside d3-force 3.0.1 on Node
// with the same forces and cooling, and, after 300 steps on both sides, the mean link length and
// the number of overlapping node pairs (circles of the canvas' radius at scale 1 that intersect)
// as a check that both produce a comparable layout.
//
//     build/bench/graph_bench [TICKS=300] [SIZES...]
#include "ChildRun.hpp"
#include "LibraryCore/Graph/GraphSimulation.hpp"
#include "ScaleFreeGraph.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

using Links = std::vector<GraphSimulation::Link>;

// Both layouts see the same links.
Links scaleFree(int count) {
    Links links;
    for (const auto& [from, to] : bench::scaleFreeLinks(count))
        links.emplace_back(from, to);
    return links;
}

// tickMs has one entry per step. x and y are indexed by node number, as the link ends are, so
// measure() needs both to hold an entry for each node.
struct Layout {
    std::vector<double> tickMs, x, y;
};

struct Quality {
    double meanLinkLength = 0;
    long overlaps = 0;
};

// Overlap uses the canvas' node radius at scale 1 and node size 1: √degree × 1.6 + 3.
Quality measure(const Links& links, int count, const std::vector<double>& x, const std::vector<double>& y) {
    // Each link adds one to the degree of both its ends, so a pair linked twice counts twice, in
    // the radius as well as in the mean length.
    std::vector<double> degree(static_cast<std::size_t>(count), 0);
    double total = 0;
    for (auto [s, t] : links) {
        auto a = static_cast<std::size_t>(s), b = static_cast<std::size_t>(t);
        degree[a] += 1;
        degree[b] += 1;
        total += std::hypot(x[a] - x[b], y[a] - y[b]);
    }
    std::vector<double> radius(degree.size());
    double largest = 0;
    for (std::size_t i = 0; i < degree.size(); ++i) {
        // A node with 4 links gets 2 × 1.6 + 3 = 6.2, so two such nodes overlap when their centres
        // are less than 12.4 apart. A node without links still has radius 3.
        radius[i] = std::sqrt(degree[i]) * 1.6 + 3;
        largest = std::max(largest, radius[i]);
    }
    // Sweep over x: only pairs whose x distance is below twice the largest radius can touch.
    std::vector<std::size_t> order(degree.size());
    // Node numbers are sorted, not coordinates, so that x, y and radius can still be looked up by
    // node.
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    long overlaps = 0;
    // With x ascending, the gap only grows as j advances, so the first gap of 2 × largest or more
    // ends the inner loop: no later node can reach node i. Starting j at i + 1 counts each pair
    // once.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size() && x[order[j]] - x[order[i]] < 2 * largest; ++j) {
            auto a = order[i], b = order[j];
            if (std::hypot(x[a] - x[b], y[a] - y[b]) < radius[a] + radius[b]) ++overlaps;
        }
    // A graph without links reports a length of 0 instead of dividing by zero.
    return {links.empty() ? 0 : total / static_cast<double>(links.size()), overlaps};
}

// Only tick() lies between the two clock readings; building the simulation and copying the
// positions out stay untimed.
Layout ours(const Links& links, int count, int ticks) {
    GraphSimulation simulation(count, links, {}, GraphSimulation::Forces::standard);
    Layout layout;
    for (int i = 0; i < ticks; ++i) {
        auto start = std::chrono::steady_clock::now();
        simulation.tick();
        layout.tickMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    layout.x = simulation.x();
    layout.y = simulation.y();
    return layout;
}

// Exchanges data with the Node script through files in `work`: the graph goes in as JSON, and the
// script's standard output, captured in layout.json, must be one object with the arrays tickMs, x
// and y. Gives none when the run fails or the output is not JSON.
std::optional<Layout> peer(const Links& links, int count, int ticks, const fs::path& work) {
    const fs::path script = fs::path(QUILLET_SOURCE_DIR) / "bench/graph_bench/d3_layout.mjs";
    const fs::path input = work / "graph.json", output = work / "layout.json";
    nlohmann::json graph = {{"count", count}, {"links", nlohmann::json::array()}};
    for (auto [s, t] : links)
        graph["links"].push_back({s, t});
    // The temporary stream closes at the end of this statement, so the file is complete before
    // node opens it.
    std::ofstream(input) << graph.dump();
    if (!bench::runChild({"node", script.string(), input.string(), std::to_string(ticks)},
                         {.output = output.string()}))
        return std::nullopt;
    // The false turns off parse exceptions; broken or empty output becomes a discarded value,
    // tested next.
    auto result = nlohmann::json::parse(std::ifstream(output), nullptr, false);
    if (result.is_discarded()) return std::nullopt;
    return Layout{result["tickMs"].get<std::vector<double>>(), result["x"].get<std::vector<double>>(),
                  result["y"].get<std::vector<double>>()};
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which is raised to 1, so at least one step is
    // timed.
    const int ticks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::max(1, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1000, 5000, 20000};

    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/graph_bench.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path work = pattern;

    std::printf("layout steps: %d ticks from alpha 1, forces 200/1/50/0.08, theta 0.9 (load %s)\n", ticks,
                bench::loadAverage().c_str());
    std::printf("%7s %6s | %-28s | %-28s | %s\n", "nodes", "links", "ours: ms/tick median (mean)",
                "d3-force 3.0.1: median (mean)", "ratio d3/ours");
    // Kept until all sizes are timed, so that the quality table prints after the timing table. The
    // second Quality is empty where the peer gave no layout.
    std::vector<std::pair<int, std::pair<Quality, std::optional<Quality>>>> qualities;
    for (int count : sizes) {
        const Links links = scaleFree(count);
        const Layout mine = ours(links, count, ticks);
        const auto theirs = peer(links, count, ticks, work);
        const double m = bench::median(mine.tickMs);
        std::printf("%7d %6zu | %8.3f (%8.3f)%10s | ", count, links.size(), m, mean(mine.tickMs), "");
        if (theirs) {
            // Above 1 means our step is faster: 6 ms beside our 3 ms prints 2.00.
            const double t = bench::median(theirs->tickMs);
            std::printf("%8.3f (%8.3f)%10s | %.2f\n", t, mean(theirs->tickMs), "", t / m);
        } else {
            std::printf("%-28s |\n", "(node or d3-force missing)");
        }
        // Shows each row as soon as its size is done, also when the output goes to a pipe.
        std::fflush(stdout);
        qualities.push_back(
            {count,
             {measure(links, count, mine.x, mine.y),
              theirs ? std::optional(measure(links, count, theirs->x, theirs->y)) : std::nullopt}});
    }
    std::printf("\nafter %d ticks: mean link length (target 50) and overlapping node pairs\n", ticks);
    std::printf("%7s | %-24s | %-24s\n", "nodes", "ours: length, overlaps", "d3-force: length, overlaps");
    for (const auto& [count, pair] : qualities) {
        std::printf("%7d | %8.2f %10ld     | ", count, pair.first.meanLinkLength, pair.first.overlaps);
        if (pair.second)
            std::printf("%8.2f %10ld\n", pair.second->meanLinkLength, pair.second->overlaps);
        else
            std::printf("-\n");
    }
    fs::remove_all(work);
    return 0;
}
