// The sidebar's reads: summary, duplicate groups, tags and folders.
#include "QueriesFixture.hpp"

namespace quillet {
namespace {

using testing::TestDocument;
using Strings = std::vector<std::string>;

// Gives these tests their own suite name. The fixture is built anew for each test, so each one
// starts from an empty database in its own temporary folder.
class QueriesLibraryTest : public testing::QueriesTest {};

// MARK: - Summary

TEST_F(QueriesLibraryTest, EmptyIndexGivesZerosAndEmptyLists) {
    // Comparing with a default-constructed summary covers its counts and lists at once, so a field
    // added to the type is checked here too if its equality includes it.
    EXPECT_EQ(queries.summary(), LibrarySummary{});
    EXPECT_TRUE(queries.duplicateGroups().empty());
    EXPECT_TRUE(queries.allTags().empty());
    EXPECT_TRUE(queries.collections().empty());
    EXPECT_TRUE(queries.documents(DocumentFilter::all(), DocumentSort::title, 50).empty());
    EXPECT_TRUE(queries.unreadIDs(DocumentFilter::all()).empty());
}

TEST_F(QueriesLibraryTest, CountsAgreeWithTheFiltersBehindThem) {
    const double current = now;
    // The index reads its clock from `now`, so turning it back stamps the next additions as a
    // month old and keeps them out of the recently changed count.
    now -= 30 * day;
    const TestDocument changedSpec{
        .path = "/n/changed.md", .title = "changed", .body = "c1", .baseline = true};
    // Marked as baseline, so it counts as seen from the start; the later edit can then make it
    // "changed" and not merely unread.
    add(changedSpec);
    // Not a baseline, so it stays unread, but its old stamp keeps it from being recent. This keeps
    // the two counts from measuring the same documents.
    add({.path = "/n/old.md", .title = "old", .body = "old"});
    add({.path = "/n/dup-a.md", .title = "dup-a", .body = "same", .baseline = true});
    add({.path = "/n/dup-b.md", .title = "dup-b", .body = "same", .baseline = true});
    add({.path = "/n/shared-ignored-a.md", .title = "a", .body = "other", .baseline = true});
    // Shares its body with the document above. Once this copy is ignored, the other is the only
    // one left with that hash and is no longer a duplicate.
    const std::int64_t ignoredCopy =
        add({.path = "/n/shared-ignored-b.md", .title = "b", .body = "other", .baseline = true});
    // Two empty bodies have equal hashes, which would make a third and fourth duplicate if empty
    // files were not left out.
    add({.path = "/n/empty-a.md", .title = "empty", .body = "", .baseline = true});
    add({.path = "/n/empty-b.md", .title = "empty", .body = "", .baseline = true});
    const std::int64_t dependency = add({.path = "/d/README.md",
                                         .title = "dep",
                                         .body = "dep",
                                         .tier = DocumentTier::dependency,
                                         .baseline = true});
    // The clock must be restored before the edit and the new document, as these two are the ones
    // expected to be recent.
    now = current;
    edit(changedSpec, "c2");
    add({.path = "/n/new.md", .title = "new", .body = "new"});
    index.setIgnored({ignoredCopy}, true);
    index.setStarred(dependency, true);
    index.setStarred(ignoredCopy, true);

    const LibrarySummary summary = queries.summary();
    // Ten documents were added; the dependency and the ignored copy are not part of the total.
    EXPECT_EQ(summary.total, 8);
    EXPECT_EQ(summary.recentlyChanged, 2);
    // The old and the new document, neither of them a baseline. The edited one is counted under
    // `changed` instead.
    EXPECT_EQ(summary.unread, 2);
    EXPECT_EQ(summary.changed, 1);
    EXPECT_EQ(summary.starred, 1) << "a starred ignored document counts only as ignored";
    EXPECT_EQ(summary.duplicates, 2) << "neither empty files nor a hash shared with an ignored copy";
    EXPECT_EQ(summary.duplicateGroups, 1);
    EXPECT_EQ(summary.dependencies, 1);
    EXPECT_EQ(summary.ignored, 1);
    EXPECT_EQ(summary.pendingTags, 0);

    // Pairs each number with the filter that a list would use, so that a rule changed in one place
    // and not in the other is noticed.
    const std::vector<std::pair<DocumentFilter, std::int64_t>> entries = {
        {DocumentFilter::all(), summary.total},
        {DocumentFilter::recentlyChanged(), summary.recentlyChanged},
        {DocumentFilter::unread(), summary.unread},
        {DocumentFilter::changed(), summary.changed},
        {DocumentFilter::starred(), summary.starred},
        {DocumentFilter::duplicates(), summary.duplicates},
        {DocumentFilter::dependencies(), summary.dependencies},
        {DocumentFilter::ignored(), summary.ignored},
        {DocumentFilter::pendingTags(), summary.pendingTags},
    };
    for (const auto& [filter, expected] : entries)
        EXPECT_EQ(queries.count(filter), expected);
}

TEST_F(QueriesLibraryTest, ProjectsSortByNameWithDocumentsOutsideAnyProjectLast) {
    // The names mix case and digits on purpose. A plain byte comparison would put "Plan 10" before
    // "plan 9", while the expected order ignores case and compares 9 with 10 as numbers.
    const std::vector<TestDocument> samples = {
        {.path = "/n/1.md", .title = "1", .body = "1"},
        {.path = "/n/2.md", .title = "2", .body = "2"},
        {.path = "/n/3.md", .title = "3", .body = "3"},
        {.path = "/p/z/a.md", .title = "z", .body = "z", .projectRoot = "/p/z", .projectName = "Zeta"},
        {.path = "/p/10/a.md",
         .title = "p10",
         .body = "p10",
         .projectRoot = "/p/10",
         .projectName = "Plan 10"},
        {.path = "/p/9/a.md", .title = "p9", .body = "p9", .projectRoot = "/p/9", .projectName = "plan 9"},
        {.path = "/p/anon/a.md", .title = "anon", .body = "anon", .projectRoot = "/p/anon"},
        {.path = "/n/s.md",
         .title = "s",
         .body = "s",
         .source = DocumentSource::obsidian,
         .kind = DocumentKind::plan},
    };
    for (const TestDocument& sample : samples)
        add(sample);

    const LibrarySummary summary = queries.summary();
    std::vector<std::pair<std::optional<std::string>, std::string>> projects;
    for (const ProjectSummary& project : summary.projects)
        projects.emplace_back(project.root, project.name);
    // A root without a stored name is also "未归属项目" but keeps its root and sorts with the roots.
    const std::vector<std::pair<std::optional<std::string>, std::string>> expected = {
        {"/p/9", "plan 9"},        {"/p/10", "Plan 10"},         {"/p/z", "Zeta"},
        {"/p/anon", "未归属项目"}, {std::nullopt, "未归属项目"},
    };
    EXPECT_EQ(projects, expected);
    // The three plain notes and the Obsidian one have no project root, which makes a group of four
    // against one for each project.
    EXPECT_EQ(summary.projects.back().count, 4) << "the largest group still comes last";

    // The sources and kinds count the eight documents whether or not they belong to a project, so
    // each map adds up to eight.
    const std::map<DocumentSource, std::int64_t> sources = {{DocumentSource::documents, 7},
                                                            {DocumentSource::obsidian, 1}};
    const std::map<DocumentKind, std::int64_t> kinds = {{DocumentKind::note, 7}, {DocumentKind::plan, 1}};
    EXPECT_EQ(summary.sources, sources);
    EXPECT_EQ(summary.kinds, kinds);
}

TEST_F(QueriesLibraryTest, HeldProjectsComeLargestFirstWithTheirNewestTitles) {
    std::vector<DocumentUpsert> batch;
    // The smaller project goes into the batch first, so insertion order cannot explain the larger
    // one leading the result.
    for (int number = 0; number < 12; ++number)
        batch.push_back(upsert({.path = "/h/small/" + std::to_string(number) + ".md",
                                .title = "small " + std::to_string(number),
                                .body = "s" + std::to_string(number),
                                .modifiedAt = 1000.0 + number,
                                .projectRoot = "/h/small",
                                .projectName = "Small"}));
    // No project name is given and the root ends in a slash, so finding the last component has to
    // cope with an empty piece after that slash.
    for (int number = 0; number < 30; ++number)
        batch.push_back(upsert({.path = "/h/large/" + std::to_string(number) + ".md",
                                .title = "large " + std::to_string(number),
                                .body = "l" + std::to_string(number),
                                .modifiedAt = 1000.0 + number,
                                .projectRoot = "/h/large/"}));
    index.apply(batch, {});
    // The roots are written exactly as they were stored, including the trailing slash of the
    // second.
    index.holdProjects({"/h/small", "/h/large/"});

    const LibrarySummary summary = queries.summary();
    ASSERT_EQ(summary.heldProjects.size(), 2u);
    const HeldProject& large = summary.heldProjects[0];
    EXPECT_EQ(large.root, "/h/large/");
    EXPECT_EQ(large.name, "large") << "no stored name: the last component of the root";
    EXPECT_EQ(large.count, 30);
    // The modification times rise with the number, so 29, 28 and 27 are the newest, and the
    // samples stop at three.
    EXPECT_EQ(large.sampleTitles, (Strings{"large 29", "large 28", "large 27"}));
    EXPECT_EQ(summary.heldProjects[1].name, "Small");
    EXPECT_EQ(summary.heldProjects[1].count, 12);
    // Held documents leave the ordinary counts altogether: neither the total nor the project list
    // includes them.
    EXPECT_EQ(summary.total, 0);
    EXPECT_TRUE(summary.projects.empty());
}

// MARK: - Duplicates

TEST_F(QueriesLibraryTest, KeeperIsNeitherTheDownloadNorACopy) {
    // Four files share this body and so form one group; the test is about the order inside it,
    // whose first entry is the keeper.
    const std::string body = "the same plan";
    const std::int64_t download = add({.path = "/home/u/Downloads/plan.md",
                                       .title = "plan",
                                       .body = body,
                                       .source = DocumentSource::downloads});
    add({.path = "/home/u/notes/plan copy.md", .title = "plan", .body = body});
    // This file name has 10 characters but 14 bytes in UTF-8, against 12 of each for "plan
    // copy.md". Measuring the path in bytes would therefore swap the two copies.
    add({.path = "/home/u/notes/plan 副本.md", .title = "plan", .body = body});
    add({.path = "/home/u/Documents/plan.md", .title = "plan", .body = body});
    // Opened most recently, and still last: being in Downloads weighs more.
    index.markOpened(download);

    const std::vector<DuplicateGroup> groups = queries.duplicateGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].contentHash, SHA256::hex(body));
    Strings paths;
    for (const DocumentRecord& record : groups[0].documents)
        paths.push_back(record.path);
    // Both copies look like copies; the shorter path (in characters) goes first.
    EXPECT_EQ(paths, (Strings{"/home/u/Documents/plan.md", "/home/u/notes/plan 副本.md",
                              "/home/u/notes/plan copy.md", "/home/u/Downloads/plan.md"}));
}

