// Renders TeX with KaTeX running in JavaScriptCore, to HTML plus MathML. One renderer
// serves the whole process: its engine runs on a worker thread of its own (one formula at a
// time), callers wait for the answer, and results are cached by formula and mode. No
// result means the formula cannot be rendered; callers then show its source as an error.
#pragma once

#include "MarkdownRendering/Math/MathSpan.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quillet {

class ScriptEngine;

class MathRenderer {
public:
    using ScriptLoader = std::function<std::optional<std::string>()>;

    // The cache is emptied, not trimmed, when a store would exceed this many entries.
    static constexpr std::size_t cacheLimit = 2000;

    // `loadScript` supplies KaTeX once, on the engine thread, at the first formula.
    explicit MathRenderer(ScriptLoader loadScript);
    ~MathRenderer();
    MathRenderer(const MathRenderer&) = delete;
    MathRenderer& operator=(const MathRenderer&) = delete;

    // The process's renderer, loading KaTeX from the rendering bundle.
    static std::shared_ptr<MathRenderer> shared();
    // Replaces the process's renderer (a program with resources elsewhere, or a test).
    static void setShared(std::shared_ptr<MathRenderer> renderer);

    std::optional<std::string> render(const MathSpan& span);

private:
    std::optional<std::string> cached(const MathSpan& span);
    std::optional<std::string> renderOnEngine(const MathSpan& span);

    std::mutex cacheMutex_;
    std::unordered_map<MathSpan, std::string> cache_;
    std::unique_ptr<ScriptEngine> engine_;
};

} // namespace quillet
