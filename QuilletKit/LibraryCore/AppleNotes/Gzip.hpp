// The gzip container of stored note bodies and table data. The header is read by hand (the
// name, comment and extra fields vary between writers and the header checksum is never
// checked); the body is inflated as raw DEFLATE and the trailer is not read. Damaged input, or
// a body that would inflate beyond `maximumOutput`, gives nothing rather than partial bytes:
// the lengths come from a database we do not control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet {

struct Gzip {
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::size_t maximumOutput = 64u * 1024 * 1024;

    // Inflated bytes when the input begins with 1F 8B, the input itself when it does not,
    // nothing when it begins like gzip but does not inflate.
    static std::optional<Bytes> decompressIfNeeded(std::span<const std::uint8_t> bytes);
    // The content of one gzip member, or nothing.
    static std::optional<Bytes> decompress(std::span<const std::uint8_t> bytes);
};

} // namespace quillet
