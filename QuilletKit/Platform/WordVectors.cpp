// The word-vector sources, their one stored form and the training that makes them. Stored
// files are replaced by rename, so another process (the command-line reader, the MCP server)
// that maps one meanwhile keeps the old file or gets the new one, never half of either; a
// mapping stays valid after its file is replaced.
//
// The stored form, little-endian throughout, every section 4-byte aligned:
//   header (72 bytes): "QWV2"; dimension, minN, maxN, buckets, word count W, n-gram count N,
//       word text bytes T (u32 each); the fingerprint (16 ASCII hex digits); the size (u64)
//       and modification time (i64, ns) of the text file it was converted from, else zeros;
//       the sum of the words' counts in the training text (u64; 0 when unknown);
//   W word entries (u32 offset into the text, u32 length, u32 count in the training text),
//       sorted by the words' bytes;
//   N n-gram buckets (u32), ascending;
//   T bytes of word text, padded with zeros to a multiple of 4;
//   (W + N) rows of `dimension` floats: the words' rows in table order, then the n-grams'.
// Earlier versions stored "QWV1" (rows interleaved with unsorted words); such a file is
// converted once, keeping its fingerprint, so stored document vectors stay valid.
#include "Platform/WordVectors.hpp"

#include "Platform/AtomicFile.hpp"
#include "Platform/Log.hpp"
#include "Platform/SHA256.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fasttext/fasttext.h>
#include <fcntl.h>
#include <fstream>
#include <numeric>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quillet {
namespace {

static_assert(std::endian::native == std::endian::little, "the stored vectors are read in place");

constexpr std::size_t fingerprintLength = 16;
constexpr char mappedMagic[4] = {'Q', 'W', 'V', '2'};
constexpr char legacyMagic[4] = {'Q', 'W', 'V', '1'};
constexpr std::size_t largestDimension = 4096;
// The frequency at which a word's weight halves: words that fill a large share of every text
// (function words, a boilerplate paragraph that opens most documents) say little about any
// one of them, so a text's vector leans on its rarer words.
constexpr double rareWordFrequency = 1e-3;

struct Header {
    char magic[4];
    std::uint32_t dimension;
    std::uint32_t minN;
    std::uint32_t maxN;
    std::uint32_t buckets;
    std::uint32_t wordCount;
    std::uint32_t ngramCount;
    std::uint32_t textBytes;
    char fingerprint[fingerprintLength];
    std::uint64_t sourceSize;
    std::int64_t sourceModified;
    std::uint64_t totalCount;
};
static_assert(sizeof(Header) == 72);

struct WordEntry {
    std::uint32_t offset;
    std::uint32_t length;
    std::uint32_t count;
};

std::uint64_t alignedTo4(std::uint64_t value) {
    return (value + 3) & ~std::uint64_t{3};
}

struct Layout {
    std::uint64_t words = sizeof(Header);
    std::uint64_t ngrams = 0;
    std::uint64_t text = 0;
    std::uint64_t rows = 0;
    std::uint64_t end = 0;
};

// 64-bit arithmetic on 32-bit counts cannot overflow.
Layout layoutOf(const Header& header) {
    Layout layout;
    layout.ngrams = layout.words + std::uint64_t{header.wordCount} * sizeof(WordEntry);
    layout.text = layout.ngrams + std::uint64_t{header.ngramCount} * 4;
    layout.rows = alignedTo4(layout.text + header.textBytes);
    layout.end = layout.rows + (std::uint64_t{header.wordCount} + header.ngramCount) * header.dimension * 4;
    return layout;
}

// Hashes the file's bytes; an unreadable file gives nothing.
std::optional<std::string> fileFingerprint(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    SHA256 hasher;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize count = in.gcount();
        if (count > 0) hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    if (in.bad()) return std::nullopt;
    return hasher.finalizeHex().substr(0, fingerprintLength);
}

std::string fingerprintOf(std::string_view bytes) {
    return SHA256::hex(bytes).substr(0, fingerprintLength);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start) parts.push_back(line.substr(start, i - start));
    }
    return parts;
}

