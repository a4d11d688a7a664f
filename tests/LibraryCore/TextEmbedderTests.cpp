/*
 * Runs TextEmbedder against small word-vector files whose sums can be worked out by hand. A
 * fixture writes an English and a Chinese file into a temporary folder and opens them as one
 * shared WordVectors, from which each test builds its embedder. Text goes in, and an optional
 * embedding comes out, carrying a vector and the identifier of the model that made it. The tests
 * cover the arithmetic, the empty answers, the length limit, the choice of language and files that
 * change while an embedder is in use.
 */
#include "LibraryCore/Queries/TextEmbedder.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::TemporaryDirectory;
using Language = TextEmbedder::Language;

// Each test gets its own fixture object, so rewriting or removing a vector file in one test leaves
// the others alone.
class TextEmbedderTest : public ::testing::Test {
protected:
    // The English file starts with a count line and the Chinese one does not, so both forms are
    // read. The two also differ in dimension, three against two.
    TextEmbedderTest() {
        folder.write("en.vec", "3 3\n"
                               "apple 1 0 0\n"
                               "banana 0 2 0\n"
                               "cherry 0 0 3\n");
        folder.write("zh-Hans.vec", "汽车 1 0\n"
                                    "轿车 0 1\n");
        vectors = std::make_shared<WordVectors>(folder.path());
    }

    // Builds the expected identifier from the file's current fingerprint, so call it after the
    // last write. The language must have a source, because the pointer is dereferenced directly.
    std::string model(const char* language) {
        return "nl-word-" + std::string(language) + "@" + vectors->source(language)->fingerprint();
    }

    // Declared before vectors and so destroyed after them.
    TemporaryDirectory folder;
    std::shared_ptr<WordVectors> vectors;
};

// The ASSERT lines leave only this helper when they fail; the calling test runs on.
void expectVector(const std::optional<TextEmbedder::Embedding>& embedding, std::vector<float> expected) {
    ASSERT_TRUE(embedding);
    ASSERT_EQ(embedding->vector.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(embedding->vector[i], expected[i], 1e-6f);
}

TEST_F(TextEmbedderTest, SumsDistinctWordVectorsToUnitLength) {
    TextEmbedder embedder(vectors);
    // Repeats and letter case do not count: apple once, banana once.
    const auto embedding = embedder.embed("Apple banana APPLE apple, durian!");
    // apple (1,0,0) plus banana (0,2,0) is (1,2,0), whose length is √5. The unknown word durian
    // adds nothing.
    expectVector(embedding, {1 / std::sqrt(5.0f), 2 / std::sqrt(5.0f), 0});
    EXPECT_EQ(embedding->model, model("en"));

    const auto chinese = embedder.embed("汽车和轿车");
    expectVector(chinese, {1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f)});
    EXPECT_EQ(chinese->model, model("zh-Hans"));
}

TEST_F(TextEmbedderTest, TextsWithoutKnownWordsGiveNothing) {
    TextEmbedder embedder(vectors);
    for (const char* text : {"", "durian elderberry", "!!! ... ???", "火车"}) {
        EXPECT_FALSE(embedder.embed(text)) << text;
    }
    TemporaryDirectory empty;
    TextEmbedder withoutVectors(std::make_shared<WordVectors>(empty.path()));
    EXPECT_FALSE(withoutVectors.embed("apple"));
    EXPECT_TRUE(withoutVectors.currentModels().empty());
}

TEST_F(TextEmbedderTest, OnlyTheFirst2000CharactersCount) {
    TextEmbedder embedder(vectors);
    // "apple " is 6 characters and 1994 more make 2000, so the last word starts just past the
    // limit.
    const std::string start = "apple " + std::string(1994, 'x');
    EXPECT_EQ(embedder.embed(start + " banana"), embedder.embed(start + " cherry"));
    EXPECT_NE(embedder.embed("apple banana"), embedder.embed("apple cherry"));
}

// The fourth text has one CJK character among 49, far below the limit.
TEST(TextEmbedderLanguage, MoreThanOneCJKScalarInTenIsChinese) {
    const struct {
        const char* text;
        Language expected;
    } cases[] = {
        {"", Language::english},
        {"中文abcdefgh", Language::simplifiedChinese}, // 2 of 10
        {"今天我们讨论了搜索的计划", Language::simplifiedChinese},
        // one in ten is not enough: the recogniser decides, and sees English
        {"中 the quick brown fox jumps over the lazy dog and", Language::english},
        {"The index keeps one row per document and its vector.", Language::english},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextEmbedder::language(c.text), c.expected) << c.text;
}

TEST_F(TextEmbedderTest, ChangedVectorsChangeTheModelIdentifierWithoutARefreshCall) {
    // No refresh() anywhere below: a long-running process notices changed files by itself.
    TextEmbedder embedder(vectors);
    const auto before = embedder.embed("apple");
    ASSERT_TRUE(before);
    // Both languages are listed although only English text has been embedded so far.
    EXPECT_EQ(embedder.currentModels(), (std::vector<std::string>{model("zh-Hans"), model("en")}));

    // The user replaces the file: vectors of the new source never share the old identifier.
    folder.write("en.vec", "apple 0 1 0\n");
    const auto after = embedder.embed("apple");
    ASSERT_TRUE(after);
    EXPECT_NE(after->model, before->model);
    expectVector(after, {0, 1, 0});

    // A language found without vectors is not written off: it gains them without a restart.
    std::filesystem::remove(folder / "zh-Hans.vec");
    EXPECT_FALSE(embedder.embed("汽车"));
    EXPECT_FALSE(embedder.embed("汽车"));
    folder.write("zh-Hans.vec", "汽车 1 0\n");
    EXPECT_TRUE(embedder.embed("汽车"));
}

} // namespace
} // namespace quillet
