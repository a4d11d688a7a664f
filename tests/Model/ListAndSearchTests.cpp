/*
 * Runs the app model against a temporary library to check the document list, the sidebar items and
 * the search. Most tests write notes into the index first, then make the model, launch it, change
 * its state and call settle() so that background loads land before anything is judged. The search
 * tests also move a manual clock, because a query starts only after a delay that passes on that
 * clock and not in real time. Some tests skip the launch and set the model's state by hand, which
 * is enough for titles, sidebar visibility and the paging limit.
 */
#include "LibraryCore/Service/LibraryService.hpp"
#include "Model/SidebarEntry.hpp"
#include "ModelTestSupport.hpp"

#include <QSignalSpy>
#include <future>
#include <thread>

namespace quillet::testing {
namespace {

using ListTest = ModelTest;

// A page is 300 documents, so 301 is the smallest library that leaves something out. The total is
// 301 both before and after the second page, which shows that it is counted apart from the rows
// loaded.
TEST_F(ListTest, OneMoreThanAPageIsTruncatedUntilTheNextPageIsLoaded) {
    numberedLibrary(301);
    auto& created = makeModel();
    launch(created);
    EXPECT_EQ(created.documents().size(), 300u);
    EXPECT_TRUE(created.isListTruncated());
    EXPECT_EQ(created.documentTotal(), std::optional<std::int64_t>(301));

    // Raises the limit by one page, from 300 to 600. The 301 documents then fit below it, and that
    // is what ends the truncated state.
    created.loadMoreDocuments();
    settle();
    EXPECT_EQ(created.loadedLimit(), 600);
    EXPECT_EQ(created.documents().size(), 301u);
    EXPECT_FALSE(created.isListTruncated());
    EXPECT_EQ(created.documentTotal(), std::optional<std::int64_t>(301));

    // A new order starts at one page again.
    created.setSort(DocumentSort::title);
    settle();
    EXPECT_EQ(created.loadedLimit(), 300);
    EXPECT_EQ(created.documents().size(), 300u);
    // Under the title order "Note 0" comes before every other numbered title, so the front row
    // shows that the list was really sorted again and not just cut back to 300.
    EXPECT_EQ(created.documents().front().title, "Note 0");
}

// No library is written and nothing is launched: the limit and the truncated flag are set by hand.
// From 4800 a full page would reach 5100, which is capped at 5000, and a further call stays there.
TEST_F(ListTest, PagingStopsAtFiveThousand) {
    auto& created = makeModel();
    created.setListTruncated(true);
    created.setLoadedLimit(4800);
    created.loadMoreDocuments();
    EXPECT_EQ(created.loadedLimit(), 5000);
    created.loadMoreDocuments();
    EXPECT_EQ(created.loadedLimit(), 5000);
    // Without more to load nothing changes.
    created.setListTruncated(false);
    created.setLoadedLimit(300);
    created.loadMoreDocuments();
    EXPECT_EQ(created.loadedLimit(), 300);
}

// Nothing is starred in a numbered library, so the starred list is empty while the default list
// holds 3 documents. If a load for an older selection were applied last, those 3 documents and a
// total of 3 would show up here.
TEST_F(ListTest, OnlyTheNewestListLoadApplies) {
    numberedLibrary(3);
    auto& created = makeModel();
    launch(created);
    // The first load is still on its way when the selection changes to a list that is empty.
    created.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
    // There is no settle() between the three selections, so their loads overlap. This middle one
    // is the only one that could bring documents.
    created.setSidebarSelection(SidebarItem());
    created.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
    settle();
    EXPECT_TRUE(created.documents().empty());
    EXPECT_EQ(created.documentTotal(), std::optional<std::int64_t>(0));
}

TEST_F(ListTest, TitlesOfTheFixedItems) {
    auto& created = makeModel();
    using Kind = SidebarItem::Kind;
    const std::pair<Kind, const char*> titles[] = {
        {Kind::all, "全部文档"},
        {Kind::recent, "最近变更"},
        {Kind::starred, "已收藏"},
        {Kind::duplicates, "重复文件"},
        {Kind::unimported, "未收录"},
        {Kind::dependencies, "依赖目录"},
        {Kind::ignored, "你移除的与重复副本"},
        {Kind::pendingTags, "AI 待确认"},
        {Kind::recordings, "录音"},
    };
    for (const auto& [kind, title] : titles)
        EXPECT_EQ(created.title(SidebarItem::of(kind)), title);
    // The model has no summary yet, so the ids 7 are unknown to it and the general word for a tag
    // or a folder is the title.
    EXPECT_EQ(created.title(SidebarItem::tag(7)), "标签");
    EXPECT_EQ(created.title(SidebarItem::collection(7)), "文件夹");
    EXPECT_EQ(created.title(SidebarItem::scope(ImportScopeGroup::cloud)), "iCloud 与云盘");
    EXPECT_EQ(created.title(SidebarItem::scope(ImportScopeGroup::other)), "其他位置");
    EXPECT_EQ(created.title(SidebarItem::scope(ImportScopeGroup::desktop)), "桌面");
    EXPECT_EQ(created.title(SidebarItem::project(std::nullopt, "散落文档")), "散落文档");
    LibrarySummary summary;
    // Once the summary holds a tag with id 7, the title is its symbol, a space and its name. The
    // same item gave only the general word a few lines above, so titles follow the summary and are
    // not stored in the item.
    summary.tags.push_back({7, "计划", TagColor::none, "📌"});
    created.setSummary(summary);
    EXPECT_EQ(created.title(SidebarItem::tag(7)), "📌 计划");
}

// Different kinds may share a list: recordings selects the same filter kind as all documents. Code
// that needs to tell the two apart must therefore look at the sidebar item and not at its filter.
TEST_F(ListTest, EverySidebarKindIsOneEntryThatSelectsItsOwnList) {
    using Kind = SidebarItem::Kind;
    const std::pair<Kind, DocumentFilter::Kind> lists[] = {
        {Kind::all, DocumentFilter::Kind::all},
        {Kind::recent, DocumentFilter::Kind::recentlyChanged},
        {Kind::starred, DocumentFilter::Kind::starred},
        {Kind::duplicates, DocumentFilter::Kind::duplicates},
        {Kind::unimported, DocumentFilter::Kind::unimported},
        {Kind::dependencies, DocumentFilter::Kind::dependencies},
        {Kind::ignored, DocumentFilter::Kind::ignored},
        {Kind::pendingTags, DocumentFilter::Kind::pendingTags},
        {Kind::recordings, DocumentFilter::Kind::all},
    };
    for (const auto& [kind, list] : lists) {
        const SidebarEntry& entry = SidebarEntry::of(kind);
        EXPECT_EQ(entry.kind, kind);
        // The entry's title is printed on failure, since the kind alone would show up as a bare
        // number at best.
        EXPECT_EQ(SidebarItem::of(kind).filter().kind(), list) << entry.title;
    }
    EXPECT_EQ(SidebarItem::tag(7).filter(), DocumentFilter::tag(7));
    EXPECT_EQ(SidebarItem::collection(7).filter(), DocumentFilter::collection(7));
    EXPECT_EQ(SidebarItem::project("/p", "p").filter(), DocumentFilter::project("/p"));
    EXPECT_EQ(SidebarItem::scope(ImportScopeGroup::obsidian).filter().kind(), DocumentFilter::Kind::smart);
}

// Equality takes in the case, the path and the name: "/p" with two names gives two different
// items, and tag 3 differs from folder 3 although the number is the same. The hash is only checked
// for equal items, which must hash alike; unequal items may collide.
TEST_F(ListTest, ItemsAreEqualAndHashedByCaseAndValues) {
    auto a = SidebarItem::project("/p", "一");
    auto b = SidebarItem::project("/p", "二");
    auto none = SidebarItem::project(std::nullopt, "一");
    EXPECT_NE(a, b);
    EXPECT_NE(a, none);
    EXPECT_EQ(a, SidebarItem::project("/p", "一"));
    EXPECT_EQ(hashValue(a), hashValue(SidebarItem::project("/p", "一")));
    EXPECT_NE(SidebarItem::tag(3), SidebarItem::collection(3));
    // The name plays no part in the filter. A project without a path filters on the missing path,
    // whatever it is called.
    EXPECT_EQ(SidebarItem::project(std::nullopt, "x").filter(), DocumentFilter::project(std::nullopt));
    EXPECT_EQ(SidebarItem::of(SidebarItem::Kind::recordings).filter(), DocumentFilter::all());
    // The cloud group has no filter kind of its own. It becomes a smart query over two sources,
    // and the comparison of vectors also fixes their order.
    auto cloud = SidebarItem::scope(ImportScopeGroup::cloud).filter();
    ASSERT_EQ(cloud.kind(), DocumentFilter::Kind::smart);
    EXPECT_EQ(cloud.smartQuery().sources,
              (std::vector<DocumentSource>{DocumentSource::iCloudDrive, DocumentSource::cloudStorage}));
}

TEST_F(ListTest, ASelectionThatDisappearsFallsBackToAll) {
    numberedLibrary(2);
    auto& created = makeModel();
    launch(created);
    // No tag has this id in the library, so the model cannot keep the selection. It goes back to
    // the default item and loads that list, which is why both documents are there afterwards.
    created.setSidebarSelection(SidebarItem::tag(424242));
    settle();
    EXPECT_EQ(created.sidebarSelection(), SidebarItem());
    EXPECT_EQ(created.documents().size(), 2u);
    // A selection that stays listed stays.
    created.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::starred));
    settle();
    EXPECT_EQ(created.sidebarSelection(), SidebarItem::of(SidebarItem::Kind::starred));
}

