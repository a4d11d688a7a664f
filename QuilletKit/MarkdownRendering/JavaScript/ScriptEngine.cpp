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
    std::optional<std::string> script;
    try {
        if (loader_) script = loader_();
    } catch (const std::exception&) {
        script.reset(); // an unreadable bundle is an unavailable script
    }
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
