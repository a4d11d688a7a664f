// The service's tag and folder commands on a real index: what each announces (also when its
// write fails), and the outcomes the user sees in the sidebar and the tag lists. The index's
// own rules for these writes have their tests beside the index.
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

using Ids = std::set<std::int64_t>;

// Every test starts with two indexed documents, a and b, and no events waiting. The commands go
// through the service; their results are read back through its queries and through the events the
// harness collects.
class ServiceTags : public ::testing::Test {
protected:
    void SetUp() override {
        service = &h.open();
        a = indexed("a.md", "# a\n");
        b = indexed("b.md", "# b\n");
        // Indexing may itself have announced both documents. Without this, the first announced()
        // of a test could return such an event in place of the one its own command caused.
        h.dropEvents();
    }

    std::int64_t indexed(const std::string& name, const std::string& text) {
        h.write(name, text);
        const auto record = service->indexFile(h.path(name));
        if (!record) throw std::runtime_error("not indexed");
        return record->id;
    }
    // The ids of the next announcement, which must come.
    Ids announced() {
        // Events of other kinds do not satisfy the wait, which lasts five seconds at most. Each
        // command's announcement has to be read before the next command runs, or the expectations
        // would slip by one.
        auto event = h.waitForEvent(
            [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::documentsChanged; }, 5s);
        if (!event) {
            ADD_FAILURE() << "nothing announced";
            // The empty set equals the Ids{} that many tests expect, so only the failure recorded
            // above tells silence from an announcement without ids.
            return {};
        }
        const auto& change = *event->as<LibraryEvent::DocumentsChanged>();
        // Tag and folder commands leave the text of documents alone, so none of their
        // announcements may name a document as changed in content.
        EXPECT_TRUE(change.contentChanged.empty());
        return change.changed;
    }
    std::vector<TagSummary> tags() {
        return service->queries([](LibraryQueries& q) { return q.allTags(); });
    }
    std::optional<TagSummary> tag(const std::string& name) {
        // The comparison is exact, so tag("work") does not find "Work". The rename checks depend
        // on this.
        for (const TagSummary& t : tags())
            if (t.name == name) return t;
        return std::nullopt;
    }
    std::vector<std::string> tagNames(std::int64_t document) {
        std::vector<std::string> names;
        for (const DocumentTag& t :
             service->queries([&](LibraryQueries& q) { return q.documentTags(document); }))
            names.push_back(t.tag.name);
        return names;
    }
    // Makes every write of the kind fail inside the index, as a full disk or a damaged file would.
    void refuse(const std::string& event, const std::string& table) {
        // A second connection to the same file creates the trigger. It belongs to the schema, so
        // it outlives this connection and acts on the service's writes too. It fires per row: a
        // statement that touches no row of the table still succeeds.
        Database db(h.databasePath());
        // Both names come from the test itself.
        db.execute("CREATE TRIGGER refuse_" + event + "_" + table + " BEFORE " + event + " ON " + table +
                   " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }

    ServiceHarness h;
    LibraryService* service = nullptr;
    std::int64_t a = 0;
    std::int64_t b = 0;
};

TEST_F(ServiceTags, TagCommandsWriteTheTagsAndAnnounceTheirDocuments) {
    // The full-width number sign and the trailing blanks are no part of the name: the tag is found
    // below as plain 周报, counted once for each of the two documents.
    service->addTag("＃周报  ", {a, b});
    EXPECT_EQ(announced(), (Ids{a, b}));
    ASSERT_EQ(tags().size(), 1u);
    EXPECT_EQ(tag("周报")->count, 2);

    service->addTag("Work", {a});
    EXPECT_EQ(announced(), Ids{a});
    const std::int64_t work = tag("Work")->id;
    // Tag names match without regard to letter case, as the rename to "PLAN" below shows. Here the
    // only match is the tag itself, so it must keep its row and id and not be merged away.
    service->renameTag(work, "work");
    EXPECT_EQ(announced(), Ids{a});
    ASSERT_TRUE(tag("work"));
    EXPECT_EQ(tag("work")->id, work) << "only the letter case changed";

    // Renaming onto the name of another tag merges into it; the other tag's looks survive.
    service->addTag("Plan", {b});
    EXPECT_EQ(announced(), Ids{b});
    const std::int64_t plan = tag("Plan")->id;
    // Two emoji go in and only the first is kept, as the check on the merged tag shows. A change
    // of looks is announced, but names no document.
    service->setTagAppearance(plan, TagColor::green, "⭐🔥");
    EXPECT_EQ(announced(), Ids{});
    service->setTagPinned(plan, true);
    EXPECT_EQ(announced(), Ids{});
    // "PLAN" matches "Plan", so the tag being renamed disappears while the other keeps its id and
    // spelling. Only a is announced, since b already had the tag; the count becomes 1 + 1 = 2.
    service->renameTag(work, "PLAN");
    EXPECT_EQ(announced(), Ids{a});
    EXPECT_FALSE(tag("work"));
    const TagSummary merged = *tag("Plan");
    EXPECT_EQ(merged.id, plan);
    EXPECT_EQ(merged.count, 2);
    EXPECT_EQ(merged.color, TagColor::green);
    EXPECT_EQ(merged.emoji, "⭐");
    EXPECT_TRUE(merged.pinned);

    // The list replaces what a had, 周报 and Plan, so Plan loses this document and "new" is created.
    service->setTags({"周报", "new"}, a);
    EXPECT_EQ(announced(), Ids{a});
    EXPECT_EQ(tagNames(a), (std::vector<std::string>{"new", "周报"}));
    ASSERT_TRUE(tag("Plan")) << "pinned and coloured, so kept without document a";

    service->removeTag(tag("new")->id, {a});
    EXPECT_EQ(announced(), Ids{a});
    EXPECT_FALSE(tag("new")) << "a plain tag without documents goes";

    service->confirmPendingTags(std::nullopt, std::nullopt);
    EXPECT_EQ(announced(), Ids{});
    // With a document given, the announcement names it; the call above, with neither argument,
    // names none.
    service->confirmPendingTags(b, std::nullopt);
    EXPECT_EQ(announced(), Ids{b});
    service->rejectPendingTag(plan, b);
    EXPECT_EQ(announced(), Ids{b});

    // b has had this tag since the first command, and a kept it through setTags, so both are
    // announced although the tag itself is gone.
    service->deleteTag(tag("周报")->id);
    EXPECT_EQ(announced(), (Ids{a, b}));
    // Merging a tag into itself must not delete it, which moving its documents and then removing
    // the source would do.
    service->mergeTag(plan, plan);
    EXPECT_EQ(announced(), Ids{});
    EXPECT_TRUE(tag("Plan"));
}

TEST_F(ServiceTags, AFailedTagWriteIsLoggedAndStillAnnouncedWithoutIds) {
    service->addTag("Work", {a});
    service->addTag("Plan", {b});
    h.dropEvents();
    const std::int64_t work = tag("Work")->id;
    // The triggers come after both tags exist and after their ids can be looked up. Inserts and
    // reads still work; only updates and deletes on the table are refused.
    refuse("UPDATE", "tags");
    refuse("DELETE", "tags");

    LogCapture log;
    service->renameTag(work, "Renamed");
    EXPECT_EQ(announced(), Ids{});
    service->mergeTag(work, tag("Plan")->id);
    EXPECT_EQ(announced(), Ids{});
    service->deleteTag(work);
    EXPECT_EQ(announced(), Ids{});
    service->setTagPinned(work, true);
    EXPECT_EQ(announced(), Ids{});
    EXPECT_TRUE(log.contains("操作失败："));
    EXPECT_TRUE(tag("Work"));
    // A merge that got halfway would have given a the tag Plan. Finding only Work shows that the
    // failed commands left nothing behind.
    EXPECT_EQ(tagNames(a), std::vector<std::string>{"Work"});
}

TEST_F(ServiceTags, FoldersTakeTheirPlaceAndTheirMembersAtOnce) {
    // The members are stored with the folder in one call, yet the announcement names no document:
    // folder membership is not reported as a change of the documents.
    const auto first = service->createCollection("读书", "📚", std::nullopt, {a, b});
    EXPECT_EQ(announced(), Ids{});
    ASSERT_TRUE(first);
    const auto smart = service->createCollection(" smart ", std::nullopt, SmartQuery{.text = "plan"}, {});
    ASSERT_TRUE(smart);
    Database db = h.reader();
    const auto position = [&](std::int64_t id) {
        return db.queryOne("SELECT position FROM collections WHERE id = ?", {id},
                           [](const Statement::Row& row) { return row.integer(0); });
    };
    // Positions count from 1 and a new folder goes after the last one, which is also the order in
    // which collections() lists the two below.
    EXPECT_EQ(position(*first), 1);
    EXPECT_EQ(position(*smart), 2);

    // A member that is gone fails the whole creation: no folder is left behind.
    LogCapture log;
    // The announcement of the smart folder was never read. It is dropped here so that the next one
    // can only come from the failed creation.
    h.dropEvents();
    EXPECT_EQ(service->createCollection("half", std::nullopt, std::nullopt, {a, 9999}), std::nullopt);
    EXPECT_EQ(announced(), Ids{});
    EXPECT_TRUE(log.contains("操作失败："));
    const auto collections = service->queries([](LibraryQueries& q) { return q.collections(); });
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].name, "读书");
    EXPECT_EQ(collections[0].emoji, "📚");
    EXPECT_EQ(collections[0].count, 2);
    EXPECT_EQ(collections[1].name, " smart ") << "names are stored as given";
    EXPECT_TRUE(collections[1].isSmart());

    // An id that is not in the folder, and below an id given twice, still lead to one ordinary
    // announcement without ids.
    service->removeDocuments({a, 9999}, *first);
    EXPECT_EQ(announced(), Ids{});
    service->addDocuments({a, a}, *first);
    EXPECT_EQ(announced(), Ids{});
    // The absent query is written as such, not taken as "leave unchanged": the smart folder
    // becomes a plain one.
    service->updateCollection(*smart, "now a folder", std::nullopt, std::nullopt);
    EXPECT_EQ(announced(), Ids{});
    service->deleteCollection(*first);
    EXPECT_EQ(announced(), Ids{});
    const auto after = service->queries([](LibraryQueries& q) { return q.collections(); });
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "now a folder");
    EXPECT_FALSE(after[0].isSmart());
    EXPECT_EQ(h.documentCount(), 2) << "deleting a folder deletes no document";
}

} // namespace
