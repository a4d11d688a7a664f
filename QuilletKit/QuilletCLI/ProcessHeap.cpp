#include "QuilletCLI/ProcessHeap.hpp"

#include <malloc.h>

namespace quillet::QuilletCLI {

void keepFreedMemoryForReuse() {
    constexpr int mebibyte = 1 << 20;
    // The largest threshold the allocator takes: blocks up to 32 MiB come from the heap.
    mallopt(M_MMAP_THRESHOLD, 32 * mebibyte);
    mallopt(M_TRIM_THRESHOLD, 256 * mebibyte);
    // Room reserved, not touched: the heap grows in few steps.
    mallopt(M_TOP_PAD, 64 * mebibyte);
}

} // namespace quillet::QuilletCLI
