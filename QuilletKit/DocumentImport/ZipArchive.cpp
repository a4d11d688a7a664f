/*
 * Indexes a ZIP archive held in memory and decodes its entries on request. Construction finds the
 * end record by searching backwards, then walks the central directory into a map from name to
 * sizes and offset. A read looks up that map, follows the offset to the local header to find where
 * the data starts, draws the output size from the shared budget, and copies or inflates. Field
 * offsets and lengths come from the archive itself, so each is checked against the buffer before
 * data is taken from it.
 */
#include "DocumentImport/ZipArchive.hpp"

#include "DocumentImport/HTML/HTMLReader.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <zlib.h>

namespace quillet {

namespace {

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr std::size_t maximumComment = 65535;
constexpr std::uint16_t encryptedFlag = 0x0001;
constexpr std::uint16_t utf8NameFlag = 0x0800;

using ZipError = ZipArchive::ZipError;

// Little-endian fields; 0 when the field would run past the end, like a short buffer reads.
std::uint32_t uint16(std::string_view bytes, std::uint64_t at) {
    // Compares by subtraction, after making sure it cannot wrap; adding to an offset near the top
    // of the range could.
    if (at > bytes.size() || bytes.size() - at < 2) return 0;
    // Goes through unsigned char because a signed char of 0x80 or more would be sign-extended and
    // set the upper bits.
    auto b = [&](std::uint64_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    // The bytes 0x50 0x4B give 0x4B50.
    return b(0) | b(1) << 8;
}

std::uint32_t uint32(std::string_view bytes, std::uint64_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) return 0;
    auto b = [&](std::uint64_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::string utf8WithReplacement(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The loop has no step of its own: nextCodePoint moves i forward.
    for (std::size_t i = 0; i < bytes.size();)
        unicode::appendCodePoint(out, unicode::nextCodePoint(bytes, i));
    return out;
}

// Names flagged UTF-8 are read leniently; unflagged ones are tried as UTF-8, then as GB 18030
// (Chinese-locale archivers write their code page), else they have no usable name.
std::string entryName(std::string_view bytes, std::uint16_t flags) {
    if (flags & utf8NameFlag) return utf8WithReplacement(bytes);
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    if (auto decoded = HTMLReader::decode(bytes, "gb18030")) return *decoded;
    return {};
}

} // namespace

const char* ZipArchive::ZipError::what() const noexcept {
    switch (code_) {
    case Code::notZip:
        return "not a ZIP archive";
    case Code::unsupported:
        return "unsupported ZIP feature";
    case Code::tooLarge:
        return "ZIP entry too large";
    case Code::corrupted:
        return "corrupted ZIP archive";
    }
    return "ZIP error";
}

// Data and budget sit behind shared pointers, so copying an archive neither duplicates the bytes
// nor renews the allowance.
ZipArchive::ZipArchive(std::string data, std::uint64_t inflateBudget)
    : data_(std::make_shared<const std::string>(std::move(data))),
      budget_(std::make_shared<std::atomic<std::uint64_t>>(inflateBudget)) {
    const std::string_view bytes = *data_;
    if (bytes.size() < endRecordSize) throw ZipError(ZipError::Code::notZip);
    // The highest signature wins, so a comment that happens to hold the signature is skipped
    // only when the real record lies after it.
    const std::size_t highest = bytes.size() - endRecordSize;
    // The end record is followed only by its comment, so it cannot start earlier than this. A file
    // of 100000 bytes is searched from 99978 down to 34443, one of 100 bytes from 78 down to 0.
    const std::size_t lowest = highest > maximumComment ? highest - maximumComment : 0;
    std::optional<std::size_t> end;
    // The test precedes the decrement, so the body sees both highest and lowest, and the unsigned
    // counter cannot wrap when lowest is 0.
    for (std::size_t position = highest + 1; position-- > lowest;) {
        if (uint32(bytes, position) == endSignature) {
            end = position;
            break;
        }
    }
    if (!end) throw ZipError(ZipError::Code::notZip);
    const std::size_t count = uint16(bytes, *end + 10);
    const std::uint64_t directory = uint32(bytes, *end + 16);
    if (count > maximumEntries) throw ZipError(ZipError::Code::tooLarge);
    // An offset of all ones is the ZIP64 marker for a value stored elsewhere, not a position.
    if (directory == 0xFFFFFFFF) throw ZipError(ZipError::Code::unsupported);
    readCentralDirectory(directory, count);
}

void ZipArchive::readCentralDirectory(std::uint64_t offset, std::size_t count) {
    const std::string_view bytes = *data_;
    std::uint64_t p = offset;
    for (std::size_t index = 0; index < count; ++index) {
        // Sums are 64-bit while the fields are at most 32-bit, so p cannot wrap over the permitted
        // number of entries.
        if (p + centralHeaderSize > bytes.size()) throw ZipError(ZipError::Code::corrupted);
        if (uint32(bytes, p) != centralSignature) throw ZipError(ZipError::Code::corrupted);
        const auto flags = static_cast<std::uint16_t>(uint16(bytes, p + 8));
        Entry entry;
        entry.method = static_cast<std::uint16_t>(uint16(bytes, p + 10));
        entry.compressedSize = uint32(bytes, p + 20);
        entry.uncompressedSize = uint32(bytes, p + 24);
        const std::uint64_t nameLength = uint16(bytes, p + 28);
        const std::uint64_t extraLength = uint16(bytes, p + 30);
        const std::uint64_t commentLength = uint16(bytes, p + 32);
        entry.localHeaderOffset = uint32(bytes, p + 42);
        if (p + centralHeaderSize + nameLength > bytes.size()) throw ZipError(ZipError::Code::corrupted);
        const std::string name = entryName(bytes.substr(p + centralHeaderSize, nameLength), flags);
        // When a name occurs twice the later directory entry wins. Encrypted entries are not
        // indexed, but p must still step over them.
        if (!(flags & encryptedFlag)) entries_.insert_or_assign(name, entry);
        p += centralHeaderSize + nameLength + extraLength + commentLength;
    }
}

// Takes size from the budget atomically or throws, leaving it unchanged. A failed exchange reloads
// left, so the check runs again on the current balance: with 100 left and two threads drawing 60,
// one leaves 40 and the other then throws.
void ZipArchive::draw(std::uint64_t size) const {
    std::uint64_t left = budget_->load();
    do {
        if (size > left) throw ZipError(ZipError::Code::tooLarge);
    } while (!budget_->compare_exchange_weak(left, left - size));
}

void ZipArchive::refund(std::uint64_t size) const {
    budget_->fetch_add(size);
}

std::optional<std::string> ZipArchive::read(std::string_view name) const {
    const auto found = entries_.find(std::string(name));
    if (found == entries_.end()) return std::nullopt;
    const Entry& entry = found->second;
    const std::string_view bytes = *data_;
    if (entry.uncompressedSize > maximumEntrySize) throw ZipError(ZipError::Code::tooLarge);
    if (entry.compressedSize > bytes.size()) throw ZipError(ZipError::Code::tooLarge);
    const std::uint64_t local = entry.localHeaderOffset;
    if (local + localHeaderSize > bytes.size()) throw ZipError(ZipError::Code::corrupted);
    if (uint32(bytes, local) != localSignature) throw ZipError(ZipError::Code::corrupted);
    // The name and extra lengths are taken from the local header because its extra field may
    // differ from the directory's copy. A header at 0 with an 11-byte name and no extra field puts
    // the data at 41.
    const std::uint64_t start =
        local + localHeaderSize + uint16(bytes, local + 26) + uint16(bytes, local + 28);
    if (start + entry.compressedSize > bytes.size()) throw ZipError(ZipError::Code::corrupted);
    const std::string_view compressed = bytes.substr(start, entry.compressedSize);
    switch (entry.method) {
    case 0:
        // A stored entry is its own output, so the compressed size is charged and the declared
        // uncompressed size plays no part beyond the limit above.
        draw(compressed.size());
        return std::string(compressed);
    case 8: {
        if (entry.uncompressedSize == 0) return std::string();
        if (compressed.empty()) throw ZipError(ZipError::Code::corrupted);
        // Drawn before inflate allocates its buffer, so concurrent reads cannot together allocate
        // more than the budget allows. A successful read keeps its share, so reading an entry
        // twice costs twice.
        draw(entry.uncompressedSize);
        try {
            return inflate(compressed, entry.uncompressedSize);
        } catch (...) {
            // Covers every exception, a failed allocation included, so an unsuccessful decode
            // costs nothing.
            refund(entry.uncompressedSize);
            throw;
        }
    }
    default:
        throw ZipError(ZipError::Code::unsupported);
    }
}

// One call into zlib's raw inflater, writing straight into a buffer of the declared size: a
// stream that would produce more stops there, one that produces less is corrupt.
std::string ZipArchive::inflate(std::string_view compressed, std::uint64_t size) const {
    std::string out(size, '\0');
    z_stream stream{};
    // Negative window bits select raw DEFLATE, since ZIP entries carry no zlib header or checksum
    // trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw ZipError(ZipError::Code::corrupted);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    // Fits: the directory stores this size in 32 bits.
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(size);
    ::inflate(&stream, Z_FINISH); // a failed decode shows as a short output
    const std::uint64_t produced = stream.total_out;
    // Nothing between initialisation and here throws, so the inflater's state is released on the
    // failure path too.
    inflateEnd(&stream);
    if (produced != size) throw ZipError(ZipError::Code::corrupted);
    return out;
}

} // namespace quillet
