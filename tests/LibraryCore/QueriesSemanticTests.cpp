#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "LibraryCore/Store/VectorCode.hpp"
#include "QueriesFixture.hpp"
#include "Support/OlderIndexFormat.hpp"

#include <cmath>
#include <limits>
#include <random>

namespace quillet::testing {
namespace {

class SemanticQueriesTest : public QueriesTest {
protected:
    SemanticQueriesTest() {
        folder.write("vectors/en.vec", "alpha 1 0 0\n");
        embedder = std::make_unique<TextEmbedder>(std::make_shared<WordVectors>(folder / "vectors"));
        queries.useEmbedder(*embedder);
        model = embedder->embed("alpha")->model;
    }

    // A document whose stored vector has the given cosine with the query word "alpha".
    std::int64_t addWithCosine(TestDocument sample, float cosine, const std::string& vectorModel = "") {
        if (sample.modifiedAt == 1'000'000) sample.modifiedAt = now - day;
        const auto id = add(sample);
        const std::vector<float> vector{cosine, std::sqrt(1 - cosine * cosine), 0};
        index.storeEmbeddings(
            {{id, SHA256::hex(sample.body), vectorModel.empty() ? model : vectorModel, vector}});
        return id;
    }

    std::vector<std::string> found(const std::string& phrase, std::int64_t limit = 10) {
        return titles(queries.semanticSearch(phrase, std::nullopt, limit));
    }

    void setSummary(std::int64_t id, const std::string& summary) {
        Database(databasePath).run("UPDATE documents SET summary = ? WHERE id = ?", {summary, id});
    }

