// The highlighter's contract with its engine: each (language, code) pair goes through the
// engine once while cached, unknown languages are asked once, limits hold, failures give
// nothing and leave the engine usable. A small stand-in for highlight.js shows how often
// it was called; one test runs the real highlight.js from the resource bundle.
#include "MarkdownRendering/CodeHighlighter.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quillet {
namespace {

// Each answer tells the call count and the language asks so far, so a cached answer is
// recognisable by its old count.
constexpr const char* fakeHighlightJS = R"(
var calls = 0, asks = 0;
var hljs = {
  getLanguage: function (name) { asks++; return (name === "known" || name === "other") ? {} : undefined; },
  highlight: function (code, options) {
    calls++;
    if (code === "throw") throw new Error("boom");
    if (code === "novalue") return {};
    return { value: "#" + calls + "/" + asks + ":" + options.language + ":" + options.ignoreIllegals + ":" + code };
  }
};)";

// Every highlighter built with this loader runs its own copy of the script, so its counters start
// at zero and the tests can expect exact numbers. In "#2/2:other:true:a" the engine has run twice
// and been asked about two languages; then come the language, the ignoreIllegals option and the
// code.
CodeHighlighter::ScriptLoader fakeLoader() {
    return [] { return std::optional<std::string>(fakeHighlightJS); };
}

TEST(CodeHighlighter, EachBlockGoesThroughTheEngineOncePerCacheKey) {
    CodeHighlighter highlighter(fakeLoader());
    EXPECT_EQ(highlighter.highlight("a", "known"), "#1/1:known:true:a");
    EXPECT_EQ(highlighter.highlight("a", "known"), "#1/1:known:true:a")
        << "second call must come from the cache";
    EXPECT_EQ(highlighter.highlight("a", "other"), "#2/2:other:true:a") << "another language is another key";
    EXPECT_EQ(highlighter.highlight("a", "nope"), std::nullopt);
    EXPECT_EQ(highlighter.highlight("b", "nope"), std::nullopt);
    // The count of asks is still 3, one each for "known", "other" and "nope": the second "nope"
    // and this second block in "known" use the remembered answers. The run count is 3 because
    // "nope" never reached highlight.
    EXPECT_EQ(highlighter.highlight("b", "known"), "#3/3:known:true:b")
        << "an unknown language is asked once";
}

TEST(CodeHighlighter, FailuresGiveNothingAndLeaveTheEngineUsable) {
    CodeHighlighter highlighter(fakeLoader());
    EXPECT_EQ(highlighter.highlight("throw", "known"), std::nullopt);
    EXPECT_EQ(highlighter.highlight("novalue", "known"), std::nullopt);
    // The throwing call and the one without a value were runs 1 and 2, so this is run 3, with the
    // language asked about once.
    EXPECT_EQ(highlighter.highlight("ok", "known"), "#3/1:known:true:ok");

    std::string limit(CodeHighlighter::maximumCodeBytes, 'x');
    EXPECT_TRUE(highlighter.highlight(limit, "known").has_value()) << "exactly the limit is highlighted";
    EXPECT_EQ(highlighter.highlight(limit + "x", "known"), std::nullopt) << "one byte over is not";
    // The block of exactly the limit was run 4. Had the longer one reached the engine, this would
    // be run 6.
    EXPECT_EQ(highlighter.highlight("after", "known"), "#5/1:known:true:after") << "oversized code never ran";
}

TEST(CodeHighlighter, TheCacheIsEmptiedWhenItWouldPassItsLimit) {
    CodeHighlighter highlighter(fakeLoader());
    // The bound is inclusive, so the loop stores one entry more than cacheLimit: codes "0" to
    // "500" are runs 1 to 501. The limit is tested before a new entry goes in, which lets that
    // last one through.
    for (std::size_t i = 0; i <= CodeHighlighter::cacheLimit; ++i)
        highlighter.highlight(std::to_string(i), "known");
    EXPECT_EQ(highlighter.highlight("0", "known"), "#1/1:known:true:0") << "501 entries are all kept";
    highlighter.highlight("new", "known"); // the next new block empties the cache first
    // "new" was run 502 and emptied the cache, so "0" has to run again as 503.
    EXPECT_EQ(highlighter.highlight("0", "known"), "#503/1:known:true:0");
}

