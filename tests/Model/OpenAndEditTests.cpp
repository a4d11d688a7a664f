/*
 * Exercises how the model selects, opens, reveals, edits and formats documents, and watches the
 * effects on the test doubles for the reader and the desktop. The selection tests set a list by
 * hand and check which record reaches the reader; the editing tests launch the model on a real
 * library, so pending text ends up in files on disk. Switching modes, following links and dropping
 * an editor finish asynchronously, so settle() has to run before their results are checked. Steps
 * inside a test build on one another, since the doubles count calls from its start.
 */
#include "LibraryCore/Service/LibraryService.hpp"
#include "ModelTestSupport.hpp"

#include <QSignalSpy>
#include <sys/stat.h>

namespace quillet::testing {
namespace {

// The path follows from the title: "A" gives "/library/A.md". The path is just text here, and this
// helper creates no file.
DocumentRecord listed(std::int64_t id, std::string title) {
    DocumentRecord record;
    record.id = id;
    record.title = std::move(title);
    // Reads the title from the record because the parameter was moved from on the line above.
    record.path = "/library/" + record.title + ".md";
    return record;
}

// A list A–E (ids 1–5) set by hand; no service is needed to move the selection.
class SelectionTest : public ModelTest {
protected:
    // Makes a new model on each call, so a loop can start every case from the same five rows. Call
    // it before records(), which looks the rows up in the current model.
    AppModel& listModel() {
        auto& created = makeModel();
        created.setDocuments(
            {listed(1, "A"), listed(2, "B"), listed(3, "C"), listed(4, "D"), listed(5, "E")});
        return created;
    }
    // Returns full records in the order of the ids given, not in list order. An id the list lacks
    // is skipped silently: {2, 9} would give B alone.
    std::vector<DocumentRecord> records(std::initializer_list<std::int64_t> ids) {
        std::vector<DocumentRecord> found;
        for (auto id : ids)
            for (const auto& document : model->documents())
                if (document.id == id) found.push_back(document);
        return found;
    }
};

// The successor is looked for after the last removed row, not after the selected one. With B and D
// removed and B selected, C still exists but is passed over, and E is chosen.
TEST_F(SelectionTest, LeavingDocumentsHandTheSelectionToTheNextOneAfterThemElseBefore) {
    struct Case {
        // The list does not own its numbers. They live as long as the cases array that is
        // initialised from the braces, so a Case copied out of this function would point to dead
        // storage.
        std::initializer_list<std::int64_t> removed;
        std::int64_t selected;
        std::set<std::int64_t> expected;
    };
    const Case cases[] = {
        {{2, 3}, 2, {4}},         // B, C with B selected → D
        {{4, 5}, 4, {3}},         // D, E at the end → C
        {{2, 4}, 2, {5}},         // B, D → the first after the last removed: E
        {{2, 5}, 5, {1}},         // B, E → nothing after, the nearest before the first: A
        {{1, 2, 3, 4, 5}, 3, {}}, // everything → nothing
    };
    for (const auto& entry : cases) {
        auto& created = listModel();
        created.setSelection({entry.selected});
        // Makes sure the selected row was really opened, so that the later change can be put down
        // to the removal.
        ASSERT_EQ(reader->shown->id, entry.selected);
        created.removeFromLibrary(records(entry.removed));
        EXPECT_EQ(created.selection(), entry.expected) << "selected " << entry.selected;
        // With nothing left, the reader must be cleared exactly once. The branch also keeps
        // begin() of an empty set from being dereferenced.
        if (entry.expected.empty()) {
            EXPECT_FALSE(reader->shown);
            EXPECT_EQ(reader->clears, 1);
        } else {
            EXPECT_EQ(reader->shown->id, *entry.expected.begin()) << "the new selection opens";
        }
        // Replaced before the next listModel() builds its model, so shown, shows and clears start
        // afresh for each case.
        reader = std::make_shared<ReaderDouble>();
    }
}

// Removing rows that are neither selected nor shown must leave both the selection and the reader
// alone. The second half covers the opposite: a document that is shown but not selected.
TEST_F(SelectionTest, OnlyASelectedOrShownDocumentMovesTheSelection) {
    auto& created = listModel();
    created.setSelection({1});
    created.removeFromLibrary(records({3, 4}));
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{1});
    EXPECT_EQ(reader->shown->id, 1);
    EXPECT_EQ(reader->clears, 0);

