/*
 * Checks how text is cut into words and how word vectors are looked up, whether they come from a
 * user's text file, a model trained on a corpus or a stored binary file. A test typically writes
 * files into a temporary folder, builds a WordVectors on it and asks source() for a language, then
 * compares vectors, dimension and fingerprint. Once a source has been asked for, a changed file is
 * expected to show only after refresh(). The fixture trains one model that its tests share, and
 * the helpers near the end build and read raw bytes, so that old and damaged files can be made by
 * hand.
 */
#include "Platform/SHA256.hpp"
#include "Platform/WordTokenizer.hpp"
#include "Platform/WordVectors.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstring>
#include <fasttext/fasttext.h>
#include <gtest/gtest.h>
#include <sstream>

namespace quillet {
namespace {

using testing::TemporaryDirectory;

TEST(WordTokenizer, KeepsWordsAndSegmentsChinese) {
    // The apostrophe inside "It's" stays part of the word, while the free-standing "--" and the
    // punctuation yield no entry at all.
    WordTokenizer english("en");
    EXPECT_EQ(english.words("Hello, world! It's 2024 -- ok?"),
              (std::vector<std::string>{"Hello", "world", "It's", "2024", "ok"}));
    WordTokenizer chinese("zh");
    // Chinese runs are split by ICU's dictionary, never into single characters throughout.
    EXPECT_EQ(chinese.words("汽车和轿车，都是交通工具。"),
              (std::vector<std::string>{"汽车", "和", "轿车", "都是", "交通工具"}));
    EXPECT_TRUE(english.words("  ... ！？ ").empty());
    // Malformed bytes read as U+FFFD and never split a word's sequence.
    EXPECT_EQ(english.words(std::string("ab\xff"
                                        "cd ef")),
              (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST(WordVectors, ReadsTheUsersVectorFile) {
    TemporaryDirectory folder;
    // The header promises four words of dimension 3, but two rows are unusable. The file must
    // still load, so the header's count is not held against the rows that survive.
    folder.write("en.vec", "4 3\n"
                           "apple 1 0 0\n"
                           "pear 0 1\n"   // wrong length: skipped
                           "plum 0 x 1\n" // not a number: skipped
                           "kiwi 0.5 -0.5 2e-1\n");
    WordVectors vectors(folder.path());
    const auto source = vectors.source("en");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->dimension(), 3u);
    EXPECT_EQ(source->vector("kiwi"), (std::vector<float>{0.5f, -0.5f, 0.2f}));
    EXPECT_FALSE(source->vector("pear"));
    EXPECT_FALSE(source->vector("plum"));
    // The fingerprint has a fixed length of 16 characters, whatever the file holds.
    EXPECT_EQ(source->fingerprint().size(), 16u);
    EXPECT_FALSE(vectors.source("zh-Hans"));
}

TEST(WordVectors, AFileWithoutHeaderOrVectorsIsHandled) {
    TemporaryDirectory folder;
    // With no header, the dimension has to come from the row itself: two numbers after the word
    // give 2.
    folder.write("en.vec", "apple 1 2\n");
    // A header alone is not enough: it announces three words, none follow, and the language has no
    // source.
    folder.write("zh-Hans.vec", "3 2\n\n");
    WordVectors vectors(folder.path());
    ASSERT_TRUE(vectors.source("en"));
    EXPECT_EQ(vectors.source("en")->vector("apple"), (std::vector<float>{1, 2}));
    EXPECT_FALSE(vectors.source("zh-Hans"));
}

TEST(WordVectors, RefreshNoticesChangedFilesAndAdvancesTheGeneration) {
    TemporaryDirectory folder;
    WordVectors vectors(folder.path());
    // Asking before the file exists means the later refresh() has to overturn an empty answer, not
    // merely serve a first lookup.
    EXPECT_FALSE(vectors.source("en"));
    const auto before = vectors.generation();
    vectors.refresh();
    EXPECT_EQ(vectors.generation(), before); // nothing changed

    folder.write("en.vec", "apple 1 0\n");
    vectors.refresh();
    EXPECT_GT(vectors.generation(), before);
    // This source is held across the next refresh() and asked for its fingerprint afterwards, so
    // it must stay usable once a newer one has replaced it.
    const auto first = vectors.source("en");
    ASSERT_TRUE(first);

    // The row grows from two numbers to three, so the dimension alone shows whether the new text
    // was read.
    folder.write("en.vec", "apple 0 1 0\n");
    vectors.refresh();
    const auto second = vectors.source("en");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->dimension(), 3u);
    EXPECT_NE(first->fingerprint(), second->fingerprint());
}

// Builds 240 lines, six sentences repeated 40 times. "kitten" stands in two of them and so occurs
// 80 times. The text is the same on every call, which the exact comparison of two trainings relies
// on.
std::string trainingCorpus() {
    std::ostringstream corpus;
    const char* lines[] = {"the car drove down the road fast",        "an automobile drove down the street",
                           "the car and the automobile are the same", "cats sleep on the warm sofa",
                           "a kitten sleeps on the sofa all day",     "the cat and the kitten play"};
    for (int repeat = 0; repeat < 40; ++repeat)
        for (const char* line : lines)
            corpus << line << '\n';
    return corpus.str();
}

// Whatever is not set here keeps the default of TrainingOptions. The reference trainer in
// StoredVectorsAreTheTrainersVectors repeats these four numbers by hand, so a change here needs
// the same change there.
WordVectors::TrainingOptions smallModel() {
    WordVectors::TrainingOptions options;
    options.dimension = 8;
    options.epochs = 2;
    options.minCount = 1;
    options.buckets = 2000;
    return options;
}

// Training costs about a second whatever the corpus, so the suite trains once and the tests
// copy the stored model where they change things.
class TrainedWordVectors : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite. The order matters: the corpus
    // needs the folder, and training needs the corpus. train() gives an empty optional when it
    // fails, so tests must check fingerprint_ before reading it.
    static void SetUpTestSuite() {
        folder_ = new TemporaryDirectory;
        corpus_ = folder_->write("corpus.txt", trainingCorpus());
        vectors_ = new WordVectors(*folder_ / "vectors");
        fingerprint_ = vectors_->train("en", corpus_, smallModel());
    }
    static void TearDownTestSuite() {
        // The provider goes first, while the folder it works in still exists.
        delete vectors_;
        delete folder_;
    }

    // A fresh provider whose folder holds a copy of the trained model.
    static std::unique_ptr<WordVectors> copyOfTrained(const std::filesystem::path& into) {
        // No source is asked for before the model is in place, so the first source() call finds it
        // without a refresh(). copy_file throws if the target exists, so the folder must not
        // already hold a trained English model.
        auto copy = std::make_unique<WordVectors>(into);
        std::filesystem::create_directories(into);
        std::filesystem::copy_file(vectors_->trainedModelPath("en"), copy->trainedModelPath("en"));
        return copy;
    }

    // Static because the suite's set-up is static, and inline so that no definition outside the
    // class is needed. The tests share these objects, so a test that changes files works on
    // copyOfTrained() instead.
    static inline TemporaryDirectory* folder_ = nullptr;
    static inline std::filesystem::path corpus_;
    static inline WordVectors* vectors_ = nullptr;
    static inline std::optional<std::string> fingerprint_;
};

TEST_F(TrainedWordVectors, TrainingRepeatsExactlyAndGivesSubwordVectors) {
    ASSERT_TRUE(fingerprint_);
    const auto source = vectors_->source("en");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->fingerprint(), *fingerprint_);
    EXPECT_EQ(source->dimension(), 8u);
    EXPECT_TRUE(source->vector("automobile"));
    EXPECT_TRUE(source->vector("automobiles")); // unseen, but its n-grams were seen
    EXPECT_FALSE(source->vector("qqqqqqq"));    // nothing of it was ever trained

