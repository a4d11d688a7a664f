/*
 * Picks a language from the start of a text, adds up the weighted vectors of its distinct words
 * and scales the sum to length 1. Embedding and listing the models take the lock, call lookAgain
 * once and then leave the work to private methods, which rely on that lock and take none
 * themselves. The loaded sources and the set of languages without one belong to one generation of
 * the vector files and are dropped together. Tokenizers depend on the language alone, so they are
 * kept when the vectors change.
 */
#include "LibraryCore/Queries/TextEmbedder.hpp"

#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "Platform/Unicode.hpp"

#include <cmath>
#include <unordered_set>

namespace quillet {

TextEmbedder& TextEmbedder::shared() {
    // Never destroyed: the embedding loop may still be using it while the process exits.
    static TextEmbedder* const instance =
        new TextEmbedder(std::make_shared<WordVectors>(LibraryLocation::supportFolder() + "/WordVectors"));
    return *instance;
}

TextEmbedder::TextEmbedder(std::shared_ptr<WordVectors> vectors) : vectors_(std::move(vectors)) {}

// The vectors may be null: lookAgain and model then return early, and every text ends without an
// embedding.
void TextEmbedder::setVectors(std::shared_ptr<WordVectors> vectors) {
    std::lock_guard guard(lock_);
    vectors_ = std::move(vectors);
    models_.clear();
    unavailable_.clear();
    // Both caches were just emptied, so it does no harm if the new vectors' generation happens to
    // be 0 as well.
    generation_ = 0;
}

std::shared_ptr<WordVectors> TextEmbedder::vectors() const {
    std::lock_guard guard(lock_);
    return vectors_;
}

std::string_view TextEmbedder::identifier(Language language) {
    return language == Language::simplifiedChinese ? "zh-Hans" : "en";
}

TextEmbedder::Language TextEmbedder::language(std::string_view text) {
    const std::string_view sample = unicode::prefixGraphemes(text, languageSampleLength);
    std::size_t total = 0;
    std::size_t cjk = 0;
    for (char32_t scalar : unicode::codePoints(sample)) {
        ++total;
        if (CJKBigrams::isCJK(scalar)) ++cjk;
    }
    // Written as a multiplication to stay in whole numbers: with 400 scalars, 41 CJK ones give 410
    // > 400 and mean Chinese, while 40 give 400 and leave the choice to the recogniser.
    if (cjk * 10 > std::max<std::size_t>(total, 1)) return Language::simplifiedChinese;
    return LanguageRecognizer::dominantLanguage(sample).value_or(Language::english);
}

std::string TextEmbedder::modelIdentifier(Language language, const WordVectorSource& source) {
    return std::string(modelPrefix) + std::string(identifier(language)) + "@" + source.fingerprint();
}

void TextEmbedder::lookAgain() {
    if (!vectors_) return;
    // A few stat calls: a long-running process (the MCP server, the application) picks up
    // vectors trained or replaced after it started at its next embedding.
    vectors_->refresh();
    // A source trained or replaced since the last look makes the loaded ones stale, and a
    // language without vectors may have gained some.
    if (const std::uint64_t generation = vectors_->generation(); generation != generation_) {
        models_.clear();
        unavailable_.clear();
        generation_ = generation;
    }
}

std::shared_ptr<const WordVectorSource> TextEmbedder::model(Language language) {
    if (!vectors_) return nullptr;
    if (const auto found = models_.find(language); found != models_.end()) return found->second;
    // Remembering a miss spares asking for the source again with each text; lookAgain forgets it
    // when the generation changes.
    if (unavailable_.count(language)) return nullptr;
    auto source = vectors_->source(identifier(language));
    // A source of dimension 0 counts as no vectors, since no sum could be built from it.
    if (source && source->dimension() > 0) {
        models_[language] = source;
        return source;
    }
    unavailable_.insert(language);
    return nullptr;
}

WordTokenizer& TextEmbedder::tokenizer(Language language) {
    auto& slot = tokenizers_[language];
    if (!slot) slot = std::make_unique<WordTokenizer>(language == Language::simplifiedChinese ? "zh" : "en");
    return *slot;
}

std::optional<TextEmbedder::Embedding> TextEmbedder::embed(std::string_view text) {
    std::lock_guard guard(lock_);
    lookAgain();
    return embedLooked(text);
}

// The result has one entry per text, in the same order, with nothing in place of a text that could
// not be embedded. The lock is held for the whole batch, so setVectors cannot swap the source
// between two texts.
std::vector<std::optional<TextEmbedder::Embedding>>
TextEmbedder::embedAll(const std::vector<std::string_view>& texts) {
    std::vector<std::optional<Embedding>> embeddings;
    embeddings.reserve(texts.size());
    std::lock_guard guard(lock_);
    lookAgain();
    for (const std::string_view text : texts)
        embeddings.push_back(embedLooked(text));
    return embeddings;
}

std::optional<TextEmbedder::Embedding> TextEmbedder::embedLooked(std::string_view text) {
    const Language language = TextEmbedder::language(text);
    const std::string_view embedded = unicode::prefixGraphemes(text, embeddedLength);
    const auto source = model(language);
    if (!source) return std::nullopt;
    const std::size_t dimension = source->dimension();
    std::vector<float> sum(dimension, 0.0f);
    std::unordered_set<std::string> seen;
    for (const std::string& token : tokenizer(language).words(embedded)) {
        std::string word = unicode::lowercased(token);
        // The set holds lower-cased words, so "Note" and "note" in one text add their vector once.
        if (!seen.insert(word).second) continue;
        const auto vector = source->vector(word);
        // A word without a vector is passed over; so is one of another length, because the loop
        // below reads exactly `dimension` components.
        if (!vector || vector->size() != dimension) continue;
        const float weight = source->weight(word);
        for (std::size_t i = 0; i < dimension; ++i)
            sum[i] += weight * (*vector)[i];
    }
    float squares = 0;
    for (float component : sum)
        squares += component * component;
    // Catches a text none of whose words had a vector and a sum that cancels out to zero, and
    // being negated it also catches NaN. Dividing by the length would be meaningless in these
    // cases.
    if (!(squares > 0)) return std::nullopt;
    // A sum of (3, 4) has squares 25 and length 5, and becomes (0.6, 0.8).
    const float length = std::sqrt(squares);
    for (float& component : sum)
        component /= length;
    return Embedding{modelIdentifier(language, *source), std::move(sum)};
}

std::vector<std::string> TextEmbedder::currentModels() {
    std::lock_guard guard(lock_);
    lookAgain();
    std::vector<std::string> models;
    for (Language language : {Language::simplifiedChinese, Language::english})
        if (const auto source = model(language)) models.push_back(modelIdentifier(language, *source));
    return models;
}

} // namespace quillet
