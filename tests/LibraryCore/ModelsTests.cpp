/*
 * Pins down the forms in which model values are stored, shown and sent as JSON, and the equality
 * and derived values of the record types. Most enumeration tests walk a table in step with the
 * matching list of all values, so a new value needs a row at the same position. Values read back
 * from storage or JSON go through functions that return nothing for unknown input, and the tests
 * probe just outside each valid range.
 */
#include "LibraryCore/Models/Models.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace quillet;

// The stored names are what databases and settings already hold: they stay exactly as they are.
// The shown names and symbols only have to tell the sources apart.
TEST(DocumentSource, StoredNamesRoundTripAndEachSourceIsShownApart) {
    // Rows follow the order of allDocumentSources, because the loop below compares the two by
    // index.
    const std::vector<std::pair<DocumentSource, const char*>> rows = {
        {DocumentSource::claudeCode, "claudeCode"},
        {DocumentSource::cursor, "cursor"},
        {DocumentSource::codex, "codex"},
        {DocumentSource::agentsMD, "agentsMD"},
        {DocumentSource::gemini, "gemini"},
        {DocumentSource::otherAgent, "otherAgent"},
        {DocumentSource::obsidian, "obsidian"},
        {DocumentSource::appleNotes, "appleNotes"},
        {DocumentSource::iCloudDrive, "iCloudDrive"},
        {DocumentSource::cloudStorage, "cloudStorage"},
        {DocumentSource::downloads, "downloads"},
        {DocumentSource::desktop, "desktop"},
        {DocumentSource::documents, "documents"},
        {DocumentSource::codeRepo, "codeRepo"},
        {DocumentSource::appWorkspace, "appWorkspace"},
        {DocumentSource::other, "other"},
    };
    // An ASSERT, because the loop indexes both lists with one counter; with unequal sizes it could
    // read past the end of the shorter one.
    ASSERT_EQ(rows.size(), allDocumentSources.size());
    std::unordered_set<std::string> shown;
    std::unordered_set<std::string> symbols;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [source, stored] = rows[i];
        EXPECT_EQ(allDocumentSources[i], source) << "declaration order at " << i;
        EXPECT_EQ(storedName(source), stored);
        EXPECT_EQ(documentSourceFromStored(stored), source);
        // In JSON a source is its stored name as a string, so renaming one changes both formats.
        EXPECT_EQ(JSON(source), stored);
        EXPECT_FALSE(std::string(displayName(source)).empty()) << stored;
        EXPECT_FALSE(std::string(symbolName(source)).empty()) << stored;
        shown.insert(std::string(displayName(source)));
        symbols.insert(std::string(symbolName(source)));
    }
    // A set keeps equal strings once, so its size matches the number of rows only if no two
    // sources share one.
    EXPECT_EQ(shown.size(), rows.size()) << "two sources share a shown name";
    EXPECT_EQ(symbols.size(), rows.size()) << "two sources share a symbol";
}

TEST(DocumentKindAndSort, StoredAndDisplayNames) {
    // The stored name need not match the enumerator: design is stored as "spec". Deriving one from
    // the other would break reading of existing rows.
    const std::vector<std::tuple<DocumentKind, const char*, const char*>> kinds = {
        {DocumentKind::prompt, "prompt", "Prompt / 指令"},
        {DocumentKind::readme, "readme", "README"},
        {DocumentKind::changelog, "changelog", "变更记录"},
        {DocumentKind::plan, "plan", "计划"},
        {DocumentKind::design, "spec", "规格 / 方案"},
        {DocumentKind::log, "log", "日志"},
        {DocumentKind::note, "note", "笔记"},
        {DocumentKind::other, "other", "其他"},
    };
    ASSERT_EQ(kinds.size(), allDocumentKinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        auto [kind, stored, display] = kinds[i];
        EXPECT_EQ(allDocumentKinds[i], kind);
        EXPECT_EQ(storedName(kind), stored);
        EXPECT_EQ(displayName(kind), display);
        EXPECT_EQ(documentKindFromStored(stored), kind);
    }
    const std::vector<std::tuple<DocumentSort, const char*, const char*>> sorts = {
        {DocumentSort::modified, "modified", "修改时间"},
        {DocumentSort::title, "title", "名称"},
        {DocumentSort::opened, "opened", "最近打开"},
        {DocumentSort::size, "size", "大小"},
    };
    ASSERT_EQ(sorts.size(), allDocumentSorts.size());
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        auto [sort, stored, display] = sorts[i];
        EXPECT_EQ(allDocumentSorts[i], sort);
        EXPECT_EQ(storedName(sort), stored);
        EXPECT_EQ(displayName(sort), display);
        EXPECT_EQ(documentSortFromStored(stored), sort);
    }
}