TEST_F(QueriesLibraryTest, GroupsAreOrderedByTheirKeepersTitleWithDigitsByValue) {
    // The tens are inserted first, and as plain text "Plan 10" would also sort before "Plan 9", so
    // the expected order can come only from comparing the numbers by value.
    add({.path = "/a/10.md", .title = "Plan 10", .body = "ten"});
    add({.path = "/b/10.md", .title = "Plan 10", .body = "ten"});
    add({.path = "/a/9.md", .title = "Plan 9", .body = "nine"});
    add({.path = "/b/9.md", .title = "Plan 9", .body = "nine"});
    // Its title would sort first, but no other document has the same body, so it must not appear
    // as a group.
    add({.path = "/a/solo.md", .title = "Alone", .body = "solo"});
    Strings order;
    for (const DuplicateGroup& group : queries.duplicateGroups())
        order.push_back(group.keeper().title);
    EXPECT_EQ(order, (Strings{"Plan 9", "Plan 10"}));
}

TEST_F(QueriesLibraryTest, DuplicatesOfADocumentListEveryTierButNoEmptyFiles) {
    // Three documents share one hash, each in a different state: primary, ignored and dependency.
    // The group list and the per-document list treat them differently.
    const std::int64_t primary = add({.path = "/n/b.md", .title = "b", .body = "text"});
    const std::int64_t ignored = add({.path = "/n/a.md", .title = "a", .body = "text"});
    const std::int64_t dependency =
        add({.path = "/n/c.md", .title = "c", .body = "text", .tier = DocumentTier::dependency});
    const std::int64_t emptyA = add({.path = "/n/e1.md", .title = "e1", .body = ""});
    add({.path = "/n/e2.md", .title = "e2", .body = ""});
    index.setIgnored({ignored}, true);

    EXPECT_TRUE(queries.duplicateGroups().empty()) << "one primary document per hash is no group";
    std::vector<std::int64_t> ids;
    for (const DocumentRecord& record : queries.duplicates(primary))
        ids.push_back(record.id);
    // The document asked about is not in its own list. The other two come as /n/a.md and /n/c.md,
    // although neither is a primary document.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{ignored, dependency})) << "by path, every tier";
    // An empty document and an unknown id both give an empty list, not an error.
    EXPECT_TRUE(queries.duplicates(emptyA).empty());
    EXPECT_TRUE(queries.duplicates(9999).empty());
}