// Covers both ways for a group to be shown. A group that is imported needs documents in the
// summary: 2 for documents, none for desktop. An excluded group is shown when its place seems
// present, which for claudeCode depends on a folder in the home directory.
TEST_F(ListTest, SourceGroupsShowWhenTheyHoldDocumentsOrSeemPresent) {
    auto& created = makeModel();
    LibrarySummary summary;
    summary.sources[DocumentSource::documents] = 2;
    created.setSummary(summary);
    auto configuration = created.configuration();
    configuration.filter.excludedSources = {DocumentSource::claudeCode, DocumentSource::downloads};
    created.updateConfiguration(configuration);
    EXPECT_TRUE(created.showsInSidebar(ImportScopeGroup::documents));
    EXPECT_FALSE(created.showsInSidebar(ImportScopeGroup::desktop)) << "imported but empty";
    EXPECT_FALSE(created.showsInSidebar(ImportScopeGroup::claudeCode)) << "excluded, no .claude";
    EXPECT_TRUE(created.showsInSidebar(ImportScopeGroup::downloads))
        << "excluded, a place always seems present";
    // No call to the model lies between this and the next check, yet the answer changes from false
    // to true. The folder is thus looked up when asked and not remembered from before.
    std::filesystem::create_directories(home + "/.claude");
    EXPECT_TRUE(created.showsInSidebar(ImportScopeGroup::claudeCode));

    ScanReport report;
    report.outOfScope = std::map<DocumentSource, std::int64_t>{{DocumentSource::claudeCode, 5},
                                                               {DocumentSource::documents, 9}};
    created.setLastReport(report);
    summary.dependencies = 2;
    summary.heldProjects.push_back({"/p", "p", 3, {}});
    created.setSummary(summary);
    // Held 3 + dependencies 2 + left out of the excluded groups 5; the imported group's 9 do not count.
    EXPECT_EQ(created.unimportedTotal(), 10);
}