std::optional<float> parseFloat(std::string_view field) {
    std::string copy(field);
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool isCount(std::string_view field) {
    return !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
}

// The bucket of every character n-gram of "<word>" of `minN` to `maxN` characters, leaving
// out the single characters "<" and ">" (the trainer's subword rule). The hash is fastText's
// (32-bit FNV-1a over the bytes read as signed chars), extended byte by byte from each start;
// it must stay bit-identical to the trainer's, or unknown words would land on the wrong rows.
std::vector<std::uint32_t> ngramBuckets(std::string_view word, int minN, int maxN, std::uint32_t buckets) {
    std::vector<std::uint32_t> result;
    if (maxN <= 0) return result;
    std::string wrapped;
    wrapped.reserve(word.size() + 2);
    wrapped.append("<").append(word).append(">");
    const std::size_t size = wrapped.size();
    const auto isContinuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(wrapped[at]) & 0xC0) == 0x80;
    };
    for (std::size_t i = 0; i < size; ++i) {
        if (isContinuation(i)) continue;
        std::uint32_t hash = 2166136261u;
        std::size_t j = i;
        for (int n = 1; j < size && n <= maxN; ++n) {
            do {
                hash ^= static_cast<std::uint32_t>(static_cast<std::int8_t>(wrapped[j++]));
                hash *= 16777619u;
            } while (j < size && isContinuation(j));
            if (n >= minN && !(n == 1 && (i == 0 || j == size))) result.push_back(hash % buckets);
        }
    }
    return result;
}

// The bytes a source reads: a read-only mapping of its file, or a buffer of its own for
// vectors converted in memory.
class Storage {
public:
    virtual ~Storage() = default;
    virtual std::string_view bytes() const = 0;
};

class MappedFile final : public Storage {
public:
    static std::unique_ptr<MappedFile> open(const std::filesystem::path& file) {
        const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        struct stat status {};
        std::unique_ptr<MappedFile> mapped;
        if (::fstat(descriptor, &status) == 0 && status.st_size > 0) {
            const auto size = static_cast<std::size_t>(status.st_size);
            void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (address != MAP_FAILED) {
                // Lookups jump across the file; reading ahead would only make pages resident
                // that no lookup needs.
                ::madvise(address, size, MADV_RANDOM);
                mapped.reset(new MappedFile(address, size));
            }
        }
        ::close(descriptor);
        return mapped;
    }
    ~MappedFile() override { ::munmap(address_, size_); }
    std::string_view bytes() const override { return {static_cast<const char*>(address_), size_}; }

private:
    MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}
    void* address_;
    std::size_t size_;
};

class OwnedBytes final : public Storage {
public:
    // Copied into 8-byte words so the float rows are aligned as in a mapping.
    explicit OwnedBytes(std::string_view bytes) : words_((bytes.size() + 7) / 8), size_(bytes.size()) {
        std::memcpy(words_.data(), bytes.data(), bytes.size());
    }
    std::string_view bytes() const override { return {reinterpret_cast<const char*>(words_.data()), size_}; }

private:
    std::vector<std::uint64_t> words_;
    std::size_t size_;
};

class MappedVectors final : public WordVectorSource {
public:
    // Nothing when the bytes are not a whole stored form.
    static std::shared_ptr<const MappedVectors> open(std::unique_ptr<Storage> storage) {
        if (!storage) return nullptr;
        const std::string_view bytes = storage->bytes();
        if (bytes.size() < sizeof(Header)) return nullptr;
        Header header{};
        std::memcpy(&header, bytes.data(), sizeof header);
        if (std::memcmp(header.magic, mappedMagic, sizeof mappedMagic) != 0) return nullptr;
        if (header.dimension == 0 || header.dimension > largestDimension || header.buckets == 0 ||
            header.maxN > 64 || header.minN > header.maxN)
            return nullptr;
        const std::string fingerprint(header.fingerprint, fingerprintLength);
        if (fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos) return nullptr;
        // Every count is checked against the file's size before anything is read through it.
        const Layout layout = layoutOf(header);
        if (layout.end != bytes.size()) return nullptr;
        return std::shared_ptr<const MappedVectors>(
            new MappedVectors(fingerprint, header, layout, std::move(storage)));
    }

