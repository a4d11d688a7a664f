// Document records, filter conditions, smart folders, lists and counts on the read side.
#include "LibraryCore/NoteReader/NoteReaderRecords.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "QueriesFixture.hpp"

#include <map>
#include <set>

namespace quillet {
namespace {

using testing::TestDocument;
using Strings = std::vector<std::string>;

// Adds nothing to its base. TEST_F takes the suite name from the class, and the filter tests below
// derive from it to add their own documents.
class QueriesListTest : public testing::QueriesTest {};

// MARK: - Records

TEST_F(QueriesListTest, TagsComeInTheFindersOrderWithDigitsComparedByValue) {
    const std::int64_t id = add({.path = "/n/a.md", .title = "a", .body = "one"});
    // Given out of order on purpose of the check: plain byte order would put a10 before a9,
    // because 1 sorts before 9. Comparing the digits as numbers puts 9 before 10, and A comes
    // before both.
    index.setManualTags(id, {"b", "A", "a10", "a9"});
    const DocumentRecord record = *queries.document(id);
    Strings names;
    for (const TagRef& tag : record.tags)
        names.push_back(tag.name);
    EXPECT_EQ(names, (Strings{"A", "a9", "a10", "b"}));

    // A document without tags gives an empty list, the same result as the empty column in the
    // parser test below.
    const std::int64_t bare = add({.path = "/n/bare.md", .title = "bare", .body = "two"});
    EXPECT_TRUE(queries.document(bare)->tags.empty());
}

TEST(QueriesRecordTest, TagColumnDropsMalformedPiecesAndReadsUnknownColoursAsNone) {
    // The first byte parts the four fields of a tag (id, name, colour, emoji), the second parts
    // one tag from the next. They are joined in as separate strings because a hex escape in a C++
    // literal takes in every hex digit after it: written in one literal, the b and a of "bad id"
    // would become part of the escape.
    const std::string us = "\x1f", rs = "\x1e";
    struct Case {
        std::string column;
        std::vector<TagRef> expected;
        const char* fault;
    };
    // Whether a piece has four fields depends on its separators, not on its text. "4, ok, 1" ends
    // with a separator, so its emoji field exists and is empty, and the tag is kept. "3, three
    // fields, 1" ends right after the colour, has three fields and is dropped. One bad piece does
    // not spoil the rest of the column.
    const std::vector<Case> cases = {
        {"", {}, "empty column"},
        {"1" + us + "x" + us + "2" + us + "",
         {{1, "x", TagColor::orange, std::nullopt}},
         "empty emoji is none"},
        {"1" + us + "x" + us + "9" + us + "🔥", {{1, "x", TagColor::none, "🔥"}}, "colour 9 reads none"},
        {"1" + us + "x" + us + "" + us + "",
         {{1, "x", TagColor::none, std::nullopt}},
         "empty colour reads 0"},
        {"+7" + us + "y" + us + "1" + us + "", {{7, "y", TagColor::red, std::nullopt}}, "signed id"},
        {"x" + us + "bad id" + us + "1" + us + rs + rs + "" + us + "no id" + us + "1" + us + rs + "3" + us +
             "three fields" + us + "1" + rs + "4" + us + "ok" + us + "1" + us,
         {{4, "ok", TagColor::red, std::nullopt}},
         "pieces with a bad id, no id or three fields dropped, empty pieces skipped"},
        {"5" + us + "" + us + "0" + us + "", {{5, "", TagColor::none, std::nullopt}}, "empty name kept"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryQueries::parseTags(c.column), c.expected) << c.fault;
}

TEST_F(QueriesListTest, UnreadAndChangedFollowTheSeenVersion) {
    const TestDocument fresh{.path = "/n/fresh.md", .title = "fresh", .body = "v1"};
    // `baseline` enters the document as already seen in this version. Without it, as for `fresh`,
    // there is no seen version and the document starts as unread.
    const TestDocument known{.path = "/n/known.md", .title = "known", .body = "v1", .baseline = true};
    const std::int64_t freshID = add(fresh);
    const std::int64_t knownID = add(known);
    // Reads the record anew on each call, so every check shows the state after the last write.
    auto flags = [&](std::int64_t id) {
        const DocumentRecord record = *queries.document(id);
        return std::pair(record.isUnread, record.isChanged);
    };
    EXPECT_EQ(flags(freshID), std::pair(true, false)) << "never seen";
    EXPECT_EQ(flags(knownID), std::pair(false, false)) << "seen in its current version";

    edit(known, "v2");
    EXPECT_EQ(flags(knownID), std::pair(false, true)) << "content differs from the version seen";
    // Opening records the current version as seen, which clears the changed flag. Marking as
    // unread afterwards takes the seen state back, so the document reads as unread and not as
    // changed: the two flags are not set together in any step here.
    index.markOpened(knownID);
    EXPECT_EQ(flags(knownID), std::pair(false, false));
    index.markUnread(knownID);
    EXPECT_EQ(flags(knownID), std::pair(true, false));
    index.markRead({freshID});
    EXPECT_EQ(flags(freshID), std::pair(false, false));

    // Seen while it had no content (an empty seen hash), read later: neither unread nor changed.
    const TestDocument late{.path = "/n/late.md", .title = "late", .body = "now readable", .baseline = true};
    // Hash and body are cleared before the upsert is applied, so the document is stored as seen
    // but without content to compare with.
    DocumentUpsert unreadable = upsert(late);
    unreadable.content->hash.reset();
    unreadable.content->body.reset();
    index.apply({unreadable}, {});
    const std::int64_t lateID = index.fingerprint(late.path)->id;
    EXPECT_EQ(flags(lateID), std::pair(false, false));
    edit(late, "now readable");
    // Makes sure that the edit really brought a content hash. Otherwise the flags below would be
    // the same as before it and the check would prove nothing.
    ASSERT_TRUE(queries.document(lateID)->contentHash);
    EXPECT_EQ(flags(lateID), std::pair(false, false));
    // The same rule has to hold in the filter, in the summary and in the id list, not just in the
    // record's flags. Only `known` is left in the list, as it was marked unread above; `fresh` was
    // marked read.
    EXPECT_EQ(queries.count(DocumentFilter::changed()), 0);
    EXPECT_EQ(queries.summary().changed, 0);
    EXPECT_EQ(queries.unreadIDs(DocumentFilter::all()), (std::vector<std::int64_t>{knownID}));
}

TEST_F(QueriesListTest, KindSetByTheOrganizerWinsOverTheClassifiedKind) {
    const std::int64_t id = add({.path = "/n/p.md", .title = "p", .body = "x", .kind = DocumentKind::note});
    {
        // The organizer's kind has no writer operation here yet; set the column directly.
        Database writer(databasePath);
        // The writer lives only inside this block, so it is gone before the queries below run. The
        // classified kind stays `note` in the index.
        writer.run("UPDATE documents SET ai_kind = 'plan' WHERE id = ?", {id});
    }
    EXPECT_EQ(queries.document(id)->kind, DocumentKind::plan);
    // The kind condition has to use the same winner as the record. If it looked at the classified
    // kind alone, the plan query would count 0 and the note query 1.
    EXPECT_EQ(queries.count(DocumentFilter::smart(SmartQuery{.kinds = {DocumentKind::plan}})), 1);
    EXPECT_EQ(queries.count(DocumentFilter::smart(SmartQuery{.kinds = {DocumentKind::note}})), 0);
}

TEST_F(QueriesListTest, SingleDocumentsAreFoundInAnyTierByIdAndExactPath) {
    const std::int64_t id = add({.path = "/n/Plan.md", .title = "Plan", .body = "x"});
    // An ignored document leaves the general lists, but a lookup by id or path is not a filter and
    // still has to find it, with its tier set to tell the caller.
    index.setIgnored({id}, true);
    ASSERT_TRUE(queries.document(id));
    EXPECT_EQ(queries.document(id)->tier, DocumentTier::ignored);
    EXPECT_EQ(queries.document(std::string("/n/Plan.md"))->id, id);
    EXPECT_FALSE(queries.document(std::string("/n/plan.md")))
        << "paths compare by text, letter case included";
    // No row has this id, and the result is empty instead of an error, so callers must test it
    // before use.
    EXPECT_FALSE(queries.document(id + 100));
}

TEST_F(QueriesListTest, ReaderSeesWhatTheWriterCommitsAndNeverCreatesAMissingIndex) {
    // Also runs the count once before the write. The second count then repeats the same query on
    // the same reader, and would still give 0 if the reader held on to its first view of the data.
    EXPECT_EQ(queries.count(DocumentFilter::all()), 0);
    add({.path = "/n/a.md", .title = "a", .body = "x"});
    EXPECT_EQ(queries.count(DocumentFilter::all()), 1) << "the cached statement reads the new commit";

    EXPECT_EQ(LibraryQueries::openReadOnly(databasePath)->count(DocumentFilter::all()), 1);
    const std::filesystem::path missing = folder / "missing.sqlite";
    // Caught by hand because the error's case is checked as well as its type. ADD_FAILURE records
    // the failure without leaving the test, so the check for a leftover file still runs.
    try {
        LibraryQueries::openReadOnly(missing.string());
        ADD_FAILURE() << "opened a missing index";
    } catch (const NoteReadError& error) {
        EXPECT_EQ(error.errorCase(), NoteReadError::Case::noIndex);
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "no empty index is left behind";
}

// MARK: - Filters

// One document per state a filter tells apart.
class QueriesFilterTest : public QueriesListTest {
protected:
    // Filled in by SetUp, since the ids exist only once the tag and folders have been written.
    std::int64_t tagID = 0;
    std::int64_t folderID = 0;
    std::int64_t emptyFolderID = 0;

    void SetUp() override {
        // The fixture's clock is set back 30 days while the first documents go in, then returned
        // to the present. What is added or edited after that counts as changed within seven days,
        // the rest does not. Moving a line across the switch changes the expected lists of the
        // tests below.
        const double old = now - 30 * day;
        const double current = now;
        now = old;
        add({.path = "/p/app/seen.md",
             .title = "seen",
             .body = "seen",
             .source = DocumentSource::codeRepo,
             .projectRoot = "/p/app",
             .projectName = "app",
             .baseline = true});
        // Kept in a variable because the later edit needs the same document with a new body.
        const TestDocument changedSpec{.path = "/p/app/changed.md",
                                       .title = "changed",
                                       .body = "c1",
                                       .source = DocumentSource::codeRepo,
                                       .projectRoot = "/p/app",
                                       .projectName = "app",
                                       .baseline = true};
        add(changedSpec);
        add({.path = "/n/old-unread.md", .title = "old-unread", .body = "old"});
        // These two share a body with each other and with the ignored document further down; the
        // two empty documents also share theirs. The duplicates filter must list this pair only,
        // leaving out the ignored copy and the empty bodies.
        add({.path = "/n/dup-a.md", .title = "dup-a", .body = "same", .baseline = true});
        add({.path = "/n/dup-b.md", .title = "dup-b", .body = "same", .baseline = true});
        add({.path = "/n/empty-a.md", .title = "empty-a", .body = "", .baseline = true});
        add({.path = "/n/empty-b.md", .title = "empty-b", .body = "", .baseline = true});
        // Enters its tier directly through the test document. The ignored and held documents are
        // added as ordinary ones and moved to their tiers by the calls at the end.
        const std::int64_t dependency = add({.path = "/p/app/node_modules/x/README.md",
                                             .title = "dependency",
                                             .body = "dep",
                                             .tier = DocumentTier::dependency,
                                             .baseline = true});
        const std::int64_t ignored =
            add({.path = "/n/ignored.md", .title = "ignored", .body = "same", .baseline = true});
        const std::int64_t held = add({.path = "/h/lib/held.md",
                                       .title = "held",
                                       .body = "held",
                                       .projectRoot = "/h/lib",
                                       .projectName = "lib",
                                       .baseline = true});
        now = current;
        // Has to come after the clock is back at the present. The baseline covers c1, so the new
        // body c2 makes the document changed but not unread.
        edit(changedSpec, "c2");
        add({.path = "/n/new.md", .title = "new", .body = "new", .source = DocumentSource::obsidian});

        index.setIgnored({ignored}, true);
        index.holdProjects({"/h/lib"});
        // One document of each tier gets a star, so the starred filter shows which tiers it lets
        // through.
        index.setStarred(dependency, true);
        index.setStarred(ignored, true);
        index.setStarred(held, true);
        const std::int64_t seen = queries.document(std::string("/p/app/seen.md"))->id;
        index.setStarred(seen, true);

        index.addTag("work", {seen, dependency, ignored});
        // Taking the first tag works because SetUp creates just one. With a second tag the id
        // would have to be looked up by name.
        tagID = queries.allTags().front().id;
        folderID = index.createCollection("folder", std::nullopt, std::nullopt);
        index.addDocuments({seen, held, ignored}, folderID);
        // Its only member is ignored, so its list and its count must both come out empty although
        // the folder has a member.
        emptyFolderID = index.createCollection("ignored only", std::nullopt, std::nullopt);
        index.addDocuments({ignored}, emptyFolderID);
    }

    Strings listed(const DocumentFilter& filter) {
        // Sorted by title so that the expected lists need not follow the sort order. The limit of
        // 100 is far above the 11 documents set up here, so it cuts nothing off.
        return sorted(titles(queries.documents(filter, DocumentSort::modified, 100)));
    }
};

TEST_F(QueriesFilterTest, EveryFilterListsItsDocumentsAndItsCountAgrees) {
    struct Case {
        DocumentFilter filter;
        Strings expected;
        const char* what;
    };
    // Eight of the 11 documents; the dependency, the held and the ignored one are in other tiers.
    const Strings primary = {"changed", "dup-a", "dup-b", "empty-a", "empty-b", "new", "old-unread", "seen"};
    const std::vector<Case> cases = {
        {DocumentFilter::all(), primary, "primary documents only"},
        {DocumentFilter::recentlyChanged(), {"changed", "new"}, "changed within seven days"},
        {DocumentFilter::unread(), {"new", "old-unread"}, "never seen"},
        {DocumentFilter::changed(), {"changed"}, "seen, then changed"},
        {DocumentFilter::starred(), {"dependency", "held", "seen"}, "starred of every tier but ignored"},
        {DocumentFilter::duplicates(),
         {"dup-a", "dup-b"},
         "shared non-empty content; the ignored copy is out"},
        {DocumentFilter::dependencies(), {"dependency"}, "tier 1"},
        {DocumentFilter::ignored(), {"ignored"}, "tier 2"},
        {DocumentFilter::unimported(), {"dependency", "held"}, "tiers 1 and 3"},
        {DocumentFilter::pendingTags(), {}, "no AI tags await confirmation"},
        {DocumentFilter::project("/p/app"), {"changed", "seen"}, "primary documents of the root"},
        {DocumentFilter::project(std::nullopt),
         {"dup-a", "dup-b", "empty-a", "empty-b", "new", "old-unread"},
         "primary documents outside any project"},
        {DocumentFilter::source(DocumentSource::obsidian), {"new"}, "by source name"},
        {DocumentFilter::tag(tagID), {"dependency", "seen"}, "tagged, every tier but ignored"},
        {DocumentFilter::collection(folderID), {"held", "seen"}, "members, every tier but ignored"},
        {DocumentFilter::collection(emptyFolderID), {}, "a folder of ignored members shows nothing"},
        {DocumentFilter::smart(SmartQuery{}), primary, "an empty smart query is all"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(c.filter), c.expected) << c.what;
        // List and count are separate queries, so a condition changed in one and not in the other
        // shows up here.
        EXPECT_EQ(queries.count(c.filter), static_cast<std::int64_t>(c.expected.size())) << c.what;
    }
}

TEST_F(QueriesFilterTest, SmartQueryConditionsAllHoldAndEachListMatchesAnyEntry) {
    struct Case {
        SmartQuery query;
        Strings expected;
        const char* what;
    };
    // A smart query keeps to primary documents, unlike the plain filters: the tag filter lists
    // dependency and seen, while the same tag in a smart query lists seen alone. The star behaves
    // the same way. The second tag id and the second root match nothing, which shows that one
    // matching entry is enough.
    const std::vector<Case> cases = {
        {{.tagIDs = {tagID, tagID + 50}}, {"seen"}, "any of the tags; primary only"},
        {{.projectRoots = {"/p/app", "/elsewhere"}}, {"changed", "seen"}, "any of the roots"},
        {{.sources = {DocumentSource::obsidian, DocumentSource::codeRepo}},
         {"changed", "new", "seen"},
         "sources"},
        {{.kinds = {DocumentKind::plan}}, {}, "kinds"},
        {{.modifiedWithinDays = 3}, {}, "the fixture's files were all modified long ago"},
        {{.modifiedWithinDays = -1}, {}, "a negative number puts the cutoff in the future"},
        {{.onlyUnread = true}, {"new", "old-unread"}, "unread"},
        {{.onlyChanged = true}, {"changed"}, "changed"},
        {{.onlyStarred = true}, {"seen"}, "starred, primary only"},
        {{.tagIDs = {tagID}, .sources = {DocumentSource::codeRepo}, .onlyStarred = true},
         {"seen"},
         "tag, source and star parts bound in order"},
        {{.projectRoots = {"/p/app"}, .sources = {DocumentSource::obsidian}},
         {},
         "parts are combined with AND"},
        {{.text = "   "},
         sorted({"changed", "dup-a", "dup-b", "empty-a", "empty-b", "new", "old-unread", "seen"}),
         "text of spaces only is no text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listed(DocumentFilter::smart(c.query)), c.expected) << c.what;
        EXPECT_EQ(queries.count(DocumentFilter::smart(c.query)), static_cast<std::int64_t>(c.expected.size()))
            << c.what;
    }
}

TEST_F(QueriesFilterTest, ModifiedWithinDaysCountsWholeDaysBackFromNow) {
    // The files get explicit times because the fixture's other files are too old to match any of
    // these cutoffs. Two days lie inside three and four outside, while five take in both. Each
    // file is a whole day from the nearest cutoff, so the time the test takes does not matter.
    const double current = Date::now().secondsSince1970;
    add({.path = "/n/two-days.md", .title = "two-days", .body = "2d", .modifiedAt = current - 2 * day});
    add({.path = "/n/four-days.md", .title = "four-days", .body = "4d", .modifiedAt = current - 4 * day});
    EXPECT_EQ(listed(DocumentFilter::smart(SmartQuery{.modifiedWithinDays = 3})), (Strings{"two-days"}));
    EXPECT_EQ(listed(DocumentFilter::smart(SmartQuery{.modifiedWithinDays = 5})),
              (Strings{"four-days", "two-days"}));
}

TEST_F(QueriesFilterTest, UnreadIDsHoldUnreadAndChangedDocumentsOfTheFilter) {
    auto titlesOf = [&](const std::vector<std::int64_t>& ids) {
        Strings result;
        for (std::int64_t id : ids)
            result.push_back(queries.document(id)->title);
        return sorted(result);
    };
    EXPECT_EQ(titlesOf(queries.unreadIDs(DocumentFilter::all())), (Strings{"changed", "new", "old-unread"}));
    // Both documents are starred and now unread, but only the dependency may appear, since the
    // ignored tier is left out. The other starred documents, held and seen, were entered as seen
    // and have not changed.
    index.markUnread(queries.document(std::string("/p/app/node_modules/x/README.md"))->id);
    index.markUnread(queries.document(std::string("/n/ignored.md"))->id);
    EXPECT_EQ(titlesOf(queries.unreadIDs(DocumentFilter::starred())), (Strings{"dependency"}))
        << "starred covers every tier except ignored";
}

TEST_F(QueriesFilterTest, FolderWithAStoredQueryListsByItsConditions) {
    const std::int64_t smart = index.createCollection("smart", std::nullopt, SmartQuery{.onlyUnread = true});
    // Resolving replaces a folder that has a stored query with the smart filter for that query. A
    // plain folder, an id that no folder has and a filter of another sort come back unchanged.
    EXPECT_EQ(queries.resolved(DocumentFilter::collection(smart)),
              DocumentFilter::smart(SmartQuery{.onlyUnread = true}));
    EXPECT_EQ(listed(DocumentFilter::collection(smart)), (Strings{"new", "old-unread"}));
    EXPECT_EQ(queries.resolved(DocumentFilter::collection(folderID)), DocumentFilter::collection(folderID));
    EXPECT_EQ(queries.resolved(DocumentFilter::collection(9999)), DocumentFilter::collection(9999));
    EXPECT_EQ(queries.resolved(DocumentFilter::unread()), DocumentFilter::unread());

    {
        // Stored queries of older or damaged files: the writer itself only ever stores valid JSON.
        Database writer(databasePath);
        writer.run("UPDATE collections SET query = '{}' WHERE id = ?", {smart});
        writer.run("UPDATE collections SET query = 'not json' WHERE id = ?", {folderID});
    }
    // An empty JSON object is still a valid query: it reads as one without conditions and lists
    // every primary document. Text that is not JSON counts as no query at all, and the folder
    // falls back to its members.
    EXPECT_EQ(queries.resolved(DocumentFilter::collection(smart)), DocumentFilter::smart(SmartQuery{}));
    EXPECT_EQ(queries.resolved(DocumentFilter::collection(folderID)), DocumentFilter::collection(folderID));
    EXPECT_EQ(listed(DocumentFilter::collection(folderID)), (Strings{"held", "seen"}))
        << "a damaged query leaves a plain folder that lists its members";
}

// MARK: - Lists

TEST_F(QueriesListTest, TitleSortComparesDigitsByValueOverTheWholeFilteredSet) {
    // The oldest documents sort first by title, so a limit applied before sorting would lose them.
    add({.path = "/n/1.md", .title = "a9", .body = "1", .modifiedAt = 100});
    add({.path = "/n/2.md", .title = "A", .body = "2", .modifiedAt = 200});
    add({.path = "/n/3.md", .title = "a10", .body = "3", .modifiedAt = 300});
    add({.path = "/n/4.md", .title = "b", .body = "4", .modifiedAt = 400});
    EXPECT_EQ(titles(queries.documents(DocumentFilter::all(), DocumentSort::title, 10)),
              (Strings{"A", "a9", "a10", "b"}));
    // Cutting by newest date first would leave b and a10, dated 400 and 300. The right answer is
    // the two oldest, A and a9.
    EXPECT_EQ(titles(queries.documents(DocumentFilter::all(), DocumentSort::title, 2)), (Strings{"A", "a9"}));
    EXPECT_TRUE(queries.documents(DocumentFilter::all(), DocumentSort::title, 0).empty());
    // SQLite takes a negative LIMIT to mean no limit, so a limit passed on unchanged would return
    // every row here. The expected result is an empty list, as for zero.
    EXPECT_TRUE(queries.documents(DocumentFilter::all(), DocumentSort::modified, -5).empty());
}

TEST_F(QueriesListTest, EachSortOrdersByItsColumn) {
    const std::int64_t small = add({.path = "/n/small.md", .title = "small", .body = "s", .modifiedAt = 300});
    const std::int64_t large =
        add({.path = "/n/large.md", .title = "large", .body = "large body", .modifiedAt = 100});
    add({.path = "/n/middle.md", .title = "middle", .body = "mid", .modifiedAt = 200});
    add({.path = "/n/never.md", .title = "never", .body = "n", .modifiedAt = 400});
    // The clock moves on before each opening to give the two documents different times. `small` is
    // opened last and so comes first in the opened order, although it was added first.
    now += 10;
    index.markOpened(large);
    now += 10;
    index.markOpened(small);

    struct Case {
        DocumentSort sort;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {DocumentSort::modified, {"never", "small", "middle", "large"}},
        {DocumentSort::size, {"large", "middle", "small", "never"}},
        // Never opened last, newest modification first among them.
        {DocumentSort::opened, {"small", "large", "never", "middle"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(queries.documents(DocumentFilter::all(), c.sort, 10)), c.expected)
            << storedName(c.sort);
    // With a limit of 2, the newest two stay, dated 400 and 300.
    EXPECT_EQ(titles(queries.documents(DocumentFilter::all(), DocumentSort::modified, 2)),
              (Strings{"never", "small"}));
}

TEST_F(QueriesListTest, RecentAndDuplicateListsKeepTheirOwnOrderWhateverTheSort) {
    const double current = now;
    for (const auto& [title, daysAgo] :
         std::vector<std::pair<std::string, double>>{{"a", 2}, {"b", 1}, {"c", 3}}) {
        // `now` is set before each add because the change time comes from it. All three fall
        // within seven days, and b is the newest at one day, then a at two and c at three.
        now = current - daysAgo * day;
        add({.path = "/n/" + title + ".md", .title = title, .body = title});
    }
    now = current;
    for (DocumentSort sort : allDocumentSorts)
        EXPECT_EQ(titles(queries.documents(DocumentFilter::recentlyChanged(), sort, 10)),
                  (Strings{"b", "a", "c"}))
            << "newest change first, " << storedName(sort);

    // Added only after the first loop, as these new documents would otherwise join the recently
    // changed list. They go in out of path order, so insertion order cannot pass for the expected
    // one. The bodies of a, b and c are all different, which keeps those three out of the
    // duplicates.
    add({.path = "/n/z1.md", .title = "z1", .body = "same"});
    add({.path = "/n/x2.md", .title = "x2", .body = "other"});
    add({.path = "/n/x1.md", .title = "x1", .body = "other"});
    add({.path = "/n/z0.md", .title = "z0", .body = "same"});
    // Grouped by content hash, then by path within a group.
    Strings expected = {"z0", "z1", "x1", "x2"};
    // Which group leads depends on the two hashes, so the test compares them instead of fixing an
    // order. Only whole groups change places; the paths inside each stay in order.
    if (SHA256::hex("other") < SHA256::hex("same")) expected = {"x1", "x2", "z0", "z1"};
    for (DocumentSort sort : allDocumentSorts)
        EXPECT_EQ(titles(queries.documents(DocumentFilter::duplicates(), sort, 10)), expected)
            << storedName(sort);
}

TEST_F(QueriesListTest, SmartFolderWithTextListsKeywordHitsCappedAtFiveHundred) {
    std::vector<DocumentUpsert> batch;
    // All 800 bodies hold the word, well over the cap, and differ by their number. None is entered
    // as seen, so every hit is also unread.
    for (int number = 0; number < 800; ++number)
        batch.push_back(upsert({.path = "/n/plan-" + std::to_string(number) + ".md",
                                .title = "note " + std::to_string(number),
                                .body = "the plan body " + std::to_string(number),
                                .modifiedAt = 1000.0 + number,
                                .size = 10 + number}));
    batch.push_back(upsert({.path = "/n/other.md", .title = "other", .body = "nothing here"}));
    index.apply(batch, {});

    const DocumentFilter planFolder = DocumentFilter::smart(SmartQuery{.text = "plan"});
    // The limit of 5000 is far above the number of matches, so the 500 comes from the cap on hits.
    // The count and the unread ids must stop at the same 500, or a folder would show a number that
    // its list cannot reach.
    EXPECT_EQ(queries.documents(planFolder, DocumentSort::title, 5000).size(), 500u);
    EXPECT_EQ(queries.count(planFolder), 500);
    EXPECT_EQ(queries.unreadIDs(planFolder).size(), 500u);
    // A smaller limit still applies on top of the cap.
    EXPECT_EQ(queries.documents(planFolder, DocumentSort::modified, 3).size(), 3u);

    const std::int64_t folder = index.createCollection("plans", std::nullopt, SmartQuery{.text = "plan"});
    const std::int64_t restricted = index.createCollection(
        "plans elsewhere", std::nullopt, SmartQuery{.text = "plan", .sources = {DocumentSource::obsidian}});
    // Counts are kept by id, so the check does not depend on the order in which folders are
    // returned.
    std::map<std::int64_t, std::int64_t> counts;
    for (const DocumentCollection& collection : queries.collections())
        counts[collection.id] = collection.count;
    EXPECT_EQ(counts[folder], 500);
    EXPECT_EQ(counts[restricted], 0) << "the folder's other conditions restrict the hits";
}

} // namespace
} // namespace quillet
