// Colours fenced code at render time with highlight.js running in JavaScriptCore, so pages,
// exports and previews need no highlighting of their own. One highlighter serves the whole
// process: its engine runs on a worker thread of its own (one call at a time), callers wait
// for the answer, and results are cached by language and code. Every failure (oversized
// code, no highlight.js, unknown language, a script exception) gives no HTML, and the block
// is shown escaped without colours.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet {

class ScriptEngine;

class CodeHighlighter {
public:
    using ScriptLoader = std::function<std::optional<std::string>()>;

    static constexpr std::size_t maximumCodeBytes = 200'000;
    // The result cache is emptied, not trimmed, when a store would exceed this many entries.
    static constexpr std::size_t cacheLimit = 500;

    // `loadScript` supplies highlight.js once, on the engine thread, at first use.
    explicit CodeHighlighter(ScriptLoader loadScript);
    ~CodeHighlighter();
    CodeHighlighter(const CodeHighlighter&) = delete;
    CodeHighlighter& operator=(const CodeHighlighter&) = delete;

    // The process's highlighter, loading highlight.js from the rendering bundle.
    static std::shared_ptr<CodeHighlighter> shared();
    // Replaces the process's highlighter (a program with resources elsewhere, or a test).
    static void setShared(std::shared_ptr<CodeHighlighter> highlighter);

    // Starts loading highlight.js on the engine thread and returns at once.
    void prewarm();

    // highlight.js's HTML for the code (escaped, with token spans), or none.
    std::optional<std::string> highlight(std::string_view code, std::string_view language);

private:
    std::optional<std::string> cached(const std::string& key);
    void store(const std::string& key, const std::string& html);
    std::optional<std::string> highlightOnEngine(const std::string& key, std::string_view code,
                                                 std::string_view language);
    bool isKnownLanguage(std::string_view language);

    std::mutex cacheMutex_;
    std::unordered_map<std::string, std::string> cache_;
    // Engine thread only: whether highlight.js knows a language name; never emptied.
    std::unordered_map<std::string, bool> knownLanguages_;
    std::unique_ptr<ScriptEngine> engine_;
};

} // namespace quillet