    std::size_t dimension() const override { return header_.dimension; }
    float weight(const std::string& word) const override {
        if (header_.totalCount == 0) return 1.0f;
        const auto row = wordRow(word);
        if (!row) return 1.0f; // unseen in training: as rare as a word can be
        const double frequency =
            static_cast<double>(words_[*row].count) / static_cast<double>(header_.totalCount);
        return static_cast<float>(rareWordFrequency / (rareWordFrequency + frequency));
    }
    std::uint64_t sourceSize() const { return header_.sourceSize; }
    std::int64_t sourceModified() const { return header_.sourceModified; }

    // The word's own row (when it is in the vocabulary) and its n-gram rows, averaged over the
    // word's row and all its n-grams, as the trainer does.
    std::optional<std::vector<float>> vector(const std::string& word) const override {
        const std::size_t dimension = header_.dimension;
        std::vector<float> sum(dimension, 0.0f);
        std::size_t parts = 0;
        bool any = false;
        const auto add = [&](std::size_t row) {
            const float* values = rows_ + row * dimension;
            for (std::size_t i = 0; i < dimension; ++i)
                sum[i] += values[i];
            any = true;
        };
        if (const auto row = wordRow(word)) {
            add(*row);
            ++parts;
        }
        for (std::uint32_t bucket : ngramBuckets(word, static_cast<int>(header_.minN),
                                                 static_cast<int>(header_.maxN), header_.buckets)) {
            ++parts;
            if (const auto row = ngramRow(bucket)) add(*row);
        }
        if (!any) return std::nullopt;
        if (parts > 1)
            for (float& value : sum)
                value /= static_cast<float>(parts);
        return sum;
    }

private:
    MappedVectors(std::string fingerprint, const Header& header, const Layout& layout,
                  std::unique_ptr<Storage> storage)
        : WordVectorSource(std::move(fingerprint)), header_(header), storage_(std::move(storage)) {
        const char* base = storage_->bytes().data();
        words_ = reinterpret_cast<const WordEntry*>(base + layout.words);
        ngrams_ = reinterpret_cast<const std::uint32_t*>(base + layout.ngrams);
        text_ = std::string_view(base + layout.text, header.textBytes);
        rows_ = reinterpret_cast<const float*>(base + layout.rows);
    }

    // A damaged entry reads as an empty word rather than outside the text.
    std::string_view wordAt(std::size_t index) const {
        const WordEntry entry = words_[index];
        if (std::uint64_t{entry.offset} + entry.length > text_.size()) return {};
        return text_.substr(entry.offset, entry.length);
    }

    std::optional<std::size_t> wordRow(std::string_view word) const {
        std::size_t low = 0;
        std::size_t high = header_.wordCount;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (wordAt(middle) < word)
                low = middle + 1;
            else
                high = middle;
        }
        if (low < header_.wordCount && wordAt(low) == word) return low;
        return std::nullopt;
    }

    std::optional<std::size_t> ngramRow(std::uint32_t bucket) const {
        const std::uint32_t* end = ngrams_ + header_.ngramCount;
        const std::uint32_t* found = std::lower_bound(ngrams_, end, bucket);
        if (found == end || *found != bucket) return std::nullopt;
        return header_.wordCount + static_cast<std::size_t>(found - ngrams_);
    }

    Header header_;
    std::unique_ptr<Storage> storage_;
    const WordEntry* words_ = nullptr;
    const std::uint32_t* ngrams_ = nullptr;
    std::string_view text_;
    const float* rows_ = nullptr;
};

