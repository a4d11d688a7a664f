#include "MarkdownRendering/JavaScript/ScriptEngine.hpp"

namespace quillet {

ScriptEngine::ScriptEngine(std::string threadName, ScriptLoader loader, std::string globalName)
    : loader_(std::move(loader)), globalName_(std::move(globalName)), executor_(std::move(threadName)) {}

ScriptEngine::~ScriptEngine() {
    executor_
        .submit([this] {
            global_ = nullptr;
            context_.reset();
        })
        .wait();
    executor_.stop();
}

void ScriptEngine::prewarm() {
    executor_.post([this] { ready(); });
}

bool ScriptEngine::ready() {
    if (global_ != nullptr) return true;
    if (loadFailed_) return false;
    // A missing or unreadable script comes back empty: the engine is then unavailable.
    const std::optional<std::string> script = loader_ ? loader_() : std::nullopt;
    std::unique_ptr<JavaScriptContext> context = script ? JavaScriptContext::create() : nullptr;
    if (context) {
        context->evaluate(*script); // the script's own result does not matter, only its global
        global_ = context->globalObject(globalName_);
    }
    if (global_ == nullptr) {
        loadFailed_ = true;
        return false;
    }
    context_ = std::move(context);
    return true;
}

} // namespace quillet
