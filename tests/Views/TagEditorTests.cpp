// The document tag editor and its flow of chips: the wrap rule as pure arithmetic, the chips'
// looks and the menu's choice as tables, and the editor driven like a user over a real library
// (what reaches the index when the user types, picks from the menu or presses a chip's button).
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "ViewTestSupport.hpp"
#include "Views/TagViews/FlowLayout.hpp"
#include "Views/TagViews/TagEditor.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace quillet::testing {
namespace {

// --- flow layout ---------------------------------------------------------------------------------

TEST(FlowLayoutMeasure, WrapsStrictlyAtTheEdge) {
    const qreal gap = 6;
    struct Case {
        const char* fault;
        qreal width;
        std::vector<QSizeF> sizes;
        QSizeF expected;
    };
    // The gap counts between children but not after the last one. 15 + 6 + 15 = 36 fits a width of
    // 36 exactly, while 35.9 forces a second row, giving width 15 and height 5 + 6 + 5 = 16. In
    // the last case three children fill 20 + 6 + 20 + 6 + 20 = 72, so the fourth starts a row and
    // the height is 30 + 6 + 10. A child wider than the limit still gets a row, so the result can
    // exceed the width asked for.
    const std::vector<Case> cases = {
        {"no children take space", 100, {}, {0, 0}},
        {"no width gives one row with gaps only between children",
         FlowLayout::unlimited,
         {{10, 5}, {20, 5}, {30, 5}},
         {10 + 6 + 20 + 6 + 30, 5}},
        {"width 0 puts each child in a row of its own",
         0,
         {{10, 5}, {20, 7}, {15, 5}},
         {20, 5 + 6 + 7 + 6 + 5}},
        {"an over-wide child sits alone and widens the result",
         50,
         {{10, 5}, {80, 5}, {10, 5}},
         {80, 5 + 6 + 5 + 6 + 5}},
        {"a child ending exactly at the edge stays", 36, {{15, 5}, {15, 5}}, {36, 5}},
        {"a fraction beyond the edge wraps", 35.9, {{15, 5}, {15, 5}}, {15, 16}},
        {"rows are as tall as their tallest child",
         72,
         {{20, 20}, {20, 30}, {20, 20}, {20, 10}},
         {72, 30 + 6 + 10}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FlowLayout::measure(c.width, c.sizes, gap), c.expected) << c.fault;
}

TEST(FlowLayoutPlace, RowsShareTheirTopAndTheNextRowStartsBelowTheTallest) {
    // The rectangle starts at x 10 and is 70 wide, so its right edge is 80. Positions are counted
    // from its corner and not from zero: the second child starts at 10 + 20 + 6 = 36.
    const auto frames =
        FlowLayout::place(QRectF(10, 20, 70, 500), {{20, 20}, {20, 30}, {20, 20}, {20, 10}}, 6);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], QRectF(10, 20, 20, 20));
    EXPECT_EQ(frames[1], QRectF(36, 20, 20, 30));
    EXPECT_EQ(frames[2], QRectF(10, 20 + 30 + 6, 20, 20)); // 62 + 20 > 80: wraps
    EXPECT_EQ(frames[3], QRectF(36, 56, 20, 10));
    // The measured rows are the placed rows whenever the width granted is the width measured.
    const auto size = FlowLayout::measure(70, {{20, 20}, {20, 30}, {20, 20}, {20, 10}}, 6);
    // Both sides are 56: 30 + 6 + 20 from measuring, and 76 - 20 from placing. The bottom of the
    // third child can stand for the whole because it is the tallest in the last row.
    EXPECT_EQ(size.height(), frames[2].bottom() - 20);
}

TEST(FlowLayoutPlace, ChildrenKeepTheirSizeAndWrapInAWidget) {
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    std::vector<QLabel*> labels;
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(&host);
        // Fixed sizes of 40 by 12, 16 and 20 make each child's height different, so stretching a
        // child to the height of its row would show.
        label->setFixedSize(40, 12 + 4 * i);
        flow->addWidget(label);
        labels.push_back(label);
    }
    // The host is never shown, so the layout is given its rectangle directly. Two children take 40
    // + 6 + 40 = 86 of the 90, and a third would need 132, so it wraps to y 16 + 6 = 22.
    flow->setGeometry(QRect(0, 0, 90, 200));
    EXPECT_EQ(labels[0]->geometry(), QRect(0, 0, 40, 12));
    EXPECT_EQ(labels[1]->geometry(), QRect(46, 0, 40, 16));
    EXPECT_EQ(labels[2]->geometry(), QRect(0, 22, 40, 20));
    // The height for a width of 90 is 22 + 20 = 42. The size hint assumes a single row instead: 3
    // * 40 + 2 * 6 = 132 wide and as tall as the tallest child.
    EXPECT_EQ(flow->heightForWidth(90), 42);
    EXPECT_EQ(flow->sizeHint(), QSize(132, 20));
}