// --- search -----------------------------------------------------------------------------------

using SearchTest = ModelTest;

// Spaces, tabs, the ideographic space U+3000 and the no-break space U+00A0 count as blank, alone
// or mixed. A newline does not, so it starts a search. The check is static and needs no model.
TEST_F(SearchTest, BlankTextIsNoSearch) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"   ", false},
        {"\t", false},
        {"\u3000", false},
        {" \u3000\t\u00a0", false},
        {"\n", true},
        {" a ", true},
        {"\u3000中文\u3000", true},
    };
    for (const auto& [text, searching] : cases)
        EXPECT_EQ(AppModel::isSearchText(text), searching) << text;
}

// The three texts are set at 0, 60 and 120 ms, and each one starts the delay of 120 ms anew. Only
// the last delay may run a query, at 240 ms: at 239 ms none has run, one millisecond later exactly
// one has.
TEST_F(SearchTest, KeystrokesWithinTheDelayRunOneQueryForTheWholeText) {
    writeLibrary({{"notes/zh.md", "# 笔记\n\n我们讨论中文搜索的效果。\n"},
                  {"notes/en.md", "# Plain\n\nplain words\n"}});
    auto& created = makeModel();
    launch(created);
    QSignalSpy results(&created, &AppModel::searchResultsChanged);
    created.setSearchText("中");
    timers->advance(std::chrono::milliseconds(60));
    created.setSearchText("中文");
    // The clock now stands at 120 ms, where the delay of the first text would have ended. A query
    // counted later from this point would mean that the second text had not replaced it.
    timers->advance(std::chrono::milliseconds(60));
    created.setSearchText(" 中文");
    // Lets the event loop run without moving the clock, so that a pending search afterwards shows
    // it is waiting for the delay and not merely for its turn.
    settle();
    EXPECT_TRUE(created.isSearchPending());
    timers->advance(std::chrono::milliseconds(119));
    settle();
    EXPECT_EQ(created.searchesRun(), 0);
    timers->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(created.searchesRun(), 1);
    EXPECT_FALSE(created.isSearchPending());
    // Two Chinese characters find their document through the two-character index.
    ASSERT_EQ(created.searchResults().size(), 1u);
    EXPECT_EQ(created.searchResults()[0].document.title, "笔记");
    EXPECT_EQ(created.visibleDocuments().size(), 1u);
    EXPECT_EQ(results.count(), 1);
}

