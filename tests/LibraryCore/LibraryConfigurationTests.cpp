/*
 * Checks how a library configuration is cleaned up and read back: root folders are normalized
 * against real directories, and scan rules and import filters go through JSON and back. The root
 * tests build folders and symbolic links in a temporary directory first, because the outcome
 * depends on what is on disk at the time of the call. The filter tests need no disk: they pin the
 * built-in filters, the age limits to the second, and the way older JSON is completed with sources
 * it does not mention. Refused JSON shows up as an empty optional.
 */
#include "LibraryCore/Models/ImportFilter.hpp"
#include "LibraryCore/Models/LibraryConfiguration.hpp"
#include "LibraryCore/Models/ScanRules.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::TemporaryDirectory;

namespace {

// Rules and filter are fixed to their defaults, so a difference in the result can come from the
// roots alone.
std::vector<std::string> normalizedRoots(std::vector<std::string> roots) {
    return LibraryConfiguration{std::move(roots), ScanRules::defaultRules(), ImportFilter::defaultFilter()}
        .normalized()
        .roots;
}

// Starts from the full list and erases, so a source added to allDocumentSources is expected to be
// excluded without a change here.
std::set<DocumentSource> allSourcesExcept(std::initializer_list<DocumentSource> kept) {
    std::set<DocumentSource> sources(allDocumentSources.begin(), allDocumentSources.end());
    for (auto source : kept)
        sources.erase(source);
    return sources;
}

std::optional<ImportFilter> decodeFilter(const std::string& text) {
    return decodeJSONText<ImportFilter>(text);
}

} // namespace

// Containment has to be judged by whole path components. "ab" begins with the text of "a" but is a
// sibling, so a plain string prefix test would drop it.
TEST(LibraryConfigurationNormalized, KeepsExistingOutermostFoldersInOrder) {
    TemporaryDirectory home;
    const std::string a = (home / "a").string();
    std::filesystem::create_directories(home / "a/Notes");
    std::filesystem::create_directories(home / "ab");
    std::filesystem::create_directories(home / "z");
    home.write("a/file.md", "# x");

    EXPECT_EQ(normalizedRoots({a, a + "/Notes", a + "/file.md"}), std::vector<std::string>{a})
        << "nested and non-folder roots go";
    EXPECT_EQ(normalizedRoots({a + "/Notes", a}), std::vector<std::string>{a})
        << "the inner root goes even when first";
    // The input runs z, ab, a, the reverse of alphabetical order, so sorting inside the
    // normalization would show up here.
    EXPECT_EQ(normalizedRoots({(home / "z").string(), (home / "ab").string(), a}),
              (std::vector<std::string>{(home / "z").string(), (home / "ab").string(), a}))
        << "a sibling sharing a prefix is not inside, and order is kept";
    // "/" contains every absolute path. It already ends in a separator, so a prefix built by
    // appending another one ("//") would match nothing.
    EXPECT_EQ(normalizedRoots({"/", a, (home / "z").string()}), std::vector<std::string>{"/"});
    // Empty and relative roots are dropped, unlike the missing absolute paths in the next test,
    // which are kept.
    EXPECT_TRUE(normalizedRoots({"", "relative/path"}).empty());
}

// An unmounted drive or a folder renamed away stays a root, spelled as it will be when it is
// back, so its documents are neither outside every root nor taken for gone.
TEST(LibraryConfigurationNormalized, KeepsRootsThatAreMissingRightNow) {
    TemporaryDirectory home;
    std::filesystem::create_directories(home / "real");
    std::filesystem::create_directory_symlink(home / "real", home / "link");
    const std::string real = (home / "real").string();
    const std::string missing = home.string() + "/missing";

    // Links are resolved as far as the path exists and the missing rest is appended:
    // link/drive/notes becomes real/drive/notes. Dots collapse even across folders that do not
    // exist, so gone/../missing/./deeper becomes missing/deeper. Containment applies to missing
    // paths too, which is why missing/inner and real/a/file.md go.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{missing}, {missing}},
        {{missing + "/"}, {missing}},
        {{(home / "link").string() + "/drive/notes"}, {real + "/drive/notes"}},
        {{home.string() + "/gone/../missing/./deeper"}, {missing + "/deeper"}},
        {{missing, missing + "/inner", real}, {missing, real}},
        {{real + "/a/file.md", real}, {real}},
    };
    // The message reads roots.front(), so each case needs at least one root.
    for (const auto& [roots, expected] : cases)
        EXPECT_EQ(normalizedRoots(roots), expected) << roots.front();
}

