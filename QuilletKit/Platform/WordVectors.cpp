// The two kinds of word-vector source and the training that makes the second kind. Model
// files are replaced by rename, so another process (the command-line reader) that loads one
// meanwhile sees the old file or the new one, never half of either.
#include "Platform/WordVectors.hpp"

#include "Platform/Log.hpp"
#include "Platform/SHA256.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fasttext/fasttext.h>
#include <fstream>
#include <set>
#include <unordered_map>

namespace quillet {
namespace {

constexpr std::size_t fingerprintLength = 16;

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

class UserVectors final : public WordVectorSource {
public:
    UserVectors(std::string fingerprint, std::size_t dimension,
                std::unordered_map<std::string, std::vector<float>> words)
        : WordVectorSource(std::move(fingerprint)), dimension_(dimension), words_(std::move(words)) {}

    std::size_t dimension() const override { return dimension_; }
    std::optional<std::vector<float>> vector(const std::string& word) const override {
        const auto found = words_.find(word);
        if (found == words_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::size_t dimension_;
    std::unordered_map<std::string, std::vector<float>> words_;
};

// fastText's n-gram hash (32-bit FNV-1a over the bytes read as signed chars); it must stay
// bit-identical to the trainer's, or unknown words would land on the wrong rows.
std::uint32_t ngramHash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char c : text) {
        h ^= static_cast<std::uint32_t>(static_cast<std::int8_t>(c));
        h *= 16777619u;
    }
    return h;
}

// The bucket of every character n-gram of "<word>" of `minN` to `maxN` characters, leaving
// out the single characters "<" and ">" (the trainer's subword rule).
std::vector<std::uint32_t> ngramBuckets(std::string_view word, int minN, int maxN, std::uint32_t buckets) {
    std::vector<std::uint32_t> result;
    const std::string wrapped = "<" + std::string(word) + ">";
    const std::size_t size = wrapped.size();
    for (std::size_t i = 0; i < size; ++i) {
        if ((static_cast<unsigned char>(wrapped[i]) & 0xC0) == 0x80) continue;
        std::string ngram;
        std::size_t j = i;
        for (int n = 1; j < size && n <= maxN; ++n) {
            ngram.push_back(wrapped[j++]);
            while (j < size && (static_cast<unsigned char>(wrapped[j]) & 0xC0) == 0x80)
                ngram.push_back(wrapped[j++]);
            if (n >= minN && !(n == 1 && (i == 0 || j == size))) result.push_back(ngramHash(ngram) % buckets);
        }
    }
    return result;
}

// The stored form of a trained model: its vocabulary rows and only the n-gram rows that
// training reached (the others hold nothing but their random start and are left out, so an
// unknown word made of unseen n-grams has no vector rather than noise). Layout, little-endian:
// "QWV1", then dimension, minN, maxN, buckets, word count, n-gram row count (u32 each); per
// word its byte length (u32), its bytes and its row; per n-gram row its bucket (u32) and row.
constexpr char modelMagic[4] = {'Q', 'W', 'V', '1'};

class TrainedVectors final : public WordVectorSource {
public:
    struct Shape {
        std::uint32_t dimension = 0;
        int minN = 0;
        int maxN = 0;
        std::uint32_t buckets = 1;
    };

    TrainedVectors(std::string fingerprint, Shape shape, std::unordered_map<std::string, std::size_t> words,
                   std::unordered_map<std::uint32_t, std::size_t> ngrams, std::vector<float> rows)
        : WordVectorSource(std::move(fingerprint)), shape_(shape), words_(std::move(words)),
          ngrams_(std::move(ngrams)), rows_(std::move(rows)) {}

    std::size_t dimension() const override { return shape_.dimension; }