    // The shown document leaves while the list does not show it (a search shows other hits).
    auto hidden = listed(9, "Z");
    // Written straight into the double, so neither the list nor the selection knows id 9. The
    // removal can reach it just through what the reader shows.
    reader->shown = hidden;
    // Emptying the selection must not clear the reader by itself: the single clear counted below
    // belongs to the removal.
    created.setSelection({});
    created.removeFromLibrary({hidden});
    EXPECT_TRUE(created.selection().empty());
    EXPECT_FALSE(reader->shown);
    EXPECT_EQ(reader->clears, 1);
}

// A selection opens a document when it holds exactly one row and that row is not shown yet. shows
// records each opening, so its size tells an actual opening from a handler that ran without
// effect.
TEST_F(SelectionTest, TheSelectionOpensOneRowOnceAndSeveralRowsNothing) {
    auto& created = listModel();
    created.setSelection({2});
    ASSERT_EQ(reader->shows.size(), 1u);
    created.setSelection({2}); // the handler runs again but the document is shown
    created.setSelection({2, 3});
    created.setSelection({});
    EXPECT_EQ(reader->shows.size(), 1u);
    // Neither the pair nor the empty selection touches the reader, so B stays shown although
    // nothing is selected.
    EXPECT_EQ(reader->shown->id, 2);
    EXPECT_EQ(created.selectedRecords().size(), 0u);
    created.setSelection({4, 1});
    auto selected = created.selectedRecords();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].title, "A"); // list order, not id order of the set
    EXPECT_EQ(selected[1].title, "D");
}

// The first word of the search text goes along as find text when the mode is keyword, the text is
// not blank and no line is given. Each later step breaks one of these conditions.
TEST_F(SelectionTest, KeywordHitsHandTheFirstWordToTheReader) {
    auto& created = listModel();
    // Leading blanks are dropped and the line break separates words just as a blank does, so "
    // foo\nbar " yields "foo".
    created.setSearchText("  foo\nbar ");
    created.setSearchResults({SearchHit{listed(7, "hit"), "snippet"}});
    // Id 7 is in the hits but not in the five rows, so the selection has to be resolved against
    // the search results.
    created.setSelection({7});
    ASSERT_EQ(reader->shows.size(), 1u);
    EXPECT_EQ(reader->shows[0].findText, std::optional<std::string>("foo"));

    created.open(listed(7, "hit"), std::nullopt, 12);
    EXPECT_EQ(reader->shows.back().findText, std::nullopt) << "a line goes before the find text";
    EXPECT_EQ(reader->shows.back().line, std::optional<std::int64_t>(12));

    // The search text is not changed here; the mode alone has to suppress the find text.
    created.setSearchMode(SearchMode::semantic);
    created.open(listed(7, "hit"));
    EXPECT_EQ(reader->shows.back().findText, std::nullopt);

    created.setSearchMode(SearchMode::keyword);
    // U+3000 is the ideographic space, so the blank test has to know Unicode spaces and not just
    // the ASCII ones.
    created.setSearchText("\u3000");
    created.open(listed(1, "A"));
    EXPECT_EQ(reader->shows.back().findText, std::nullopt) << "a blank text is no search";
}