// MARK: - Tags and folders

TEST_F(QueriesLibraryTest, TagsCountNonIgnoredUsesAndTieByNameIgnoringCase) {
    const std::int64_t a = add({.path = "/n/a.md", .title = "a", .body = "a"});
    const std::int64_t b = add({.path = "/n/b.md", .title = "b", .body = "b"});
    const std::int64_t ignored = add({.path = "/n/i.md", .title = "i", .body = "i"});
    index.addTag("popular", {a, b});
    index.addTag("beta", {a});
    index.addTag("Alpha", {b});
    index.addTag("hidden", {ignored});
    index.setIgnored({ignored}, true);
    // A tag's id is reached through the document that carries it, which also shows that an ignored
    // document still reports its own tags.
    const std::int64_t hidden = queries.documentTags(ignored).front().tag.id;
    index.setTagAppearance(hidden, TagColor::green, "🌲");

    std::vector<std::pair<std::string, std::int64_t>> tags;
    for (const TagSummary& tag : queries.allTags())
        tags.emplace_back(tag.name, tag.count);
    // The tag "hidden" is used only by the ignored document, so its count is 0, but it stays in
    // the list. The two tags with one use each are ordered by name.
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"popular", 2}, {"Alpha", 1}, {"beta", 1}, {"hidden", 0}};
    EXPECT_EQ(tags, expected);
    // The last entry is "hidden", so the colour and emoji set above are kept for a tag with no
    // counted uses.
    EXPECT_EQ(queries.allTags().back().color, TagColor::green);
    EXPECT_EQ(queries.allTags().back().emoji, "🌲");
    EXPECT_EQ(queries.summary().tags, queries.allTags());

    const std::vector<DocumentTag> ofA = queries.documentTags(a);
    ASSERT_EQ(ofA.size(), 2u);
    // For a single document the order is by name: "beta" comes before "popular" although the
    // latter has more uses.
    EXPECT_EQ(ofA[0].tag.name, "beta");
    EXPECT_EQ(ofA[0].source, TagSource::manual);
    // Confidence belongs to suggestions; a tag that the user added has none and needs no
    // confirmation.
    EXPECT_FALSE(ofA[0].confidence);
    EXPECT_FALSE(ofA[0].pending);
    EXPECT_TRUE(queries.documentTags(9999).empty());
}