TEST(StoredEnumerations, UnknownStoredValuesGiveNoValue) {
    // The lookup is exact: a different letter case, a leading space or an empty text finds
    // nothing, and nothing is trimmed or folded first.
    for (const char* text : {"ClaudeCode", "claudecode", "", " other", "Downloads"})
        EXPECT_FALSE(documentSourceFromStored(text)) << text;
    for (const char* text : {"Note", "notes", ""})
        EXPECT_FALSE(documentKindFromStored(text)) << text;
    EXPECT_FALSE(documentSortFromStored("Modified"));

    EXPECT_EQ(documentTierFromStored(0), DocumentTier::primary);
    EXPECT_EQ(documentTierFromStored(3), DocumentTier::held);
    // The codes just below and just above the valid range 0 to 3. The loops further down do the
    // same for the other numbered enumerations.
    for (std::int64_t code : {-1, 4})
        EXPECT_FALSE(documentTierFromStored(code)) << code;

    EXPECT_EQ(tagSourceFromStored(2), TagSource::file);
    for (std::int64_t code : {-1, 3})
        EXPECT_FALSE(tagSourceFromStored(code)) << code;

    EXPECT_EQ(tagColorFromStored(7), TagColor::gray);
    for (std::int64_t code : {-1, 8})
        EXPECT_FALSE(tagColorFromStored(code)) << code;
    // Two ways to read a colour: the function above reports an unknown code as no value, this one
    // turns it into the colour none, so a caller always has something to draw.
    EXPECT_EQ(tagColorFromStoredOrNone(8), TagColor::none) << "a tags row holding 8 reads as no colour";

    EXPECT_EQ(linkKindFromStored(2), LinkKind::embed);
    for (std::int64_t code : {-1, 3})
        EXPECT_FALSE(linkKindFromStored(code)) << code;
}

TEST(StoredEnumerations, JSONCarriesStoredFormsAndRejectsOthers) {
    // Tiers, tag sources, colours and link kinds travel as numbers, document kinds and sources as
    // strings. Decoding takes just the form its type uses: "primary" is refused for a tier, and 0
    // for a source.
    EXPECT_EQ(JSON(DocumentTier::held), 3);
    EXPECT_EQ(JSON(TagSource::ai), 1);
    EXPECT_EQ(JSON(TagColor::blue), 5);
    EXPECT_EQ(JSON(LinkKind::markdown), 1);
    EXPECT_EQ(JSON(DocumentKind::design), "spec");
    EXPECT_EQ(decodeJSONText<DocumentTier>("2"), DocumentTier::ignored);
    EXPECT_EQ(decodeJSONText<TagColor>("0"), TagColor::none);
    EXPECT_FALSE(decodeJSONText<DocumentTier>("4"));
    EXPECT_FALSE(decodeJSONText<DocumentTier>("\"primary\""));
    EXPECT_FALSE(decodeJSONText<TagColor>("8"));
    EXPECT_FALSE(decodeJSONText<TagSource>("3"));
    EXPECT_FALSE(decodeJSONText<DocumentSource>("\"ClaudeCode\""));
    EXPECT_FALSE(decodeJSONText<DocumentSource>("0"));
    EXPECT_EQ(decodeJSONText<DocumentSource>("\"codeRepo\""), DocumentSource::codeRepo);
}