// Goes through the three places a document can be in: among the hits, in the list behind the
// search, and in neither. reveal() gives up as little as it can: nothing, then the search, then
// the group.
TEST_F(SelectionTest, RevealEndsTheSearchOrShowsEverythingWhenTheListLacksTheDocument) {
    auto& created = listModel();
    created.setSearchText("foo");
    created.setSearchResults({SearchHit{listed(1, "A"), ""}});
    // In the hits: nothing changes but the selection.
    created.reveal(listed(1, "A"));
    EXPECT_EQ(created.searchText(), "foo");
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{1});

    // In the list but not in the hits: the search ends, the group stays.
    auto list = created.documents();
    // A group other than the default, so that a fallback to all documents would show in the
    // sidebar check below.
    created.setSidebarSelection(SidebarItem::of(SidebarItem::Kind::recent));
    created.setDocuments(list); // what the group's list load would bring
    created.setSearchText("foo");
    created.reveal(listed(3, "C"), std::string("part-2"));
    EXPECT_EQ(created.searchText(), "");
    EXPECT_EQ(created.sidebarSelection(), SidebarItem::of(SidebarItem::Kind::recent));
    EXPECT_EQ(reader->shows.back().anchor, std::optional<std::string>("part-2"));
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{3});
    // Counted before the last case to prove a single opening: reveal() opens the document and also
    // sets the selection, whose handler would open it again if it did not find it shown.
    auto shows = reader->shows.size();

    // Nowhere listed: all documents.
    created.reveal(listed(8, "elsewhere"));
    EXPECT_EQ(created.sidebarSelection(), SidebarItem());
    // No list set in this test holds id 8, yet the selection keeps it.
    EXPECT_EQ(created.selection(), std::set<std::int64_t>{8});
    EXPECT_EQ(reader->shows.size(), shows + 1) << "revealing opens once; the selection finds it shown";
}

TEST_F(SelectionTest, TheOpenPanelOpensTheChosenFileAndCancellingDoesNothing) {
    auto& created = listModel();
    // The answer is still unset, which plays a cancelled panel: the panel was asked for, but no
    // file is queued.
    created.showOpenPanel();
    EXPECT_EQ(desktop->panels, 1);
    EXPECT_TRUE(created.pendingURLs().empty());
    desktop->answer = QUrl::fromLocalFile("/tmp/chosen.md");
    created.showOpenPanel();
    // Without a library the file waits for the launch.
    ASSERT_EQ(created.pendingURLs().size(), 1u);
    EXPECT_EQ(QUrl(created.pendingURLs()[0]), *desktop->answer);
}

// The editing states against a real library: the double's editors write their text to the file.
class EditingTest : public ModelTest {
protected:
    // The order is fixed: the base set-up first, the notes before the launch, and the queries last
    // because they go through the service of the launched model.
    void SetUp() override {
        ModelTest::SetUp();
        writeLibrary({{"notes/a.md", "# A\n\nalpha\n"}, {"notes/b.md", "# B\n\nbeta\n"}});
        launch(makeModel());
        // Taken from the index rather than made by hand, so a and b carry the ids that later
        // lookups by path return.
        a = *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/a.md"); });
        b = *model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/b.md"); });
    }
    // What the reader does when the page of the shown record is loaded.
    void loadPage(const DocumentRecord& record) {
        model->open(record);
        reader->liveDocument = std::make_shared<LiveDocumentDouble>();
        auto loaded = *DocumentWriter::load(record.path);
        // The callback runs after this function has returned, so it holds its own copies of the
        // record and of the file as read now.
        reader->liveDocument->makeEditor = [this, record, loaded] {
            return reader->makeEditor(record, loaded);
        };
    }
    // Gives null while the model has no editor, so tests that are not sure of one assert it before
    // use.
    std::shared_ptr<EditorDouble> editorDouble() const {
        return std::dynamic_pointer_cast<EditorDouble>(model->editor());
    }

    DocumentRecord a, b;
};

