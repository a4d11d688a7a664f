#include "Platform/ProcessHeap.hpp"
#include "Support/Unprivileged.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quillet {
namespace {

long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The pages a process touches afresh while it grows an array of `bytes` by doubling, after an
// array of the same size was built and freed, as ranking builds one array of rows after another.
long freshPagesOfTheSecondArray(bool reuse) {
    if (reuse) ProcessHeap::keepFreedMemoryUntilExit();
    constexpr std::size_t rows = (8 << 20) / sizeof(long);
    {
        std::vector<long> first;
        for (std::size_t row = 0; row < rows; ++row)
            first.push_back(static_cast<long>(row));
    }
    const long before = pageFaults();
    std::vector<long> second;
    for (std::size_t row = 0; row < rows; ++row)
        second.push_back(static_cast<long>(row));
    return pageFaults() - before;
}

// Runs in a child of its own: the allocator's settings are the whole process's.
long inChild(bool reuse) {
    int pipe[2];
    if (::pipe(pipe) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const long faults = freshPagesOfTheSecondArray(reuse);
        const ssize_t written = ::write(pipe[1], &faults, sizeof faults);
        _exit(written == sizeof faults ? 0 : 1);
    }
    ::close(pipe[1]);
    long faults = -1;
    if (::read(pipe[0], &faults, sizeof faults) != sizeof faults) faults = -1;
    ::close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return faults;
}

// With the allocator's defaults, in a fresh process every doubling of a large array maps fresh
// pages, so the second array touches as many new pages as the first (16 MiB over its doublings);
// with freed memory kept for reuse it is built in the pages the first one left. (A process that
// has already freed large blocks raises its own threshold, so the defaults are not asserted.)
TEST(ProcessHeap, ASecondLargeArrayIsBuiltInThePagesTheFirstLeft) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings an allocator of its own";
#endif
    const long pages = (8 << 20) / 4096;
    const long withDefaults = inChild(false);
    const long reused = inChild(true);
    ASSERT_GE(reused, 0);
    EXPECT_LT(reused, pages / 4) << "with the allocator's defaults: " << withDefaults;
}

// This process's resident bytes.
long residentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The application keeps what a render freed for the next one, within its bound, and hands it
// all back when asked: 24 MiB built and freed stay resident, then leave.
TEST(ProcessHeap, TheApplicationKeepsFreedMemoryUntilItHandsItBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer brings an allocator of its own";
#endif
    auto applicationHeap = [] {
        ProcessHeap::keepFreedMemoryBounded();
        return true;
    };
    testing::runInChild(applicationHeap, "the application's heap", [] {
        constexpr long mebibyte = 1 << 20;
        const long start = residentBytes();
        {
            std::vector<std::vector<char>> blocks;
            for (int i = 0; i < 24; ++i)
                blocks.emplace_back(static_cast<std::size_t>(mebibyte), 'x');
        }
        EXPECT_GE(residentBytes() - start, 20 * mebibyte) << "kept after the blocks were freed";
        ProcessHeap::handBackFreedMemory();
        EXPECT_LE(residentBytes() - start, 4 * mebibyte) << "left after the hand-back";
    });
}

} // namespace
} // namespace quillet