// The expected strings are built from home's own path while the results have their links resolved,
// so the temporary directory's path must itself be free of links.
TEST(LibraryConfigurationNormalized, ResolvesLinksAndCollapsesSpellingsOfOneFolder) {
    TemporaryDirectory home;
    std::filesystem::create_directories(home / "real/sub");
    std::filesystem::create_directory_symlink(home / "real", home / "link");
    const std::string real = (home / "real").string();

    EXPECT_EQ(normalizedRoots({(home / "link").string()}), std::vector<std::string>{real});
    // Four spellings resolve to the same folder before duplicates are removed, so one root is
    // left.
    EXPECT_EQ(normalizedRoots({real, (home / "link").string(), real + "/sub/..", real + "/./"}),
              std::vector<std::string>{real});
    // link/sub resolves to real/sub, which lies inside real. Comparing the unresolved spellings
    // would keep both.
    EXPECT_EQ(normalizedRoots({(home / "link/sub").string(), real}), std::vector<std::string>{real})
        << "a root reached through a link still counts as inside";
}

// Normalizing may change the roots and nothing else. The one root here exists and is already in
// its final form, so the whole configuration must compare equal.
TEST(LibraryConfigurationNormalized, KeepsRulesAndFilter) {
    TemporaryDirectory home;
    // Each list holds a different value, so lists swapped on the way would be noticed.
    ScanRules rules{{"x"}, {"y"}, {"z"}};
    ImportFilter filter{{DocumentSource::codex}, ImportFilter::MaximumAge::oneYear};
    LibraryConfiguration normalized = LibraryConfiguration{{home.string()}, rules, filter}.normalized();
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(normalized, (LibraryConfiguration{{home.string()}, rules, filter}));
}

TEST(ScanRules, DefaultsAndJSON) {
    const ScanRules& defaults = ScanRules::defaultRules();
    // The sizes are pinned, so adding or removing a default entry means changing the number here
    // as well.
    EXPECT_EQ(defaults.excluded.size(), 21u);
    EXPECT_EQ(defaults.included.size(), 18u);
    EXPECT_EQ(defaults.dependencies.size(), 7u);
    EXPECT_EQ(decodeJSONText<ScanRules>(encodeJSONText(defaults)), defaults);

    // Unknown keys are ignored and an empty list is valid, but all three lists must be present.
    EXPECT_EQ(decodeJSONText<ScanRules>(R"({"excluded":["a"],"included":[],"dependencies":["b"],"extra":1})"),
              (ScanRules{{"a"}, {}, {"b"}}));
    // One bad part refuses the whole object: a missing list, a number among the strings, null in
    // place of a list, or an array at the top.
    for (const char* text :
         {R"({"excluded":["a"],"included":[]})", R"({"excluded":["a",1],"included":[],"dependencies":[]})",
          R"({"excluded":null,"included":[],"dependencies":[]})", "[]"})
        EXPECT_FALSE(decodeJSONText<ScanRules>(text)) << text;
}

TEST(ImportFilter, Constants) {
    EXPECT_EQ(ImportFilter::defaultFilter().excludedSources,
              (std::set<DocumentSource>{DocumentSource::appWorkspace, DocumentSource::appleNotes}));
    EXPECT_EQ(ImportFilter::defaultFilter().maximumAge, ImportFilter::MaximumAge::unlimited);
    // There are 16 sources in all and the first run keeps three, which leaves 13 excluded.
    EXPECT_EQ(ImportFilter::firstRun().excludedSources.size(), 13u);
    EXPECT_EQ(
        ImportFilter::firstRun().excludedSources,
        allSourcesExcept({DocumentSource::obsidian, DocumentSource::documents, DocumentSource::desktop}));
    EXPECT_FALSE(ImportFilter::firstRun().importsNothing());
    ImportFilter nothing = ImportFilter::firstRun();
    // Excluding the three sources that were kept completes the set, and importsNothing turns true.
    nothing.excludedSources.insert(
        {DocumentSource::obsidian, DocumentSource::documents, DocumentSource::desktop});
    EXPECT_TRUE(nothing.importsNothing());
    // Apple Notes syncing follows from the exclusion set: the default filter excludes that source,
    // an empty set does not.
    EXPECT_FALSE(ImportFilter::defaultFilter().syncsAppleNotes());
    EXPECT_TRUE((ImportFilter{{}, ImportFilter::MaximumAge::unlimited}.syncsAppleNotes()));
}