void putU32(std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Collects rows and writes the stored form.
class StoredFormWriter {
public:
    StoredFormWriter(std::uint32_t dimension, std::uint32_t minN, std::uint32_t maxN, std::uint32_t buckets)
        : dimension_(dimension), minN_(minN), maxN_(maxN), buckets_(buckets) {}

    void addWord(std::string word, const float* row, std::uint32_t count = 0) {
        words_.push_back(std::move(word));
        counts_.push_back(count);
        totalCount_ += count;
        wordRows_.insert(wordRows_.end(), row, row + dimension_);
    }
    void addNgram(std::uint32_t bucket, const float* row) {
        ngrams_.push_back(bucket);
        ngramRows_.insert(ngramRows_.end(), row, row + dimension_);
    }
    std::size_t wordCount() const { return words_.size(); }

    // With no fingerprint given, the fingerprint is the hash of everything after the header.
    std::string bytes(std::optional<std::string> fingerprint, std::uint64_t sourceSize = 0,
                      std::int64_t sourceModified = 0) const {
        std::vector<std::uint32_t> wordOrder(words_.size());
        std::iota(wordOrder.begin(), wordOrder.end(), 0u);
        std::stable_sort(wordOrder.begin(), wordOrder.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return words_[a] < words_[b]; });
        // A word listed twice keeps its first row, as a text-format reader does.
        wordOrder.erase(std::unique(wordOrder.begin(), wordOrder.end(),
                                    [&](std::uint32_t a, std::uint32_t b) { return words_[a] == words_[b]; }),
                        wordOrder.end());
        std::vector<std::uint32_t> ngramOrder(ngrams_.size());
        std::iota(ngramOrder.begin(), ngramOrder.end(), 0u);
        std::sort(ngramOrder.begin(), ngramOrder.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return ngrams_[a] < ngrams_[b]; });

        std::string body;
        std::string text;
        for (std::uint32_t index : wordOrder) {
            putU32(body, static_cast<std::uint32_t>(text.size()));
            putU32(body, static_cast<std::uint32_t>(words_[index].size()));
            putU32(body, counts_[index]);
            text += words_[index];
        }
        for (std::uint32_t index : ngramOrder)
            putU32(body, ngrams_[index]);
        body += text;
        body.resize(alignedTo4(sizeof(Header) + body.size()) - sizeof(Header), '\0');
        const auto appendRow = [&](const std::vector<float>& rows, std::uint32_t index) {
            body.append(reinterpret_cast<const char*>(rows.data() + std::size_t{index} * dimension_),
                        std::size_t{dimension_} * sizeof(float));
        };
        for (std::uint32_t index : wordOrder)
            appendRow(wordRows_, index);
        for (std::uint32_t index : ngramOrder)
            appendRow(ngramRows_, index);

        Header header{};
        std::memcpy(header.magic, mappedMagic, sizeof mappedMagic);
        header.dimension = dimension_;
        header.minN = minN_;
        header.maxN = maxN_;
        header.buckets = buckets_;
        header.wordCount = static_cast<std::uint32_t>(wordOrder.size());
        header.ngramCount = static_cast<std::uint32_t>(ngramOrder.size());
        header.textBytes = static_cast<std::uint32_t>(text.size());
        const std::string print = fingerprint ? *fingerprint : fingerprintOf(body);
        std::memcpy(header.fingerprint, print.data(), std::min(print.size(), fingerprintLength));
        header.sourceSize = sourceSize;
        header.sourceModified = sourceModified;
        header.totalCount = totalCount_;
        std::string out(reinterpret_cast<const char*>(&header), sizeof header);
        out += body;
        return out;
    }

private:
    std::uint32_t dimension_;
    std::uint32_t minN_;
    std::uint32_t maxN_;
    std::uint32_t buckets_;
    std::vector<std::string> words_;
    std::vector<std::uint32_t> counts_;
    std::uint64_t totalCount_ = 0;
    std::vector<float> wordRows_;
    std::vector<std::uint32_t> ngrams_;
    std::vector<float> ngramRows_;
};

