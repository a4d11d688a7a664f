// The ZIP reader: finding the end record, walking the central directory, names, and reading
// stored and deflated entries within the per-entry and per-archive limits.
#include "WordFixtures.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

using Code = ZipArchive::ZipError::Code;

std::optional<Code> openError(const std::string& bytes) {
    try {
        ZipArchive archive(bytes);
        return std::nullopt;
    } catch (const ZipArchive::ZipError& error) {
        return error.code();
    }
}

std::optional<Code> readError(const ZipArchive& archive, const std::string& name) {
    try {
        (void)archive.read(name);
        return std::nullopt;
    } catch (const ZipArchive::ZipError& error) {
        return error.code();
    }
}

std::vector<ZipFile> manyFiles(std::size_t count) {
    std::vector<ZipFile> files;
    for (std::size_t i = 0; i < count; ++i)
        files.push_back(ZipFile{"f" + std::to_string(i), "", 0});
    return files;
}

// 256 MiB of zeros, deflated once for the size-limit cases (about 256 KiB).
const std::string& zerosDeflated() {
    static const std::string stream =
        rawDeflate(std::string(ZipArchive::maximumEntrySize, '\0'), Z_BEST_SPEED);
    return stream;
}

} // namespace

TEST(ZipArchiveOpening, EndRecordBoundsAndEntryCounts) {
    const std::string one = zip({{"a.txt", "hello"}});
    const std::string farComment = zip({{"a.txt", "x"}}, {.comment = std::string(65535, 'c')});
    struct Case {
        std::string label;
        std::string bytes;
        std::optional<Code> error;
    };
    const Case cases[] = {
        {"21 bytes", std::string(21, '\0'), Code::notZip},
        {"no signature", std::string(4096, 'x'), Code::notZip},
        {"a 65,535-byte comment", farComment, std::nullopt},
        {"the end record one byte too far back", farComment + "!", Code::notZip},
        {"20,000 entries", zip(manyFiles(20000)), std::nullopt},
        {"20,001 entries", zip(manyFiles(20001)), Code::tooLarge},
        {"the ZIP64 count 0xFFFF", zip({{"a", "x"}}, {.announcedCount = 0xFFFF}), Code::tooLarge},
        {"the ZIP64 directory offset", endRecord(1, 46, 0xFFFFFFFF, ""), Code::unsupported},
        {"more entries announced than present", zip({{"a", "x"}}, {.announcedCount = 2}), Code::corrupted},
        {"offsets that ignore a prepended stub", zip({{"a", "x"}}, {.prefix = "MZ-stub-bytes"}),
         Code::corrupted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openError(c.bytes), c.error) << c.label;
    EXPECT_EQ(ZipArchive(farComment).read("a.txt"), "x");
    EXPECT_EQ(ZipArchive(one).read("a.txt"), "hello");
}

TEST(ZipArchiveOpening, TheEmptyEndRecordAloneIsAnEmptyArchive) {
    const ZipArchive archive(endRecord(0, 0, 0, ""));
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_EQ(archive.read("anything"), std::nullopt);
}

TEST(ZipArchiveOpening, TheHighestEndSignatureWinsEvenInsideTheComment) {
    // The comment holds a complete empty end record: scanning backwards finds it first.
    const std::string bytes = zip({{"a.txt", "x"}}, {.comment = endRecord(0, 0, 0, "")});
    EXPECT_TRUE(ZipArchive(bytes).entries().empty());
}

TEST(ZipArchiveOpening, FewerAnnouncedEntriesHideTheRest) {
    const ZipArchive archive(zip({{"a", "1"}, {"b", "2"}}, {.announcedCount = 1}));
    EXPECT_EQ(archive.read("a"), "1");
    EXPECT_EQ(archive.read("b"), std::nullopt);
}

TEST(ZipArchiveNames, Utf8ThenGb18030ThenEmptyAndLaterDuplicatesWin) {
    const std::string gbName = "\xD6\xD0\xCE\xC4.txt"; // 中文.txt in GB 18030, not valid UTF-8
    const ZipArchive archive(zip({
        {"word/文档.xml", "utf8"},
        {gbName, "gb"},
        {"\x81\x20\xFF", "neither"},
        {"flagged\xFF", "lenient", 8, 0x0800},
        {"dup", "first"},
        {"dup", "second"},
        {"secret", "hidden", 8, 0x0001},
    }));
    EXPECT_EQ(archive.read("word/文档.xml"), "utf8");
    EXPECT_EQ(archive.read("中文.txt"), "gb");
    EXPECT_EQ(archive.read(""), "neither");
    EXPECT_EQ(archive.read("flagged\xEF\xBF\xBD"), "lenient");
    EXPECT_EQ(archive.read("dup"), "second");
    EXPECT_EQ(archive.read("secret"), std::nullopt); // encrypted: absent, not an error
    EXPECT_FALSE(archive.contains("secret"));
}

TEST(ZipArchiveReading, MethodsSizesAndDamage) {
    const ZipArchive archive(zip({
        {"stored", "abcdef", 0, 0, 99},               // declared size ignored for stored
        {"empty deflate", "", 8, 0, 0, "\x03\x00"},   // declared 0: nothing inflated
        {"short", "abc", 8, 0, 10},                   // inflates to 3 of 10 bytes
        {"garbage", "", 8, 0, 5, "\xFF\xFF\xFF\xFF"}, // not a DEFLATE stream
        {"no data", "", 8, 0, 5, ""},                 // size without compressed bytes
        {"bzip2", "x", 12},
        {"lzma", "x", 14},
        {"bad local", "x", 0, 0, std::nullopt, std::nullopt, 3}, // points into the first entry's data
    }));
    EXPECT_EQ(archive.read("stored"), "abcdef");
    EXPECT_EQ(archive.read("empty deflate"), "");
    const std::pair<std::string, Code> failures[] = {
        {"short", Code::corrupted},   {"garbage", Code::corrupted}, {"no data", Code::corrupted},
        {"bzip2", Code::unsupported}, {"lzma", Code::unsupported},  {"bad local", Code::corrupted},
    };
    for (const auto& [name, code] : failures)
        EXPECT_EQ(readError(archive, name), code) << name;
}

TEST(ZipArchiveReading, EntryLimitIsInclusiveAndCheckedBeforeTheData) {
    const ZipArchive archive(zip({
        {"limit", "", 8, 0, static_cast<std::uint32_t>(ZipArchive::maximumEntrySize), zerosDeflated()},
        // One byte more, with a local offset far past the end: refused before it is looked at.
        {"over", "", 8, 0, static_cast<std::uint32_t>(ZipArchive::maximumEntrySize + 1), "x", 0x7FFFFFFF},
    }));
    const auto data = archive.read("limit");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size(), ZipArchive::maximumEntrySize);
    EXPECT_EQ(readError(archive, "over"), Code::tooLarge);
}

