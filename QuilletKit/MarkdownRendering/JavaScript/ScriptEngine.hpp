// One JavaScript engine on a thread of its own: the script (highlight.js, KaTeX) is loaded
// lazily on that thread, at most once successfully; a failed load is not retried in this
// process. Callers hand work to the thread and wait for its result, so the context is only
// ever touched by its own thread and work runs one item at a time. Internal to the module.
#pragma once

#include "MarkdownRendering/JavaScript/JavaScriptContext.hpp"
#include "Platform/SerialExecutor.hpp"

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace quillet {

class ScriptEngine {
public:
    using ScriptLoader = std::function<std::optional<std::string>()>;

    // `globalName` is the object the script defines ("hljs", "katex").
    ScriptEngine(std::string threadName, ScriptLoader loader, std::string globalName);
    // Releases the context on its own thread, then ends the thread.
    ~ScriptEngine();

    // Runs `job` on the engine thread and waits for its result. A job posted while the
    // engine shuts down is not run; the result is then `fallback`.
    template <typename Result, typename Job> Result run(Job&& job, Result fallback) {
        std::future<Result> future = executor_.submit(std::forward<Job>(job));
        try {
            return future.get();
        } catch (const std::future_error&) {
            return fallback;
        }
    }

    // Queues the load without waiting for it.
    void prewarm();

    // On the engine thread only: loads if needed; false when the script is unavailable.
    bool ready();
    JavaScriptContext& context() { return *context_; }
    JSObjectRef global() const { return global_; }

private:
    ScriptLoader loader_;
    std::string globalName_;
    std::unique_ptr<JavaScriptContext> context_;
    JSObjectRef global_ = nullptr;
    bool loadFailed_ = false;
    SerialExecutor executor_; // last: its thread ends before the members above go away
};

} // namespace quillet