// Follows one editor object through the whole cycle: made by the page, taken over by source mode,
// handed back to the page and finally dropped. The pointer comparisons matter, because a second
// editor on the same file would hold its own text.
TEST_F(EditingTest, ReadingLiveEditingSourceModeAndBack) {
    loadPage(a);
    EXPECT_FALSE(model->editor());
    // The first edit in the page asks for the editor.
    auto live = reader->liveDocument->ensureEditor();
    ASSERT_TRUE(live);
    EXPECT_EQ(model->editor(), live);
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(editorDouble()->linkIndexesSet, 1);

    // The reader's top position has to arrive unchanged as the initial placement of the source
    // view.
    reader->top = TopPlacement{14, 3.5};
    model->toggleEditing();
    settle();
    EXPECT_TRUE(model->isSourceMode());
    EXPECT_EQ(model->editor(), live) << "source mode takes the page's editor";
    EXPECT_EQ(editorDouble()->initialPlacement, (TopPlacement{14, 3.5}));
    EXPECT_EQ(reader->formatBarDismissals, 1);

    // Typing in the source view, then back to the page: the text is pushed, not saved.
    editorDouble()->type("# A\n\nalpha, edited\n");
    // On the way back the roles are swapped: the source view reports its top, and the reader must
    // restore {20, 0}.
    editorDouble()->visibleTop = [] { return std::optional<TopPlacement>(TopPlacement{20, 0}); };
    model->toggleEditing();
    settle();
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(model->editor(), live);
    ASSERT_EQ(reader->liveDocument->reloadedTexts.size(), 1u);
    EXPECT_EQ(reader->liveDocument->reloadedTexts[0], "# A\n\nalpha, edited\n");
    EXPECT_EQ(reader->restored, (std::vector<TopPlacement>{{20, 0}}));
    // Changing modes moves the text between the views but writes no file; the edit is still
    // pending at this point.
    EXPECT_EQ(editorDouble()->saves, 0);

    // Another document: the editor is dropped and writes what is pending.
    auto previous = editorDouble();
    model->toggleEditing();
    settle();
    ASSERT_TRUE(model->isSourceMode());
    model->open(b);
    settle();
    EXPECT_FALSE(model->editor());
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(previous->saves, 1);
    EXPECT_EQ(*DocumentWriter::load(a.path)->text.data(), '#');
    // Read back from disk, so the edit is shown to have reached the file and not just the double's
    // counter.
    EXPECT_EQ(DocumentWriter::load(a.path)->text, "# A\n\nalpha, edited\n");
}

// No page is loaded here, so there is no live editor to take over and toggleEditing() has to load
// the file itself.
TEST_F(EditingTest, SourceModeWithoutAPageLoadsTheFileAndReopeningKeepsTheEditor) {
    model->open(a);
    model->toggleEditing();
    settle();
    ASSERT_TRUE(model->isSourceMode());
    ASSERT_TRUE(editorDouble());
    EXPECT_EQ(editorDouble()->text(), "# A\n\nalpha\n");
    // Compared as a pointer: an editor rebuilt with the same text would fail, and it would have
    // lost any pending edits.
    auto editor = model->editor();
    model->open(a);
    EXPECT_EQ(model->editor(), editor);
    EXPECT_TRUE(model->isSourceMode());
}

TEST_F(EditingTest, ARecoveryCopyOfADroppedEditorIsANotice) {
    loadPage(a);
    auto editor = reader->liveDocument->ensureEditor();
    // The callback has to be set when the editor is made, because it must still work after the
    // model has dropped the editor.
    ASSERT_TRUE(editor && editor->onRecoveryCopy);
    model->open(b);
    settle();
    EXPECT_FALSE(model->editor());
    // Called by hand to play a late failed write. The path has to appear in the notice in full, so
    // the user can find the copy.
    editor->onRecoveryCopy("/home/u/.local/share/cn.ferrow.quillet/Recovery/a 2026-12-17 01.00.00.md");
    EXPECT_EQ(model->notice(),
              std::optional<std::string>("有修改没能写回文档，已另存到“/home/u/.local/share/"
                                         "cn.ferrow.quillet/Recovery/a 2026-12-17 01.00.00.md”。"));
}

// Two kinds of refusal: mirrored notes and placeholders are turned away without a word, while a
// file that can't be read raises a notice.
TEST_F(EditingTest, MirroredNotesPlaceholdersAndUnreadableFilesDoNotEnterSourceMode) {
    auto mirrored = a;
    mirrored.source = DocumentSource::appleNotes;
    auto placeholder = a;
    placeholder.isPlaceholder = true;
    for (const auto& record : {mirrored, placeholder}) {
        // Set on the double without open(), so the check in toggleEditing() is tested by itself.
        reader->shown = record;
        model->toggleEditing();
        settle();
        EXPECT_FALSE(model->isSourceMode());
        EXPECT_FALSE(model->editor());
        EXPECT_FALSE(model->notice());
    }
    // A placeholder gets no live editor either.
    EXPECT_FALSE(reader->makeEditor(placeholder, DocumentWriter::Loaded{}));

    // Deleted after indexing: the record is still valid and can be opened, but loading the text
    // fails.
    std::filesystem::remove(a.path);
    model->open(a);
    model->toggleEditing();
    settle();
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(model->notice(), std::optional<std::string>("无法读取这篇文档，不能编辑。"));
    EXPECT_EQ(model->noticeKind(), NoticeKind::refusal);
}

