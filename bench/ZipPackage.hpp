// Writes Word packages for the benchmarks: every part deflated, with real CRCs, since the peers
// (pandoc among them) check them. Parts are streamed out in the given order, so packages of
// hundreds of megabytes never stand in memory whole.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zlib.h>

namespace quillet::bench {

// Builds a ZIP archive in one pass over the parts: writeZip deflates each one, writes its local
// header and bytes to the stream, and gathers the central directory that follows the last part.
// put16 and put32 append integers low byte first, as ZIP requires, whatever the byte order of the
// machine. Sizes and offsets are held in 32 bits and the part count is written in 16, so an
// archive has to stay within the classic ZIP limits.
inline void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline std::string deflated(std::string_view data) {
    z_stream stream{};
    // Negative window bits give raw deflate without the zlib header and trailer, which is the form
    // ZIP method 8 stores.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that one deflate call with Z_FINISH can complete without a loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The parts (name, content) as one ZIP archive with UTF-8 names.
inline void writeZip(std::ostream& file, const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string directory;
    std::uint32_t offset = 0;
    for (const auto& [name, data] : parts) {
        const std::string compressed = deflated(data);
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        std::string header = "PK\x03\x04";
        // Flag 0x0800 marks the name as UTF-8. The CRC covers the data before compression.
        put16(header, 20), put16(header, 0x0800), put16(header, 8), put32(header, 0), put32(header, crc);
        put32(header, static_cast<std::uint32_t>(compressed.size())),
            put32(header, static_cast<std::uint32_t>(data.size()));
        put16(header, static_cast<std::uint32_t>(name.size())), put16(header, 0);
        header += name;
        file << header << compressed;
        directory += "PK\x01\x02";
        put16(directory, 20), put16(directory, 20), put16(directory, 0x0800), put16(directory, 8);
        put32(directory, 0), put32(directory, crc),
            put32(directory, static_cast<std::uint32_t>(compressed.size()));
        put32(directory, static_cast<std::uint32_t>(data.size())),
            put16(directory, static_cast<std::uint32_t>(name.size()));
        put16(directory, 0), put16(directory, 0), put16(directory, 0), put16(directory, 0),
            put32(directory, 0);
        // Where this part's local header starts, so it is recorded before offset moves past the
        // part.
        put32(directory, offset);
        directory += name;
        offset += static_cast<std::uint32_t>(header.size() + compressed.size());
    }
    std::string end = "PK\x05\x06";
    put16(end, 0), put16(end, 0), put16(end, static_cast<std::uint32_t>(parts.size()));
    put16(end, static_cast<std::uint32_t>(parts.size())),
        put32(end, static_cast<std::uint32_t>(directory.size()));
    // With every part written, offset is where the directory begins.
    put32(end, offset), put16(end, 0);
    file << directory << end;
}

} // namespace quillet::bench
