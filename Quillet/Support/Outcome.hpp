// The result of work done off the main thread: a value, or the description of the error it
// threw. Exceptions never cross into a future; the waiting coroutine decides what a failure
// means (most reads treat it as "keep what you had"). The value is shared, not copied: a
// future hands out copies of its result, and a copy of a 20,000-entry link index or a page of
// 5,000 records on the main thread would be a visible stall.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

template <class T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::shared_ptr<Value> value; // null on failure
    std::string error;            // the error's description when there is no value

    bool ok() const { return value != nullptr; }
    static Outcome success(Value v) { return {std::make_shared<Value>(std::move(v)), {}}; }
    static Outcome failure(std::string description) { return {nullptr, std::move(description)}; }
};

} // namespace quillet
