/*
 * Turns snapshot text into one zstd frame and back. encode() reserves the worst-case size and cuts
 * it to the bytes written, while decode() checks the frame's extent and declared size before it
 * allocates, so damaged input ends in nothing.
 */
#include "LibraryCore/Index/SnapshotCodec.hpp"

#include <zstd.h>

namespace quillet {

namespace {
constexpr int compressionLevel = 3;
}

std::optional<std::string> SnapshotCodec::encode(std::string_view text) {
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t written =
        ZSTD_compress(out.data(), out.size(), text.data(), text.size(), compressionLevel);
    if (ZSTD_isError(written)) return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::string> SnapshotCodec::decode(std::string_view data) {
    if (data.empty()) return std::nullopt;
    // Exactly one frame: trailing bytes would mean the blob is not what encode() wrote.
    const std::size_t frameSize = ZSTD_findFrameCompressedSize(data.data(), data.size());
    if (ZSTD_isError(frameSize) || frameSize != data.size()) return std::nullopt;
    // An empty text still makes a frame, which declares 0 and decodes to an empty string; empty
    // data, refused above, is no frame at all.
    const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR || declared == ZSTD_CONTENTSIZE_UNKNOWN) return std::nullopt;
    if (declared > maximumDecodedSize) return std::nullopt;
    std::string out(static_cast<std::size_t>(declared), '\0');
    const std::size_t produced = ZSTD_decompress(out.data(), out.size(), data.data(), data.size());
    // The header's size is only a claim until the decompressor has produced exactly that many
    // bytes.
    if (ZSTD_isError(produced) || produced != out.size()) return std::nullopt;
    return out;
}

} // namespace quillet