TEST(ImportFilter, AcceptsBySourceAndAge) {
    const Date now{2'000'000'000};
    using Age = ImportFilter::MaximumAge;
    struct Case {
        Age age;
        // A negative value puts the document in the future.
        double secondsBeforeNow;
        bool accepted;
    };
    // The limits are 365, 183 and 91 days of 86,400 seconds, and the limit itself is still
    // accepted: 15,811,200 is 183 days exactly, and one second more is refused. Unlimited accepts
    // even a time before 1970 (2,000,000,000 - 3,000,000,000 is negative), and a document dated 60
    // seconds ahead passes an age limit.
    const std::vector<Case> cases = {
        {Age::oneYear, 31'536'000, true},      {Age::oneYear, 31'536'001, false},
        {Age::sixMonths, 15'811'200, true},    {Age::sixMonths, 15'811'201, false},
        {Age::threeMonths, 7'862'400, true},   {Age::threeMonths, 7'862'401, false},
        {Age::unlimited, 3'000'000'000, true}, {Age::oneYear, -60, true},
    };
    for (const auto& c : cases) {
        // No source is excluded here, so age alone decides.
        ImportFilter filter{{}, c.age};
        EXPECT_EQ(filter.accepts(DocumentSource::documents, now.secondsSince1970 - c.secondsBeforeNow, now),
                  c.accepted)
            << storedName(c.age) << " " << c.secondsBeforeNow;
    }
    // An excluded source is refused at age zero and without an age limit, so the two conditions
    // are independent.
    ImportFilter excluding{{DocumentSource::downloads}, Age::unlimited};
    EXPECT_FALSE(excluding.accepts(DocumentSource::downloads, now.secondsSince1970, now));
    EXPECT_TRUE(excluding.accepts(DocumentSource::desktop, now.secondsSince1970, now));
}

TEST(ImportFilter, MaximumAgeNames) {
    using Age = ImportFilter::MaximumAge;
    // The rows follow the order of allMaximumAges, which the loop compares by index. Stored names
    // go into JSON, so changing one would make filters saved under the old name unreadable.
    const std::vector<std::tuple<Age, const char*, const char*>> rows = {
        {Age::unlimited, "unlimited", "不限"},
        {Age::threeMonths, "threeMonths", "3 个月内"},
        {Age::sixMonths, "sixMonths", "半年内"},
        {Age::oneYear, "oneYear", "1 年内"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto [age, stored, display] = rows[i];
        EXPECT_EQ(allMaximumAges[i], age);
        EXPECT_EQ(storedName(age), stored);
        EXPECT_EQ(displayName(age), display);
        EXPECT_EQ(maximumAgeFromStored(stored), age);
    }
    // Stored names are matched with their exact case.
    EXPECT_FALSE(maximumAgeFromStored("OneYear"));
    // Unlimited has no length in time, so span gives an empty optional, not a very large number.
    EXPECT_FALSE(span(Age::unlimited));
}

// The written form lists each source its writer knew, not just the excluded ones. This lets a
// later reader tell a source that was deliberately imported from one that did not exist yet.
TEST(ImportFilter, WritesEverySourceItKnows) {
    ImportFilter filter{{DocumentSource::codex, DocumentSource::downloads},
                        ImportFilter::MaximumAge::sixMonths};
    JSON json = filter;
    std::set<std::string> known;
    for (const auto& name : json["knownSources"])
        known.insert(name.get<std::string>());
    EXPECT_EQ(known.size(), 16u);
    // optInSources is understood when reading older text but is not written any more.
    EXPECT_FALSE(json.contains("optInSources"));
    EXPECT_EQ(json["maximumAge"], "sixMonths");
    EXPECT_EQ(decodeFilter(encodeJSONText(filter)), filter);
    EXPECT_EQ(decodeFilter(encodeJSONText(ImportFilter::firstRun())), ImportFilter::firstRun());
}

// Without knownSources, codeRepo follows other, and appleNotes is excluded unless opted in;
// further sources count as imported unless listed. With knownSources, a name absent from it is
// excluded, except codeRepo, which again follows other.
TEST(ImportFilter, ReadsOlderFormsByWhatTheirWriterKnew) {
    using S = DocumentSource;
    std::string allNames;
    std::string namesWithoutCodeRepo;
    std::string namesWithoutGemini;
    for (auto source : allDocumentSources) {
        std::string quoted = "\"" + std::string(storedName(source)) + "\"";
        // The comma is put in front of every name but the first, so the lists can be pasted
        // straight between JSON brackets.
        auto append = [&](std::string& list) { list += (list.empty() ? "" : ",") + quoted; };
        append(allNames);
        if (source != S::codeRepo) append(namesWithoutCodeRepo);
        if (source != S::gemini) append(namesWithoutGemini);
    }
    struct Case {
        const char* name;
        std::string text;
        std::set<DocumentSource> excluded;
    };
    const std::vector<Case> cases = {
        {"oldest form: split source follows its parent, Apple Notes stays out",
         R"({"excludedSources":["other"],"maximumAge":"unlimited"})",
         {S::other, S::codeRepo, S::appleNotes}},
        {"oldest form with Apple Notes opted in",
         R"({"excludedSources":["other"],"maximumAge":"unlimited","optInSources":["appleNotes"]})",
         {S::other, S::codeRepo}},
        {"oldest form, parent imported",
         R"({"excludedSources":[],"maximumAge":"unlimited"})",
         {S::appleNotes}},
        {"every source known",
         R"({"excludedSources":[],"maximumAge":"sixMonths","knownSources":[)" + allNames + "]}",
         {}},
        {"split source unknown, parent imported",
         R"({"excludedSources":[],"maximumAge":"sixMonths","knownSources":[)" + namesWithoutCodeRepo + "]}",
         {}},
        {"split source unknown, parent excluded",
         R"({"excludedSources":["other"],"maximumAge":"sixMonths","knownSources":[)" + namesWithoutCodeRepo +
             "]}",
         {S::other, S::codeRepo}},
        {"a source added later starts excluded",
         R"({"excludedSources":[],"maximumAge":"unlimited","knownSources":[)" + namesWithoutGemini + "]}",
         {S::gemini}},
        {"knownSources wins over optInSources",
         R"({"excludedSources":[],"maximumAge":"unlimited","optInSources":[],"knownSources":[)" + allNames +
             "]}",
         {}},
    };
    for (const auto& c : cases) {
        auto filter = decodeFilter(c.text);
        // A fatal check is needed because the next line dereferences the optional.
        ASSERT_TRUE(filter) << c.name;
        EXPECT_EQ(filter->excludedSources, c.excluded) << c.name;
    }
}

// One unknown name refuses the whole filter, even inside knownSources or optInSources, so no
// setting is silently lost. Those two keys may be absent; excludedSources and maximumAge may not.
TEST(ImportFilter, RejectsUnknownNamesAndMissingKeys) {
    for (const char* text : {
             R"({"excludedSources":["Other"],"maximumAge":"unlimited"})",
             R"({"excludedSources":[],"maximumAge":"forever"})",
             R"({"excludedSources":[],"maximumAge":"unlimited","knownSources":["other","mystery"]})",
             R"({"excludedSources":[],"maximumAge":"unlimited","optInSources":["mystery"]})",
             R"({"excludedSources":[]})",
             R"({"maximumAge":"unlimited"})",
             R"({"excludedSources":"other","maximumAge":"unlimited"})",
         })
        EXPECT_FALSE(decodeFilter(text)) << text;
}
