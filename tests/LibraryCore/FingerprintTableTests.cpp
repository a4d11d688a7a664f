/*
 * Fills one table with 10,004 paths and then looks each of them up again. The test relies on paths
 * being compared byte for byte, on entries keeping their address while the table grows, and on
 * `find` handing out the table's own entry and not a copy.
 */
#include "LibraryCore/Index/FingerprintTable.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillet;

// Enough entries to fill several chunks and grow the slots many times, a path longer than a
// text block, the empty path, and paths that differ only in their last byte.
TEST(FingerprintTable, FindsEveryPathAddedAndNothingElseWhileItGrows) {
    FingerprintTable table;
    std::vector<std::string> paths;
    for (int k = 0; k < 10000; ++k)
        paths.push_back("/library/folder-" + std::to_string(k % 97) + "/note-" + std::to_string(k) + ".md");
    paths.push_back(std::string(100 * 1024, 'x'));
    paths.push_back("");
    paths.push_back("/a/b.md");
    paths.push_back("/a/b.mD");

    std::vector<const FingerprintTable::Entry*> first;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        // The fingerprint is made from k, so an entry found under the wrong path would give itself
        // away. Halves are exact in a double, so comparing with == is sound.
        table.add(paths[k],
                  Fingerprint{static_cast<std::int64_t>(k + 1), static_cast<std::int64_t>(k), 0.5 * k});
        if (k == 0) first.push_back(table.find(paths[0]));
    }
    ASSERT_EQ(table.size(), paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const FingerprintTable::Entry* entry = table.find(paths[k]);
        ASSERT_TRUE(entry) << k;
        EXPECT_EQ(entry->path(), paths[k]);
        EXPECT_EQ(entry->print,
                  (Fingerprint{static_cast<std::int64_t>(k + 1), static_cast<std::int64_t>(k), 0.5 * k}));
    }
    EXPECT_EQ(table.find(paths[0]), first[0]) << "entries never move";
    // Near misses: a stored path less its last byte, one with a byte more, a note number one past
    // the last, and a prefix of the very long path.
    for (const char* absent : {"/a/b.m", "/a/b.md/", "/library/folder-1/note-10000.md", "x"})
        EXPECT_FALSE(table.find(absent)) << absent;
    EXPECT_FALSE(FingerprintTable().find("/a/b.md"));
    FingerprintTable emptyFirst;
    // An empty path must be found as an entry like others, even when it is the first.
    emptyFirst.add("", Fingerprint{1, 2, 3});
    EXPECT_TRUE(emptyFirst.find(""));

    table.find("/a/b.md")->marked = true;
    EXPECT_TRUE(table.find("/a/b.md")->marked);
    EXPECT_FALSE(table.find("/a/b.mD")->marked);
}
