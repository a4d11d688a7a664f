// Sixteen bytes of text compared at once, for the byte scans every render runs over all of its
// text (escaping, pre-checks, UTF-8 runs): the compiler's vector extension, which every target
// of ours has. A comparison gives a block whose bytes are all ones where it holds. Pure, any
// thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace quillet {

using ByteBlock = unsigned char __attribute__((vector_size(16)));

inline ByteBlock byteBlockAt(const char* at) {
    ByteBlock block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

// Whether any byte of a comparison's result (or of any block) is not zero.
template <typename Block> inline bool anyByteSet(Block block) {
    std::uint64_t halves[2];
    std::memcpy(halves, &block, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

} // namespace quillet
