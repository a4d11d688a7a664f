// The one encoding of stored snapshots (`snapshots.data`): a single zstd frame holding the
// UTF-8 text of an earlier version, with its content size recorded in the frame header.
// The writer encodes, the query side and the command-line reader decode; nobody else may
// touch the bytes, so the format can only change here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

class SnapshotCodec {
public:
    SnapshotCodec() = delete;

    // Decoding refuses to produce more than this (a damaged or foreign blob must not make a
    // reader allocate without bound); stored texts are at most 1 MiB.
    static constexpr std::size_t maximumDecodedSize = 64u * 1024u * 1024u;

    // The compressed frame, or nothing when the compressor fails.
    static std::optional<std::string> encode(std::string_view text);
    // The text, or nothing when the bytes are not one complete frame of at most
    // `maximumDecodedSize` bytes.
    static std::optional<std::string> decode(std::string_view data);
};

} // namespace quillet