// The AI tagger writes its suggestions through its own connection; its rows are made here the
// way it stores them: source 1, a confidence, pending until the user confirms.
TEST_F(QueriesLibraryTest, AISuggestionsAwaitConfirmationAndPinnedTagsLeadTheList) {
    const std::int64_t suggested = add({.path = "/n/s.md", .title = "s", .body = "s"});
    const std::int64_t confirmed = add({.path = "/n/c.md", .title = "c", .body = "c"});
    const std::int64_t ignored = add({.path = "/n/i.md", .title = "i", .body = "i"});
    index.addTag("common", {suggested, confirmed});
    index.addTag("rare", {confirmed});
    {
        // A second connection writes straight to the tables. The inner scope closes it before the
        // index and the queries use the database again.
        Database writer(databasePath);
        // The tag "pinned" is attached to no document, so only its flag can bring it to the front
        // of the list.
        writer.run("INSERT INTO tags (name, pinned, created_at) VALUES ('ai-topic', 0, 0), ('pinned', 1, 0)");
        // The statement looks the tag up by name, so the tag row has to exist first; with no match
        // it would insert nothing and raise no error.
        for (const std::int64_t document : {suggested, ignored})
            writer.run(
                "INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at)\n"
                "SELECT ?, id, 1, 0.75, 1, 0 FROM tags WHERE name = 'ai-topic'",
                {document});
    }
    index.setIgnored({ignored}, true);

    // Two pending rows exist, but one belongs to the ignored document, which leaves 1.
    EXPECT_EQ(queries.summary().pendingTags, 1) << "an ignored document's suggestions wait unseen";
    EXPECT_EQ(queries.count(DocumentFilter::pendingTags()), 1);
    const auto pending = queries.documents(DocumentFilter::pendingTags(), DocumentSort::title, 10);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, suggested);

    const std::vector<DocumentTag> tags = queries.documentTags(suggested);
    ASSERT_EQ(tags.size(), 2u);
    // By name alone "ai-topic" would come before "common", so this position shows that the source
    // is compared before the name.
    EXPECT_EQ(tags[0].tag.name, "common") << "the user's own tags before the suggestions";
    EXPECT_EQ(tags[1].tag.name, "ai-topic");
    EXPECT_EQ(tags[1].source, TagSource::ai);
    EXPECT_EQ(tags[1].confidence, 0.75);
    EXPECT_TRUE(tags[1].pending);

    Strings order;
    for (const TagSummary& tag : queries.allTags())
        order.push_back(tag.name);
    // "common" has two uses. "ai-topic" and "rare" have one each: a pending suggestion counts as a
    // use, but the ignored document's does not.
    EXPECT_EQ(order, (Strings{"pinned", "common", "ai-topic", "rare"}))
        << "pinned first though unused, then by uses, then by name";
    EXPECT_TRUE(queries.allTags().front().pinned);

    // No particular tag is named here, and the document's one waiting suggestion is confirmed,
    // which brings the pending count down to zero.
    index.confirmPendingTags(suggested, std::nullopt);
    EXPECT_EQ(queries.summary().pendingTags, 0);
    EXPECT_FALSE(queries.documentTags(suggested)[1].pending);
}