TEST_F(EditingTest, TheReaderMovingOnWhileTheTopIsCapturedCancelsTheSwitch) {
    model->open(a);
    // A promise that is started but not finished keeps the capture pending. The switch thus waits
    // while b is opened, and on finish() it must notice that the reader has moved on.
    reader->captureGate = std::make_shared<QPromise<void>>();
    reader->captureGate->start();
    model->toggleEditing();
    model->open(b);
    reader->captureGate->finish();
    settle();
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_FALSE(model->editor());
}

TEST_F(EditingTest, FormattingGoesToThePageOrToTheFocusedSourceView) {
    loadPage(a);
    // Formatting needs a ready reader, an editable page and no comparison on show. Each condition
    // is broken alone and restored before the next, so a failure points to one of them.
    EXPECT_TRUE(model->canFormat());
    reader->comparison = "与上次看到的版本比较";
    EXPECT_FALSE(model->canFormat());
    reader->comparison.reset();
    reader->liveDocument->editable = false;
    EXPECT_FALSE(model->canFormat());
    reader->liveDocument->editable = true;
    reader->readerState = ReaderControlling::State::loading;
    EXPECT_FALSE(model->canFormat());
    reader->readerState = ReaderControlling::State::ready;

    // These commands share the page command "format" and differ in the style argument. Indent and
    // outdent are checked apart because they share "indent" with a flag.
    const std::pair<FormatCommand, const char*> styles[] = {
        {FormatCommand::title, "h1"},
        {FormatCommand::heading, "h2"},
        {FormatCommand::subheading, "h3"},
        {FormatCommand::body, "body"},
        {FormatCommand::codeBlock, "codeBlock"},
        {FormatCommand::bulleted, "bulleted"},
        {FormatCommand::numbered, "numbered"},
        {FormatCommand::checklist, "checklist"},
        {FormatCommand::toggleTasks, "toggleTasks"},
        {FormatCommand::quote, "quote"},
        {FormatCommand::strong, "strong"},
        {FormatCommand::emphasis, "emphasis"},
        {FormatCommand::underline, "underline"},
        {FormatCommand::strikethrough, "strikethrough"},
        {FormatCommand::highlight, "highlight"},
        {FormatCommand::code, "code"},
    };
    for (const auto& [command, style] : styles) {
        model->format(command);
        ASSERT_EQ(reader->commands.back().name, "format");
        EXPECT_EQ(reader->commands.back().arguments, (QVariantMap{{"style", QString(style)}}));
    }
    model->format(FormatCommand::indent);
    EXPECT_EQ(reader->commands.back().name, "indent");
    EXPECT_EQ(reader->commands.back().arguments, (QVariantMap{{"outdent", false}}));
    model->format(FormatCommand::outdent);
    EXPECT_EQ(reader->commands.back().arguments, (QVariantMap{{"outdent", true}}));
    // While the page takes the formatting, nothing may reach the desktop as well, or a command
    // would be applied twice.
    EXPECT_TRUE(desktop->actions.empty());

    // The format bar of the page reaches the same place.
    reader->onFormat(FormatCommand::quote);
    EXPECT_EQ(reader->commands.back().arguments, (QVariantMap{{"style", QString("quote")}}));

    model->toggleEditing();
    settle();
    ASSERT_TRUE(model->isSourceMode());
    EXPECT_TRUE(model->canFormat());
    // Remembered so that the end of the test can show the page received nothing more in source
    // mode.
    auto pageCommands = reader->commands.size();
    // Must stand in the order of allFormatCommands, since the two sequences are compared as a
    // whole. A new command needs its action at the same place here.
    const char* actions[] = {
        "formatTitle:",         "formatHeading:",       "formatSubheading:",   "formatBody:",
        "formatCodeBlock:",     "formatBulletedList:",  "formatNumberedList:", "formatChecklist:",
        "formatToggleChecked:", "formatQuote:",         "formatStrong:",       "formatEmphasis:",
        "formatUnderline:",     "formatStrikethrough:", "formatHighlight:",    "formatInlineCode:",
        "formatIndent:",        "formatOutdent:"};
    for (auto command : allFormatCommands)
        model->format(command);
    EXPECT_EQ(desktop->actions, std::vector<std::string>(std::begin(actions), std::end(actions)));
    EXPECT_EQ(reader->commands.size(), pageCommands);
}

