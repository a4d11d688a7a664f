/*
 * Turns a code block and a language name into coloured HTML by calling highlight.js, with a
 * mutex-guarded cache in front of the script engine. A request is checked for size and looked up
 * on the caller's thread; a miss goes to the engine thread, which checks the language, calls the
 * script and stores the HTML. Failures are not stored, so the same failing block goes to the
 * engine again each time.
 */
#include "MarkdownRendering/CodeHighlighter.hpp"

#include "MarkdownRendering/JavaScript/ScriptEngine.hpp"
#include "MarkdownRendering/ResourceBundle.hpp"

namespace quillet {

namespace {

std::optional<std::string> highlightScriptFromBundle() {
    return ResourceBundle::rendering().readText("Resources", "highlight.min", "js");
}

std::mutex sharedMutex;
// Hands out a reference to the slot itself, so callers must hold sharedMutex for as long as they
// use it.
std::shared_ptr<CodeHighlighter>& sharedSlot() {
    static std::shared_ptr<CodeHighlighter> highlighter;
    return highlighter;
}

} // namespace

CodeHighlighter::CodeHighlighter(ScriptLoader loadScript)
    : engine_(std::make_unique<ScriptEngine>("highlight.js", std::move(loadScript), "hljs")) {}

// Defined here because destroying engine_ needs the complete ScriptEngine, which the header only
// declares.
CodeHighlighter::~CodeHighlighter() = default;

std::shared_ptr<CodeHighlighter> CodeHighlighter::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    // Also fills the slot again after setShared was given a null pointer.
    if (!slot) slot = std::make_shared<CodeHighlighter>(highlightScriptFromBundle);
    return slot;
}

void CodeHighlighter::setShared(std::shared_ptr<CodeHighlighter> highlighter) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(highlighter);
}

void CodeHighlighter::prewarm() {
    engine_->prewarm();
}

std::optional<std::string> CodeHighlighter::cached(const std::string& key) {
    std::lock_guard lock(cacheMutex_);
    auto found = cache_.find(key);
    if (found == cache_.end()) return std::nullopt;
    // Returned as a copy, since another thread's store may empty the cache once the lock is
    // released.
    return found->second;
}

void CodeHighlighter::store(const std::string& key, const std::string& html) {
    std::lock_guard lock(cacheMutex_);
    if (cache_.size() > cacheLimit) cache_.clear();
    cache_[key] = html;
}

std::optional<std::string> CodeHighlighter::highlight(std::string_view code, std::string_view language) {
    if (code.size() > maximumCodeBytes) return std::nullopt;
    std::string key;
    key.reserve(language.size() + 1 + code.size());
    // The NUL keeps the two parts apart: without it, language "c" with code "pp x" and language
    // "cpp" with code " x" would share the key "cpp x".
    key.append(language).push_back('\0');
    key.append(code);
    if (std::optional<std::string> hit = cached(key)) return hit;
    return engine_->run([&] { return highlightOnEngine(key, code, language); }, std::optional<std::string>());
}

// Runs on the engine thread. The cache is asked again: another caller may have stored the
// same block while this one waited, and each block goes through the engine once.
std::optional<std::string> CodeHighlighter::highlightOnEngine(const std::string& key, std::string_view code,
                                                              std::string_view language) {
    if (std::optional<std::string> hit = cached(key)) return hit;
    // Readiness is tested first because isKnownLanguage remembers its answers: asked without a
    // loaded script, it would record the name as unknown for good.
    if (!engine_->ready() || !isKnownLanguage(language)) return std::nullopt;
    JavaScriptContext& context = engine_->context();
    // With ignoreIllegals, highlight.js carries on past text that is illegal in the language's
    // grammar, so incomplete snippets are still coloured.
    JSValueRef options =
        context.object({{"language", context.string(language)}, {"ignoreIllegals", context.boolean(true)}});
    std::optional<JSValueRef> result =
        context.callMethod(engine_->global(), "highlight", {context.string(code), options});
    if (!result) return std::nullopt;
    std::optional<std::string> html = context.stringProperty(*result, "value");
    if (!html) return std::nullopt;
    store(key, *html);
    return html;
}

bool CodeHighlighter::isKnownLanguage(std::string_view language) {
    std::string name(language);
    if (auto known = knownLanguages_.find(name); known != knownLanguages_.end()) return known->second;
    JavaScriptContext& context = engine_->context();
    std::optional<JSValueRef> result =
        context.callMethod(engine_->global(), "getLanguage", {context.string(name)});
    // getLanguage gives an object for a known name or alias and undefined otherwise; a failed call
    // counts as unknown too, and that answer is kept.
    bool known = result && context.isObject(*result);
    knownLanguages_.emplace(std::move(name), known);
    return known;
}

} // namespace quillet
