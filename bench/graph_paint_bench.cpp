// Milliseconds to paint one frame of the graph canvas off screen (raster QPainter into an
// image, as the window's backing store does), for a settled 5,000-node scale-free layout (the
// graph window's limit; the same generator and seed as graph_bench): the whole graph fitted
// into the view, the same at a scale of 1 (labels shown and culled to the view), and with a
// hovered hub emphasised and arrows drawn. The goal is a frame within one 16 ms refresh.
//
//     build/bench/graph_paint_bench [NODES=5000] [FRAMES=60]
#include "ScaleFreeGraph.hpp"
#include "Views/Graph/GraphCanvasView.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace quillet;

namespace {

// The generated library of graph_bench, with made-up titles.
LinkGraph scaleFree(int count) {
    LinkGraph graph;
    std::vector<std::int64_t> degree(static_cast<std::size_t>(count), 0);
    for (const auto& [from, to] : bench::scaleFreeLinks(count)) {
        graph.edges.push_back({from + 1, to + 1});
        ++degree[static_cast<std::size_t>(from)];
        ++degree[static_cast<std::size_t>(to)];
    }
    for (int node = 0; node < count; ++node)
        graph.nodes.push_back({node + 1, "文档 " + std::to_string(node + 1) + " 的标题",
                               degree[static_cast<std::size_t>(node)]});
    return graph;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Paints `frames` frames into an image the size of the view; the first paint (which lays the
// label lines out) is reported on its own.
void measure(const char* name, GraphCanvasView& canvas, int frames) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    double first = 0;
    for (int n = 0; n <= frames; ++n) {
        image.fill(Qt::transparent);
        auto start = std::chrono::steady_clock::now();
        canvas.render(&image);
        double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (n == 0)
            first = elapsed;
        else
            ms.push_back(elapsed);
    }
    std::printf("%-34s median %7.2f ms  min %7.2f  max %7.2f  first %7.2f  labels %zu\n", name, median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), first,
                canvas.drawnLabels().size());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 60;

    GraphCanvasView canvas;
    canvas.resize(1200, 800);
    const LinkGraph graph = scaleFree(count);
    canvas.update(graph, std::nullopt, GraphSettings());
    // Settle the layout at once: all but the last step inside one mutation; the engine takes
    // the last one and publishes the settled positions.
    auto engine = canvas.engine();
    engine->perform([](GraphSimulation& simulation) {
        for (int n = 0; n < 299; ++n)
            simulation.tick();
    });
    double clock = 1;
    while (!canvas.isSettled() || canvas.version() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        canvas.step(clock += 0.016);
    }
    canvas.fit(false);
    std::printf("%d nodes, %zu links, view 1200 × 800, scale %.3f after fitting\n", count,
                canvas.pairs().size(), canvas.scale());

    measure("whole graph fitted", canvas, frames);
    canvas.zoom(1 / canvas.scale(), QPointF(600, 400));
    measure("scale 1 (labels, culled)", canvas, frames);

    GraphSettings arrows;
    arrows.showArrows = true;
    canvas.update(graph, std::nullopt, arrows);
    const QPointF hub = canvas.screenPosition(0);
    canvas.zoom(1, hub);
    QMouseEvent move(QEvent::MouseMove, hub, canvas.mapToGlobal(hub), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&canvas, &move);
    for (int n = 0; n < 20; ++n)
        canvas.step(clock += 0.016);
    std::printf("hovered node %d, emphasis %.2f\n", canvas.hovered().value_or(-1), canvas.emphasis());
    measure("scale 1, hub emphasised, arrows", canvas, frames);
    canvas.zoom(0.4, QPointF(600, 400));
    measure("scale 0.4, hub emphasised, arrows", canvas, frames);
    canvas.dismantle();
    return 0;
}