TEST_F(SearchTest, AResultForAnOlderTextIsDropped) {
    writeLibrary({{"notes/zh.md", "# 笔记\n\n中文内容\n"}, {"notes/en.md", "# Plain\n\nplain words\n"}});
    auto& created = makeModel();
    launch(created);
    created.setSearchText("中文");
    timers->advance(std::chrono::milliseconds(120)); // its query is now on its way
    // Set before settle(), so the query for the older text has started but its hits have not been
    // applied. They arrive during the settle() below and must leave the results empty and the new
    // search pending.
    created.setSearchText("plain");
    settle();
    EXPECT_TRUE(created.searchResults().empty());
    EXPECT_TRUE(created.isSearchPending());
    timers->advance(std::chrono::milliseconds(120));
    settle();
    ASSERT_EQ(created.searchResults().size(), 1u);
    EXPECT_EQ(created.searchResults()[0].document.title, "Plain");
}

TEST_F(SearchTest, SpacesEndTheSearchAndBringTheScopeBack) {
    writeLibrary({{"notes/zh.md", "# 笔记\n\n中文内容\n"}});
    auto& created = makeModel();
    launch(created);
    created.setSearchScope(SearchScope::currentGroup);
    created.setSearchText("中文");
    timers->advance(std::chrono::milliseconds(120));
    settle();
    ASSERT_EQ(created.searchResults().size(), 1u);
    // Blank text takes effect at once: neither the clock nor the event loop runs before the
    // checks. It also sets the scope back from the current group to all.
    created.setSearchText("\u3000 ");
    EXPECT_TRUE(created.searchResults().empty());
    EXPECT_FALSE(created.isSearchPending());
    EXPECT_EQ(created.unimportedMatchCount(), 0);
    EXPECT_EQ(created.searchScope(), SearchScope::all);
}

// The delay for a search by meaning is 250 ms instead of 120. Nothing has run at 249 ms and one
// query has run a millisecond later.
TEST_F(SearchTest, MeaningSearchWaitsLongerAndCountsNothingOutsideTheLibrary) {
    writeLibrary({{"notes/zh.md", "# 笔记\n\n中文内容\n"}});
    auto& created = makeModel();
    launch(created);
    created.setSearchMode(SearchMode::semantic);
    EXPECT_EQ(Preferences::settings().value("search.mode").toString(), "semantic");
    created.setSearchText("中文");
    timers->advance(std::chrono::milliseconds(249));
    settle();
    EXPECT_EQ(created.searchesRun(), 0);
    timers->advance(std::chrono::milliseconds(1));
    settle();
    EXPECT_EQ(created.searchesRun(), 1);
    EXPECT_FALSE(created.isSearchPending());
    EXPECT_EQ(created.unimportedMatchCount(), 0);
}

TEST_F(SearchTest, KeywordHitsOutsideTheLibraryAreCounted) {
    // Both notes contain the searched words and differ only in their tier, so one match belongs in
    // the results and the other in the count.
    writeLibrary({{"notes/in.md", "# 收录\n\n共同词语\n"}, {"notes/out.md", "# 未收\n\n共同词语\n"}});
    // A dependency: found, but not part of the library.
    Database(databasePath()).run("UPDATE documents SET tier = 1 WHERE path = ?", {home + "/notes/out.md"});
    // The model is made after the tier was changed, so the service starts on a library in which
    // the second note is already outside.
    auto& created = makeModel();
    launch(created);
    created.setSearchText("共同");
    timers->advance(std::chrono::milliseconds(120));
    settle();
    EXPECT_EQ(created.searchResults().size(), 1u);
    EXPECT_EQ(created.unimportedMatchCount(), 1);
}