// --- chips and the menu --------------------------------------------------------------------------

DocumentTag item(TagSource source, bool pending, std::int64_t id = 1, std::string name = "t") {
    DocumentTag tag;
    tag.tag = {id, std::move(name), TagColor::none, std::nullopt};
    tag.source = source;
    tag.pending = pending;
    return tag;
}

TEST(TagChipLook, SourceAndPendingDecideTheMarkAndTheButtons) {
    using B = TagChip::Button;
    struct Case {
        const char* fault;
        DocumentTag tag;
        TagChip::Look look;
    };
    // The source decides the mark and its text, and pending decides the buttons: confirm and
    // reject take the place of remove, and the last flag is set. A settled file tag has no button
    // at all, since the tag is part of the document's own text.
    const std::vector<Case> cases = {
        {"a manual tag has no mark and can be removed",
         item(TagSource::manual, false),
         {"", "", {B::remove}, false}},
        {"a settled AI tag says so and can be removed",
         item(TagSource::ai, false),
         {"sparkles", "AI 加的", {B::remove}, false}},
        {"a pending AI tag waits to be confirmed or turned down",
         item(TagSource::ai, true),
         {"sparkles", "AI 加的，把握不大，等你确认", {B::confirm, B::reject}, true}},
        {"a file tag cannot be removed here",
         item(TagSource::file, false),
         {"doc.text", "文档里写的标签（Front Matter 或 #标签），改文件才能去掉", {}, false}},
        {"pending wins over the source's buttons",
         item(TagSource::file, true),
         {"doc.text",
          "文档里写的标签（Front Matter 或 #标签），改文件才能去掉",
          {B::confirm, B::reject},
          true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagChip::look(c.tag), c.look) << c.fault;
    EXPECT_EQ(TagChip::help(B::confirm), "确认这个标签");
    EXPECT_EQ(TagChip::help(B::reject), "不要这个标签");
    EXPECT_EQ(TagChip::help(B::remove), "去掉这个标签");
}

TEST(TagEditorRules, OnlySpacesAndTabsCountAsBlank) {
    // The wide U+3000 space and the no-break space count as blank too, alone or mixed with
    // ordinary ones.
    for (const char* blank : {"", " ", "\t \t", "\u3000", "\u00a0 "})
        EXPECT_FALSE(TagEditor::canAdd(blank)) << blank;
    // A line break isn't blank under this rule, and neither is a lone "#". The rule looks at the
    // raw text, before the library normalises the name.
    for (const char* typed : {"x", " x ", "\n", "#"})
        EXPECT_TRUE(TagEditor::canAdd(typed)) << typed;
}

TEST(TagEditorRules, TheMenuOffersTheFirstThirtyTagsNotOnTheDocumentById) {
    std::vector<TagSummary> library;
    // 47 tags less the two on the document leave 45, more than the menu takes, so both the filter
    // and the limit are at work.
    for (int i = 1; i <= 47; ++i)
        library.push_back({i, "tag" + std::to_string(i), TagColor::none, {}, false, 1});
    // Two on the document, one of them under another name: the comparison is by id.
    const std::vector<DocumentTag> tags = {item(TagSource::manual, false, 3, "tag3"),
                                           item(TagSource::ai, true, 5, "renamed")};
    // Ids 3 and 5 are left out, so the list runs 1, 2, 4, 6 and so on. The filter has to come
    // before the limit: the thirtieth entry is then id 32, whereas cutting first would leave just
    // 28.
    const auto offered = TagEditor::menuTags(library, tags);
    ASSERT_EQ(offered.size(), 30u);
    EXPECT_EQ(offered.front().id, 1);
    EXPECT_EQ(offered[2].id, 4);
    EXPECT_EQ(offered.back().id, 32);
    EXPECT_TRUE(TagEditor::menuTags({}, tags).empty());
}

// --- the editor over a library -------------------------------------------------------------------

class TagEditorTest : public ChineseViewTest {
protected:
    // The notes are written before the launch, so that the library can find them. They must
    // include notes/a.md, whose id is looked up here and which refresh() reads. The last step
    // hands the document to the editor.
    void start(std::vector<std::pair<std::string, std::string>> notes = {{"notes/a.md", "# A\n"},
                                                                         {"notes/b.md", "# B\n"}}) {
        writeLibrary(notes);
        launch(makeModel());
        a = idOf("notes/a.md");
        editor = std::make_unique<TagEditor>(*model);
        editor->resize(320, 200);
        refresh();
    }
    // What the inspector does after a library change: fetch the document's tags and hand them in.
    void refresh() {
        // Pending work and reloads are finished first, since the reads below would otherwise
        // return the state before the last action. The tags come from the service and not from the
        // editor, so the tests check what was really stored.
        settle();
        runReloads();
        auto record =
            model->service()->queries([&](LibraryQueries& q) { return q.document(home + "/notes/a.md"); });
        auto tags = model->service()->queries([&](LibraryQueries& q) { return q.documentTags(a); });
        editor->setDocument(*record, tags);
    }
    // Sets the text in one go and adds nothing yet; a test still has to press Return, click the
    // button or call add().
    void type(const QString& text) { editor->nameField()->setText(text); }
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const auto& tag : editor->tags())
            shown.push_back(tag.tag.name);
        return shown;
    }
    // A tag linked as the AI organizer (source 1) or the scanner (source 2) links it.
    void linkTag(const std::string& name, TagSource source, bool pending) {
        // Writes through a database connection of its own, past the model and the service, because
        // the user interface has no way to make such tags. Nothing is told about the change, so
        // refresh() must follow before the editor can show it.
        Database writer(databasePath());
        writer.run("INSERT INTO tags (name, pinned, created_at) VALUES (?, 0, 0)", {name});
        // The new tag's id isn't known here, so the link is made by looking the name up. The name
        // should therefore be new to the library.
        writer.run("INSERT INTO document_tags (document_id, tag_id, source, confidence, pending, created_at) "
                   "SELECT ?, id, ?, 0.4, ?, 0 FROM tags WHERE name = ?",
                   {a, std::int64_t(source), std::int64_t(pending), name});
    }
    void addPendingAITag(const std::string& name) { linkTag(name, TagSource::ai, true); }

    std::int64_t a = 0;
    std::unique_ptr<TagEditor> editor;
};

