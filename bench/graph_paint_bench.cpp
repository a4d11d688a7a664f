// Milliseconds to paint one frame of the graph canvas off screen (raster QPainter into an
// image, as the window's backing store does) for a 5,000-node scale-free layout (the graph
// window's limit; the same generator and seed as graph_bench), in the frames a user sees:
// a still repaint of the whole graph fitted into the view and of a part of it at a scale of 1
// with its labels; the refreshes of a hover fading in and out; panning; dragging a node while
// the layout follows; and the layout running on its own. The goal is a frame within one
// 16 ms refresh.
//
// Each line gives the wall-clock median, 95th percentile and maximum, the main thread's CPU
// time and the whole process' CPU time per frame (medians and 95th percentiles; on a shared
// machine wall time includes waiting for a core). The process' time includes the threads that
// rasterise large edge sets, and while the layout runs, the layout thread's steps too. THREADS
// caps the application thread pool (0: as many as the machine has).
//
//     build/bench/graph_paint_bench [NODES=5000] [FRAMES=60] [THREADS=0]
#include "ScaleFreeGraph.hpp"
#include "Views/Graph/GraphCanvasView.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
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

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double clockTime = 1;

void sendMouse(GraphCanvasView& canvas, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, canvas.mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

// Paints `frames` frames into an image the size of the view, calling `before` ahead of each
// (untimed: it moves the pointer, advances the display step or waits for the layout).
void measure(const char* name, GraphCanvasView& canvas, int frames, const std::function<void(int)>& before) {
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> wall, cpu, processCpu;
    std::size_t labels = 0;
    for (int n = 0; n < frames; ++n) {
        if (before) before(n);
        image.fill(Qt::transparent);
        const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        canvas.render(&image);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back((cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart) * 1000);
        processCpu.push_back((cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1000);
        labels = std::max(labels, canvas.drawnLabels().size());
    }
    std::printf("%-38s %7.2f %7.2f %7.2f | %7.2f %7.2f | %7.2f %7.2f | %5zu\n", name, percentile(wall, 0.5),
                percentile(wall, 0.95), percentile(wall, 1), percentile(cpu, 0.5), percentile(cpu, 0.95),
                percentile(processCpu, 0.5), percentile(processCpu, 0.95), labels);
    std::fflush(stdout);
}

// Waits until the engine has published a frame newer than the one drawn, then takes it.
void nextLayoutFrame(GraphCanvasView& canvas) {
    const auto seen = canvas.version();
    for (int wait = 0; wait < 400 && canvas.engine()->version() <= static_cast<std::uint64_t>(seen); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    canvas.step(clockTime += 0.016);
}

// Runs the layout to its end at once: all steps but the last inside one mutation, so that the
// engine takes the last one itself and publishes the settled positions.
void settle(GraphCanvasView& canvas) {
    canvas.engine()->perform([](GraphSimulation& simulation) {
        simulation.alphaTarget = 0;
        const double decay = GraphSimulation::alphaDecay;
        while (simulation.alpha() - simulation.alpha() * decay >= GraphSimulation::alphaMin)
            simulation.tick();
    });
    while (!canvas.isSettled() || canvas.engine()->isRunning() || canvas.version() < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        canvas.step(clockTime += 0.016);
    }
    canvas.step(clockTime += 0.016);
}

// A point of the view with no node within reach.
QPointF emptyPoint(const GraphCanvasView& canvas) {
    for (int y = 40; y < canvas.height() - 40; y += 7)
        for (int x = 40; x < canvas.width() - 40; x += 7)
            if (!canvas.node(QPointF(x, y))) return QPointF(x, y);
    return QPointF(5, 5);
}

// Nodes on screen, well inside the view, the better linked first.
std::vector<int> visibleNodes(const GraphCanvasView& canvas, std::size_t wanted) {
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(canvas.ids().size()) && found.size() < wanted; ++i) {
        const QPointF p = canvas.screenPosition(i);
        if (p.x() > 100 && p.y() > 100 && p.x() < canvas.width() - 100 && p.y() < canvas.height() - 100 &&
            canvas.node(p) == i)
            found.push_back(i);
    }
    return found;
}

// Hovers the given nodes in turn; each one's emphasis fades in over its refreshes, then out.
std::function<void(int)> hovering(GraphCanvasView& canvas, std::vector<int> nodes) {
    return [&canvas, nodes, turn = std::size_t(0), in = false](int) mutable {
        if (canvas.emphasis() == canvas.emphasisTarget()) {
            in = !in;
            QPointF at = in ? canvas.screenPosition(nodes[turn++ % nodes.size()]) : emptyPoint(canvas);
            sendMouse(canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        }
        canvas.step(clockTime += 0.016);
    };
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 60;
    if (argc > 3 && std::atoi(argv[3]) > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(std::atoi(argv[3]));

    GraphCanvasView canvas;
    canvas.resize(1200, 800);
    const LinkGraph graph = scaleFree(count);
    canvas.update(graph, std::nullopt, GraphSettings());
    settle(canvas);
    canvas.fit(GraphCanvasView::FitMotion::jump);
    std::printf("%d nodes, %zu links, view 1200 × 800, scale %.3f after fitting, %d pool threads\n", count,
                canvas.pairs().size(), canvas.scale(), QThreadPool::globalInstance()->maxThreadCount());
    std::printf("%-38s %7s %7s %7s | %7s %7s | %7s %7s | %5s\n", "frame (ms)", "median", "p95", "max", "main",
                "p95", "process", "p95", "labels");

    measure("fitted, still", canvas, frames, nullptr);
    measure("fitted, hover fading in and out", canvas, frames, hovering(canvas, visibleNodes(canvas, 12)));
    sendMouse(canvas, QEvent::MouseMove, emptyPoint(canvas), Qt::NoButton, Qt::NoButton);
    while (canvas.emphasis() != 0)
        canvas.step(clockTime += 0.016);

    canvas.zoom(1 / canvas.scale(), QPointF(600, 400));
    measure("scale 1, labels, still", canvas, frames, nullptr);
    measure("scale 1, labels, hover in and out", canvas, frames, hovering(canvas, visibleNodes(canvas, 12)));
    sendMouse(canvas, QEvent::MouseMove, emptyPoint(canvas), Qt::NoButton, Qt::NoButton);
    while (canvas.emphasis() != 0)
        canvas.step(clockTime += 0.016);
    {
        const QPointF start = emptyPoint(canvas);
        sendMouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Pointer positions in whole points, as a mouse reports them.
        measure("scale 1, labels, panning", canvas, frames, [&](int n) {
            sendMouse(canvas, QEvent::MouseMove, start + QPointF(4 + (n % 20) * 3, (n % 7) * 2), Qt::NoButton,
                      Qt::LeftButton);
        });
        sendMouse(canvas, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    }

    GraphSettings arrows;
    arrows.showArrows = true;
    canvas.update(graph, std::nullopt, arrows);
    measure("scale 1, labels, arrows, still", canvas, frames, nullptr);

    // Back to the whole graph: drag a well-linked node around while the layout follows it.
    canvas.update(graph, std::nullopt, GraphSettings());
    canvas.zoomToFit();
    canvas.fit(GraphCanvasView::FitMotion::jump);
    canvas.step(clockTime += 0.016);
    {
        const int node = visibleNodes(canvas, 1).at(0);
        const QPointF start = canvas.screenPosition(node);
        sendMouse(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        measure("fitted, dragging a node (layout live)", canvas, frames, [&](int n) {
            const QPointF at = start + QPointF(10 + n % 30, 5 + n % 11);
            sendMouse(canvas, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            nextLayoutFrame(canvas);
        });
        sendMouse(canvas, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
    }
    canvas.engine()->perform([](GraphSimulation& simulation) {
        simulation.unpinAll();
        simulation.alphaTarget = 0.3;
        simulation.reheat(1);
    });
    measure("fitted, layout running", canvas, frames, [&](int) { nextLayoutFrame(canvas); });
    canvas.dismantle();
    return 0;
}
