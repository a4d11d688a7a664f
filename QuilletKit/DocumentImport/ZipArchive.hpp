// A minimal reader of ZIP containers, made for Word and OpenDocument packages held in memory:
// one disk, entries stored or raw DEFLATE, 32-bit sizes and offsets, no ZIP64, no encryption.
// The central directory is authoritative; local sizes, data descriptors and CRCs are not read.
// Immutable after construction apart from one shared inflate budget: every read draws its
// output size from it, so an archive whose entries (or overlapping aliases of one entry) would
// expand past 1 GiB in all fails like one oversized entry instead of exhausting memory.
// Reads are safe from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet {

class ZipArchive {
public:
    class ZipError : public std::exception {
    public:
        enum class Code { notZip, unsupported, tooLarge, corrupted };
        explicit ZipError(Code code) : code_(code) {}
        Code code() const noexcept { return code_; }
        const char* what() const noexcept override;
        bool operator==(const ZipError& other) const noexcept { return code_ == other.code_; }

    private:
        Code code_;
    };

    struct Entry {
        std::uint16_t method = 0; // 0 stored, 8 DEFLATE; anything else is refused on reading
        std::uint64_t compressedSize = 0;
        std::uint64_t uncompressedSize = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    static constexpr std::size_t maximumEntries = 20000;
    static constexpr std::uint64_t maximumEntrySize = 268435456;      // 256 MiB, inclusive
    static constexpr std::uint64_t defaultInflateBudget = 1073741824; // 1 GiB over all reads

    // Throws ZipError when the bytes are not a readable archive.
    explicit ZipArchive(std::string data, std::uint64_t inflateBudget = defaultInflateBudget);

    // The entry's bytes, or none when the archive has no entry of that exact name (encrypted
    // entries are left out). Throws ZipError for entries it cannot or may not decode.
    std::optional<std::string> read(std::string_view name) const;

    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }
    bool contains(const std::string& name) const { return entries_.contains(name); }
    const std::string& data() const { return *data_; }

private:
    std::shared_ptr<const std::string> data_;
    std::unordered_map<std::string, Entry> entries_;
    // Bytes still to be handed out, shared by copies of this archive.
    std::shared_ptr<std::atomic<std::uint64_t>> budget_;

    void readCentralDirectory(std::uint64_t offset, std::size_t count);
    std::string inflate(std::string_view compressed, std::uint64_t size) const;
    void draw(std::uint64_t size) const;
    void refund(std::uint64_t size) const;
};

} // namespace quillet