TEST_F(TagEditorTest, ADocumentWithoutTagsShowsThePlaceholderAndBlankNamesAddNothing) {
    start();
    EXPECT_FALSE(editor->emptyLabel()->isHidden());
    EXPECT_EQ(editor->emptyLabel()->text(), "没有标签");
    EXPECT_TRUE(editor->chips().empty());
    EXPECT_FALSE(editor->addButton()->isEnabled());
    EXPECT_FALSE(editor->menuButton()->isEnabled()); // no tags in the library at all

    type(" \t\u3000");
    EXPECT_FALSE(editor->addButton()->isEnabled());
    // Return reaches the editor even though the button is disabled, so adding has to check for
    // blank names itself.
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    EXPECT_TRUE(editor->nameField()->text().isEmpty()); // cleared even though nothing was added
    // Reads the library again, so the empty lists show that nothing was stored, not just that
    // nothing was displayed.
    refresh();
    EXPECT_TRUE(editor->tags().empty());
    EXPECT_TRUE(model->summary().tags.empty());
}

TEST_F(TagEditorTest, TypedNamesAreNormalisedByTheLibraryAndMatchExistingTagsIgnoringCase) {
    start();
    // "foo" is put on the other note, so the library knows it while this document doesn't have it
    // yet.
    model->addTag("foo", {idOf("notes/b.md")});
    // The leading "#" is dropped on the way in, and the stored name is "x".
    type("#x");
    ASSERT_TRUE(editor->addButton()->isEnabled());
    editor->addButton()->click();
    EXPECT_TRUE(editor->nameField()->text().isEmpty());
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"x"});
    EXPECT_FALSE(editor->emptyLabel()->isVisibleTo(editor.get()));
    ASSERT_EQ(editor->chips().size(), 1u);

    // Differs from the stored tag in case alone, and goes in by Return where the first name used
    // the button.
    type("FOO");
    QTest::keyClick(editor->nameField(), Qt::Key_Return);
    refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"foo", "x"})); // the stored name, not the typed one

    // Full-width letters find the half-width tag: still one "foo" in the library.
    editor->chips()[0]->button(TagChip::Button::remove)->click();
    refresh();
    EXPECT_EQ(names(), std::vector<std::string>{"x"});
    // "foo" was just taken off this document but is still on the other note, so the full-width
    // letters have a stored tag to find.
    type("ＦＯＯ");
    editor->addButton()->click();
    refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"foo", "x"}));
    // Just "foo" and "x" exist: none of the spellings has created a tag of its own.
    EXPECT_EQ(model->summary().tags.size(), 2u);
}