    // One thread and a fixed seed: the same corpus gives the same model, byte for byte.
    WordVectors again(folder_->path() / "again");
    // Both sides are optionals, and two empty ones would compare equal. The assertion on
    // fingerprint_ at the top rules that out.
    EXPECT_EQ(again.train("en", corpus_, smallModel()), fingerprint_);
}

TEST_F(TrainedWordVectors, StoredVectorsAreTheTrainersVectors) {
    // The stored form computes n-grams itself; a trainer run with the same arguments must give
    // the same vectors for the vocabulary.
    fasttext::Args args;
    args.input = corpus_.string();
    args.model = fasttext::model_name::sg;
    args.loss = fasttext::loss_name::ns;
    args.dim = 8;
    args.epoch = 2;
    args.minCount = 1;
    // Window, n-gram lengths and seed are not part of smallModel(), so these values must agree
    // with what train() uses when left to its defaults. If one drifts, the vectors below differ.
    args.ws = 5;
    args.minn = 3;
    args.maxn = 6;
    args.bucket = 2000;
    args.seed = 1;
    // Several fastText threads update the same weights in no fixed order, which would make the
    // comparison unrepeatable.
    args.thread = 1;
    args.verbose = 0;
    fasttext::FastText reference;
    reference.train(args);
    const auto source = vectors_->source("en");
    ASSERT_TRUE(source);
    for (const char* word : {"car", "automobile", "kitten", "sofa", "the"}) {
        fasttext::Vector expected(8);
        // fastText averages the word's own row with the rows of its n-grams, so a match also shows
        // that the stored form hashes n-grams to the same rows.
        reference.getWordVector(expected, word);
        const auto actual = source->vector(word);
        ASSERT_TRUE(actual) << word;
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR((*actual)[i], expected[i], 1e-6) << word;
    }
}

TEST_F(TrainedWordVectors, TheUsersFileOverridesTheTrainedModel) {
    TemporaryDirectory folder;
    const auto vectors = copyOfTrained(folder.path());
    // Shows that the trained model answers first; otherwise the override below would prove
    // nothing.
    EXPECT_EQ(vectors->source("en")->fingerprint(), *fingerprint_);
    // Two numbers against the model's eight: the dimension tells which of the two sources
    // answered.
    folder.write("en.vec", "car 1 0\n");
    vectors->refresh();
    EXPECT_TRUE(vectors->hasUserVectors("en"));
    EXPECT_EQ(vectors->source("en")->dimension(), 2u);
}

TEST_F(TrainedWordVectors, CancelledOrImpossibleTrainingKeepsThePreviousModel) {
    TemporaryDirectory folder;
    const auto vectors = copyOfTrained(folder.path());
    // Only blanks and line ends, so there is no word to train on.
    const auto empty = folder.write("empty.txt", "\n \n");
    EXPECT_FALSE(vectors->train("en", empty, smallModel()));
    // The callback asks to stop the first time it is called.
    EXPECT_FALSE(vectors->train("en", corpus_, smallModel(), [] { return true; }));
    EXPECT_EQ(vectors->source("en")->fingerprint(), *fingerprint_);
    // Neither failed run may leave files behind: a name containing ".partial" or starting with a
    // dot counts as a leftover. The model and empty.txt pass.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".partial") == std::string::npos && !name.starts_with("."))
            << "a scratch file is left: " << name;
    }
}

