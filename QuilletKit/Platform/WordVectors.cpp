// The two kinds of word-vector source and the training that makes the second kind. Model
// files are replaced by rename, so another process (the command-line reader) that loads one
// meanwhile sees the old file or the new one, never half of either.
#include "Platform/WordVectors.hpp"

#include "Platform/Log.hpp"
#include "Platform/SHA256.hpp"

#include <fasttext/fasttext.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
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
    UserVectors(std::string fingerprint, std::size_t dimension, std::unordered_map<std::string, std::vector<float>> words)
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

class TrainedVectors final : public WordVectorSource {
public:
    TrainedVectors(std::string fingerprint, std::unique_ptr<fasttext::FastText> model)
        : WordVectorSource(std::move(fingerprint)), model_(std::move(model)),
          dimension_(static_cast<std::size_t>(model_->getDimension())) {}

    std::size_t dimension() const override { return dimension_; }
    std::optional<std::vector<float>> vector(const std::string& word) const override {
        fasttext::Vector vector(static_cast<int64_t>(dimension_));
        model_->getWordVector(vector, word);
        // A word none of whose n-grams the model has seen comes back as zeros: no vector.
        bool any = false;
        for (int64_t i = 0; i < vector.size() && !any; ++i) any = vector[i] != 0;
        if (!any) return std::nullopt;
        return std::vector<float>(vector.data(), vector.data() + vector.size());
    }

private:
    std::unique_ptr<fasttext::FastText> model_;
    std::size_t dimension_;
};

std::string fileName(std::string_view prefix, std::string_view language, std::string_view extension) {
    return std::string(prefix) + std::string(language) + std::string(extension);
}

} // namespace

WordVectors::WordVectors(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path WordVectors::userVectorsPath(std::string_view language) const {
    return folder_ / fileName("", language, ".vec");
}

std::filesystem::path WordVectors::trainedModelPath(std::string_view language) const {
    return folder_ / fileName("trained-", language, ".bin");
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
    const auto fingerprint = fileFingerprint(file);
    if (!fingerprint) return nullptr;
    try {
        auto model = std::make_unique<fasttext::FastText>();
        model->loadModel(file.string());
        if (model->getDimension() <= 0) return nullptr;
        return std::make_shared<TrainedVectors>(*fingerprint, std::move(model));
    } catch (const std::exception& error) {
        Logger("library").error("无法读取词向量模型：%s", error.what());
        return nullptr;
    }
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

    const std::filesystem::path target = trainedModelPath(language);
    const std::filesystem::path scratch = target.string() + ".partial";
    try {
        std::filesystem::create_directories(folder_);
        fasttext::FastText model;
        // The callback runs on the training thread; abort() there ends training with AbortError.
        model.train(args, [&](float, float, double, double, int64_t) {
            if (cancelled && cancelled()) model.abort();
        });
        model.saveModel(scratch.string());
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
    return fileFingerprint(target);
}

} // namespace quillet
