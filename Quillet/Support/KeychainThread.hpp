// The one thread that talks to the desktop's key store. The Secret Service client works with
// callbacks delivered through an event loop and tolerates neither jobs on many threads at once
// nor jobs whose loop goes away under them; so every key-store call of the process is run here,
// one after another, on a thread of its own whose event loop keeps running between calls.
//
// `run` queues work and returns at once with a future (for the main thread, which awaits it);
// `call` runs work here and blocks the calling thread until it is done (for threads of their own
// that need the answer, never for the main thread or the shared background pool). Work queued
// from inside a call runs after it, never nested in it.
//
// Each job of the store waits at most `patience()`. A job that does not answer by then is left
// to finish on its own; until it does, the store counts as unresponsive and later jobs fail at
// once instead of queueing behind it (`respond` below), so a stuck store delays nobody for long.
// Thread: any. Failures: `run` turns an exception of the work into a failed Outcome.
#pragma once

#include "Support/BackgroundCall.hpp"
#include "Support/Outcome.hpp"

#include <QFuture>
#include <QPromise>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

class QObject;

namespace quillet {

class KeychainThread {
public:
    // The thread of the process; started on first use, ended when the process ends.
    static KeychainThread& shared();

    // How long one job of the store may take before it counts as not answering.
    static std::chrono::milliseconds patience();
    static void setPatience(std::chrono::milliseconds patience);

    template <class F> auto run(F&& work) -> QFuture<Outcome<std::invoke_result_t<std::decay_t<F>&>>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        auto promise = std::make_shared<QPromise<Outcome<Result>>>();
        QFuture<Outcome<Result>> future = promise->future();
        promise->start();
        post([promise, work = std::forward<F>(work)]() mutable {
            promise->addResult(BackgroundCall::outcomeOf(work));
            promise->finish();
        });
        return future;
    }

    // Runs `work` here and returns its result; exceptions reach the caller. On this thread
    // itself the work runs at once.
    template <class F> auto call(F&& work) -> std::invoke_result_t<std::decay_t<F>&> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        if (isCurrent()) return work();
        std::packaged_task<Result()> task(std::forward<F>(work));
        std::future<Result> done = task.get_future();
        post([&task] { task(); }); // the caller waits below, so the task outlives the call
        return done.get();
    }

    bool isCurrent() const;
    // The thread's object, the context of the store's jobs.
    QObject* context() const;

    // Whether the store answered every job so far; false while a job that ran out of patience
    // has not finished.
    bool isResponsive() const;
    // The bookkeeping of a job that ran out of patience, and of its late end. This thread only.
    void jobAbandoned();
    void abandonedJobEnded();

private:
    KeychainThread();
    void post(std::function<void()> task);

    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quillet
