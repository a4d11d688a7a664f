#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "QueriesFixture.hpp"

#include <cmath>
#include <limits>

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

} // namespace
} // namespace quillet::testing