    std::unique_ptr<TextEmbedder> embedder;
    std::string model;
};

TEST_F(SemanticQueriesTest, SimilarityThresholdAndKeywordBonus) {
    // 0.29 alone is not enough; as the top keyword hit it scores 0.3 + 0.25 and leads.
    addWithCosine({"/lib/x.md", "X", "alpha notes"}, 0.29f);
    addWithCosine({"/lib/y.md", "Y", "other words"}, 0.5f);
    addWithCosine({"/lib/z.md", "Z", "more words"}, 0.29f);
    // Vectors of another source or length are never compared.
    addWithCosine({"/lib/w.md", "W", "some words"}, 0.99f, "nl-word-en@0000000000000000");
    const auto v = add({"/lib/v.md", "V", "plain words", now - day});
    index.storeEmbeddings({{v, SHA256::hex("plain words"), model, {1, 0}}});

    const auto hits = queries.semanticSearch("alpha", std::nullopt, 10);
    EXPECT_EQ(titles(hits), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(hits[0].terms, (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(hits[0].snippet, "");
    EXPECT_EQ(found("alpha", 1), (std::vector<std::string>{"X"}));
    EXPECT_TRUE(found("zzzqqq").empty()); // no vector, no keyword hit
    // The largest limits return everything that matches instead of failing on the doubled pool.
    for (const std::int64_t limit : {std::int64_t{3'000'000'000'000'000'000},
                                     std::numeric_limits<std::int64_t>::max(), std::int64_t{-5}}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(found("alpha", limit),
                  limit > 0 ? (std::vector<std::string>{"X", "Y"}) : std::vector<std::string>{});
    }
}

// Without a filter the candidates are the primary documents, taken from the stored vectors and
// the keyword hits themselves: the same hits, in the same order, as within a filter that
// lists every primary document, and nothing of another tier through either road. A connection
// that copies its reads compares the vectors as it reads them, keeping no table, and finds
// the same; so does every limit, since only the best of the similar documents are ordered.
TEST_F(SemanticQueriesTest, AnUnfilteredSearchFindsWhatAFilterOfEveryPrimaryDocumentFinds) {
    addWithCosine({"/lib/a.md", "A", "alpha first"}, 0.4f);
    addWithCosine({"/lib/b.md", "B", "second"}, 0.8f);
    addWithCosine({"/lib/c.md", "C", "alpha alpha third"}, 0.2f);
    TestDocument dependency{"/lib/dep.md", "Dep", "alpha in a dependency"};
    dependency.tier = DocumentTier::dependency;
    addWithCosine(dependency, 0.95f);
    // Equal similarities keep the order the vectors were stored in.
    addWithCosine({"/lib/d.md", "D", "fourth"}, 0.8f);
    addWithCosine({"/lib/e.md", "E", "fifth"}, 0.6f);
    addWithCosine({"/lib/f.md", "F", "sixth"}, 0.8f);
    LibraryQueries copying(databasePath, LibraryQueries::FileReads::copied);
    copying.useEmbedder(*embedder);
    SmartQuery none;
    for (const std::string phrase : {"alpha", "alpha first", "beta", "sixth alpha"}) {
        SCOPED_TRACE(phrase);
        for (const std::int64_t limit : {1, 2, 3, 10}) {
            const auto unfiltered = titles(queries.semanticSearch(phrase, std::nullopt, limit));
            EXPECT_EQ(unfiltered, titles(queries.semanticSearch(phrase, DocumentFilter::all(), limit)));
            EXPECT_EQ(unfiltered, titles(queries.semanticSearch(phrase, DocumentFilter::smart(none), limit)));
            EXPECT_EQ(unfiltered, titles(copying.semanticSearch(phrase, std::nullopt, limit)));
            EXPECT_EQ(unfiltered, titles(copying.semanticSearch(phrase, DocumentFilter::smart(none), limit)));
            EXPECT_EQ(std::count(unfiltered.begin(), unfiltered.end(), "Dep"), 0);
        }
    }
    EXPECT_EQ(found("alpha"), (std::vector<std::string>{"B", "D", "F", "A", "E", "C"}));
    EXPECT_EQ(found("alpha", 2), (std::vector<std::string>{"B", "D"}));
}

TEST_F(SemanticQueriesTest, KindWordsMoveTheirKindUpWithoutFiltering) {
    addWithCosine({"/lib/p.md", "P", "first", 1'000'000, DocumentSource::documents, DocumentKind::plan},
                  0.60f);
    addWithCosine({"/lib/q.md", "Q", "second", 1'000'000, DocumentSource::documents, DocumentKind::note},
                  0.62f);
    EXPECT_EQ(found("alpha"), (std::vector<std::string>{"Q", "P"}));
    EXPECT_EQ(found("alpha plan"), (std::vector<std::string>{"P", "Q"}));
}

TEST_F(SemanticQueriesTest, SourcesFilterAndDatePhrasesListTheNewest) {
    const auto cursor = addWithCosine(
        {"/lib/c.md", "C", "from cursor", now - 2 * day, DocumentSource::cursor, DocumentKind::note}, 0.8f);
    addWithCosine(
        {"/lib/d.md", "D", "from claude", now - 1 * day, DocumentSource::claudeCode, DocumentKind::note},
        0.9f);
    addWithCosine({"/lib/old.md", "Old", "long ago", now - 30 * day}, 0.9f);
    setSummary(cursor, "what cursor wrote");

    EXPECT_EQ(found("Cursor alpha"), (std::vector<std::string>{"C"}));
    const auto recent = queries.semanticSearch("最近7天", std::nullopt, 10);
    EXPECT_EQ(titles(recent), (std::vector<std::string>{"D", "C"}));
    EXPECT_TRUE(recent[0].terms.empty());
    EXPECT_EQ(recent[1].snippet, "what cursor wrote");
    EXPECT_EQ(found("帮我找最近7天的", 1), (std::vector<std::string>{"D"}));
}

TEST_F(SemanticQueriesTest, WithoutVectorsForTheLanguageKeywordOrderDecides) {
    for (const char* name : {"a", "b", "c"})
        add({"/lib/" + std::string(name) + ".md", name, std::string("关于计划书的") + name + " 计划书 计划书",
             now});
    const auto keyword = queries.search("计划书", std::nullopt, 300, LibraryQueries::Snippets::omitted);
    ASSERT_EQ(keyword.size(), 3u);
    EXPECT_EQ(found("计划书"), titles(keyword));
}

TEST_F(SemanticQueriesTest, StoredVectorsAreReadAgainOnlyAfterAWrite) {
    addWithCosine({"/lib/a.md", "A", "first"}, 0.5f);
    const auto* before = queries.cachedEmbeddings(model, 3).values.data();
    ASSERT_EQ(queries.cachedEmbeddings(model, 3).ids.size(), 1u);
    EXPECT_EQ(queries.cachedEmbeddings(model, 3).values.data(), before); // no write: the same items
    addWithCosine({"/lib/b.md", "B", "second"}, 0.7f);
    EXPECT_EQ(queries.cachedEmbeddings(model, 3).ids.size(), 2u);
    EXPECT_EQ(found("alpha"), (std::vector<std::string>{"B", "A"}));
}

TEST_F(SemanticQueriesTest, SmartFoldersThatMatchByMeaningUseIt) {
    addWithCosine({"/lib/y.md", "Y", "nothing in common"}, 0.7f);
    SmartQuery query;
    query.text = "alpha";
    query.matchesMeaning = true;
    EXPECT_EQ(titles(queries.documents(DocumentFilter::smart(query), DocumentSort::modified, 100)),
              (std::vector<std::string>{"Y"}));
    query.matchesMeaning = false;
    EXPECT_TRUE(queries.documents(DocumentFilter::smart(query), DocumentSort::modified, 100).empty());
}

TEST_F(SemanticQueriesTest, AReaderOpenedBeforeAnyVectorsUsesThemOnceTheyAreStored) {
    // A reader that outlives training, as the MCP server does: opened on a library without
    // vectors it answers by keyword; once vectors are trained and documents embedded by the
    // library, its next search uses them, with no restart and no call other than the search.
    TextEmbedder readerEmbedder(std::make_shared<WordVectors>(folder / "later"));
    queries.useEmbedder(readerEmbedder);
    const auto keywordHit = add({"/lib/k.md", "K", "alpha once", now - day});
    const auto related = add({"/lib/r.md", "R", "nothing shared", now - day});
    EXPECT_EQ(found("alpha"), (std::vector<std::string>{"K"}));

    // The library's embedding loop (another embedder over the same folder) gets vectors and
    // stores the documents' vectors.
    folder.write("later/en.vec", "alpha 1 0\nnothing 0.9 0.1\n");
    TextEmbedder libraryEmbedder(std::make_shared<WordVectors>(folder / "later"));
    for (const auto& [id, body] :
         {std::pair(keywordHit, "alpha once"), std::pair(related, "nothing shared")}) {
        const auto embedding = libraryEmbedder.embed(body);
        ASSERT_TRUE(embedding);
        index.storeEmbeddings({{id, SHA256::hex(body), embedding->model, embedding->vector}});
    }
    EXPECT_EQ(found("alpha"), (std::vector<std::string>{"K", "R"}));
}

// A vector of `dimension` normally distributed components, scaled to length 1.
std::vector<float> randomUnitVector(std::mt19937& random, std::size_t dimension) {
    std::normal_distribution<float> normal;
    std::vector<float> vector(dimension);
    float squares = 0;
    for (float& component : vector) {
        component = normal(random);
        squares += component * component;
    }
    for (float& component : vector)
        component /= std::sqrt(squares);
    return vector;
}

// The code of any vector bounds its similarity with any query as the search computes it, in
// single precision: unit vectors of every length used, vectors with one large component or
// all equal ones, tiny and zero vectors. A vector that is not finite has no bounds at all.
TEST(VectorCode, BoundsHoldTheSinglePrecisionSimilarity) {
    std::mt19937 random(7);
    const auto unit = [&](std::size_t dimension) { return randomUnitVector(random, dimension); };
    for (const std::size_t dimension :
         {std::size_t{3}, std::size_t{64}, std::size_t{100}, std::size_t{300}}) {
        SCOPED_TRACE(dimension);
        std::vector<std::vector<float>> stored;
        for (int i = 0; i < 200; ++i)
            stored.push_back(unit(dimension));
        std::vector<float> spike(dimension, 1e-4f);
        spike[dimension / 2] = 1;
        std::vector<float> flat(dimension, 1.0f / std::sqrt(static_cast<float>(dimension)));
        std::vector<float> tiny(dimension, 1e-30f);
        stored.insert(stored.end(), {spike, flat, tiny, std::vector<float>(dimension, 0.0f)});
        double widest = 0;
        for (int q = 0; q < 20; ++q) {
            const std::vector<float> query = q == 0 ? flat : unit(dimension);
            for (const std::vector<float>& vector : stored) {
                float dot = 0;
                for (std::size_t i = 0; i < dimension; ++i)
                    dot += vector[i] * query[i];
                const Bytes code = VectorCode::encode(vector);
                const auto bounds = VectorCode::bounds(
                    std::string_view(reinterpret_cast<const char*>(code.data()), code.size()), query);
                ASSERT_TRUE(bounds);
                EXPECT_LE(bounds->low, dot);
                EXPECT_GE(bounds->high, dot);
                widest = std::max(widest, bounds->high - bounds->low);
            }
        }
        // Narrow enough to leave out most documents: a step of 1/127 of the largest component.
        EXPECT_LT(widest, 0.05);
    }
    std::vector<float> broken{0.5f, NAN, 0.5f};
    const Bytes code = VectorCode::encode(broken);
    const std::string_view view(reinterpret_cast<const char*>(code.data()), code.size());
    EXPECT_FALSE(VectorCode::bounds(view, std::vector<float>{1, 0, 0}));
    EXPECT_FALSE(VectorCode::bounds(view, std::vector<float>{1, 0})); // another length
    EXPECT_FALSE(VectorCode::bounds("", std::vector<float>{1, 0, 0}));
}

// A library of many documents whose vectors crowd together: equal vectors, vectors just around
// the similarity threshold, keyword hits among them, documents of another tier that would
// lead, vectors of another length, and vectors stored without a code.
class CrowdedVectorsTest : public QueriesTest {
protected:
    static constexpr std::size_t dimension = 24;
    const std::vector<std::string> words = {"river", "stone", "cloud", "paper", "lamp", "engine"};

    CrowdedVectorsTest() {
        std::mt19937 random(11);
        std::normal_distribution<float> normal;
        std::string vectors;
        for (const std::string& word : words) {
            vectors += word;
            for (std::size_t i = 0; i < dimension; ++i)
                vectors += " " + std::to_string(normal(random));
            vectors += "\n";
        }
        folder.write("vectors/en.vec", vectors);
        embedder = std::make_unique<TextEmbedder>(std::make_shared<WordVectors>(folder / "vectors"));
        queries.useEmbedder(*embedder);
        model = embedder->embed(words[0])->model;
    }

    // `count` documents; the i-th body names one of the words now and then, so that keyword
    // hits and similar vectors overlap.
    void addCrowd(int count) {
        std::mt19937 random(5);
        std::normal_distribution<float> normal;
        std::uniform_int_distribution<int> pick(0, 99);
        std::vector<DocumentUpsert> upserts;
        for (int i = 0; i < count; ++i) {
            TestDocument sample{
                "/lib/n" + std::to_string(i) + ".md", "N" + std::to_string(i),
                "note " + std::to_string(i) +
                    (i % 7 == 0 ? " " + words[static_cast<std::size_t>(i) % words.size()] : ""),
                now - day};
            if (i % 50 == 3) sample.tier = DocumentTier::dependency;
            upserts.push_back(upsert(sample));
        }
        index.apply(upserts, {});
        std::vector<EmbeddingEntry> entries;
        std::vector<float> previous;
        for (int i = 0; i < count; ++i) {
            const std::string path = "/lib/n" + std::to_string(i) + ".md";
            const auto stored = index.fingerprint(path);
            std::vector<float> vector;
            const int shape = pick(random);
            if (shape < 15 && !previous.empty()) {
                vector = previous; // equal similarities, ordered by position
            } else {
                // Mostly close to one word's direction, so that thousands clear the threshold.
                const auto word = embedder->embed(words[static_cast<std::size_t>(i) % words.size()]);
                vector = word->vector;
                const float spread = shape < 60 ? 0.6f : 1.5f;
                float squares = 0;
                for (float& component : vector) {
                    component += spread * normal(random) / std::sqrt(static_cast<float>(dimension));
                    squares += component * component;
                }
                for (float& component : vector)
                    component /= std::sqrt(squares);
            }
            if (shape == 99) vector.resize(dimension / 2);
            previous = vector;
            entries.push_back({stored->id, SHA256::hex("x"), model, vector});
        }
        index.storeEmbeddings(entries);
        // Rows of vectors stored without a code.
        Database(databasePath).run("UPDATE embeddings SET code = NULL WHERE document_id % 97 = 0");
    }

    static std::vector<std::int64_t> ids(const std::vector<SearchHit>& hits) {
        std::vector<std::int64_t> result;
        for (const SearchHit& hit : hits)
            result.push_back(hit.document.id);
        return result;
    }

    // Every question, at every limit, within no filter and within one that lists every
    // document: the connection that copies its reads gives the hits the full comparison gives.
    void expectTheSameHits(LibraryQueries& copying) {
        copying.useEmbedder(*embedder);
        SmartQuery none;
        for (const std::string phrase :
             {"river", "stone cloud", "paper lamp engine", "lamp", "engine river", "note"}) {
            for (const std::int64_t limit : {1, 3, 40, 250, 5000}) {
                SCOPED_TRACE(phrase + " limit " + std::to_string(limit));
                const auto expected = ids(queries.semanticSearch(phrase, std::nullopt, limit));
                EXPECT_EQ(ids(copying.semanticSearch(phrase, std::nullopt, limit)), expected);
                EXPECT_EQ(ids(copying.semanticSearch(phrase, DocumentFilter::smart(none), limit)),
                          ids(queries.semanticSearch(phrase, DocumentFilter::smart(none), limit)));
                if (limit == 40) {
                    EXPECT_EQ(expected.size(), 40u);
                }
            }
        }
    }

    std::unique_ptr<TextEmbedder> embedder;
    std::string model;
};

TEST_F(CrowdedVectorsTest, AProcessThatAsksOnceFindsWhatTheFullComparisonFinds) {
    addCrowd(3000);
    LibraryQueries copying(databasePath, LibraryQueries::FileReads::copied);
    expectTheSameHits(copying);
}

// An index of the format before the codes is searched by its full vectors; once the writer has
// opened it, every vector has its code and the hits stay the same.
TEST_F(CrowdedVectorsTest, AnIndexWithoutCodesIsSearchedAndGainsThemWhenTheWriterOpensIt) {
    addCrowd(600);
    takeIndexBackTo(databasePath, 10);
    {
        LibraryQueries copying(databasePath, LibraryQueries::FileReads::copied);
        expectTheSameHits(copying);
    }
    Database db(databasePath);
    Schema::migrate(db);
    EXPECT_EQ(Schema::userVersion(db), Schema::version);
    EXPECT_EQ(db.queryOne("SELECT count(*) FROM embeddings WHERE code IS NULL", {},
                          [](const Statement::Row& row) { return row.integer(0); }),
              0);
    LibraryQueries copying(databasePath, LibraryQueries::FileReads::copied);
    expectTheSameHits(copying);
}

// A process that asks once reads the vectors' codes and a few vectors, not every stored vector
// and the rows of their documents.
TEST_F(SemanticQueriesTest, AProcessThatAsksOnceReadsLessThanHalfOfTheStoredVectors) {
    constexpr int count = 4000;
    constexpr std::size_t dimension = 256;
    std::vector<DocumentUpsert> upserts;
    for (int i = 0; i < count; ++i)
        upserts.push_back(upsert({"/lib/v" + std::to_string(i) + ".md", "V", "words " + std::to_string(i)}));
    index.apply(upserts, {});
    std::mt19937 random(3);
    std::vector<EmbeddingEntry> entries;
    for (int i = 0; i < count; ++i) {
        std::vector<float> vector = randomUnitVector(random, dimension);
        vector[0] = 0.3f + 4 * std::fabs(vector[0]); // similar to "alpha", each to its own degree
        entries.push_back({index.fingerprint("/lib/v" + std::to_string(i) + ".md")->id, "h", "m", vector});
    }
    // The query's model, of the stored vectors' length.
    std::string vectors = "alpha 1";
    for (std::size_t i = 1; i < dimension; ++i)
        vectors += " 0";
    folder.write("wide/en.vec", vectors + "\n");
    TextEmbedder wide(std::make_shared<WordVectors>(folder / "wide"));
    const std::string wideModel = wide.embed("alpha")->model;
    for (auto& entry : entries)
        entry.model = wideModel;
    index.storeEmbeddings(entries);

    LibraryQueries copying(databasePath, LibraryQueries::FileReads::copied);
    copying.useEmbedder(wide);
    ASSERT_EQ(copying.schemaVersion(), Schema::version);
    const std::int64_t before = bytesRead();
    const auto hits = copying.semanticSearch("alpha", std::nullopt, 10);
    const std::int64_t read = bytesRead() - before;
    EXPECT_EQ(hits.size(), 10u);
    EXPECT_LT(read, static_cast<std::int64_t>(count * dimension * sizeof(float) / 2));
}

} // namespace
} // namespace quillet::testing
