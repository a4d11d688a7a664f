/*
 * Trains word vectors per language from the text already in the index. A round first checks the
 * library's size against the state file, then writes one temporary corpus file per language from a
 * shuffled sample of document bodies, and hands each large enough corpus to the shared WordVectors
 * object. The state file is rewritten only when a round reaches its end, so a cancelled round, or
 * one that fails while gathering text, leaves the earlier state in force. The corpus files are
 * removed on each of these paths.
 */
#include "LibraryCore/Service/WordVectorTrainer.hpp"

#include "LibraryCore/Queries/SemanticText.hpp"
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "LibraryCore/Store/TierSQL.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/Log.hpp"
#include "Platform/ProcessorCount.hpp"
#include "Platform/Unicode.hpp"
#include "Platform/WordTokenizer.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

namespace quillet {
namespace {

constexpr const char* stateFileName = "training.json";
constexpr TextEmbedder::Language languages[] = {TextEmbedder::Language::simplifiedChinese,
                                                TextEmbedder::Language::english};

// What is remembered between rounds. A libraryBytes of 0 stands for "never attempted", which is
// why train stores at least 1.
struct State {
    std::int64_t libraryBytes = 0;
    std::set<std::string> trained;
};

// Every field is optional: a missing file, malformed JSON or a value of the wrong type leaves the
// default in place. The false passed to parse makes bad JSON come back as a discarded value, which
// is no object, instead of throwing.
State readState(const std::filesystem::path& file) {
    State state;
    std::ifstream in(file);
    if (!in) return state;
    const auto json = nlohmann::json::parse(in, nullptr, false);
    if (!json.is_object()) return state;
    if (const auto bytes = json.find("libraryBytes"); bytes != json.end() && bytes->is_number_integer())
        state.libraryBytes = bytes->get<std::int64_t>();
    if (const auto trained = json.find("trained"); trained != json.end() && trained->is_array())
        for (const auto& language : *trained)
            if (language.is_string()) state.trained.insert(language.get<std::string>());
    return state;
}

void writeState(const std::filesystem::path& file, const State& state) {
    nlohmann::json json{{"libraryBytes", state.libraryBytes}, {"trained", state.trained}};
    try {
        AtomicFile::write(file.string(), json.dump(2) + '\n');
    } catch (const std::system_error&) {
        // Unwritten, the state reads as never trained: at worst a training is done again.
    }
}

// The prose of a body: fenced code and Markdown line markers left out, as in the embedded text.
std::string prose(std::string_view body) {
    std::string out;
    SemanticText::forEachProseLine(body, [&](std::string_view text) {
        if (!text.empty()) out.append(text).push_back(' ');
        return true;
    });
    return out;
}

// One language's text while it is gathered. The count covers the words actually written, after
// each document has been cut to its limit.
struct Corpus {
    std::filesystem::path file;
    std::ofstream out;
    std::unique_ptr<WordTokenizer> tokenizer;
    std::int64_t words = 0;
};

} // namespace

WordVectorTrainer::WordVectorTrainer(std::shared_ptr<WordVectors> vectors, std::string databasePath)
    : WordVectorTrainer(std::move(vectors), std::move(databasePath), Thresholds{}) {}

WordVectorTrainer::WordVectorTrainer(std::shared_ptr<WordVectors> vectors, std::string databasePath,
                                     Thresholds thresholds)
    : vectors_(std::move(vectors)), databasePath_(std::move(databasePath)), thresholds_(thresholds) {}

// The passes are the aimed-for word total divided by the corpus size, rounded down and clamped.
// With the default thresholds, 400,000 words give 3 passes, 100,000 give 12, and 20,000 would give
// 60 but are held to 25. An empty corpus takes the maximum, which avoids dividing by zero.
WordVectors::TrainingOptions WordVectorTrainer::options(std::string_view language, std::int64_t words,
                                                        const Thresholds& thresholds) {
    WordVectors::TrainingOptions options;
    options.dimension = 100;
    options.minCount = 2;
    options.windowSize = 5;
    options.buckets = 200'000;
    const std::int64_t passes = words > 0 ? thresholds.wordsSeen / words : thresholds.maximumPasses;
    options.epochs = static_cast<int>(
        std::clamp<std::int64_t>(passes, thresholds.minimumPasses, thresholds.maximumPasses));
    options.threads = static_cast<int>(thresholds.threads > 0 ? thresholds.threads : availableCores());
    if (language == TextEmbedder::identifier(TextEmbedder::Language::simplifiedChinese)) {
        // Chinese words are one to four characters; shared characters carry much of the meaning.
        options.minN = 1;
        options.maxN = 2;
    } else {
        options.minN = 3;
        options.maxN = 6;
    }
    return options;
}

// Opens a connection for this one sum and throws when the index cannot be opened or read; both
// callers catch that. SUM over no rows is NULL, hence the COALESCE to 0.
std::int64_t WordVectorTrainer::libraryBytes() {
    Database db(databasePath_, Database::Access::readOnly);
    return db
        .queryOne("SELECT COALESCE(SUM(size), 0) FROM documents WHERE " + tierSQL::primary +
                      " AND content_hash IS NOT NULL",
                  {}, [](const Statement::Row& row) { return row.integer(0); })
        .value_or(0);
}

bool WordVectorTrainer::isDue() {
    std::int64_t bytes = 0;
    try {
        bytes = libraryBytes();
    } catch (const std::exception&) {
        return false; // no index yet, or it cannot be read now: look again later
    }
    // This comes before the check for missing models, so a library that has shrunk below the
    // minimum is not due even when a model file is gone.
    if (bytes < thresholds_.minimumLibraryBytes) return false;
    const State state = readState(vectors_->folder() / stateFileName);
    // Only languages trained before are checked, so one that never had enough text does not make
    // every call due. A language with user vectors needs no trained model and is passed over.
    for (const std::string& language : state.trained)
        if (!std::filesystem::exists(vectors_->trainedModelPath(language)) &&
            !vectors_->hasUserVectors(language))
            return true;
    // With the default factor, a last attempt at 1,000,000 bytes makes the next one due from
    // 1,500,000.
    return state.libraryBytes == 0 ||
           static_cast<double>(bytes) >= static_cast<double>(state.libraryBytes) * thresholds_.growthFactor;
}

std::optional<WordVectorTrainer::Report>
WordVectorTrainer::trainIfDue(const std::function<bool()>& cancelled) {
    if (!isDue()) return std::nullopt;
    return train(cancelled);
}

std::optional<WordVectorTrainer::Report> WordVectorTrainer::train(const std::function<bool()>& cancelled) {
    const auto started = std::chrono::steady_clock::now();
    // An empty function is allowed and means the round cannot be cancelled.
    const auto isCancelled = [&] { return cancelled && cancelled(); };
    Report report;
    std::map<std::string, Corpus> corpora;
    // Closes each file before removing it, as some platforms refuse to delete an open file. The
    // error code overload keeps a failed removal from throwing, since this also runs inside the
    // catch block.
    const auto cleanUp = [&] {
        for (auto& [language, corpus] : corpora) {
            corpus.out.close();
            std::error_code ignored;
            std::filesystem::remove(corpus.file, ignored);
        }
    };
    try {
        std::filesystem::create_directories(vectors_->folder());
        // Both corpora are set up before any document is read. The lookup by detected language
        // further down relies on this: a language absent from the list would get a fresh entry
        // without a tokenizer.
        for (auto language : languages) {
            const std::string id(TextEmbedder::identifier(language));
            Corpus& corpus = corpora[id];
            corpus.file = vectors_->folder() / ("corpus-" + id + ".txt");
            corpus.out.open(corpus.file, std::ios::trunc);
            corpus.tokenizer =
                std::make_unique<WordTokenizer>(language == TextEmbedder::Language::english ? "en" : "zh");
        }

        Database db(databasePath_, Database::Access::readOnly);
        report.libraryBytes = libraryBytes();
        // The distinct bodies of primary documents in a fixed shuffled order, so that a corpus
        // cut at its bound samples the whole library rather than its oldest part.
        std::vector<std::int64_t> bodyIDs =
            db.query("SELECT DISTINCT body_id FROM documents WHERE " + tierSQL::primary +
                         " AND content_hash IS NOT NULL AND body_id "
                         "IS NOT NULL",
                     {}, [](const Statement::Row& row) { return row.integer(0); });
        // Seeded with the number of bodies, so the same list is shuffled the same way again, while
        // a changed count gives another order.
        std::shuffle(bodyIDs.begin(), bodyIDs.end(), std::mt19937_64(bodyIDs.size()));
        Statement& body = db.prepare("SELECT body FROM documents_fts WHERE rowid = ?");
        for (const std::int64_t id : bodyIDs) {
            if (isCancelled()) {
                cleanUp();
                return std::nullopt;
            }
            body.bind({id});
            // The prose is copied out before the reset, because SQLite's column text is valid only
            // until the statement is stepped or reset. A body id without a row gives empty text.
            const std::string text = body.step() ? prose(body.textView(0)) : std::string();
            body.reset();
            Corpus& corpus = corpora[std::string(TextEmbedder::identifier(TextEmbedder::language(text)))];
            // Goes on to the next body instead of ending the loop, since the other language may
            // still have room. The bound is tested before a document is added, so the last one can
            // overshoot it: at 399,999 words a document of 500 is still taken whole, giving
            // 400,499.
            if (corpus.words >= thresholds_.maximumWords) continue;
            auto words = corpus.tokenizer->words(text);
            if (words.empty()) continue;
            if (static_cast<std::int64_t>(words.size()) > thresholds_.maximumDocumentWords)
                words.resize(static_cast<std::size_t>(thresholds_.maximumDocumentWords));
            for (const std::string& word : words)
                corpus.out << unicode::lowercased(word) << ' ';
            corpus.out << '\n';
            corpus.words += static_cast<std::int64_t>(words.size());
            ++report.documents;
        }
    } catch (const std::exception& error) {
        Logger("library").error("训练词向量失败：%s", error.what());
        cleanUp();
        return std::nullopt;
    }

    // Starts from the stored state so that languages trained in earlier rounds stay listed when
    // this round skips them.
    State state = readState(vectors_->folder() / stateFileName);
    for (auto& [language, corpus] : corpora) {
        // Closing flushes the buffered text, which must be on disk before train reads the file by
        // its path.
        corpus.out.close();
        report.words[language] = corpus.words;
        if (vectors_->hasUserVectors(language) || corpus.words < thresholds_.minimumWords) continue;
        const auto fingerprint =
            vectors_->train(language, corpus.file, options(language, corpus.words, thresholds_), cancelled);
        // Asked again after training, so a cancelled round returns here without writing state,
        // even if an earlier language in the loop was already trained.
        if (isCancelled()) {
            cleanUp();
            return std::nullopt;
        }
        if (fingerprint) {
            report.trained[language] = *fingerprint;
            state.trained.insert(language);
        }
    }
    cleanUp();
    // Recorded even when no language was trained, so the next round waits for growth. The floor of
    // 1 keeps an attempt on an empty library from reading as never attempted.
    state.libraryBytes = std::max<std::int64_t>(report.libraryBytes, 1);
    writeState(vectors_->folder() / stateFileName, state);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const auto& [language, fingerprint] : report.trained)
        Logger("library").info("已用 %lld 个词训练 %s 词向量", static_cast<long long>(report.words[language]),
                               language.c_str());
    return report;
}

} // namespace quillet