TEST_F(TrainedWordVectors, TrainingOnSeveralThreadsGivesAUsableModel) {
    TemporaryDirectory folder;
    WordVectors vectors(folder.path());
    auto options = smallModel();
    // With several threads the weights vary from run to run, so only the dimension and the
    // presence of a word are checked, never a fingerprint.
    options.threads = 3;
    ASSERT_TRUE(vectors.train("en", corpus_, options));
    const auto source = vectors.source("en");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->dimension(), 8u);
    EXPECT_TRUE(source->vector("kitten"));
}

// Writes each number as four bytes, lowest first, whatever the machine's own order: 0x3f800000
// becomes 00 00 80 3f.
std::string bytesOf(std::initializer_list<std::uint32_t> values) {
    std::string bytes;
    for (std::uint32_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    return bytes;
}

// Copies the bytes because the offset need not be aligned for a 32-bit read. The result is in the
// machine's byte order, so it matches bytesOf() on little-endian machines. The caller must keep
// offset + 4 within the string.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

TEST(WordVectors, TheUsersFileIsConvertedOnceAndMapped) {
    TemporaryDirectory folder;
    // The words are deliberately out of alphabetical order, so lookups work only if the conversion
    // sorts them.
    folder.write("en.vec", "2 3\nzebra 0 0 1\napple 1 0 0\nmango 0 1 0\n");
    const auto converted = folder / "user-en.wordvectors";
    std::string fingerprint;
    {
        // This provider ends with the block, so the next one has nothing but the files to start
        // from.
        WordVectors vectors(folder.path());
        const auto source = vectors.source("en");
        ASSERT_TRUE(source);
        fingerprint = source->fingerprint();
        ASSERT_TRUE(std::filesystem::exists(converted));
    }
    // Another process maps the converted file as it is: its bytes stay untouched, and words
    // listed in any order are found in the sorted table.
    const std::string before = TemporaryDirectory::read(converted);
    // The time is compared as well as the bytes, because a second conversion could write identical
    // content and go unnoticed.
    const auto time = std::filesystem::last_write_time(converted);
    WordVectors vectors(folder.path());
    const auto source = vectors.source("en");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->fingerprint(), fingerprint);
    EXPECT_EQ(std::filesystem::last_write_time(converted), time);
    EXPECT_EQ(TemporaryDirectory::read(converted), before);
    for (const auto& [word, expected] : std::vector<std::pair<std::string, std::vector<float>>>{
             {"apple", {1, 0, 0}}, {"mango", {0, 1, 0}}, {"zebra", {0, 0, 1}}})
        EXPECT_EQ(source->vector(word), expected) << word;
    // These probe the edges of a search in the sorted table: "", "a" and "appl" sort before
    // "apple", "apples" falls between "apple" and "mango", and "zzz" comes after "zebra". Prefixes
    // must not count as matches.
    for (const char* absent : {"", "a", "appl", "apples", "zzz"})
        EXPECT_FALSE(source->vector(absent)) << absent;

    // An edited text file is converted again, and refresh() notices it.
    folder.write("en.vec", "apple 0 0 2\n");
    vectors.refresh();
    const auto edited = vectors.source("en");
    ASSERT_TRUE(edited);
    EXPECT_NE(edited->fingerprint(), fingerprint);
    EXPECT_EQ(edited->vector("apple"), (std::vector<float>{0, 0, 2}));
    // The new conversion replaces the old table rather than adding to it.
    EXPECT_FALSE(edited->vector("mango"));
}

