/*
 * Answers a formula from the cache when it can, and otherwise hands it to the script engine and
 * waits for the HTML. Callers and the engine thread both reach the cache, so each access to it
 * takes `cacheMutex_`, which is not held while KaTeX runs. A separate mutex guards the
 * process-wide renderer, which is created at the first request unless one was set before.
 */
#include "MarkdownRendering/Math/MathRenderer.hpp"

#include "MarkdownRendering/JavaScript/ScriptEngine.hpp"
#include "MarkdownRendering/ResourceBundle.hpp"

namespace quillet {

namespace {

std::optional<std::string> katexScriptFromBundle() {
    return ResourceBundle::rendering().readText("Resources/katex", "katex.min", "js");
}

std::mutex sharedMutex;
std::shared_ptr<MathRenderer>& sharedSlot() {
    static std::shared_ptr<MathRenderer> renderer;
    return renderer;
}

} // namespace

MathRenderer::MathRenderer(ScriptLoader loadScript)
    : engine_(std::make_unique<ScriptEngine>("katex", std::move(loadScript), "katex")) {}

// Defined here because destroying `engine_` needs the complete `ScriptEngine`, which the header
// only declares.
MathRenderer::~MathRenderer() = default;

std::shared_ptr<MathRenderer> MathRenderer::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_shared<MathRenderer>(katexScriptFromBundle);
    return slot;
}

void MathRenderer::setShared(std::shared_ptr<MathRenderer> renderer) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(renderer);
}

std::optional<std::string> MathRenderer::cached(const MathSpan& span) {
    std::lock_guard lock(cacheMutex_);
    auto found = cache_.find(span);
    if (found == cache_.end()) return std::nullopt;
    // Copied out under the lock, since a store on the engine thread may clear the map right
    // afterwards.
    return found->second;
}

std::optional<std::string> MathRenderer::render(const MathSpan& span) {
    if (std::optional<std::string> hit = cached(span)) return hit;
    // Capturing `span` by reference relies on `run` not returning before the work is done.
    return engine_->run([&] { return renderOnEngine(span); }, std::optional<std::string>());
}

// Runs on the engine thread; the cache is asked again because another caller may have
// rendered the same formula while this one waited.
std::optional<std::string> MathRenderer::renderOnEngine(const MathSpan& span) {
    if (std::optional<std::string> hit = cached(span)) return hit;
    if (!engine_->ready()) return std::nullopt;
    JavaScriptContext& context = engine_->context();
    // With `throwOnError` off, KaTeX turns TeX it cannot parse into markup showing the source, so
    // that too is a result and is cached.
    JSValueRef options = context.object({{"displayMode", context.boolean(span.display)},
                                         {"throwOnError", context.boolean(false)},
                                         {"output", context.string("htmlAndMathml")},
                                         {"strict", context.string("ignore")}});
    std::optional<JSValueRef> result =
        context.callMethod(engine_->global(), "renderToString", {context.string(span.tex), options});
    if (!result) return std::nullopt;
    std::optional<std::string> html = context.stringValue(*result);
    if (!html) return std::nullopt;
    std::lock_guard lock(cacheMutex_);
    if (cache_.size() > cacheLimit) cache_.clear();
    cache_[span] = *html;
    return html;
}

} // namespace quillet