TEST_F(TagEditorTest, PendingSuggestionsAreConfirmedTurnedDownOrAdoptedByTypingTheirName) {
    start();
    addPendingAITag("draft");
    addPendingAITag("idea");
    addPendingAITag("later");
    refresh();
    ASSERT_EQ(editor->chips().size(), 3u);
    for (auto* chip : editor->chips()) {
        EXPECT_NE(chip->button(TagChip::Button::confirm), nullptr);
        EXPECT_NE(chip->button(TagChip::Button::reject), nullptr);
        EXPECT_EQ(chip->button(TagChip::Button::remove), nullptr);
    }

    // Both buttons are pressed before the next refresh, so index 1 is still "idea" in the list of
    // chips read above.
    editor->chips()[0]->button(TagChip::Button::confirm)->click(); // draft: stays an AI tag
    editor->chips()[1]->button(TagChip::Button::reject)->click();  // idea: gone
    refresh();
    ASSERT_EQ(names(), (std::vector<std::string>{"draft", "later"}));
    EXPECT_EQ(editor->tags()[0].source, TagSource::ai);
    EXPECT_FALSE(editor->tags()[0].pending);
    // Once confirmed, the tag is treated as any settled AI tag: the two buttons of the suggestion
    // give way to remove.
    EXPECT_EQ(TagChip::look(editor->tags()[0]).buttons, std::vector{TagChip::Button::remove});

    // Typing the name of a suggestion, in any case, accepts it. The existing link becomes a manual
    // one that is no longer pending, and no third tag appears.
    type("LATER");
    editor->add();
    refresh();
    ASSERT_EQ(editor->tags().size(), 2u);
    EXPECT_EQ(editor->tags()[0].tag.name, "later"); // manual tags come first
    EXPECT_EQ(editor->tags()[0].source, TagSource::manual);
    EXPECT_FALSE(editor->tags()[0].pending);
}

TEST_F(TagEditorTest, TheMenuListsTheLibrarysOtherTagsAndAddsTheChosenOne) {
    start();
    const auto b = idOf("notes/b.md");
    for (int i = 0; i < 45; ++i) {
        char name[16];
        // The zero padding makes the order by name the same as the order by number; without it
        // "t10" would come before "t2".
        std::snprintf(name, sizeof name, "t%02d", i);
        model->addTag(name, {b});
    }
    // Puts an existing tag on this document as well, so the library still has 45 tags, of which 44
    // can be offered.
    model->addTag("t00", {a});
    refresh();
    ASSERT_EQ(model->summary().tags.size(), 45u);
    ASSERT_TRUE(editor->menuButton()->isEnabled());
    QMenu* menu = editor->menuButton()->menu();
    Q_EMIT menu->aboutToShow();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 30);
    // t00 is on the document; t00 has two documents, so it leads the library's order.
    EXPECT_EQ(actions.front()->text(), "t01");
    EXPECT_EQ(actions.back()->text(), "t30");
    // The entries start at t01, so index 4 is t05. Triggering the action takes the same path as a
    // click in the open menu.
    actions[4]->trigger();
    refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"t00", "t05"}));
}

TEST_F(TagEditorTest, FileTagsHaveNoButtonAndAmpersandsAreDoubledInTheMenu) {
    start();
    linkTag("written", TagSource::file, false);
    model->addTag("R&D", {idOf("notes/b.md")});
    refresh();
    ASSERT_EQ(names(), std::vector<std::string>{"written"});
    ASSERT_EQ(editor->tags()[0].source, TagSource::file);
    auto* chip = editor->chips()[0];
    // The buttons of a chip are tool buttons, so finding none means that the chip offers nothing
    // to press.
    EXPECT_TRUE(chip->findChildren<QToolButton*>().isEmpty());
    // The mark is found by its object name, so this name has to stay the same in the chip.
    auto* mark = chip->findChild<QLabel*>("sourceMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->toolTip(), "文档里写的标签（Front Matter 或 #标签），改文件才能去掉");

    QMenu* menu = editor->menuButton()->menu();
    Q_EMIT menu->aboutToShow();
    // "written" is already on the document, which leaves "R&D" as the one tag to offer.
    ASSERT_EQ(menu->actions().size(), 1);
    // Qt reads a single "&" in an action's text as the mark of a shortcut key and doesn't display
    // it, so it has to be doubled.
    EXPECT_EQ(menu->actions()[0]->text(), "R&&D");
    // The doubling is for display alone. The tag that gets added must be the stored "R&D", so the
    // name can't be taken from the action's text as it stands.
    menu->actions()[0]->trigger();
    refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"R&D", "written"}));
}

} // namespace
} // namespace quillet::testing
