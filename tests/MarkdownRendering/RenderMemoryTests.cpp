// Working memory of the live render on long text. The source map of a text run is built as
// the render goes; held as one entry per character it costs tens of bytes for every byte of a
// long paragraph, copied several times over, and the time of a megabyte then goes to page
// faults and cache misses instead of rendering. This program counts the bytes that operator
// new hands out on the rendering thread (the parser's and ICU's own allocations are not
// counted) and bounds their peak per byte of input.
#include "LiveRenderFixture.hpp"
#include "MarkdownRendering/LiveRenderCache.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Platform/ProcessHeap.hpp"
#include "Support/PathologicalMarkdown.hpp"
#include "Support/Unprivileged.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <thread>

namespace {

thread_local bool counting = false;
thread_local std::int64_t inUse = 0;
thread_local std::int64_t peak = 0;
thread_local std::int64_t handedOut = 0;

} // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    if (counting) {
        inUse += static_cast<std::int64_t>(malloc_usable_size(block));
        peak = std::max(peak, inUse);
        handedOut += static_cast<std::int64_t>(size);
    }
    return block;
}

// The replacement pair allocates with malloc, so free is the matching release; the compiler
// cannot see that operator new above is the one in use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    if (block && counting) inUse -= static_cast<std::int64_t>(malloc_usable_size(block));
    std::free(block);
}
#pragma GCC diagnostic pop

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace quillet {
namespace {

// The most bytes in use at once on this thread while `work` ran, over those in use before.
template <typename Work> std::int64_t peakBytes(Work work) {
    inUse = 0;
    peak = 0;
    counting = true;
    work();
    counting = false;
    return peak;
}

// All the bytes handed out on this thread while `work` ran, whether or not they were given back.
template <typename Work> std::int64_t allocatedBytes(Work work) {
    handedOut = 0;
    counting = true;
    work();
    counting = false;
    return handedOut;
}

// Before, each of these took 38 to 40 bytes per byte of input (18 for Chinese text, whose
// characters take three bytes each), most of it in lists of one source range per character;
// about 11 to 22 is what the parse, the position table and the output need.
TEST(RenderMemory, LiveRenderKeepsNoTablePerCharacter) {
    constexpr std::size_t size = 1'000'000;
    constexpr double mostBytesPerByte = 28;
    for (const std::string unit : {"a ", "$a ", "==a ", "中文 "}) {
        const std::string text = testing::repeated("", unit, size);
        const std::int64_t fixture = peakBytes([&] { testing::LiveRender::of(text); });
        const std::int64_t reader = peakBytes([&] { MarkdownRenderer::renderLive(text, RenderOptions()); });
        EXPECT_LT(static_cast<double>(fixture), mostBytesPerByte * size) << "block by block: " << unit;
        EXPECT_LT(static_cast<double>(reader), mostBytesPerByte * size) << "the reader's render: " << unit;
    }
}

// Every copy of a whole text is memory that the kernel hands out afresh and the processor fills
// and reads again: a megabyte paragraph used to be copied over and over (the extracted text of
// a body without formulas, a second UTF-16 form of the body, a UTF-16 form of every text node,
// its HTML into every enclosing output and once more as it grew, the cache key into the cache),
// and a large text took ever more time per byte. What the reader's render must allocate is the
// text's UTF-16 form (2 bytes per byte), the parser's copy of the text, the HTML and its copy in
// the block cache, and the cache key (2 bytes per byte): about 7 bytes per byte (before, 17 to
// 23).
TEST(RenderMemory, TheReadersRenderCopiesNoWholeTextAgain) {
    constexpr std::size_t size = 1'000'000;
    struct Case {
        std::string unit;
        double mostBytesPerByte;
    };
    for (const Case& c : {Case{"a ", 10}, Case{"$a ", 10}, Case{"==a ", 10}, Case{"中文 ", 10}}) {
        const std::string text = testing::repeated("", c.unit, size);
        LiveRenderCache cache;
        const std::int64_t bytes =
            allocatedBytes([&] { MarkdownRenderer::renderLive(text, RenderOptions(), &cache); });
        EXPECT_LT(static_cast<double>(bytes), c.mostBytesPerByte * size) << c.unit;
    }
}

// The pages the kernel hands out while the reader renders a document of 100 KB once more, after
// it rendered it a few times, each time with a fresh block cache, as when documents are opened
// one after another. The allocator settings are the whole process's, so this runs in a child
// process of its own, with the settings the application makes at its start. With the
// allocator's defaults the heap handed the pages of each render back and every render touched
// about 150 fresh pages of its own, on the main thread and on a worker alike; the page faults
// took more time than the render. Text without formulas: the formula engine's thread would not
// exist in the child.
TEST(RenderMemory, RenderingADocumentAgainTakesNoFreshPages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings an allocator of its own";
#endif
    constexpr std::size_t size = 100'000;
    constexpr int warmUp = 3, measured = 5;
    auto applicationHeap = [] {
        ProcessHeap::keepFreedMemoryBounded();
        return true;
    };
    for (const std::string unit : {"a ", "==a ", "中文 "}) {
        const std::string text = testing::repeated("", unit, size);
        for (const bool onWorker : {false, true}) {
            testing::runInChild(applicationHeap, "the renders under the application's heap settings", [&] {
                auto renders = [&] {
                    auto render = [&] {
                        LiveRenderCache cache;
                        return MarkdownRenderer::renderLive(text, RenderOptions(), &cache).blocks.size();
                    };
                    for (int i = 0; i < warmUp; ++i)
                        render();
                    rusage before{}, after{};
                    getrusage(RUSAGE_THREAD, &before);
                    for (int i = 0; i < measured; ++i)
                        render();
                    getrusage(RUSAGE_THREAD, &after);
                    EXPECT_LT(after.ru_minflt - before.ru_minflt, 10 * measured)
                        << unit << (onWorker ? " on a worker thread" : " on the main thread");
                };
                if (onWorker)
                    std::thread(renders).join();
                else
                    renders();
            });
        }
    }
}

} // namespace
} // namespace quillet
