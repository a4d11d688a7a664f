// How the application waits for blocking work without blocking the main thread: the work runs
// on a small pool, and the main thread awaits the returned future in a coroutine. The future
// always finishes with an Outcome: awaiting it never throws.
//
// Work goes by kind to bounded pools of its own, so one slow kind can never hold up another:
// the library's calls (lists, searches, opening and saving documents; they block until the
// service's executor has answered) have `Lane::library` to themselves; requests to the AI
// service, which may wait on the network for long, go to `Lane::aiService`; the recordings'
// jobs (audio, summaries and polish through the AI service, notes) to `Lane::recordings`.
// The key store is not a lane here: it has a thread of its own (KeychainThread).
#pragma once

#include "Support/Outcome.hpp"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>
#include <utility>

namespace quillet {

class BackgroundCall {
public:
    enum class Lane { library, aiService, recordings };

    // The pool of a lane; the library's by default.
    static QThreadPool& pool(Lane lane = Lane::library);

    template <class F> static auto run(F&& work) -> QFuture<Outcome<std::invoke_result_t<std::decay_t<F>&>>> {
        return run(Lane::library, std::forward<F>(work));
    }

    template <class F>
    static auto run(Lane lane, F&& work) -> QFuture<Outcome<std::invoke_result_t<std::decay_t<F>&>>> {
        return QtConcurrent::run(&pool(lane),
                                 [work = std::forward<F>(work)]() mutable { return outcomeOf(work); });
    }

    // A read of the library on the library's lane: `read` is handed the service's reader (see
    // `LibraryService::queries`). The service is kept alive until the read has run.
    template <class Service, class Read> static auto read(Service service, Read read) {
        return run([service = std::move(service), read = std::move(read)]() mutable {
            return service->queries(read);
        });
    }

    // Runs `work` here: its result, or what it threw.
    template <class F> static auto outcomeOf(F& work) -> Outcome<std::invoke_result_t<F&>> {
        using Result = std::invoke_result_t<F&>;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                return Outcome<Result>::success({});
            } else {
                return Outcome<Result>::success(work());
            }
        } catch (...) {
            return Outcome<Result>::failure(std::current_exception());
        }
    }
};

} // namespace quillet
