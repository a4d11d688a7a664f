// The memory of one parse: the parser and the tree it builds make several small allocations
// for every node and text and free each of them again, one by one, when the tree is freed.
// Here they are carved from large chunks by moving a pointer, and all of them go at
// once when the tree has been converted: freeing the parser's tree is then no walk over its
// nodes at all. A small block freed during the parse (the inline parser's delimiters and
// brackets, short buffers) serves the next block of its size; a larger one waits for the
// reset, and growing buffers are extended in place when they were the last allocation.
// Thread: one arena per thread, used by the parses of that thread only; an arena in use is
// never lent to another thread. Failures: an allocation that cannot be had gives null, as the
// C library's would, and the parser ends the process as it does on any failed allocation.
#pragma once

#include <array>
#include <cmark-gfm.h>
#include <cstddef>
#include <memory>
#include <vector>

namespace quillet {

class ParserArena {
public:
    // This thread's arena.
    static ParserArena& current();

    // The allocator to hand to the parser; it allocates from this thread's arena.
    static cmark_mem* allocator();

    // Lets go of everything allocated since the last reset: every pointer handed out becomes
    // invalid. The chunks go back to the C library's heap.
    void reset();

    // The bytes of the chunks held now.
    std::size_t heldBytes() const { return held_; }

private:
    ParserArena() = default;

    void* allocate(std::size_t size);
    void* reallocate(void* block, std::size_t size);
    void newChunk(std::size_t atLeast);
    void releaseBlock(void* block);

    static void* callocate(std::size_t count, std::size_t size);
    static void* reallocateCurrent(void* block, std::size_t size);
    static void release(void* block);

    struct FreeChunk {
        void operator()(std::byte* chunk) const;
    };
    std::vector<std::unique_ptr<std::byte[], FreeChunk>> chunks_;
    std::byte* next_ = nullptr; // the first byte not handed out in the last chunk
    std::byte* end_ = nullptr;  // the end of the last chunk
    std::size_t held_ = 0;
    std::size_t nextChunkBytes_ = firstChunkBytes;
    // Freed blocks of up to `largestReusedBytes`, by size in steps of 16 bytes, each holding
    // the next one's address.
    static constexpr std::size_t largestReusedBytes = 1024;
    std::array<void*, largestReusedBytes / 16> freeBlocks_{};

    static constexpr std::size_t firstChunkBytes = 256 * 1024;
    static constexpr std::size_t largestChunkBytes = 8 * 1024 * 1024;
};

} // namespace quillet