TEST_F(QueriesLibraryTest, FoldersComeInTheirOrderWithTheCountOfTheirList) {
    const std::int64_t a =
        add({.path = "/n/a.md", .title = "a", .body = "alpha text", .source = DocumentSource::obsidian});
    const std::int64_t b = add({.path = "/n/b.md", .title = "b", .body = "beta text"});
    const std::int64_t ignored = add({.path = "/n/i.md", .title = "i", .body = "alpha"});
    index.setIgnored({ignored}, true);

    const std::int64_t plain = index.createCollection("plain", "📁", std::nullopt);
    // The ignored document is put in the folder as well, yet the expected count is 2, because the
    // count follows what the folder's list shows.
    index.addDocuments({a, b, ignored}, plain);
    const std::int64_t bySource =
        index.createCollection("by source", std::nullopt, SmartQuery{.sources = {DocumentSource::obsidian}});
    // Both "alpha text" and the ignored document's "alpha" contain the word, so the count of 1
    // shows that smart folders leave ignored documents out too.
    const std::int64_t byText = index.createCollection("by text", std::nullopt, SmartQuery{.text = "alpha"});
    const std::int64_t onlyIgnored = index.createCollection("only ignored", std::nullopt, std::nullopt);
    // A folder whose documents are all ignored is still listed, with a count of zero.
    index.addDocuments({ignored}, onlyIgnored);

    std::vector<std::tuple<std::int64_t, std::string, bool, std::int64_t>> folders;
    for (const DocumentCollection& folder : queries.collections())
        folders.emplace_back(folder.id, folder.name, folder.isSmart(), folder.count);
    // The folders appear in the order of their creation; sorted by name, "by source" would have
    // come first.
    const std::vector<std::tuple<std::int64_t, std::string, bool, std::int64_t>> expected = {
        {plain, "plain", false, 2},
        {bySource, "by source", true, 1},
        {byText, "by text", true, 1},
        {onlyIgnored, "only ignored", false, 0},
    };
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(queries.collections().front().emoji, "📁");
    EXPECT_EQ(queries.summary().collections, queries.collections());
}

