/*
 * Serves the parser's allocations from per-thread chunks. The static callbacks find the calling
 * thread's arena; `allocate` then tries the list of freed blocks of that size, next the rest of
 * the last chunk, and finally a new chunk. `reset` must come only after the last use of any block.
 */
#include "MarkdownRendering/Syntax/ParserArena.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quillet {

namespace {

// Each block starts with a header that holds its size, so that a block can grow; blocks are
// aligned as the C library aligns its own.
constexpr std::size_t alignment = 16;
// A full alignment step, though the size needs less, so that the bytes after the header stay
// aligned.
constexpr std::size_t headerBytes = alignment;

// Rounds up to a multiple of 16: 20 gives 32, 16 stays 16. A size close to the largest
// `std::size_t` wraps to 0, which the callers check for.
constexpr std::size_t rounded(std::size_t size) {
    return (size + alignment - 1) & ~(alignment - 1);
}

// Holds the size asked for, not the rounded one. Valid only for pointers that `allocate` returned.
std::size_t& sizeOf(void* block) {
    return *reinterpret_cast<std::size_t*>(static_cast<std::byte*>(block) - headerBytes);
}

} // namespace

ParserArena& ParserArena::current() {
    thread_local ParserArena arena;
    return arena;
}

cmark_mem* ParserArena::allocator() {
    // The table holds only functions, so all threads can share it; the arena is chosen at each
    // call.
    static cmark_mem memory{&ParserArena::callocate, &ParserArena::reallocateCurrent, &ParserArena::release};
    return &memory;
}

void ParserArena::FreeChunk::operator()(std::byte* chunk) const {
    std::free(chunk);
}

void ParserArena::reset() {
    // The lists link through memory inside the chunks, so they must be emptied along with them.
    freeBlocks_.fill(nullptr);
    chunks_.clear();
    next_ = end_ = nullptr;
    held_ = 0;
    nextChunkBytes_ = firstChunkBytes;
}

void ParserArena::newChunk(std::size_t atLeast) {
    std::size_t bytes = nextChunkBytes_;
    while (bytes < atLeast)
        bytes *= 2;
    // A first request of 300 KiB gets a 512 KiB chunk and makes the next one 1 MiB. The cap limits
    // only this next size; a single larger request still gets a chunk that holds it.
    nextChunkBytes_ = std::min(largestChunkBytes, std::max(nextChunkBytes_, bytes) * 2);
    auto* chunk = static_cast<std::byte*>(std::malloc(bytes));
    // `next_` and `end_` stay as they were, which is how `allocate` notices the failure.
    if (chunk == nullptr) return;
    chunks_.emplace_back(chunk);
    next_ = chunk;
    end_ = chunk + bytes;
    held_ += bytes;
}

void* ParserArena::allocate(std::size_t size) {
    if (const std::size_t capacity = rounded(size); capacity != 0 && capacity <= largestReusedBytes) {
        // Size 20 has capacity 32 and uses list 1; 1024 uses the last, 63.
        void*& freed = freeBlocks_[capacity / alignment - 1];
        if (void* block = freed) {
            // The first bytes of a freed block hold the address of the next, which becomes the
            // head of the list.
            std::memcpy(&freed, block, sizeof freed);
            sizeOf(block) = size;
            return block;
        }
    }
    const std::size_t needed = headerBytes + rounded(size);
    // Catches a sum that wrapped around for a huge size.
    if (needed < size) return nullptr;
    if (static_cast<std::size_t>(end_ - next_) < needed) {
        newChunk(needed);
        if (static_cast<std::size_t>(end_ - next_) < needed) return nullptr;
    }
    void* block = next_ + headerBytes;
    next_ += needed;
    sizeOf(block) = size;
    return block;
}

void* ParserArena::reallocate(void* block, std::size_t size) {
    if (block == nullptr) return allocate(size);
    std::size_t& old = sizeOf(block);
    // The recorded size stays at the larger value, so the block can later grow back to it in
    // place.
    if (size <= old) return block;
    auto* start = static_cast<std::byte*>(block);
    // The last block handed out grows where it is.
    if (start + rounded(old) == next_ && rounded(size) >= size &&
        static_cast<std::size_t>(end_ - start) >= rounded(size)) {
        next_ = start + rounded(size);
        old = size;
        return block;
    }
    void* moved = allocate(size);
    if (moved != nullptr) {
        // The copy must precede the release, which overwrites the start of the old block with a
        // list link. If no block could be had, the old one stays valid.
        std::memcpy(moved, block, old);
        releaseBlock(block);
    }
    return moved;
}

void ParserArena::releaseBlock(void* block) {
    if (block == nullptr) return;
    const std::size_t capacity = rounded(sizeOf(block));
    // An empty block has no room for a link, and larger ones have no list.
    if (capacity == 0 || capacity > largestReusedBytes) return;
    void*& freed = freeBlocks_[capacity / alignment - 1];
    std::memcpy(block, &freed, sizeof freed);
    freed = block;
}

void* ParserArena::callocate(std::size_t count, std::size_t size) {
    // Refuses a product that would overflow and yield too small a block.
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = current().allocate(count * size);
    // Needed because reused blocks and fresh chunks may hold old bytes.
    if (block != nullptr) std::memset(block, 0, count * size);
    return block;
}

void* ParserArena::reallocateCurrent(void* block, std::size_t size) {
    return current().reallocate(block, size);
}

void ParserArena::release(void* block) {
    current().releaseBlock(block);
}

} // namespace quillet