TEST(CodeHighlighter, AMissingScriptIsLookedForOnce) {
    // The loader holds a reference to the counter, so the counter is declared first and outlives
    // the highlighter.
    std::atomic<int> loads = 0;
    CodeHighlighter highlighter([&] {
        ++loads;
        return std::optional<std::string>();
    });
    // Warming up uses the one attempt; an empty answer is remembered, and the two calls below do
    // not ask the loader again.
    highlighter.prewarm();
    EXPECT_EQ(highlighter.highlight("a", "known"), std::nullopt);
    EXPECT_EQ(highlighter.highlight("b", "known"), std::nullopt);
    EXPECT_EQ(loads, 1);

    // Here the script loads and runs but defines no hljs, which must also end in no result.
    CodeHighlighter noGlobal([] { return std::optional<std::string>("var notHljs = 1;"); });
    EXPECT_EQ(noGlobal.highlight("a", "known"), std::nullopt);
}

TEST(CodeHighlighter, ConcurrentCallersGetTheirOwnResults) {
    CodeHighlighter highlighter(fakeLoader());
    std::atomic<int> wrong = 0;
    // The prefix keeps the two threads' codes apart, so a result handed to the wrong caller can be
    // recognised.
    auto work = [&](const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            std::string code = prefix + std::to_string(i);
            // Every tenth round also makes the engine throw, so failures fall between the other
            // thread's calls.
            if (i % 10 == 0 && highlighter.highlight("throw", "known")) ++wrong;
            std::optional<std::string> html = highlighter.highlight(code, "known");
            // The counts depend on how the threads interleave, so just the tail is compared: for
            // "first-3" the last 8 characters must be ":first-3".
            if (!html || html->substr(html->size() - code.size() - 1) != ":" + code) ++wrong;
        }
    };
    std::thread first(work, "first-"), second(work, "second-");
    // Both threads have to end before the count is read and before the highlighter they use is
    // destroyed.
    first.join();
    second.join();
    EXPECT_EQ(wrong, 0);
}

TEST(CodeHighlighter, RealHighlightJSColoursCodeBlocksOfTheRender) {
    std::optional<std::string> html = CodeHighlighter::shared()->highlight("int x = 1;", "cpp");
    // ASSERT leaves the test here, since the next line reads the optional's value.
    ASSERT_TRUE(html) << "highlight.js must load from the resource bundle";
    EXPECT_NE(html->find("<span class=\"hljs-type\">int</span>"), std::string::npos) << *html;

    struct Case {
        const char* markdown;
        bool highlight;
        const char* expected;
    } cases[] = {
        {"```cpp\nint x;\n```\n", true, "<pre data-line=\"1\"><code class=\"language-cpp hljs\"><span"},
        {"```CPP {.numbers}\nint x;\n```\n", false,
         "<pre data-line=\"1\"><code class=\"language-cpp\">int x;</code>"},
        {"```unknownlang\na < b\n```\n", true, "<code class=\"language-unknownlang\">a &lt; b</code>"},
        {"```\na < b\n```\n", true, "<pre data-line=\"1\"><code>a &lt; b</code></pre>\n"},
        {"    indented\n", true, "<pre data-line=\"1\"><code>indented</code></pre>\n"},
        {"```\nlast line empty\n\n```\n", false, "<code>last line empty\n</code>"},
    };
    // The class "hljs" and the spans need both the switch and a language the engine knows. In the
    // other cases the code is written as escaped text, with the language class kept if the fence
    // named one.
    for (const auto& c : cases) {
        RenderedDocument rendered =
            MarkdownRenderer::render(c.markdown, RenderOptions(std::nullopt, c.highlight));
        EXPECT_NE(rendered.html.find(c.expected), std::string::npos) << c.markdown << "\n" << rendered.html;
    }
}

} // namespace
} // namespace quillet