// The stored form of a freshly trained model: its vocabulary rows and only the n-gram rows
// that training reached (the others hold nothing but their random start and are left out, so
// an unknown word made of unseen n-grams has no vector rather than noise). Nothing when the
// vocabulary is empty.
std::optional<std::string> exportModel(const fasttext::FastText& model) {
    const auto dictionary = model.getDictionary();
    const auto input = model.getInputMatrix();
    const fasttext::Args args = model.getArgs();
    const std::int32_t wordCount = dictionary->nwords();
    StoredFormWriter writer(static_cast<std::uint32_t>(args.dim), static_cast<std::uint32_t>(args.minn),
                            static_cast<std::uint32_t>(args.maxn), static_cast<std::uint32_t>(args.bucket));
    std::set<std::int32_t> ngramRows;
    const std::vector<std::int64_t> counts = dictionary->getCounts(fasttext::entry_type::word);
    for (std::int32_t i = 0; i < wordCount; ++i) {
        const std::string word = dictionary->getWord(i);
        for (std::int32_t id : dictionary->getSubwords(i))
            if (id >= wordCount) ngramRows.insert(id);
        if (word == fasttext::Dictionary::EOS) continue;
        const auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
            static_cast<std::size_t>(i) < counts.size() ? counts[static_cast<std::size_t>(i)] : 0, 0,
            UINT32_MAX));
        writer.addWord(word, input->data() + std::int64_t{i} * input->cols(), count);
    }
    if (writer.wordCount() == 0) return std::nullopt;
    for (std::int32_t id : ngramRows)
        writer.addNgram(static_cast<std::uint32_t>(id - wordCount),
                        input->data() + std::int64_t{id} * input->cols());
    return writer.bytes(std::nullopt);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint32_t> u32() {
        if (bytes_.size() - position_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        std::memcpy(&value, bytes_.data() + position_, sizeof value);
        position_ += 4;
        return value;
    }
    std::optional<std::string_view> take(std::size_t count) {
        if (bytes_.size() - position_ < count) return std::nullopt;
        const auto part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

// Converts a model stored by earlier versions into the stored form, keeping its fingerprint
// (the hash of the old file's bytes), since it holds the same vectors.
std::optional<std::string> convertLegacyModel(std::string_view bytes) {
    Reader reader(bytes);
    const auto magic = reader.take(sizeof legacyMagic);
    if (!magic || *magic != std::string_view(legacyMagic, sizeof legacyMagic)) return std::nullopt;
    std::uint32_t header[6];
    for (auto& value : header) {
        const auto read = reader.u32();
        if (!read) return std::nullopt;
        value = *read;
    }
    const auto [dimension, minN, maxN, buckets, wordCount, ngramCount] = header;
    const std::size_t rowBytes = std::size_t{dimension} * 4;
    if (dimension == 0 || dimension > largestDimension || buckets == 0 || maxN > 64 || minN > maxN ||
        (std::size_t{wordCount} + ngramCount) * rowBytes > reader.remaining())
        return std::nullopt;
    StoredFormWriter writer(dimension, minN, maxN, buckets);
    std::vector<float> row(dimension);
    const auto readRow = [&] {
        const auto part = reader.take(rowBytes);
        if (part) std::memcpy(row.data(), part->data(), rowBytes);
        return part.has_value();
    };
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        const auto length = reader.u32();
        const auto word = length ? reader.take(*length) : std::nullopt;
        if (!word || !readRow()) return std::nullopt;
        writer.addWord(std::string(*word), row.data());
    }
    for (std::uint32_t i = 0; i < ngramCount; ++i) {
        const auto bucket = reader.u32();
        if (!bucket || !readRow()) return std::nullopt;
        writer.addNgram(*bucket, row.data());
    }
    return writer.bytes(fingerprintOf(bytes));
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    if (!in) return std::nullopt;
    return bytes;
}

bool startsWithMagic(const std::filesystem::path& file, const char (&magic)[4]) {
    std::ifstream in(file, std::ios::binary);
    char head[4] = {};
    return in.read(head, sizeof head) && std::memcmp(head, magic, sizeof head) == 0;
}

// Replaces the file in one step (a process that has the old one mapped keeps reading it);
// false when that fails, with the file as it was.
bool writeAtomically(const std::filesystem::path& target, std::string_view bytes) {
    try {
        AtomicFile::write(target.string(), bytes);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// The text format as the stored form; nothing when it holds no vector.
std::optional<std::string> convertTextVectors(const std::filesystem::path& file, std::size_t maximumWords,
                                              std::uint64_t sourceSize, std::int64_t sourceModified) {
    const auto fingerprint = fileFingerprint(file);
    if (!fingerprint) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::optional<StoredFormWriter> writer;
    std::size_t dimension = 0;
    std::vector<float> vector;
    std::string line;
    bool first = true;
    while ((!writer || writer->wordCount() < maximumWords) && std::getline(in, line)) {
        const auto parts = fields(line);
        if (first) {
            first = false;
            // The optional header: a word count and the dimension.
            if (parts.size() == 2 && isCount(parts[0]) && isCount(parts[1])) continue;
        }
        if (parts.size() < 2) continue;
        if (dimension == 0) {
            dimension = parts.size() - 1;
            if (dimension > largestDimension) return std::nullopt;
        }
        if (parts.size() - 1 != dimension) continue;
        vector.clear();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const auto value = parseFloat(parts[i]);
            if (!value) break;
            vector.push_back(*value);
        }
        if (vector.size() != dimension) continue;
        if (!writer) writer.emplace(static_cast<std::uint32_t>(dimension), 0, 0, 1);
        writer->addWord(std::string(parts[0]), vector.data());
    }
    if (!writer) return std::nullopt;
    return writer->bytes(*fingerprint, sourceSize, sourceModified);
}

std::string fileName(std::string_view prefix, std::string_view language, std::string_view extension) {
    return std::string(prefix) + std::string(language) + std::string(extension);
}

// Whether the corpus holds at least one word (fastText would otherwise train on line ends).
bool hasWords(const std::filesystem::path& corpus) {
    std::ifstream in(corpus, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (!isSpace(c) && c != '\n') return true;
    return false;
}

} // namespace

WordVectors::WordVectors(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path WordVectors::userVectorsPath(std::string_view language) const {
    return folder_ / fileName("", language, ".vec");
}

std::filesystem::path WordVectors::trainedModelPath(std::string_view language) const {
    return folder_ / fileName("trained-", language, ".wordvectors");
}

std::filesystem::path WordVectors::convertedUserVectorsPath(std::string_view language) const {
    return folder_ / fileName("user-", language, ".wordvectors");
}

WordVectors::FileStamp WordVectors::stamp(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    FileStamp result;
    result.exists = true;
    result.device = static_cast<std::uint64_t>(status.st_dev);
    result.inode = static_cast<std::uint64_t>(status.st_ino);
    result.size = static_cast<std::uint64_t>(status.st_size);
    result.modified = std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
    return result;
}

std::shared_ptr<const WordVectorSource> WordVectors::loadConvertedUserVectors(std::string_view language,
                                                                              const FileStamp& user) const {
    const std::filesystem::path converted = convertedUserVectorsPath(language);
    if (auto mapped = MappedVectors::open(MappedFile::open(converted));
        mapped && mapped->sourceSize() == user.size && mapped->sourceModified() == user.modified)
        return mapped;
    const auto bytes =
        convertTextVectors(userVectorsPath(language), maximumUserWords, user.size, user.modified);
    if (!bytes) return nullptr;
    // Written for the next process; when the folder cannot take it, this one still has the
    // converted vectors in memory.
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    if (writeAtomically(converted, *bytes))
        if (auto mapped = MappedVectors::open(MappedFile::open(converted))) return mapped;
    return MappedVectors::open(std::make_unique<OwnedBytes>(*bytes));
}

std::shared_ptr<const WordVectorSource>
WordVectors::loadAndUpgradeTrainedModel(std::string_view language) const {
    const std::filesystem::path file = trainedModelPath(language);
    if (startsWithMagic(file, legacyMagic)) {
        const auto bytes = readFile(file);
        const auto converted = bytes ? convertLegacyModel(*bytes) : std::nullopt;
        if (!converted) {
            Logger("library").error("无法读取词向量模型：%s", file.c_str());
            return nullptr;
        }
        if (!writeAtomically(file, *converted))
            return MappedVectors::open(std::make_unique<OwnedBytes>(*converted));
    }
    return loadTrainedModel(file);
}

WordVectors::Entry WordVectors::load(std::string_view language) const {
    Entry entry;
    entry.user = stamp(userVectorsPath(language));
    if (entry.user.exists) entry.source = loadConvertedUserVectors(language, entry.user);
    if (!entry.source) {
        // An upgrade rewrites the file, so its stamp is taken afterwards.
        if (stamp(trainedModelPath(language)).exists) entry.source = loadAndUpgradeTrainedModel(language);
    }
    entry.trained = stamp(trainedModelPath(language));
    return entry;
}

std::shared_ptr<const WordVectorSource> WordVectors::source(std::string_view language) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(language);
    if (found == entries_.end()) found = entries_.emplace(std::string(language), load(language)).first;
    return found->second.source;
}

bool WordVectors::hasUserVectors(std::string_view language) const {
    return stamp(userVectorsPath(language)).exists;
}

void WordVectors::refresh() {
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (stamp(userVectorsPath(entry->first)) != entry->second.user ||
            stamp(trainedModelPath(entry->first)) != entry->second.trained) {
            entry = entries_.erase(entry);
            ++generation_;
        } else {
            ++entry;
        }
    }
}

std::shared_ptr<const WordVectorSource> WordVectors::loadTrainedModel(const std::filesystem::path& file) {
    if (startsWithMagic(file, legacyMagic)) {
        const auto bytes = readFile(file);
        const auto converted = bytes ? convertLegacyModel(*bytes) : std::nullopt;
        if (converted) return MappedVectors::open(std::make_unique<OwnedBytes>(*converted));
    } else if (auto source = MappedVectors::open(MappedFile::open(file))) {
        return source;
    }
    if (std::filesystem::exists(file)) Logger("library").error("无法读取词向量模型：%s", file.c_str());
    return nullptr;
}

std::optional<std::string> WordVectors::train(std::string_view language, const std::filesystem::path& corpus,
                                              const TrainingOptions& options,
                                              const std::function<bool()>& cancelled) {
    fasttext::Args args;
    args.input = corpus.string();
    args.model = fasttext::model_name::sg;
    args.loss = fasttext::loss_name::ns;
    args.dim = options.dimension;
    args.epoch = options.epochs;
    args.minCount = options.minCount;
    args.ws = options.windowSize;
    args.minn = options.minN;
    args.maxn = options.maxN;
    args.bucket = options.buckets;
    args.seed = options.seed;
    args.thread = std::max(options.threads, 1);
    args.verbose = 0;

    if (!hasWords(corpus)) return std::nullopt;
    const std::filesystem::path target = trainedModelPath(language);
    std::optional<std::string> stored;
    try {
        std::filesystem::create_directories(folder_);
        fasttext::FastText model;
        // The callback runs on a training thread; abort() there ends training with AbortError.
        model.train(args, [&](float, float, double, double, int64_t) {
            if (cancelled && cancelled()) model.abort();
        });
        stored = exportModel(model);
        if (!stored) return std::nullopt;
        if (!writeAtomically(target, *stored)) throw std::runtime_error("cannot write " + target.string());
    } catch (const fasttext::FastText::AbortError&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        Logger("library").error("训练词向量失败：%s", error.what());
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        entries_.erase(std::string(language));
        ++generation_;
    }
    return std::string(stored->data() + offsetof(Header, fingerprint), fingerprintLength);
}

} // namespace quillet
