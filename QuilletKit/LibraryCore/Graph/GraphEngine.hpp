// Runs one force layout off the main thread. The engine owns its simulation and a thread of its
// own, steps the layout at most once per 16 ms while it is not settled, applies the changes the
// canvas asks for (mutations) between two steps in the order they were asked, and publishes the
// positions after every step as a `Frame` that the canvas copies on its display refresh.
//
// Threads: `perform`, `frame`, `stop` and the other readers are called from any thread (the
// canvas calls them on the main thread); the simulation is touched only by the engine's thread.
// One mutex guards the pending mutations, the frame and the flags; it is never held while a
// mutation runs, the layout steps or the thread sleeps. A settled engine waits on a condition
// variable and costs nothing until the next `perform`. `stop` is final; the destructor stops the
// engine and joins its thread.
#pragma once

#include "LibraryCore/Graph/GraphSimulation.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quillet {

class GraphEngine {
public:
    // The positions after one step, index-aligned with the nodes the simulation was built from.
    // `version` is 0 for the positions the engine started with and grows by one per step.
    struct Frame {
        std::vector<double> x, y;
        std::uint64_t version = 0;
        bool isSettled = false;
    };

    // A change to the running layout, called on the engine's thread: it must capture values
    // (indices, coordinates, forces), never objects of the caller's thread.
    using Mutation = std::function<void(GraphSimulation&)>;

    static constexpr std::chrono::milliseconds stepInterval{16};

    explicit GraphEngine(GraphSimulation simulation);
    ~GraphEngine();
    GraphEngine(const GraphEngine&) = delete;
    GraphEngine& operator=(const GraphEngine&) = delete;

    // Queues a change for the next step and wakes an idle engine. Ignored once stopped.
    void perform(Mutation mutation);

    // A copy of the last published frame.
    Frame frame() const;
    // The last frame when its version or settled state differs from what the caller has seen:
    // lets a display refresh skip the copy while nothing moved.
    std::optional<Frame> frameIfChanged(std::uint64_t seenVersion, bool seenSettled) const;
    std::uint64_t version() const;
    // True while a step is scheduled or running: the canvas keeps refreshing while it holds.
    bool isRunning() const;

    // Ends the engine for good: the step in progress finishes, nothing queued afterwards is
    // applied, and at most one more frame is published. Returns at once.
    void stop();
    bool isStopped() const;

private:
    void wakeLocked();
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    GraphSimulation simulation_; // the engine's thread only
    std::vector<Mutation> pending_;
    Frame frame_;
    bool isRunning_ = false;
    bool isStopped_ = false;
    std::thread thread_;
};

} // namespace quillet