TEST(WordVectors, AModelOfTheEarlierFormatIsUpgradedInPlaceKeepingItsFingerprint) {
    TemporaryDirectory folder;
    // Dimension 2, no subwords, two words (unsorted) and no n-gram rows.
    std::string legacy = "QWV1" + bytesOf({2, 0, 0, 1, 2, 0});
    // A word is stored as its length, its letters and then one 32-bit float per dimension, given
    // here by bit pattern: 0x3f800000 is 1.0 and 0x40000000 is 2.0. After the 28-byte header
    // "pear" takes 16 bytes, so "fig" starts at 44 and its floats at the odd offset 51.
    legacy += bytesOf({4}) + "pear" + bytesOf({0x3f800000, 0}); // pear (1, 0)
    legacy += bytesOf({3}) + "fig" + bytesOf({0, 0x40000000});  // fig (0, 2)
    const auto file = folder.write("trained-en.wordvectors", legacy);
    WordVectors vectors(folder.path());
    const auto source = vectors.source("en");
    ASSERT_TRUE(source);
    // The fingerprint is the start of the old file's SHA-256. The upgrade changes the bytes, so
    // the value has to be carried over instead of computed again from the new file.
    EXPECT_EQ(source->fingerprint(), SHA256::hex(legacy).substr(0, 16));
    EXPECT_EQ(source->vector("pear"), (std::vector<float>{1, 0}));
    EXPECT_EQ(source->vector("fig"), (std::vector<float>{0, 2}));
    // Asking for the source was enough to rewrite the file on disk.
    EXPECT_EQ(TemporaryDirectory::read(file).substr(0, 4), "QWV2");
    // The upgraded file reads the same in the next process, and the upgrade is no change.
    vectors.refresh();
    EXPECT_EQ(vectors.source("en")->fingerprint(), source->fingerprint());
    WordVectors next(folder.path());
    EXPECT_EQ(next.source("en")->fingerprint(), source->fingerprint());
}

