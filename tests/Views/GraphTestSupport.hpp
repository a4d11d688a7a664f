// What the graph view tests share: small graphs by id, a probe that reads the layout engine's
// simulation in order with the canvas' own mutations, and synthesized pointer events.
#pragma once

#include "ViewTestSupport.hpp"
#include "Views/Graph/GraphCanvasView.hpp"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <chrono>
#include <future>

namespace quillet::testing {

// Nodes titled "Node <id>" with degree from the edges between distinct known nodes.
inline LinkGraph makeGraph(const std::vector<std::int64_t>& ids,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& edges) {
    LinkGraph graph;
    for (auto id : ids) {
        std::set<std::int64_t> neighbours;
        for (const auto& [from, to] : edges) {
            if (from == to) continue;
            if (from == id) neighbours.insert(to);
            if (to == id) neighbours.insert(from);
        }
        graph.nodes.push_back(
            {id, "Node " + std::to_string(id), static_cast<std::int64_t>(neighbours.size())});
    }
    for (const auto& [from, to] : edges)
        graph.edges.push_back({from, to});
    return graph;
}

struct LayoutProbe {
    double alpha = 0;
    double alphaTarget = 0;
    GraphSimulation::Forces forces;
    std::vector<double> x, y;
    std::vector<bool> pinned;
};

// Runs on the engine's thread after every mutation queued before it.
inline LayoutProbe probe(GraphEngine& engine) {
    auto promise = std::make_shared<std::promise<LayoutProbe>>();
    auto future = promise->get_future();
    engine.perform([promise](GraphSimulation& simulation) {
        LayoutProbe seen{simulation.alpha(), simulation.alphaTarget, simulation.forces,
                         simulation.x(),     simulation.y(),         {}};
        for (std::size_t i = 0; i < simulation.x().size(); ++i)
            seen.pinned.push_back(simulation.isPinned(static_cast<int>(i)));
        promise->set_value(std::move(seen));
    });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the engine did not apply the probe";
        return {};
    }
    return future.get();
}

// Steps the layout until it is cold, at once.
inline void cool(GraphEngine& engine) {
    engine.perform([](GraphSimulation& simulation) {
        for (int n = 0; n < 600 && !simulation.isSettled(); ++n)
            simulation.tick();
    });
    probe(engine);
}

inline void sendWheel(QWidget& widget, QPointF point, QPoint angle, QPoint pixels) {
    QWheelEvent event(point, widget.mapToGlobal(point), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &event);
}

inline void sendMove(QWidget& widget, QPointF point, Qt::MouseButtons buttons) {
    QMouseEvent event(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

} // namespace quillet::testing