    // The mean of the word's own row (when it is in the vocabulary) and its n-gram rows.
    std::optional<std::vector<float>> vector(const std::string& word) const override {
        std::vector<float> sum(shape_.dimension, 0.0f);
        std::size_t parts = 0;
        bool any = false;
        const auto add = [&](std::size_t row) {
            const float* values = rows_.data() + row * shape_.dimension;
            for (std::size_t i = 0; i < shape_.dimension; ++i)
                sum[i] += values[i];
            any = true;
        };
        if (const auto found = words_.find(word); found != words_.end()) {
            add(found->second);
            ++parts;
        }
        for (std::uint32_t bucket : ngramBuckets(word, shape_.minN, shape_.maxN, shape_.buckets)) {
            ++parts;
            if (const auto found = ngrams_.find(bucket); found != ngrams_.end()) add(found->second);
        }
        if (!any) return std::nullopt;
        for (float& value : sum)
            value /= static_cast<float>(parts);
        return sum;
    }

private:
    Shape shape_;
    std::unordered_map<std::string, std::size_t> words_;
    std::unordered_map<std::uint32_t, std::size_t> ngrams_;
    std::vector<float> rows_;
};

void putU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void putRow(std::string& out, const fasttext::DenseMatrix& matrix, std::int64_t row) {
    for (std::int64_t column = 0; column < matrix.cols(); ++column) {
        std::uint32_t bits = 0;
        const float value = matrix.at(row, column);
        std::memcpy(&bits, &value, sizeof bits);
        putU32(out, bits);
    }
}

// The stored form of a freshly trained model; nothing when its vocabulary is empty.
std::optional<std::string> exportModel(const fasttext::FastText& model) {
    const auto dictionary = model.getDictionary();
    const auto input = model.getInputMatrix();
    const fasttext::Args args = model.getArgs();
    const std::int32_t wordCount = dictionary->nwords();
    std::string words;
    std::uint32_t exportedWords = 0;
    std::set<std::int32_t> ngramRows;
    for (std::int32_t i = 0; i < wordCount; ++i) {
        const std::string word = dictionary->getWord(i);
        for (std::int32_t id : dictionary->getSubwords(i))
            if (id >= wordCount) ngramRows.insert(id);
        if (word == fasttext::Dictionary::EOS) continue;
        putU32(words, static_cast<std::uint32_t>(word.size()));
        words += word;
        putRow(words, *input, i);
        ++exportedWords;
    }
    if (exportedWords == 0) return std::nullopt;
    std::string out(modelMagic, sizeof modelMagic);
    for (int value : {args.dim, args.minn, args.maxn, args.bucket})
        putU32(out, static_cast<std::uint32_t>(value));
    putU32(out, exportedWords);
    putU32(out, static_cast<std::uint32_t>(ngramRows.size()));
    out += words;
    for (std::int32_t id : ngramRows) {
        putU32(out, static_cast<std::uint32_t>(id - wordCount));
        putRow(out, *input, id);
    }
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::optional<std::uint32_t> u32() {
        if (bytes_.size() - position_ < 4) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[position_ + i])) << (8 * i);
        position_ += 4;
        return value;
    }
    std::optional<std::string_view> take(std::size_t count) {
        if (bytes_.size() - position_ < count) return std::nullopt;
        const auto part = bytes_.substr(position_, count);
        position_ += count;
        return part;
    }
    bool row(std::size_t dimension, std::vector<float>& rows) {
        for (std::size_t i = 0; i < dimension; ++i) {
            const auto bits = u32();
            if (!bits) return false;
            float value = 0;
            std::memcpy(&value, &*bits, sizeof value);
            rows.push_back(value);
        }
        return true;
    }
    std::size_t remaining() const { return bytes_.size() - position_; }

private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

std::shared_ptr<const WordVectorSource> parseModel(std::string_view bytes, std::string fingerprint) {
    Reader reader(bytes);
    const auto magic = reader.take(sizeof modelMagic);
    if (!magic || *magic != std::string_view(modelMagic, sizeof modelMagic)) return nullptr;
    std::uint32_t header[6];
    for (auto& value : header) {
        const auto read = reader.u32();
        if (!read) return nullptr;
        value = *read;
    }
    TrainedVectors::Shape shape{header[0], static_cast<int>(header[1]), static_cast<int>(header[2]),
                                header[3]};
    const std::uint32_t wordCount = header[4];
    const std::uint32_t ngramCount = header[5];
    // Every count is checked against the bytes that are left, so a damaged file cannot make
    // the reader allocate more than the file itself holds.
    const std::size_t rowBytes = std::size_t{shape.dimension} * 4;
    if (shape.dimension == 0 || shape.dimension > 4096 || shape.buckets == 0 || shape.maxN > 64 ||
        shape.minN < 0 || (std::size_t{wordCount} + ngramCount) * rowBytes > reader.remaining())
        return nullptr;
    std::vector<float> rows;
    rows.reserve((std::size_t{wordCount} + ngramCount) * shape.dimension);
    std::unordered_map<std::string, std::size_t> words;
    std::unordered_map<std::uint32_t, std::size_t> ngrams;
    for (std::uint32_t i = 0; i < wordCount; ++i) {
        const auto length = reader.u32();
        const auto word = length ? reader.take(*length) : std::nullopt;
        if (!word) return nullptr;
        words.emplace(std::string(*word), rows.size() / shape.dimension);
        if (!reader.row(shape.dimension, rows)) return nullptr;
    }
    for (std::uint32_t i = 0; i < ngramCount; ++i) {
        const auto bucket = reader.u32();
        if (!bucket) return nullptr;
        ngrams.emplace(*bucket, rows.size() / shape.dimension);
        if (!reader.row(shape.dimension, rows)) return nullptr;
    }
    return std::make_shared<TrainedVectors>(std::move(fingerprint), shape, std::move(words),
                                            std::move(ngrams), std::move(rows));
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string fingerprintOf(std::string_view bytes) {
    return SHA256::hex(bytes).substr(0, fingerprintLength);
}

// Whether the corpus holds at least one word (fastText would otherwise train on line ends).
bool hasWords(const std::filesystem::path& corpus) {
    std::ifstream in(corpus, std::ios::binary);
    char c = 0;
    while (in.get(c))
        if (!isSpace(c) && c != '\n') return true;
    return false;
}

std::string fileName(std::string_view prefix, std::string_view language, std::string_view extension) {
    return std::string(prefix) + std::string(language) + std::string(extension);
}

} // namespace

WordVectors::WordVectors(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path WordVectors::userVectorsPath(std::string_view language) const {
    return folder_ / fileName("", language, ".vec");
}

std::filesystem::path WordVectors::trainedModelPath(std::string_view language) const {
    return folder_ / fileName("trained-", language, ".wordvectors");
}

WordVectors::FileStamp WordVectors::stamp(const std::filesystem::path& file) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status)) return {};
    FileStamp result;
    result.exists = true;
    result.size = std::filesystem::file_size(file, error);
    result.modified = std::filesystem::last_write_time(file, error);
    return result;
}

