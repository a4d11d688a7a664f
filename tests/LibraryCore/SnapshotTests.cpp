/*
 * Checks how earlier bodies of a document are encoded, stored, limited in number and pruned by
 * total size. The codec is tested alone first; the other tests write through the fixture's index
 * and look at the snapshots table through its reader. A body gets there in two ways: when apply
 * replaces it with another, or when it is saved on request. Tests that use the literal ids 1 and 2
 * rely on a fresh index that numbers documents from 1 in the order they are added.
 */
#include "IndexFixture.hpp"
#include "LibraryCore/Index/SnapshotCodec.hpp"

namespace quillet {
namespace {

using testing::IndexFixture;

TEST(SnapshotCodecTest, RoundTripsAndRefusesWhatItDidNotWrite) {
    // The long run of one letter makes the text certain to shrink, while the Chinese lines around
    // it show that multi-byte characters survive.
    const std::string text = "# 计划\n" + std::string(5000, 'x') + "\n结尾";
    const auto encoded = SnapshotCodec::encode(text);
    ASSERT_TRUE(encoded);
    EXPECT_LT(encoded->size(), text.size());
    EXPECT_EQ(SnapshotCodec::decode(*encoded), text);

    EXPECT_EQ(SnapshotCodec::decode(""), std::nullopt);
    EXPECT_EQ(SnapshotCodec::decode("plain text, not a frame"), std::nullopt);
    // A damaged frame gives nothing at all, not the part that could be read, so a decoded text is
    // a complete one.
    EXPECT_EQ(SnapshotCodec::decode(encoded->substr(0, encoded->size() - 3)), std::nullopt) << "truncated";
    EXPECT_EQ(SnapshotCodec::decode(*encoded + "x"), std::nullopt) << "trailing bytes";
}

class SnapshotTest : public IndexFixture {
protected:
    std::int64_t snapshotCount(std::int64_t id) {
        return integer("SELECT count(*) FROM snapshots WHERE document_id = ?", {id});
    }
};

TEST_F(SnapshotTest, AChangedDocumentKeepsItsEarlierBodyUpToTheSizeLimit) {
    struct Case {
        std::int64_t storedSize;
        std::int64_t expected;
    };
    // The limit is 1024 × 1024 = 1,048,576 bytes, inclusive; one byte more and no snapshot is
    // kept. It goes by the size recorded for the earlier version, as the body itself has only ten
    // bytes here.
    for (const Case& c : {Case{1'048'576, 1}, Case{1'048'577, 0}}) {
        SCOPED_TRACE(c.storedSize);
        const std::string path = "/n/" + std::to_string(c.storedSize) + ".md";
        index.apply({upsert(path, "first body", "", c.storedSize)}, {});
        index.apply({upsert(path, "second body")}, {});
        const std::int64_t id = idOf(path);
        ASSERT_EQ(snapshotCount(id), c.expected);
        if (c.expected == 0) continue;
        const auto data = reader.queryOne(
            "SELECT data, size, content_hash FROM snapshots WHERE document_id = ?", {id},
            [](const Statement::Row& row) {
                const Bytes bytes = row.blob(0);
                return std::tuple{std::string(bytes.begin(), bytes.end()), row.integer(1), row.text(2)};
            });
        EXPECT_EQ(SnapshotCodec::decode(std::get<0>(*data)), "first body");
        // Size and hash describe the plain text, not the encoded data: "first body" is 10 bytes
        // long.
        EXPECT_EQ(std::get<1>(*data), 10);
        EXPECT_EQ(std::get<2>(*data), SHA256::hex("first body"));
    }
}

TEST_F(SnapshotTest, SavingKeepsTwentyPerDocumentAndRefreshesAKnownHash) {
    index.apply({upsert("/n/a.md", "body")}, {});
    // The body never changes, so it is the given hash that makes each save a separate snapshot.
    // Times run from 100 to 120, and the 21st save pushes out h0, the one from 100.
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(index.saveSnapshotOfIndexedBody(1, "h" + std::to_string(i), 100 + i));
    EXPECT_EQ(snapshotCount(1), 20);
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots WHERE content_hash = 'h0'"), 0) << "the oldest went";

    // h5 was saved at 105. Saving the same hash again moves its time to 500 and adds no second
    // row, so nothing else is pushed out.
    ASSERT_TRUE(index.saveSnapshotOfIndexedBody(1, "h5", 500));
    EXPECT_EQ(snapshotCount(1), 20);
    EXPECT_EQ(integer("SELECT created_at FROM snapshots WHERE content_hash = 'h5'"), 500);

    index.apply({upsert("/n/empty.md", "")}, {});
    EXPECT_FALSE(index.saveSnapshotOfIndexedBody(2, "h", 1)) << "an empty body is no snapshot";
}

TEST_F(SnapshotTest, PruningRemovesTheOldestUntilNineTenthsOfTheCap) {
    index.apply({upsert("/n/a.md", "body")}, {});
    // Times fall from 10 for h0 to 6 for h4, so the rows inserted last are the oldest. Pruning by
    // insertion order would remove the wrong ones. The data is raw filler that bypasses the codec,
    // which keeps each row at exactly 300 bytes.
    for (int i = 0; i < 5; ++i)
        reader.run("INSERT INTO snapshots (document_id, content_hash, data, size, created_at) VALUES (1, ?, "
                   "?, 300, ?)",
                   {"h" + std::to_string(i), Bytes(300, 0x41), 10 - i});
    index.pruneSnapshotsIfNeeded(1500);
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots"), 5) << "at the cap nothing goes";

    index.pruneSnapshotsIfNeeded(1000); // 1500 stored, target 900: at least 600 bytes go
    EXPECT_EQ(integer("SELECT SUM(LENGTH(data)) FROM snapshots"), 900);
    EXPECT_EQ(integer("SELECT count(*) FROM snapshots WHERE content_hash IN ('h3', 'h4')"), 0)
        << "the oldest by creation time go first";
}

} // namespace
} // namespace quillet
