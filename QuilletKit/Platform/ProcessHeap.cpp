#include "Platform/ProcessHeap.hpp"

#include <malloc.h>

namespace quillet::ProcessHeap {

namespace {

constexpr int mebibyte = 1 << 20;

// The largest threshold the allocator takes, and the one its own adjustment ends at: blocks up
// to 32 MiB come from the heap, whose freed pages serve the next blocks.
void takeLargeBlocksFromTheHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 * mebibyte);
}

} // namespace

void keepFreedMemoryUntilExit() {
    takeLargeBlocksFromTheHeap();
    mallopt(M_TRIM_THRESHOLD, 256 * mebibyte);
    // Room reserved, not touched: the heap grows in few steps.
    mallopt(M_TOP_PAD, 64 * mebibyte);
}

void keepFreedMemoryBounded() {
    takeLargeBlocksFromTheHeap();
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(keptFreeBytes));
}

void handBackFreedMemory() {
    malloc_trim(0);
}

} // namespace quillet::ProcessHeap