WordVectors::Entry WordVectors::load(std::string_view language) const {
    Entry entry;
    entry.user = stamp(userVectorsPath(language));
    entry.trained = stamp(trainedModelPath(language));
    if (entry.user.exists) entry.source = loadUserVectors(userVectorsPath(language));
    if (!entry.source && entry.trained.exists) entry.source = loadTrainedModel(trainedModelPath(language));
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

std::shared_ptr<const WordVectorSource> WordVectors::loadUserVectors(const std::filesystem::path& file,
                                                                     std::size_t maximumWords) {
    const auto fingerprint = fileFingerprint(file);
    if (!fingerprint) return nullptr;
    std::ifstream in(file, std::ios::binary);
    std::unordered_map<std::string, std::vector<float>> words;
    std::size_t dimension = 0;
    std::string line;
    bool first = true;
    while (words.size() < maximumWords && std::getline(in, line)) {
        const auto parts = fields(line);
        if (first) {
            first = false;
            // The optional header: a word count and the dimension.
            if (parts.size() == 2 && isCount(parts[0]) && isCount(parts[1])) continue;
        }
        if (parts.size() < 2) continue;
        if (dimension == 0) dimension = parts.size() - 1;
        if (parts.size() - 1 != dimension) continue;
        std::vector<float> vector;
        vector.reserve(dimension);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const auto value = parseFloat(parts[i]);
            if (!value) break;
            vector.push_back(*value);
        }
        if (vector.size() == dimension) words.emplace(std::string(parts[0]), std::move(vector));
    }
    if (words.empty()) return nullptr;
    return std::make_shared<UserVectors>(*fingerprint, dimension, std::move(words));
}

std::shared_ptr<const WordVectorSource> WordVectors::loadTrainedModel(const std::filesystem::path& file) {
    const auto bytes = readFile(file);
    if (!bytes) return nullptr;
    auto source = parseModel(*bytes, fingerprintOf(*bytes));
    if (!source) Logger("library").error("无法读取词向量模型：%s", file.c_str());
    return source;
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
    args.thread = 1; // one worker: the only way fastText repeats a result exactly
    args.verbose = 0;

    if (!hasWords(corpus)) return std::nullopt;
    const std::filesystem::path target = trainedModelPath(language);
    const std::filesystem::path scratch = target.string() + ".partial";
    std::optional<std::string> stored;
    try {
        std::filesystem::create_directories(folder_);
        fasttext::FastText model;
        // The callback runs on the training thread; abort() there ends training with AbortError.
        model.train(args, [&](float, float, double, double, int64_t) {
            if (cancelled && cancelled()) model.abort();
        });
        stored = exportModel(model);
        if (!stored) return std::nullopt;
        {
            std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
            out.write(stored->data(), static_cast<std::streamsize>(stored->size()));
            out.close();
            if (!out) throw std::runtime_error("cannot write " + scratch.string());
        }
        std::filesystem::rename(scratch, target);
    } catch (const fasttext::FastText::AbortError&) {
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        return std::nullopt;
    } catch (const std::exception& error) {
        Logger("library").error("训练词向量失败：%s", error.what());
        std::error_code ignored;
        std::filesystem::remove(scratch, ignored);
        return std::nullopt;
    }
    {
        std::lock_guard lock(mutex_);
        entries_.erase(std::string(language));
        ++generation_;
    }
    return fingerprintOf(*stored);
}

} // namespace quillet