TEST_F(EditingTest, UndoGoesToThePageOnlyWhileItHasTheFocus) {
    loadPage(a);
    model->undo();
    EXPECT_EQ(desktop->actions, std::vector<std::string>{"undo:"}) << "the search field's own undo";
    reader->editingFocused = true;
    model->undo();
    model->redo();
    // Two, not three: the first undo, sent without focus, did not reach the page.
    ASSERT_EQ(reader->commands.size(), 2u);
    EXPECT_EQ(reader->commands[0].name, "undo");
    EXPECT_EQ(reader->commands[1].name, "redo");
    EXPECT_TRUE(reader->commands[1].arguments.isEmpty());
    // In source mode the source view undoes its own typing.
    model->toggleEditing();
    settle();
    model->redo();
    EXPECT_EQ(desktop->actions.back(), "redo:");
}

TEST_F(EditingTest, ALinkedFileIsLookedUpElseIndexedElseShownInTheFileManager) {
    // Known: revealed at the decoded anchor.
    QUrl known = QUrl::fromLocalFile(QString::fromStdString(a.path));
    // The fragment is given percent-encoded: nine bytes that make three characters in UTF-8. The
    // reader must get the decoded text as its anchor.
    known.setFragment("%E7%AC%AC%E4%BA%8C%E8%8A%82", QUrl::TolerantMode);
    reader->onOpenLink(known);
    settle();
    EXPECT_EQ(reader->shown->id, a.id);
    EXPECT_EQ(reader->shows.back().anchor, std::optional<std::string>("第二节"));
    EXPECT_EQ(model->selection(), std::set<std::int64_t>{a.id});

    // Outside the scan roots and not in the index: indexed on the spot.
    auto outside = writeNote("elsewhere/c.md", "# C\n");
    reader->onOpenLink(QUrl::fromLocalFile(QString::fromStdString(outside)));
    settle();
    ASSERT_TRUE(reader->shown);
    EXPECT_EQ(reader->shown->path, outside);
    // A link without a fragment must give no anchor at all, not an empty one.
    EXPECT_EQ(reader->shows.back().anchor, std::nullopt);

    // Gone: the file manager is asked.
    reader->onOpenLink(QUrl::fromLocalFile(QString::fromStdString(home + "/gone.md")));
    settle();
    EXPECT_EQ(desktop->revealed, std::vector<std::string>{home + "/gone.md"});
}

TEST_F(EditingTest, ADocumentReadWithReplacementCharactersIsNotEdited) {
    // The bytes FF and FE never occur in UTF-8, so decoding has to replace them. Saving such text
    // would overwrite the original bytes for good, which is why editing is refused.
    auto damaged = writeNote("notes/damaged.md", "# 损坏\n\n\xE4\xB8\xAD\xFF\xFE\n");
    // Borrows the record of a and swaps the path, because the damaged file was written after the
    // launch.
    auto record = a;
    record.path = damaged;
    model->open(record);
    reader->liveDocument = std::make_shared<LiveDocumentDouble>();
    auto loaded = *DocumentWriter::load(damaged);
    ASSERT_TRUE(loaded.format.isLossy);
    // Wired as in loadPage(), but by hand, so that the lossy flag can be asserted first.
    reader->liveDocument->makeEditor = [this, record, loaded] { return reader->makeEditor(record, loaded); };

    model->toggleEditing();
    settle();
    EXPECT_FALSE(model->editor());
    EXPECT_FALSE(model->isSourceMode());
    EXPECT_EQ(model->notice(), std::optional<std::string>("无法读取这篇文档，不能编辑。"));
}

} // namespace
} // namespace quillet::testing