// The hits are applied as soon as they are found; the count of those outside the library
// follows when it is ready. The service reads one request at a time, so a read held back
// when the hits arrive holds the count back, and the list must not wait for it.
TEST_F(SearchTest, TheListDoesNotWaitForTheCountOutsideTheLibrary) {
    writeLibrary({{"notes/in.md", "# 收录\n\n共同词语\n"}, {"notes/out.md", "# 未收\n\n共同词语\n"}});
    Database(databasePath()).run("UPDATE documents SET tier = 1 WHERE path = ?", {home + "/notes/out.md"});
    auto& created = makeModel();
    launch(created);
    // One promise reports that the held read has begun, the other lets it end. The read needs a
    // thread of its own, since it blocks until released while the main thread keeps running the
    // event loop.
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder;
    QObject::connect(&created, &AppModel::searchResultsChanged, [&] {
        // The signal may come more than once. Only the first one that brings hits starts the
        // thread: a second start would set the first promise twice, which throws, and would assign
        // over a running thread, which ends the process.
        if (holder.joinable() || created.searchResults().empty()) return;
        holder = std::thread([&, service = created.service()] {
            service->queries([&](LibraryQueries&) {
                holding.set_value();
                released.wait();
                return 0;
            });
        });
        // Holds the signal handler until the read is really running. A count asked for after this
        // signal then has to queue behind it.
        holding.get_future().wait();
    });
    created.setSearchText("共同");
    timers->advance(std::chrono::milliseconds(120));
    // Waits for the one condition and not with settle(), which looks for idle background lanes and
    // would sit out its own time limit while the count is held back.
    const bool applied = waitUntil([&] { return !created.isSearchPending(); }, 5000);
    // Whatever happened, let the held read go before judging.
    const std::int64_t countWhileHeld = created.unimportedMatchCount();
    release.set_value();
    // Without hits no thread was started, hence the check. The join must come before the ASSERT
    // below, because leaving the function with a running std::thread would end the process.
    if (holder.joinable()) holder.join();
    EXPECT_TRUE(applied) << "the hits waited for the count";
    EXPECT_EQ(created.searchResults().size(), 1u);
    EXPECT_EQ(countWhileHeld, 0) << "the count was taken before the hits were shown";
    ASSERT_TRUE(waitUntil([&] { return created.unimportedMatchCount() == 1; }));
}

// Snippets cost a statement over each body: they are computed for the rows in view and a
// page ahead, the rest as the list shows them, and are then those the search gives.
TEST_F(SearchTest, SnippetsFollowTheRowsShown) {
    numberedLibrary(150);
    auto& created = makeModel();
    launch(created);
    created.setSearchText("body");
    timers->advance(std::chrono::milliseconds(120));
    settle();
    ASSERT_EQ(created.searchResults().size(), 150u);
    auto withSnippets = [&] {
        return std::count_if(created.searchResults().begin(), created.searchResults().end(),
                             [](const SearchHit& hit) { return !hit.snippet.empty(); });
    };
    EXPECT_EQ(withSnippets(), std::ptrdiff_t(AppModel::snippetPageSize));
    EXPECT_TRUE(created.searchResults().back().snippet.empty());
    created.showSnippetsThrough(60);
    settle();
    // Rows are counted from 0, so showing through row 60 covers 61 rows, and one more page is
    // computed ahead.
    EXPECT_EQ(withSnippets(), std::ptrdiff_t(61 + AppModel::snippetPageSize));
    // An index far past the end is allowed and simply covers the rest of the hits.
    created.showSnippetsThrough(10'000);
    settle();
    EXPECT_EQ(withSnippets(), 150);
    // Asks the index directly for the same search with all snippets included, as the yardstick.
    // The limit of 200 lies above the 150 hits, so it cuts nothing off.
    const auto expected = created.service()->queries([](LibraryQueries& queries) {
        return queries.search("body", std::nullopt, 200, LibraryQueries::Snippets::included);
    });
    ASSERT_EQ(expected.size(), 150u);
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(created.searchResults()[index].document.id, expected[index].document.id);
        EXPECT_EQ(created.searchResults()[index].snippet, expected[index].snippet) << index;
    }
    // A new search starts again from its first page.
    created.setSearchText("note");
    timers->advance(std::chrono::milliseconds(120));
    settle();
    EXPECT_EQ(withSnippets(), std::ptrdiff_t(AppModel::snippetPageSize));
}

} // namespace
} // namespace quillet::testing