TEST_F(TrainedWordVectors, ADamagedMappedModelIsNoSourceAndNeverReadsOutsideTheFile) {
    const std::string good = TemporaryDirectory::read(vectors_->trainedModelPath("en"));
    ASSERT_EQ(good.substr(0, 4), "QWV2");
    // The word count follows the magic and four 32-bit numbers: 4 + 4 * 4 = 20.
    const std::uint32_t wordCount = u32At(good, 20);
    struct Case {
        const char* fault;
        std::string bytes;
        bool loads;
    };
    std::string hugeCount = good;
    // Four bytes replace four, so the file keeps its size and the count is the only thing wrong
    // with it.
    hugeCount.replace(20, 4, bytesOf({0x7fffffffu}));
    std::string badOffset = good; // the first word's text offset points far past the text
    // The header takes 72 bytes, so the first word entry begins here.
    badOffset.replace(72, 4, bytesOf({0x7ffffff0u}));
    std::string badFingerprint = good;
    badFingerprint[32] = 'Z';
    // The first five cases must be refused on loading. The last one loads, so a bad entry has to
    // be caught when a word is looked up.
    const std::vector<Case> cases = {
        {"truncated by a byte", good.substr(0, good.size() - 1), false},
        {"a byte too many", good + '\0', false},
        {"only the header", good.substr(0, 72), false},
        {"a word count beyond the file", hugeCount, false},
        {"a fingerprint that is no hexadecimal", badFingerprint, false},
        {"a word entry outside the text", badOffset, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TemporaryDirectory folder;
        folder.write("trained-en.wordvectors", c.bytes);
        WordVectors vectors(folder.path());
        const auto source = vectors.source("en");
        EXPECT_EQ(static_cast<bool>(source), c.loads);
        if (source)
            for (const char* word : {"car", "the", "automobile"})
                (void)source->vector(word); // must stay inside the mapping (ASan watches)
    }
    EXPECT_GT(wordCount, 0u);
}

TEST(WordVectors, ADamagedModelFileIsNoSource) {
    TemporaryDirectory folder;
    // The provider exists before the file does, but its first source() call comes after the write,
    // so no refresh() is needed.
    WordVectors vectors(folder.path());
    // The right magic with a word count far beyond the file's size.
    std::string bytes = "QWV1";
    // The fifth number claims 2147483647 words, yet the file ends after these 28 bytes.
    for (std::uint32_t value : {8u, 3u, 6u, 2000u, 0x7fffffffu, 0u})
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    folder.write("trained-en.wordvectors", bytes);
    EXPECT_FALSE(vectors.source("en"));
}

} // namespace
} // namespace quillet
