// How the application waits for blocking work without blocking the main thread: the work runs
// on a small pool of its own (library service calls and queries block until the service's
// executor has answered), and the main thread awaits the returned future in a coroutine.
// The future always finishes with an Outcome; it never carries an exception.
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
    // The pool every background call of the application shares.
    static QThreadPool& pool();

    template <class F> static auto run(F&& work) -> QFuture<Outcome<std::invoke_result_t<std::decay_t<F>&>>> {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        return QtConcurrent::run(&pool(), [work = std::forward<F>(work)]() mutable -> Outcome<Result> {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                    return Outcome<Result>::success({});
                } else {
                    return Outcome<Result>::success(work());
                }
            } catch (const std::exception& error) {
                return Outcome<Result>::failure(error.what());
            } catch (...) {
                return Outcome<Result>::failure("未知错误");
            }
        });
    }
};

} // namespace quillet