TEST(TagColor, DisplayNamesInOrder) {
    const std::vector<const char*> names = {"无颜色", "红色", "橙色", "黄色", "绿色", "蓝色", "紫色", "灰色"};
    ASSERT_EQ(names.size(), allTagColors.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A colour's stored number is its position in the list, so a colour inserted in the middle
        // would change the meaning of the numbers after it.
        EXPECT_EQ(storedValue(allTagColors[i]), static_cast<int>(i));
        EXPECT_EQ(displayName(allTagColors[i]), names[i]);
    }
}

TEST(AIPauseReason, MessagesAndStoredNames) {
    // Each row pairs the stored name with the message shown to the user, in the order of
    // allAIPauseReasons.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"disabled", "AI 整理未开启"},
        {"noKey", "还没有填写 API 密钥"},
        {"offline", "网络不可用，联网后继续"},
        {"onBattery", "正在使用电池，接上电源后继续"},
        {"lowPower", "低电量模式下暂停"},
        {"budgetReached", "已达到本月用量上限"},
        {"invalidKey", "API 密钥无效，请在设置里检查"},
        {"insufficientBalance", "账户余额不足"},
        {"userPaused", "已暂停"},
    };
    ASSERT_EQ(rows.size(), allAIPauseReasons.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(storedName(allAIPauseReasons[i]), rows[i].first);
        EXPECT_EQ(message(allAIPauseReasons[i]), rows[i].second);
        EXPECT_EQ(aiPauseReasonFromStored(rows[i].first), allAIPauseReasons[i]);
    }
    EXPECT_FALSE(aiPauseReasonFromStored("Disabled"));
    EXPECT_FALSE(aiPauseReasonFromStored("BudgetReached"));
}

TEST(DocumentRecord, FileNameAndURLComeFromThePath) {
    DocumentRecord record;
    record.path = "/home/u/笔记/My Plan #1.md";
    EXPECT_EQ(record.fileName(), "My Plan #1.md");
    // Each UTF-8 byte outside the plain set is percent-encoded, so 笔 becomes %E7%AC%94, while
    // slashes stay. An unencoded "#" would start a fragment and cut the path short.
    EXPECT_EQ(record.url(), "file:///home/u/%E7%AC%94%E8%AE%B0/My%20Plan%20%231.md");
    record.path = "/home/u/a%b?.md";
    // The percent sign itself has to become %25, or "%b" would read as the start of an escape; a
    // bare "?" would begin a query.
    EXPECT_EQ(record.url(), "file:///home/u/a%25b%3F.md");
}

TEST(DocumentRecord, EqualityTakesEveryField) {
    DocumentRecord a;
    a.id = 1;
    a.path = "/a.md";
    a.tags = {TagRef{1, "work", TagColor::red, std::nullopt}};
    DocumentRecord b = a;
    EXPECT_EQ(a, b);
    // Changes one field deep inside a tag, which shows that equality looks into the list's
    // elements and not just at its length.
    b.tags[0].emoji = "🔥";
    EXPECT_NE(a, b);
    // Starts again from an equal copy, so that the opened time is the one difference left. Time 0
    // is a real date and must not equal the default.
    b = a;
    b.openedAt = Date{0};
    EXPECT_NE(a, b);
}

