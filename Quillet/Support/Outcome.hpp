// The result of work done off the main thread: a value, or the description of the error it
// threw. Exceptions never cross into a future; the waiting coroutine decides what a failure
// means (most reads treat it as "keep what you had").
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

template <class T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::string error; // the error's description when there is no value

    bool ok() const { return value.has_value(); }
    static Outcome success(Value v) { return {std::move(v), {}}; }
    static Outcome failure(std::string description) { return {std::nullopt, std::move(description)}; }
};

} // namespace quillet
