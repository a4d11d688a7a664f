// Tag and folder operations of the model against the real library service: what reaches the
// library, what the drops on the sidebar do, and how the folder editor's state is filled.
#include "LibraryCore/Service/LibraryService.hpp"
#include "ModelTestSupport.hpp"

#include <QUrl>

namespace quillet::testing {
namespace {

// Common ground of the tests. A test calls start() first, makes a change, and calls write() before
// it checks what was stored. Tags and folders are looked up in the model's summary, while tagsOf()
// asks the library service directly, so both ends of a change can be checked.
class TagAndFolderTest : public ModelTest {
protected:
    void start() {
        writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}});
        launch(makeModel());
    }
    void write() {
        settle();
        runReloads();
    }
    // Returns a copy, so a tag taken before a write() can still be passed to the model afterwards.
    // Empty when no tag has the name.
    std::optional<TagSummary> tagNamed(const std::string& name) {
        for (const auto& tag : model->summary().tags)
            if (tag.name == name) return tag;
        return std::nullopt;
    }
    // A path without a record gives an empty list, just like a document without tags; comparing
    // with a list that names a tag fails in both cases.
    std::vector<std::string> tagsOf(const std::string& path) {
        std::vector<std::string> names;
        auto record = model->service()->queries([&](LibraryQueries& q) { return q.document(path); });
        if (!record) return names;
        for (const auto& tag : record->tags)
            names.push_back(tag.name);
        return names;
    }
    // The pointer leads to an element of the summary's collections, so the folder is looked up
    // anew after a write(). nullptr when no folder has the name.
    const DocumentCollection* folderNamed(const std::string& name) {
        for (const auto& folder : model->summary().collections)
            if (folder.name == name) return &folder;
        return nullptr;
    }
};

TEST_F(TagAndFolderTest, TagNamesAreCheckedNormalisedAndRenamedOntoOthersMerge) {
    start();
    auto a = idOf("notes/a.md"), b = idOf("notes/b.md");
    // A name of blanks adds no tag, and "#work" is stored without its hash sign, so "work" and
    // "home" are the two tags left.
    model->addTag(" \t ", {a});
    model->addTag("work", {});
    model->addTag("#work", {a});
    model->addTag("home", {b});
    write();
    ASSERT_EQ(model->summary().tags.size(), 2u);
    ASSERT_TRUE(tagNamed("work"));

    // The emoji changes alone keep the colour; renaming onto "home" merges.
    auto work = *tagNamed("work");
    model->setTagAppearance(work, TagColor::blue);
    write();
    model->editTag(*tagNamed("work"), "work", "🔥");
    write();
    EXPECT_EQ(tagNamed("work")->color, TagColor::blue);
    EXPECT_EQ(tagNamed("work")->emoji, std::optional<std::string>("🔥"));
    model->editTag(*tagNamed("work"), "home", "🔥");
    write();
    ASSERT_EQ(model->summary().tags.size(), 1u);
    // "work" was on a.md and "home" on b.md, so the merged tag counts 1 + 1 = 2 documents.
    EXPECT_EQ(tagNamed("home")->count, 2);
}

TEST_F(TagAndFolderTest, FilesDroppedOnATagOrStarredAreIndexedWhereTheyLie) {
    start();
    model->addTag("work", {idOf("notes/a.md")});
    write();
    auto outside = writeNote("elsewhere/plan.md", "# Plan\n");
    auto picture = writeNote("elsewhere/photo.png", "png");
    EXPECT_TRUE(model->addTagToFiles("work", {QUrl::fromLocalFile(QString::fromStdString(outside))}));
    write();
    // The record is found under the file's own path outside the notes folder: it was indexed
    // there, not copied in.
    EXPECT_EQ(tagsOf(outside), std::vector<std::string>{"work"});

    // A copy, not a reference, so that the total from before the drop is still there to compare
    // with.
    auto before = model->summary();
    // Tagging and starring both return true for the picture although neither adds a document.
    EXPECT_TRUE(model->addTagToFiles("work", {QUrl::fromLocalFile(QString::fromStdString(picture))}));
    EXPECT_TRUE(model->starFiles({QUrl::fromLocalFile(QString::fromStdString(picture))}));
    write();
    EXPECT_EQ(model->summary().total, before.total);
    EXPECT_FALSE(model->isImporting());

    // The same file twice in one drop on "已收藏" is simply starred.
    auto url = QUrl::fromLocalFile(QString::fromStdString(outside));
    EXPECT_TRUE(model->starFiles({url, url}));
    write();
    EXPECT_TRUE(model->service()->queries([&](LibraryQueries& q) { return q.document(outside); })->isStarred);
}

