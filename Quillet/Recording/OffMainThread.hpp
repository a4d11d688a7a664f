// Blocking work of the recordings (reading and copying audio, asking the AI service, writing
// notes) on a background lane of their own (the AI service's for its requests), awaited from
// the main thread. Unlike the model's
// background calls the error keeps its type, because the recordings tell a missing key, a used-up
// budget and a cancellation apart.
#pragma once

#include "Support/BackgroundCall.hpp"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

template <class T> struct OffMainThreadResult {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;

    // The value, or the error thrown again on the awaiting side.
    Value take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <class F>
auto offMainThread(BackgroundCall::Lane lane, F&& work)
    -> QFuture<OffMainThreadResult<std::invoke_result_t<std::decay_t<F>&>>> {
    using Result = std::invoke_result_t<std::decay_t<F>&>;
    return QtConcurrent::run(&BackgroundCall::pool(lane), [work = std::forward<F>(work)]() mutable {
        OffMainThreadResult<Result> result;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                result.value.emplace();
            } else {
                result.value.emplace(work());
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    });
}

// On the recordings' own lane.
template <class F>
auto offMainThread(F&& work) -> QFuture<OffMainThreadResult<std::invoke_result_t<std::decay_t<F>&>>> {
    return offMainThread(BackgroundCall::Lane::recordings, std::forward<F>(work));
}

// The text of an error taken from the background, for a notice or the log.
inline std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

} // namespace quillet
