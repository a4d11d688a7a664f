// Turns a text into one unit-length vector for search by meaning: the sum of the vectors of
// its distinct words, in the word-vector space of its language, each weighted by the source's
// weight for it (trained vectors give frequent words less; a user's vectors weigh all alike). The query side
// and the embedding loop share the process's one instance, so a query vector and a stored vector of the same
// model identifier are comparable by their dot product. The model identifier names the language and the
// fingerprint of the vectors' source ("nl-word-en@<fingerprint>"): vectors from another source (retrained, or
// replaced by the user) never share an identifier with the current ones. One lock serialises every use of the
// loaded vectors. Every embedding (or batch of them) first looks at the vector files again (a few stat
// calls), so vectors that appear or change while the process runs are used from its next embedding on, and a
// language found without vectors is asked for again once its files change.
#pragma once

#include "Platform/LanguageRecognizer.hpp"
#include "Platform/WordTokenizer.hpp"
#include "Platform/WordVectors.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

class TextEmbedder {
public:
    using Language = LanguageRecognizer::Language;

    struct Embedding {
        std::string model;
        std::vector<float> vector; // Euclidean length 1

        bool operator==(const Embedding&) const = default;
    };

    static constexpr std::string_view modelPrefix = "nl-word-";
    static constexpr std::size_t languageSampleLength = 400; // characters that decide the language
    static constexpr std::size_t embeddedLength = 2000;      // characters that are tokenized

    // The process's instance over the word vectors of the support folder.
    static TextEmbedder& shared();

    explicit TextEmbedder(std::shared_ptr<WordVectors> vectors);

    // Replaces the word vectors (the application points the shared instance at its folder;
    // tests at theirs). Loaded models are dropped.
    void setVectors(std::shared_ptr<WordVectors> vectors);
    std::shared_ptr<WordVectors> vectors() const;

    // Nothing when the language has no vectors or no word of the text has one. Any thread.
    std::optional<Embedding> embed(std::string_view text);
    // `embed` for each text, looking at the vector files once for the whole batch.
    std::vector<std::optional<Embedding>> embedAll(const std::vector<std::string_view>& texts);
    // The identifiers stored vectors carry when made now, one per language with vectors.
    std::vector<std::string> currentModels();

    // Chinese when more than one scalar in ten of the first 400 characters is a CJK scalar,
    // otherwise the recogniser's choice between Chinese and English (English when it has none).
    static Language language(std::string_view text);
    // "zh-Hans" or "en".
    static std::string_view identifier(Language language);

private:
    // Lock held. Looks at the vector files again and drops what they made stale.
    void lookAgain();
    // Lock held, after `lookAgain`.
    std::shared_ptr<const WordVectorSource> model(Language language);
    std::optional<Embedding> embedLooked(std::string_view text);
    WordTokenizer& tokenizer(Language language);
    static std::string modelIdentifier(Language language, const WordVectorSource& source);

    mutable std::mutex lock_;
    std::shared_ptr<WordVectors> vectors_;
    std::uint64_t generation_ = 0; // the vectors' generation the two caches below belong to
    std::map<Language, std::shared_ptr<const WordVectorSource>> models_;
    std::set<Language> unavailable_;
    std::map<Language, std::unique_ptr<WordTokenizer>> tokenizers_;
};

} // namespace quillet
