// The result of work done off the main thread: a value, or what the work threw. Exceptions never
// cross into a future; the waiting coroutine decides what a failure means. Most reads treat it as
// "keep what you had" and log or show `error`, the description; callers that tell failures apart
// by kind (an import's reason and hint, a note's write error, a recording's missing key) look at
// `thrown`, or `take()` the value and let the error fly on the awaiting side. The value is
// shared, not copied: a future hands out copies of its result, and a copy of a 20,000-entry
// link index or a page of 5,000 records on the main thread would be a visible stall.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet {

// The text of an error caught as a whole, for a notice or the log.
inline std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

template <class T> struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::shared_ptr<Value> value; // null on failure
    std::exception_ptr thrown;    // what the work threw, whole, when there is no value
    std::string error;            // its description

    bool ok() const { return value != nullptr; }

    // The value, or what the work threw, thrown again here.
    Value take() const {
        if (value) return *value;
        if (thrown) std::rethrow_exception(thrown);
        throw std::runtime_error(error);
    }

    static Outcome success(Value v) { return {std::make_shared<Value>(std::move(v)), nullptr, {}}; }
    static Outcome failure(std::exception_ptr thrown) { return {nullptr, thrown, describe(thrown)}; }
    static Outcome failure(const std::string& description) {
        return failure(std::make_exception_ptr(std::runtime_error(description)));
    }
};

} // namespace quillet