TEST(ZipArchiveReading, OneInflateBudgetCoversTheWholeArchive) {
    // Five directory entries aliasing one deflated stream: four reads use up the budget
    // exactly, the fifth is refused like an oversized entry, and copies share the budget.
    const std::string data(4096, 'z');
    std::vector<ZipFile> files{{"p0", data}};
    for (int i = 1; i < 5; ++i)
        files.push_back(ZipFile{"p" + std::to_string(i), data, 8, 0, std::nullopt, rawDeflate(data), 0});
    const ZipArchive archive(zip(files), 4 * 4096);
    const ZipArchive copy = archive;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((i % 2 ? copy : archive).read("p" + std::to_string(i)), data);
    EXPECT_EQ(readError(archive, "p4"), Code::tooLarge);
    EXPECT_EQ(ZipArchive::defaultInflateBudget, 1024u * 1024 * 1024);
}

TEST(ZipArchiveReading, FailedReadsAndStoredEntriesCountAgainstASmallBudgetFairly) {
    const ZipArchive archive(
        zip({{"a", std::string(400, 'a'), 0}, {"b", std::string(400, 'b')}, {"bad", "x", 8, 0, 500}}), 1000);
    EXPECT_EQ(readError(archive, "bad"), Code::corrupted); // refunded: produced nothing
    EXPECT_EQ(archive.read("a")->size(), 400u);
    EXPECT_EQ(archive.read("b")->size(), 400u);
    EXPECT_EQ(readError(archive, "a"), Code::tooLarge);
}