TEST(DocumentFilter, CasesAndPayloadsDecideEquality) {
    struct Row {
        DocumentFilter filter;
        DocumentFilter::Kind kind;
    };
    // No two rows may be equal. A missing project root, an empty one and "/p" are three different
    // filters, and tag 1 differs from collection 1 although the number is the same.
    const std::vector<Row> distinct = {
        {DocumentFilter::all(), DocumentFilter::Kind::all},
        {DocumentFilter::unread(), DocumentFilter::Kind::unread},
        {DocumentFilter::project(std::nullopt), DocumentFilter::Kind::project},
        {DocumentFilter::project(std::string()), DocumentFilter::Kind::project},
        {DocumentFilter::project("/p"), DocumentFilter::Kind::project},
        {DocumentFilter::source(DocumentSource::codex), DocumentFilter::Kind::source},
        {DocumentFilter::source(DocumentSource::cursor), DocumentFilter::Kind::source},
        {DocumentFilter::tag(1), DocumentFilter::Kind::tag},
        {DocumentFilter::collection(1), DocumentFilter::Kind::collection},
        {DocumentFilter::smart(SmartQuery{}), DocumentFilter::Kind::smart},
        {DocumentFilter::smart(SmartQuery{.text = "x"}), DocumentFilter::Kind::smart},
    };
    std::unordered_set<DocumentFilter> set;
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        EXPECT_EQ(distinct[i].filter.kind(), distinct[i].kind);
        // Compares each of the 11 filters with all 11, itself included, so equality is checked in
        // both directions.
        for (std::size_t j = 0; j < distinct.size(); ++j)
            EXPECT_EQ(distinct[i].filter == distinct[j].filter, i == j) << i << " vs " << j;
        // The set uses the filter's hash together with its equality, so a filter wrongly taken for
        // another would leave the set too small.
        set.insert(distinct[i].filter);
    }
    EXPECT_EQ(set.size(), distinct.size());
    EXPECT_TRUE(set.contains(DocumentFilter::project("/p")));
    EXPECT_EQ(DocumentFilter::tag(7).tagID(), 7);
    EXPECT_EQ(DocumentFilter::collection(9).collectionID(), 9);
    EXPECT_EQ(DocumentFilter::project("/p").projectRoot(), "/p");
    // Asking a filter for the payload of another case throws instead of giving a made-up id, so
    // callers check kind() first.
    EXPECT_THROW((void)DocumentFilter::collection(9).tagID(), std::bad_variant_access);
    EXPECT_EQ(DocumentFilter(), DocumentFilter::all());
}

TEST(SidebarRecords, IdentitiesAndDerivedCounts) {
    const ProjectSummary outside{std::nullopt, "其他", 3};
    const ProjectSummary project{"/p", "p", 3};
    const HeldProject held{"/h", "h", 2, {}};
    // A project's identity is its root path, and the group of documents without a project has the
    // empty string.
    EXPECT_EQ(outside.id(), "");
    EXPECT_EQ(project.id(), "/p");
    EXPECT_EQ(held.id(), "/h");

    LibrarySummary summary;
    EXPECT_EQ(summary.duplicateCopies(), 0);
    EXPECT_TRUE(summary.sources.empty() && summary.projects.empty() && summary.collections.empty());
    summary.duplicates = 7;
    summary.duplicateGroups = 3;
    // One document in each group counts as the original and the rest as copies: 7 documents in 3
    // groups give 7 - 3 = 4.
    EXPECT_EQ(summary.duplicateCopies(), 4);
}

TEST(JSONCoding, IntegersOnlyFromWholeNumbersInRange) {
    // The value decides, not the spelling: "3.0" is whole and is accepted.
    EXPECT_EQ(decodeJSONText<std::int64_t>("3.0"), 3);
    EXPECT_EQ(decodeJSONText<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // 9223372036854775808 is one more than the largest 64-bit value and is refused in both
    // spellings, not wrapped or clamped. Booleans, strings and null are not converted either.
    for (const char* text :
         {"3.5", "9223372036854775808", "9.223372036854775808e18", "true", "\"3\"", "null"})
        EXPECT_FALSE(decodeJSONText<std::int64_t>(text)) << text;
    // The range is that of the requested type: 2147483648 fits 64 bits but is one too large for a
    // 32-bit int.
    EXPECT_FALSE(decodeJSONText<int>("2147483648"));
}
