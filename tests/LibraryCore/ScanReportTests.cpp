/*
 * Checks the stored text of a ScanReport, the stored names of scan modes, and that a LibraryEvent
 * names the payload it holds. Reports go through encodeJSONText() and come back through
 * decodeJSONText(), which answers unusable text with an empty optional. The JSON object in between
 * is examined as well, because a round trip alone would not notice a key or value form that
 * changed in both directions.
 */
#include "LibraryCore/Models/LibraryEvent.hpp"
#include "LibraryCore/Models/ScanReport.hpp"

#include <gtest/gtest.h>

using namespace quillet;

namespace {

// A set makes the comparison independent of the order in which the keys are written.
std::set<std::string> keysOf(const JSON& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items())
        keys.insert(item.key());
    return keys;
}

// Sets every optional member too. The counters all differ from each other, so two swapped fields
// would show up in a comparison.
ScanReport fullReport() {
    // A quarter of a second is exact in binary, so the date can be compared for equality after the
    // trip through text.
    ScanReport report(ScanMode::changesOnly, Date::fromReferenceDate(700'000'000.25));
    report.duration = 12.5;
    report.cancelled = true;
    report.spotlightTotal = 40;
    report.spotlightAccepted = 38;
    report.spotlightOnly = 1;
    report.crawlOnly = 2;
    report.crawlFound = 39;
    report.unreadableDirectories = 3;
    report.inserted = 5;
    report.updated = 6;
    report.removed = 7;
    report.placeholders = 8;
    report.placeholderDirectories = 9;
    report.outOfScope =
        std::map<DocumentSource, std::int64_t>{{DocumentSource::downloads, 12}, {DocumentSource::desktop, 3}};
    return report;
}

} // namespace

TEST(ScanReport, StartingReportWritesOnlyTheElevenRequiredKeysAndReadsBackEqual) {
    ScanReport report(ScanMode::full, Date::fromReferenceDate(0));
    JSON json = report;
    // The four spotlight and crawlOnly counts and outOfScope are unset in a new report, and unset
    // members are left out of the JSON altogether.
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"mode", "startedAt", "duration", "cancelled", "crawlFound",
                                                   "unreadableDirectories", "inserted", "updated", "removed",
                                                   "placeholders", "placeholderDirectories"}));
    EXPECT_EQ(json["startedAt"], 0) << "the reference date is second 0";
    // The numeric comparison above cannot tell 0 from 0.0, so the spelling in the text is checked
    // separately.
    EXPECT_NE(encodeJSONText(json).find("\"startedAt\":0,"), std::string::npos) << encodeJSONText(json);
    EXPECT_EQ(json["mode"], "full");
    EXPECT_EQ(decodeJSONText<ScanReport>(encodeJSONText(report)), report);
}

TEST(ScanReport, EveryFieldSurvivesTheStoredText) {
    ScanReport report = fullReport();
    JSON json = report;
    // Eleven required keys plus the five optional ones.
    EXPECT_EQ(keysOf(json).size(), 16u);
    EXPECT_EQ(json["mode"], "changesOnly");
    EXPECT_DOUBLE_EQ(json["startedAt"].get<double>(), 700'000'000.25);
    EXPECT_EQ(decodeJSONText<ScanReport>(encodeJSONText(report)), report);
}

TEST(ScanReport, OutOfScopeIsAFlatArrayOfSourceNamesAndCounts) {
    JSON json = fullReport();
    ASSERT_TRUE(json["outOfScope"].is_array());
    // Two sources give four elements, since each name is followed by its count: "downloads", 12,
    // "desktop", 3, with the pairs in either order.
    ASSERT_EQ(json["outOfScope"].size(), 4u);
    std::map<std::string, std::int64_t> pairs;
    // Steps over name and count together and collects them in a map, so the test does not fix the
    // order of the pairs.
    for (std::size_t i = 0; i < 4; i += 2)
        pairs[json["outOfScope"][i]] = json["outOfScope"][i + 1];
    EXPECT_EQ(pairs, (std::map<std::string, std::int64_t>{{"downloads", 12}, {"desktop", 3}}));
}

