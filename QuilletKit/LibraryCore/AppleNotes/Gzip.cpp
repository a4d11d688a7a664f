#include "LibraryCore/AppleNotes/Gzip.hpp"

#include <algorithm>
#include <zlib.h>

namespace quillet {
namespace {

constexpr std::uint8_t flagHeaderCRC = 0x02;
constexpr std::uint8_t flagExtra = 0x04;
constexpr std::uint8_t flagName = 0x08;
constexpr std::uint8_t flagComment = 0x10;
constexpr std::size_t trailerSize = 8;

// Past the zero byte that ends a header string at or after `position` (the end when none).
std::size_t pastZero(std::span<const std::uint8_t> bytes, std::size_t position) {
    while (position < bytes.size() && bytes[position] != 0)
        ++position;
    return position < bytes.size() ? position + 1 : bytes.size();
}

// Where the compressed data begin, by the header's flags.
std::size_t dataStart(std::span<const std::uint8_t> bytes) {
    const std::uint8_t flags = bytes[3];
    std::size_t position = 10;
    if (flags & flagExtra) position = 12 + (std::size_t(bytes[10]) | std::size_t(bytes[11]) << 8);
    if (flags & flagName) position = pastZero(bytes, position);
    if (flags & flagComment) position = pastZero(bytes, position);
    if (flags & flagHeaderCRC) position += 2;
    return position;
}

std::optional<Gzip::Bytes> inflateRaw(std::span<const std::uint8_t> data) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    Gzip::Bytes output;
    int status = Z_OK;
    while (status == Z_OK) {
        // Grow in steps; one step past the limit proves the body too large.
        const std::size_t step = std::max<std::size_t>(output.size(), 64 * 1024);
        const std::size_t before = output.size();
        if (before > Gzip::maximumOutput) break;
        output.resize(before + std::min(step, Gzip::maximumOutput + 1 - before));
        stream.next_out = output.data() + before;
        stream.avail_out = static_cast<uInt>(output.size() - before);
        status = inflate(&stream, Z_NO_FLUSH);
        output.resize(output.size() - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) break; // input ended inside the stream
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END || output.size() > Gzip::maximumOutput) return std::nullopt;
    return output;
}

} // namespace

std::optional<Gzip::Bytes> Gzip::decompressIfNeeded(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return decompress(bytes);
    return Bytes(bytes.begin(), bytes.end());
}

std::optional<Gzip::Bytes> Gzip::decompress(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 19 || bytes[2] != 8) return std::nullopt;
    const std::size_t start = dataStart(bytes);
    const std::size_t end = bytes.size() - trailerSize;
    if (start >= end) return std::nullopt;
    // zlib counts its input in 32-bit units; a body that large cannot be a note anyway.
    if (end - start > 0xFFFFFFFFu) return std::nullopt;
    return inflateRaw(bytes.subspan(start, end - start));
}

} // namespace quillet
