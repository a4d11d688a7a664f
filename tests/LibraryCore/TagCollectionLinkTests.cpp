/*
 * Checks the value types behind smart folders and links without any index or database. The
 * SmartQuery tests cover both directions of its JSON form, what it tolerates when reading and what
 * it refuses. The remaining tests fix when a collection counts as smart, and how link records
 * build their display text and the identities that tell them apart.
 */
#include "LibraryCore/Models/DocumentCollection.hpp"
#include "LibraryCore/Models/LinkRecords.hpp"
#include "LibraryCore/Models/SmartQuery.hpp"

#include <gtest/gtest.h>

using namespace quillet;

// Missing keys, null values and unknown keys are all tolerated and leave the defaults in place.
TEST(SmartQuery, EmptyTextReadsAsTheDefaultQuery) {
    for (const char* text : {"{}", R"({"text":null,"tagIDs":null,"onlyUnread":null,"unknown":{"a":1}})"}) {
        auto query = decodeJSONText<SmartQuery>(text);
        ASSERT_TRUE(query) << text;
        EXPECT_EQ(*query, SmartQuery{}) << text;
        EXPECT_TRUE(query->isEmpty());
    }
    // A flag alone, without any text, already makes the query count as not empty.
    EXPECT_FALSE(SmartQuery{.matchesMeaning = true}.isEmpty());
}

TEST(SmartQuery, WritesEveryKeyButAnAbsentAge) {
    JSON json = SmartQuery{};
    // The query has ten fields, and the one without a value is left out, which gives nine keys.
    // Empty lists are still written, as arrays.
    EXPECT_EQ(json.size(), 9u);
    EXPECT_FALSE(json.contains("modifiedWithinDays"));
    EXPECT_EQ(json["sources"], JSON::array());

    // Zero days is a value of its own and must not be mistaken for an absent one, neither when
    // writing nor when reading back.
    SmartQuery zeroDays{.modifiedWithinDays = 0};
    JSON zero = zeroDays;
    ASSERT_TRUE(zero.contains("modifiedWithinDays"));
    EXPECT_EQ(zero["modifiedWithinDays"], 0);
    EXPECT_EQ(decodeJSONText<SmartQuery>(zero.dump())->modifiedWithinDays, std::optional<std::int64_t>(0));
}

TEST(SmartQuery, RoundTripsWithStoredNames) {
    // The values are given by position, so reordering the fields of SmartQuery changes what this
    // test sets.
    SmartQuery query{"计划 review",
                     {3, 9},
                     {"/p"},
                     {DocumentSource::claudeCode, DocumentSource::codeRepo},
                     {DocumentKind::plan},
                     30,
                     true,
                     false,
                     true,
                     true};
    JSON json = query;
    EXPECT_EQ(json["sources"], (JSON{"claudeCode", "codeRepo"}));
    EXPECT_EQ(json["kinds"], (JSON{"plan"}));
    EXPECT_EQ(decodeJSONText<SmartQuery>(json.dump()), query);
    // Equal queries must have equal hashes, or unordered containers would fail to find them.
    EXPECT_EQ(std::hash<SmartQuery>{}(query),
              std::hash<SmartQuery>{}(*decodeJSONText<SmartQuery>(json.dump())));
}

// Valid parts are not rescued: the first text has a good "text" and one good source, yet one
// unknown source spoils it all. Names are case-sensitive, and numbers, strings and booleans are
// not converted into each other.
TEST(SmartQuery, OneBadValueMakesTheWholeTextUndecodable) {
    for (const char* text : {
             R"({"text":"ok","sources":["claudeCode","finder"]})",
             R"({"kinds":["Plan"]})",
             R"({"tagIDs":["1"]})",
             R"({"onlyStarred":1})",
             R"({"modifiedWithinDays":"7"})",
             R"({"text":3})",
             R"([])",
         })
        EXPECT_FALSE(decodeJSONText<SmartQuery>(text)) << text;
}

TEST(DocumentCollection, SmartExactlyWhenAQueryIsPresent) {
    EXPECT_FALSE(DocumentCollection{}.isSmart());
    DocumentCollection smart;
    // The presence of a query decides, not its content: even an empty one makes the collection
    // smart.
    smart.query = SmartQuery{};
    EXPECT_TRUE(smart.isSmart());
    EXPECT_TRUE(smart.query->isEmpty());
}

TEST(OutgoingLink, DisplayTextAndIdentity) {
    DocumentRecord resolved;
    resolved.title = "Resolved Title";
    struct Case {
        OutgoingLink link;
        const char* displayText;
        const char* id;
    };
    // The id is number:kind:target#heading, with wiki as 0, markdown as 1 and embed as 2; the #
    // stays even without a heading. A non-empty third field is shown alone. Otherwise the resolved
    // title, or else the last part of the target path, is shown, followed by the heading if there
    // is one. With no target and no resolved document, the heading stands alone. So
    // "/home/u/docs/" shows "docs", its trailing slash ignored.
    const std::vector<Case> cases = {
        {{"notes/Plan", std::nullopt, "", LinkKind::wiki, 12, std::nullopt}, "Plan", "12:0:notes/Plan#"},
        {{"notes/Plan", "Goals", std::nullopt, LinkKind::wiki, 3, std::nullopt},
         "Plan › Goals",
         "3:0:notes/Plan#Goals"},
        {{"", "Goals", std::nullopt, LinkKind::wiki, 1, std::nullopt}, "Goals", "1:0:#Goals"},
        {{"", std::nullopt, std::nullopt, LinkKind::embed, 4, resolved}, "Resolved Title", "4:2:#"},
        {{"", "Goals", std::nullopt, LinkKind::wiki, 1, resolved}, "Resolved Title › Goals", "1:0:#Goals"},
        {{"/home/u/docs/", std::nullopt, std::nullopt, LinkKind::markdown, 5, std::nullopt},
         "docs",
         "5:1:/home/u/docs/#"},
        {{"notes/Plan", "Goals", "我的计划", LinkKind::wiki, 2, std::nullopt},
         "我的计划",
         "2:0:notes/Plan#Goals"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.link.displayText(), c.displayText) << c.id;
        EXPECT_EQ(c.link.id(), c.id);
    }
}

TEST(LinkRecords, IdentitiesAndEmptyGraph) {
    DocumentRecord source;
    source.id = 42;
    // The id joins the source document's id with the link's own number, so two links from one
    // document stay distinct. A mention is identified by its document alone.
    EXPECT_EQ((Backlink{source, 7, "ctx"}.id()), "42:7");
    EXPECT_EQ((UnlinkedMention{source, "snippet"}.id()), 42);
    EXPECT_EQ((DocumentVersion{"abc", Date{}, 3, false}.id()), "abc");
    EXPECT_EQ(LinkGraph::empty(), (LinkGraph{{}, {}, 0}));
    EXPECT_NE(LinkGraph::empty(), (LinkGraph{{}, {}, 1}));
    // Both calls must return the same object, not two equal ones.
    EXPECT_EQ(&LinkGraph::empty(), &LinkGraph::empty());
}