// MARK: - Counts against lists

// Every number the sidebar shows, read from the summary, against the length of the list its
// entry opens, over a library with a document in every tier, starred and tagged in each.
TEST_F(QueriesLibraryTest, EveryCountOfTheSummaryIsTheLengthOfItsList) {
    const double current = now;
    // As in the earlier count test, documents added while the clock is back do not count as
    // recent; it is restored before the edit.
    now -= 30 * day;
    const TestDocument edited{.path = "/p/a/edited.md", .title = "edited", .body = "e1", .baseline = true};
    // The id is used again after the edit further down, so the test relies on a rewritten document
    // at the same path keeping its id.
    const std::int64_t old = add(edited);
    const std::int64_t obsidian = add({.path = "/v/note.md",
                                       .title = "vault",
                                       .body = "vault",
                                       .source = DocumentSource::obsidian,
                                       .kind = DocumentKind::plan,
                                       .baseline = true});
    add({.path = "/p/a/one.md", .title = "one", .body = "same", .projectRoot = "/p/a", .projectName = "A"});
    add({.path = "/p/a/two.md", .title = "two", .body = "same", .projectRoot = "/p/a", .projectName = "A"});
    // A third copy of the body "same". It is ignored later, which leaves the two project files as
    // the duplicates.
    const std::int64_t copy = add({.path = "/n/copy.md", .title = "copy", .body = "same", .baseline = true});
    const std::int64_t dependency =
        add({.path = "/d/README.md", .title = "dep", .body = "dep", .tier = DocumentTier::dependency});
    // Both files share a root that is held below, which moves them out of the primary documents
    // while they remain stored.
    add({.path = "/h/x/held.md", .title = "held", .body = "held", .projectRoot = "/h/x"});
    add({.path = "/h/x/held2.md", .title = "held2", .body = "held2", .projectRoot = "/h/x"});
    now = current;
    edit(edited, "e2");
    const std::int64_t fresh = add({.path = "/n/fresh.md", .title = "fresh", .body = "fresh"});
    index.holdProjects({"/h/x"});
    index.setIgnored({copy}, true);
    // Four documents are starred, one of them ignored, so the summary should show three.
    for (std::int64_t id : {old, dependency, copy, fresh})
        index.setStarred(id, true);
    // The tag covers a primary, a dependency and an ignored document, so its count is right only
    // if it applies the same rule for these as the list does.
    index.addTag("t", {old, dependency, copy, obsidian});
    const std::int64_t folder = index.createCollection("f", std::nullopt, std::nullopt);
    index.addDocuments({old, dependency, copy}, folder);
    index.createCollection("smart", std::nullopt, SmartQuery{.sources = {DocumentSource::obsidian}});
    {
        Database writer(databasePath);
        writer.run("INSERT INTO tags (name, pinned, created_at) VALUES ('ai', 0, 0)");
        // Suggestions are attached to a primary, a dependency and an ignored document; just the
        // first should count as pending.
        for (const std::int64_t document : {fresh, dependency, copy})
            writer.run(
                "INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at)\n"
                "SELECT ?, id, 1, 0.5, 1, 0 FROM tags WHERE name = 'ai'",
                {document});
    }

    // Read once, after the writes are finished, so that the numbers and the lists below describe
    // the same state.
    const LibrarySummary summary = queries.summary();
    // The limit of 1000 is far above the nine documents in the library, so a list is never cut
    // short and its length is the true count.
    auto listed = [&](const DocumentFilter& filter) {
        return static_cast<std::int64_t>(queries.documents(filter, DocumentSort::modified, 1000).size());
    };
    std::vector<std::tuple<std::string, DocumentFilter, std::int64_t>> counts = {
        {"all", DocumentFilter::all(), summary.total},
        {"recent", DocumentFilter::recentlyChanged(), summary.recentlyChanged},
        {"unread", DocumentFilter::unread(), summary.unread},
        {"changed", DocumentFilter::changed(), summary.changed},
        {"starred", DocumentFilter::starred(), summary.starred},
        {"duplicates", DocumentFilter::duplicates(), summary.duplicates},
        {"dependencies", DocumentFilter::dependencies(), summary.dependencies},
        {"ignored", DocumentFilter::ignored(), summary.ignored},
        {"pending tags", DocumentFilter::pendingTags(), summary.pendingTags},
    };
    // The root is optional: the group of documents outside any project has none, and its filter is
    // built from that empty value.
    for (const ProjectSummary& project : summary.projects)
        counts.emplace_back("project " + project.name, DocumentFilter::project(project.root), project.count);
    for (const auto& [source, count] : summary.sources)
        counts.emplace_back("source " + std::string(storedName(source)), DocumentFilter::source(source),
                            count);
    // Kinds are checked through a smart query that holds a single kind, which exercises the smart
    // filter along with the count.
    for (const auto& [kind, count] : summary.kinds)
        counts.emplace_back("kind " + std::string(storedName(kind)),
                            DocumentFilter::smart(SmartQuery{.kinds = {kind}}), count);
    for (const TagSummary& tag : summary.tags)
        counts.emplace_back("tag " + tag.name, DocumentFilter::tag(tag.id), tag.count);
    for (const DocumentCollection& collection : summary.collections)
        counts.emplace_back("folder " + collection.name, DocumentFilter::collection(collection.id),
                            collection.count);
    // Each number is compared with the length of the real list and with the separate counting
    // query, so a difference between any two of the three is caught. The name shows which entry
    // failed.
    for (const auto& [name, filter, count] : counts) {
        EXPECT_EQ(count, listed(filter)) << name;
        EXPECT_EQ(count, queries.count(filter)) << name;
    }
    // The fixture reaches every tier and each rule that admits more than one.
    EXPECT_EQ(summary.starred, 3) << "starred in every tier but ignored";
    EXPECT_EQ(summary.pendingTags, 1) << "pending tags of primary documents only";
    EXPECT_EQ(summary.duplicates, 2);
    // The edited document and the fresh one, the two written after the clock was restored.
    EXPECT_EQ(summary.recentlyChanged, 2);
    EXPECT_EQ(summary.changed, 1);
    EXPECT_EQ(listed(DocumentFilter::unimported()), 3) << "the dependency and the two held documents";
    ASSERT_EQ(summary.heldProjects.size(), 1u);
    EXPECT_EQ(summary.heldProjects[0].count, 2);
}

} // namespace
} // namespace quillet
