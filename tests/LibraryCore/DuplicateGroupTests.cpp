/*
 * Pins down the order in which duplicate documents are ranked, which paths count as copies, and
 * how a group splits into a keeper and the rest. The helpers build records in memory and reduce
 * ranked lists to their ids, so each expectation is a short list of numbers. The paths are only
 * text; no test here opens a file. The ranking tests feed the same records in several orders,
 * because the result may depend on the records alone.
 */
#include "LibraryCore/Models/DuplicateGroup.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace quillet;

namespace {

DocumentRecord record(std::int64_t id, std::string path, DocumentSource source = DocumentSource::documents,
                      std::optional<double> openedAt = std::nullopt) {
    DocumentRecord document;
    document.id = id;
    document.path = std::move(path);
    document.source = source;
    if (openedAt) document.openedAt = Date{*openedAt};
    return document;
}

std::vector<std::int64_t> idsOf(const std::vector<DocumentRecord>& records) {
    std::vector<std::int64_t> ids;
    for (const auto& r : records)
        ids.push_back(r.id);
    return ids;
}

} // namespace

TEST(DuplicateGroupRanking, EachRuleDecidesBeforeTheNext) {
    const double yesterday = Date::now().secondsSince1970 - 86400;
    struct Case {
        const char* name;
        std::vector<DocumentRecord> records;
        std::vector<std::int64_t> expected;
    };
    // The cases go down the rules in order. In the first, record 1 was opened and carries no copy
    // marker, yet its source puts it last. In the last, "e" with a combining accent makes the path
    // 9 bytes and 8 code points but 7 visible characters, against 8 for the other; counting code
    // points would tie the lengths and path order would put record 1 first.
    const std::vector<Case> cases = {
        {"downloads rule beats the copy rule and opening",
         {record(1, "/home/u/Downloads/plan.md", DocumentSource::downloads, yesterday),
          record(2, "/home/u/notes/plan copy.md", DocumentSource::documents)},
         {2, 1}},
        {"a folder named Backups marks a copy",
         {record(1, "/home/u/Backups/plan.md"), record(2, "/home/u/Work/plan.md")},
         {2, 1}},
        {"upper-case and Chinese markers count",
         {record(1, "/n/PLAN-COPY.md"), record(2, "/n/计划副本.md"), record(3, "/n/much-longer-name.md")},
         {3, 2, 1}},
        {"opened at any time beats never opened",
         {record(1, "/n/a.md"), record(2, "/n/longer-name.md", DocumentSource::documents, 1.0)},
         {2, 1}},
        {"later opening first",
         {record(1, "/n/a.md", DocumentSource::documents, 100),
          record(2, "/n/b.md", DocumentSource::documents, 200)},
         {2, 1}},
        {"shorter path when nothing else differs",
         {record(1, "/n/project/plan.md"), record(2, "/n/plan.md")},
         {2, 1}},
        {"path order when the lengths match", {record(1, "/n/b.md"), record(2, "/n/a.md")}, {2, 1}},
        {"length counts characters, not bytes", {record(1, "/n/ab.md"), record(2, "/n/e\u0301.md")}, {2, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idsOf(DuplicateGroup::ranked(c.records)), c.expected) << c.name;
        // A tie left undecided would show here, since the two records would then keep the order
        // they came in.
        auto reversed = c.records;
        std::reverse(reversed.begin(), reversed.end());
        EXPECT_EQ(idsOf(DuplicateGroup::ranked(reversed)), c.expected) << c.name << " (reversed input)";
    }
}

TEST(DuplicateGroupRanking, ResultDoesNotDependOnInputOrder) {
    std::vector<DocumentRecord> records = {
        record(1, "/n/x.md", DocumentSource::downloads),
        record(2, "/n/backup/x.md"),
        record(3, "/n/deep/x.md", DocumentSource::documents, 50),
        record(4, "/n/x.md", DocumentSource::documents, 50),
        record(5, "/n/y.md"),
        record(6, "/n/z.md"),
    };
    // 4 and 3 were both opened at 50, so the shorter path leads (7 characters against 12). 5 and 6
    // were never opened and go by path. 2 has a marker in its folder name, and 1 comes from the
    // downloads, which outweighs everything else.
    const std::vector<std::int64_t> expected = {4, 3, 5, 6, 2, 1};
    // next_permutation returns false once it wraps round to the smallest order, so only a start
    // from there visits all 720 orders.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    do {
        ASSERT_EQ(idsOf(DuplicateGroup::ranked(records)), expected);
    } while (std::next_permutation(records.begin(), records.end(),
                                   [](const auto& a, const auto& b) { return a.id < b.id; }));
}

TEST(DuplicateGroupRanking, CopyMarkersAreSubstringsOfTheWholePath) {
    EXPECT_TRUE(DuplicateGroup::looksLikeCopy("/home/u/Backups/plan.md"));
    EXPECT_TRUE(DuplicateGroup::looksLikeCopy("/home/u/notes/plan (拷贝).md"));
    EXPECT_TRUE(DuplicateGroup::looksLikeCopy("/home/u/备份/plan.md"));
    EXPECT_TRUE(DuplicateGroup::looksLikeCopy("/home/u/copyediting/plan.md")) << "a plain substring match";
    EXPECT_FALSE(DuplicateGroup::looksLikeCopy("/home/u/Work/plan.md"));
}

TEST(DuplicateGroup, KeeperAndCopies) {
    DuplicateGroup pair{"hash", {record(1, "/a.md"), record(2, "/b.md")}};
    EXPECT_EQ(pair.id(), "hash");
    EXPECT_EQ(pair.keeper().id, 1);
    ASSERT_EQ(pair.copies().size(), 1u);
    EXPECT_EQ(pair.copies()[0].id, 2);

    DuplicateGroup single{"hash", {record(7, "/a.md")}};
    EXPECT_EQ(single.keeper().id, 7);
    EXPECT_TRUE(single.copies().empty());
}