TEST(ScanReport, ReadingStoredText) {
    JSON base = ScanReport(ScanMode::full, Date::fromReferenceDate(10));
    struct Case {
        const char* name;
        std::function<void(JSON&)> edit;
        bool decodes;
    };
    // Optional members may be null or absent, required ones may not. Types are strict: 0 is no
    // boolean and 1.5 is no count, though a duration may have a fraction. Mode and source names
    // must match in case.
    const std::vector<Case> cases = {
        {"unknown keys are ignored",
         [](JSON& j) {
             j["futureField"] = {1, 2};
         },
         true},
        {"null optional counts as absent", [](JSON& j) { j["spotlightTotal"] = nullptr; }, true},
        {"outOfScope with one pair",
         [](JSON& j) {
             // A braced list becomes an object only if all its elements are pairs that start with
             // a string, so this is a flat array of two elements.
             j["outOfScope"] = {"downloads", 2};
         },
         true},
        {"fractional duration", [](JSON& j) { j["duration"] = 0.75; }, true},
        {"missing placeholderDirectories", [](JSON& j) { j.erase("placeholderDirectories"); }, false},
        {"missing mode", [](JSON& j) { j.erase("mode"); }, false},
        {"unknown mode", [](JSON& j) { j["mode"] = "Full"; }, false},
        {"outOfScope of odd length",
         [](JSON& j) {
             // The last source has no count, and the whole report is refused rather than just that
             // entry.
             j["outOfScope"] = {"downloads", 2, "desktop"};
         },
         false},
        {"outOfScope with an unknown source",
         [](JSON& j) {
             j["outOfScope"] = {"Downloads", 2};
         },
         false},
        {"outOfScope count as text",
         [](JSON& j) {
             j["outOfScope"] = {"downloads", "2"};
         },
         false},
        {"boolean as number", [](JSON& j) { j["cancelled"] = 0; }, false},
        {"count as text", [](JSON& j) { j["inserted"] = "3"; }, false},
        {"fractional count", [](JSON& j) { j["removed"] = 1.5; }, false},
        {"date as text", [](JSON& j) { j["startedAt"] = "2001-01-01"; }, false},
        {"required key as null", [](JSON& j) { j["updated"] = nullptr; }, false},
    };
    for (const auto& c : cases) {
        // Each case edits its own copy, so changes do not carry over to the next one.
        JSON json = base;
        c.edit(json);
        // The edited JSON is dumped directly, because most of these broken forms could not be
        // produced from a ScanReport.
        EXPECT_EQ(decodeJSONText<ScanReport>(json.dump()).has_value(), c.decodes) << c.name;
    }
    auto withOnePair = base;
    withOnePair["outOfScope"] = {"downloads", 2};
    // The table only shows that a single pair is accepted; this shows that its count arrives under
    // the right source.
    EXPECT_EQ(decodeJSONText<ScanReport>(withOnePair.dump())->outOfScope,
              (std::map<DocumentSource, std::int64_t>{{DocumentSource::downloads, 2}}));
}

TEST(ScanReport, TextThatIsNotAReportCountsAsNoReport) {
    // The inputs cover empty and broken text, valid JSON of the wrong type, and an object without
    // the required keys. None of them may throw.
    for (const char* text : {"", "not json", "[]", "null", "{}", "{\"mode\":\"full\"", "42"})
        EXPECT_FALSE(decodeJSONText<ScanReport>(text).has_value()) << text;
}

TEST(ScanMode, StoredNamesMatchExactly) {
    EXPECT_EQ(scanModeFromStored("full"), ScanMode::full);
    EXPECT_EQ(scanModeFromStored("changesOnly"), ScanMode::changesOnly);
    // Names are neither trimmed nor case-folded, so "full " with its trailing space is unknown.
    for (const char* other : {"Full", "changesonly", "", "full "})
        EXPECT_FALSE(scanModeFromStored(other)) << other;
}

TEST(LibraryEvent, KindFollowsThePayload) {
    EXPECT_EQ(LibraryEvent::scanProgress({}).kind(), LibraryEvent::Kind::scanProgress);
    EXPECT_EQ(LibraryEvent::scanFinished({}).kind(), LibraryEvent::Kind::scanFinished);
    EXPECT_EQ(LibraryEvent::aiProgress({}).kind(), LibraryEvent::Kind::aiProgress);
    EXPECT_EQ(LibraryEvent::appleNotesSynced({}).kind(), LibraryEvent::Kind::appleNotesSynced);

    auto semantic = LibraryEvent::semanticProgress(3, 10);
    // Stops the test on the wrong kind, because as() gives a null pointer for a payload the event
    // does not hold and the next lines dereference it.
    ASSERT_EQ(semantic.kind(), LibraryEvent::Kind::semanticProgress);
    EXPECT_EQ(semantic.as<LibraryEvent::SemanticProgress>()->done, 3);
    EXPECT_EQ(semantic.as<LibraryEvent::SemanticProgress>()->total, 10);

    // The two sets are kept apart: document 4 changed without a change of content, document 5 is
    // in both.
    auto changed = LibraryEvent::documentsChanged({4, 5}, {5});
    ASSERT_EQ(changed.kind(), LibraryEvent::Kind::documentsChanged);
    EXPECT_EQ(changed.as<LibraryEvent::DocumentsChanged>()->changed, (std::set<std::int64_t>{4, 5}));
    EXPECT_EQ(changed.as<LibraryEvent::DocumentsChanged>()->contentChanged, (std::set<std::int64_t>{5}));
    EXPECT_EQ(changed.as<ScanReport>(), nullptr);
}