TEST_F(TagAndFolderTest, SavingFoldersNamesTheirEmojiAndSelection) {
    start();
    // The note is named only here; it has to travel through the editor to the saved folder, whose
    // count is 1 below.
    model->newCollection(AppModel::CollectionKind::plain, {idOf("notes/a.md")});
    ASSERT_TRUE(model->collectionEditor());
    auto state = *model->collectionEditor();
    EXPECT_EQ(state.name, "新文件夹");
    // A name of blanks falls back to the placeholder name looked up below. Of the emoji text only
    // the first visible character stays: the flag is made of two code points, so a cut after one
    // code point would break it.
    state.name = "  \t";
    state.emoji = "🇨🇳a";
    model->saveCollection(state);
    write();
    auto* folder = folderNamed("未命名文件夹");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->emoji, std::optional<std::string>("🇨🇳"));
    EXPECT_EQ(folder->count, 1);
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::collection(folder->id));

    // A leading space is kept; a plain folder takes Markdown files dropped from outside.
    state = CollectionEditorState{};
    state.name = " notes";
    model->saveCollection(state);
    write();
    folder = folderNamed(" notes");
    ASSERT_TRUE(folder);
    // The id is copied because it is needed after later writes, when the folder pointer may be out
    // of date.
    auto id = folder->id;
    auto outside = writeNote("elsewhere/x.md", "# X\n");
    EXPECT_TRUE(model->addFiles({QUrl::fromLocalFile(QString::fromStdString(outside))}, id));
    write();
    EXPECT_EQ(folderNamed(" notes")->count, 1);

    // Deleting the folder on show switches to all documents at once.
    model->setSidebarSelection(SidebarItem::collection(id));
    model->deleteCollection(id);
    // Checked before write(), so the selection has to change within deleteCollection() itself.
    EXPECT_EQ(model->sidebarSelection(), SidebarItem());
    write();
    EXPECT_FALSE(folderNamed(" notes"));
}

TEST_F(TagAndFolderTest, ASearchSavedAsSmartFolderIsNarrowedToTheGroup) {
    start();
    model->addTag("work", {idOf("notes/a.md")});
    write();
    auto work = tagNamed("work")->id;
    struct Case {
        SidebarItem shown;
        SearchScope scope;
        SmartQuery expected;
    };
    // What the shown group adds to the query depends on its kind: a tag goes into tagIDs, the
    // recent group becomes a limit of 7 days. With the scope set to all, the group is left out and
    // only the text remains.
    SmartQuery onTag;
    onTag.text = "plan";
    onTag.tagIDs = {work};
    SmartQuery recent;
    recent.text = "plan";
    recent.modifiedWithinDays = 7;
    SmartQuery whole;
    whole.text = "plan";
    for (const auto& [shown, scope, expected] :
         {Case{SidebarItem::tag(work), SearchScope::currentGroup, onTag},
          Case{SidebarItem::of(SidebarItem::Kind::recent), SearchScope::currentGroup, recent},
          Case{SidebarItem::of(SidebarItem::Kind::recent), SearchScope::all, whole}}) {
        model->setSidebarSelection(shown);
        // The blanks around the word must be gone from both the query's text and the suggested
        // name.
        model->setSearchText(" plan\t");
        model->setSearchScope(scope);
        // The loop looks only at the editor's state; saveCollection() is first called after it.
        model->saveSearchAsSmartFolder();
        ASSERT_TRUE(model->collectionEditor());
        EXPECT_EQ(model->collectionEditor()->query, expected);
        EXPECT_EQ(model->collectionEditor()->name, "plan");
        EXPECT_TRUE(model->collectionEditor()->clearsSearchOnSave);
    }

    // Saving it stores the query, empties the search and shows the new folder.
    model->setSidebarSelection(SidebarItem::tag(work));
    model->setSearchText("plan");
    model->setSearchScope(SearchScope::currentGroup);
    model->saveSearchAsSmartFolder();
    model->saveCollection(*model->collectionEditor());
    write();
    auto* folder = folderNamed("plan");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->query, std::optional<SmartQuery>(onTag));
    EXPECT_EQ(model->searchText(), "");
    EXPECT_EQ(model->sidebarSelection(), SidebarItem::collection(folder->id));
}

} // namespace
} // namespace quillet::testing
