// The reader's tools: the Format menu's checks and disabling, the format bar's parts and help
// texts, the bar's placement and hiding, the block source popover (with its guard against a
// block that changed meanwhile) and the toolbar's controls and menus.
#include "MarkdownRendering/FormatBarPlacement.hpp"
#include "ViewTestSupport.hpp"
#include "Views/ReaderTools/FormatBarPanel.hpp"
#include "Views/ReaderTools/FormatBarView.hpp"
#include "Views/ReaderTools/FormatMenu.hpp"
#include "Views/ReaderTools/ReaderOverlays.hpp"
#include "Views/ReaderTools/ReaderToolbar.hpp"
#include "Views/ReaderTools/SourcePopover.hpp"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace quillet {
namespace {

using testing::ChineseViewTest;

// What a user sees of one menu entry, copied out so that it can be compared without the action.
struct MenuRow {
    QString text;
    bool checked;
    bool enabled;
};

// Leaves out separators and the palette, which is a widget action. Indexes into the result
// therefore count text entries only, whether or not the menu has a palette.
std::vector<MenuRow> rows(QMenu& menu) {
    std::vector<MenuRow> result;
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && !qobject_cast<QWidgetAction*>(action))
            result.push_back({action->text(), action->isChecked(), action->isEnabled()});
    return result;
}

// Keeps the menu's order, so an expected list can be compared directly and an empty one means
// nothing is checked.
QStringList checkedRows(QMenu& menu) {
    QStringList checked;
    for (const auto& row : rows(menu))
        if (row.checked) checked << row.text;
    return checked;
}

// Shortens the building of a state: block names first, then inline names, which most rows leave
// out.
FormatState state(std::set<std::string> blocks, std::set<std::string> inlines = {}) {
    return FormatState{std::move(blocks), std::move(inlines)};
}

// A style is checked when it is the one block style at the selection. With "h1" and "body"
// together neither is checked, as the selection spans both.
TEST(FormatMenuTest, ChecksFollowTheStateAtTheSelection) {
    struct Case {
        FormatState state;
        QStringList checked;
    };
    for (const Case& c : {Case{state({"body"}), {"正文"}}, Case{state({"h1", "body"}), {}},
                          Case{state({"codeBlock"}), {"代码块"}}, Case{state({"h5"}), {"五级标题"}}}) {
        QMenu menu;
        // The handler does nothing, because this test reads the checks and chooses no entry.
        FormatMenuItems::fill(&menu, c.state, FormatMenuItems::Palette::included, [](FormatCommand) {});
        EXPECT_EQ(checkedRows(menu), c.checked) << c.checked.join(',').toStdString();
    }
}

TEST(FormatMenuTest, CodeBlocksDisableThePaletteAndCellsTheParagraphStyles) {
    QMenu code;
    FormatMenuItems::fill(&code, state({"codeBlock"}), FormatMenuItems::Palette::included,
                          [](FormatCommand) {});
    // Makes sure the first action really is the palette; the enabled check below would otherwise
    // speak of some other entry.
    ASSERT_TRUE(qobject_cast<QWidgetAction*>(code.actions().front()));
    EXPECT_FALSE(code.actions().front()->isEnabled());

    QMenu cell;
    FormatMenuItems::fill(&cell, state({"cell", "body"}), FormatMenuItems::Palette::included,
                          [](FormatCommand) {});
    EXPECT_TRUE(cell.actions().front()->isEnabled());
    // The paragraph entries stay disabled although "body" is also in the state: the cell decides.
    for (const auto& row : rows(cell))
        EXPECT_FALSE(row.enabled) << row.text.toStdString();

    // Without a state (source mode) nothing is checked and nothing disabled.
    QMenu source;
    FormatMenuItems::fill(&source, std::nullopt, FormatMenuItems::Palette::included, [](FormatCommand) {});
    for (const auto& row : rows(source)) {
        EXPECT_FALSE(row.checked);
        EXPECT_TRUE(row.enabled);
    }
}

// A level 5 heading has no entry of its own in the usual list. One is added for it at index 3,
// after "副标题", to show the style without offering it.
TEST(FormatMenuTest, ADeepHeadingShowsItsRowBelowTheSubheadingCheckedAndDisabled) {
    QMenu menu;
    FormatMenuItems::fill(&menu, state({"h5"}), FormatMenuItems::Palette::omitted, [](FormatCommand) {});
    const auto list = rows(menu);
    QStringList texts;
    for (const auto& row : list)
        texts << row.text;
    EXPECT_EQ(texts, QStringList({"标题", "小标题", "副标题", "五级标题", "正文", "代码块", "项目符号列表",
                                  "编号列表", "核对清单", "引用"}));
    // The index counts from zero: 3 is the added "五级标题" and 2 the "副标题" before it, which must not
    // take the check in its place.
    EXPECT_TRUE(list[3].checked);
    EXPECT_FALSE(list[3].enabled);
    EXPECT_FALSE(list[2].checked);
}

// Chooses one entry from each half of the menu, a palette button and a text row, and expects both
// to reach the same handler.
TEST(FormatMenuTest, ChoosingAnItemPerformsItOnceWithoutKeepingTheCheck) {
    QMenu menu;
    std::vector<FormatCommand> performed;
    FormatMenuItems::fill(&menu, state({"body"}, {"strong"}), FormatMenuItems::Palette::included,
                          [&](FormatCommand command) { performed.push_back(command); });
    auto* palette = qobject_cast<QWidgetAction*>(menu.actions().front())->defaultWidget();
    // The palette's buttons carry the inline style's name as object name, the same "strong" that
    // the state uses.
    auto* bold = palette->findChild<QToolButton*>("strong");
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->isChecked());
    bold->click();
    for (QAction* action : menu.actions())
        if (action->text() == "引用") action->trigger();
    // Comparing the whole vector checks the order and also that neither choice was reported twice.
    EXPECT_EQ(performed, (std::vector{FormatCommand::strong, FormatCommand::quote}));
}

// A command with a shortcut gets it in brackets after its name; one without, such as highlight,
// shows the name alone.
TEST(FormatBarViewTest, HelpTextsNameTheKeysTheLinuxWay) {
    EXPECT_EQ(FormatBarView::helpText(FormatCommand::strong), "粗体（Ctrl+B）");
    EXPECT_EQ(FormatBarView::helpText(FormatCommand::strikethrough), "删除线（Ctrl+Shift+X）");
    EXPECT_EQ(FormatBarView::helpText(FormatCommand::highlight), "高亮");
    FormatBarView bar;
    EXPECT_EQ(bar.toggle(FormatCommand::code)->toolTip(), "代码（Ctrl+Shift+M）");
}

TEST(FormatBarViewTest, ShowsOnlyThePartsThatApply) {
    // Which of the three parts should be visible for a state, and the text the paragraph menu
    // should begin with. That text is checked even where the menu is hidden.
    struct Case {
        FormatState state;
        bool palette, code, paragraph;
        QString title;
    };
    // Inline code leaves just the code part, and a code block just the paragraph menu. A cell
    // keeps the two inline parts but loses the menu. Where no single style applies, as with "h2"
    // and "body", the title falls back to "段落样式".
    for (const Case& c : {
             Case{state({"body"}), true, true, true, "正文"},
             Case{state({"codeBlock"}), false, false, true, "代码块"},
             Case{state({"body"}, {"code"}), false, true, false, "正文"},
             Case{state({"cell"}), true, true, false, "段落样式"},
             Case{state({"h4"}), true, true, true, "四级标题"},
             Case{state({"h2", "body"}), true, true, true, "段落样式"},
         }) {
        FormatBarView bar;
        bar.setState(c.state);
        // The bar is not shown in this test, so isVisible() would be false for every part.
        // isHidden() tells whether the bar itself hid the part.
        EXPECT_EQ(!bar.paletteGroup()->isHidden(), c.palette) << c.title.toStdString();
        EXPECT_EQ(!bar.codeGroup()->isHidden(), c.code) << c.title.toStdString();
        EXPECT_EQ(!bar.paragraphMenu()->isHidden(), c.paragraph) << c.title.toStdString();
        EXPECT_TRUE(bar.paragraphMenu()->text().startsWith(c.title)) << c.title.toStdString();
    }
    FormatBarView inCode;
    inCode.setState(state({"body"}, {"code"}));
    EXPECT_TRUE(inCode.toggle(FormatCommand::code)->isChecked());
}

// The page decides what is formatted, so a toggle follows the next setState() and not the click.
TEST(FormatBarViewTest, AClickSendsTheCommandAndLeavesTheToggleToTheNextReport) {
    FormatBarView bar;
    std::vector<FormatCommand> sent;
    bar.onFormat = [&](FormatCommand command) { sent.push_back(command); };
    bar.setState(state({"body"}));
    bar.toggle(FormatCommand::emphasis)->click();
    EXPECT_EQ(sent, std::vector{FormatCommand::emphasis});
    // Qt flips a checkable button when it is clicked, so the bar has to set it back; the state
    // still has no emphasis.
    EXPECT_FALSE(bar.toggle(FormatCommand::emphasis)->isChecked());
}

// A reader with a page view in a window and an editable live document.
class PageReader final : public ReaderControlling {
public:
    // The page fills the window from its corner, which gives the placement test its bounds of 900
    // by 700. The window is shown because a child's isVisible() needs visible parents.
    PageReader() {
        window.resize(900, 700);
        page = new QWidget(&window);
        page->setGeometry(0, 0, 900, 700);
        window.show();
        liveDocument = std::make_shared<testing::LiveDocumentDouble>();
    }
    // Reports a default record at all times, so the overlays have a document and the tests vary
    // just the state, the comparison and the live document.
    std::optional<DocumentRecord> document() const override { return DocumentRecord{}; }
    State state() const override { return readerState; }
    std::optional<std::string> comparisonTitle() const override { return comparison; }
    std::shared_ptr<LiveDocumentControlling> live() const override { return liveDocument; }
    void show(const DocumentRecord&, const LinkTargetIndex&, const std::optional<std::string>&,
              const std::optional<std::string>&, std::optional<std::int64_t>) override {}
    void markMissing() override {}
    void update(const DocumentRecord&) override {}
    QCoro::Task<> reload(const DocumentRecord&, const LinkTargetIndex&) override { co_return; }
    void clear() override {}
    QCoro::Task<std::optional<TopPlacement>> captureTop() override { co_return std::nullopt; }
    QCoro::Task<> restoreTop(TopPlacement) override { co_return; }
    bool isEditingFocused() const override { return false; }
    void dismissFormatBar() override {}
    // Commands to the page are kept in call order, so a test can read what would have been sent.
    // The overrides around it do nothing.
    void liveCommand(const std::string& name, const QVariantMap& arguments) override {
        commands.emplace_back(name, arguments);
    }
    void select(std::int64_t, std::int64_t, std::int64_t) override {}
    void showComparison(const std::string&, const std::string&, const std::string&) override {}
    void exitComparison(const LinkTargetIndex&) override {}
    void exportHTML(const QString&, ExportFinished) override {}
    void exportPDF(const QString&, QWidget*, ExportFinished) override {}
    QWidget* view() const override { return page; }

    // Held by value and the page's parent, so destroying the reader frees the page too.
    QWidget window;
    QWidget* page = nullptr;
    State readerState = State::ready;
    std::optional<std::string> comparison;
    std::shared_ptr<testing::LiveDocumentDouble> liveDocument;
    std::vector<std::pair<std::string, QVariantMap>> commands;
};

// Ready-made overlays over a page reader, with the answers they ask for held in plain fields. The
// callbacks capture this, so a fixture must stay where it was built and must not be copied.
struct OverlayFixture {
    PageReader reader;
    double zoom = 1;
    // The tests use offsets into this text: "# Title" is 0 to 7 and "A paragraph." is 9 to 21, the
    // end not included. The whole text has 33 characters.
    std::u16string text = u"# Title\n\nA paragraph.\n\n| a | b |\n";
    std::vector<std::string> notices;
    // Declared last, so the fields it refers to are built before it and destroyed after it. The
    // callbacks read those fields when called, so a test can change the zoom or the text later.
    ReaderOverlays overlays{reader,
                            {[this] { return zoom; }, [] { return state({"body"}); },
                             [this]() -> std::optional<std::u16string> { return text; },
                             [this](const std::string& notice) { notices.push_back(notice); }}};

    static QVariantMap report(double y, std::optional<bool> above = std::nullopt) {
        QVariantMap body{{"line", QVariantMap{{"x", 10}, {"y", y}, {"width", 200}, {"height", 20}}},
                         {"x", 50}};
        if (above) body["above"] = *above;
        return body;
    }
    // The rectangle has no width on purpose; the popover test checks what becomes of that.
    QVariantMap source(std::int64_t from, std::int64_t to) const {
        return {{"from", qint64(from)},
                {"to", qint64(to)},
                {"rect", QVariantMap{{"x", 10}, {"y", 40}, {"width", 0}, {"height", 30}}}};
    }
    // There may be no bar at all before the first report, so the pointer is tested first.
    bool barShown() const { return overlays.formatBar() && overlays.formatBar()->isVisible(); }
};

TEST(ReaderOverlaysTest, TheBarHidesWhereThePageCannotBeFormatted) {
    // A row either changes the reader and sends a good report, or leaves the reader alone and
    // sends a report that cannot be used.
    struct Case {
        const char* what;
        std::function<void(OverlayFixture&)> arrange;
        QVariantMap body;
    };
    const std::vector<Case> cases{
        {"read-only", [](OverlayFixture& f) { f.reader.liveDocument->editable = false; },
         OverlayFixture::report(100)},
        {"loading", [](OverlayFixture& f) { f.reader.readerState = ReaderControlling::State::loading; },
         OverlayFixture::report(100)},
        {"comparing", [](OverlayFixture& f) { f.reader.comparison = "上次查看时 → 现在"; },
         OverlayFixture::report(100)},
        {"no x", [](OverlayFixture&) {}, QVariantMap{{"line", QVariantMap{{"y", 100}}}}},
        {"a line of text", [](OverlayFixture&) {},
         QVariantMap{{"line", QVariantMap{{"y", "100"}}}, {"x", 50}}},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps one row's change to the reader out of the next.
        OverlayFixture fixture;
        // The bar is brought up first, so the later check proves that it was hidden and not merely
        // that it had not yet appeared.
        fixture.overlays.updateFormatBar(OverlayFixture::report(100));
        ASSERT_TRUE(fixture.barShown()) << c.what;
        c.arrange(fixture);
        fixture.overlays.updateFormatBar(c.body);
        EXPECT_FALSE(fixture.barShown()) << c.what;
        // The anchor has to go together with the bar, or later code could still place something by
        // the old line.
        EXPECT_FALSE(fixture.overlays.formatBarAnchor()) << c.what;
    }
}

// At zoom 1.5 the line at 10, 100 with size 200 by 20 becomes 15, 150 with size 300 by 30, and x
// goes from 50 to 75.
TEST(ReaderOverlaysTest, PageCoordinatesAreScaledByTheZoom) {
    OverlayFixture fixture;
    fixture.zoom = 1.5;
    fixture.overlays.updateFormatBar(OverlayFixture::report(100, false));
    ASSERT_TRUE(fixture.barShown());
    // The bar's size depends on fonts and style, so the expected place is worked out from the real
    // size instead of fixed numbers.
    const QSize size = fixture.overlays.formatBar()->size();
    const auto expected =
        FormatBarPlacement::origin({double(size.width()), double(size.height())}, {15, 150, 300, 30}, 75,
                                   FormatBarPlacement::Side::below, {0, 0, 900, 700});
    EXPECT_EQ(fixture.overlays.formatBar()->pos(), QPoint(qRound(expected.x), qRound(expected.y)));
    // The scaled line ends at 180. This holds the bar below it without leaning on the placement
    // function used above.
    EXPECT_GT(fixture.overlays.formatBar()->y(), 150 + 30);
}

TEST(ReaderOverlaysTest, DoneWithAnUnchangedTextSendsNothing) {
    OverlayFixture fixture;
    fixture.overlays.showSourcePopover(fixture.source(9, 21));
    auto* popover = fixture.overlays.sourcePopover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->editor()->toPlainText(), "A paragraph.");
    EXPECT_EQ(popover->editor()->size(), QSize(440, 170));
    // The message's rectangle had width 0; the anchor is widened to 1 so that it is not empty.
    EXPECT_EQ(popover->property("anchor").toRect().width(), 1);
    popover->done();
    QCoreApplication::processEvents();
    // Sending the same text back would still be an edit to the page, so closing without a change
    // must send no command.
    EXPECT_TRUE(fixture.reader.commands.empty());
}

TEST(ReaderOverlaysTest, DoneWithAChangedTextReplacesTheBlock) {
    OverlayFixture fixture;
    fixture.overlays.showSourcePopover(fixture.source(9, 21));
    fixture.overlays.sourcePopover()->editor()->setPlainText("Another paragraph.");
    fixture.overlays.sourcePopover()->done();
    QCoreApplication::processEvents();
    // Stops the test here if nothing was sent, because front() on an empty vector is undefined.
    ASSERT_EQ(fixture.reader.commands.size(), 1u);
    const auto& [name, arguments] = fixture.reader.commands.front();
    EXPECT_EQ(name, "replace");
    // The document did not change while the popover was open, so the range is the one the message
    // gave.
    EXPECT_EQ(arguments.value("from").toLongLong(), 9);
    EXPECT_EQ(arguments.value("to").toLongLong(), 21);
    EXPECT_EQ(arguments.value("text").toString(), "Another paragraph.");
}

TEST(ReaderOverlaysTest, ABlockThatChangedMeanwhileIsNeverOverwritten) {
    // Text inserted above the block moves it: it is found again by its source.
    OverlayFixture moved;
    moved.overlays.showSourcePopover(moved.source(9, 21));
    // The new heading takes 16 characters and two line breaks follow, so the same 12 characters
    // now run from 18 to 30. Using the old 9 to 21 would cut into the heading.
    moved.text = u"# A longer title\n\nA paragraph.\n";
    moved.overlays.sourcePopover()->editor()->setPlainText("Changed.");
    moved.overlays.sourcePopover()->done();
    QCoreApplication::processEvents();
    ASSERT_EQ(moved.reader.commands.size(), 1u);
    EXPECT_EQ(moved.reader.commands.front().second.value("from").toLongLong(), 18);
    EXPECT_EQ(moved.reader.commands.front().second.value("to").toLongLong(), 30);

    // The block itself was rewritten: nothing is replaced, and the user is told.
    OverlayFixture rewritten;
    rewritten.overlays.showSourcePopover(rewritten.source(9, 21));
    // "A paragraph." no longer occurs in the text, so there is no place left that the edit could
    // belong to.
    rewritten.text = u"# Title\n\nSomeone else's words.\n";
    rewritten.overlays.sourcePopover()->editor()->setPlainText("Mine.");
    rewritten.overlays.sourcePopover()->done();
    QCoreApplication::processEvents();
    EXPECT_TRUE(rewritten.reader.commands.empty());
    EXPECT_EQ(rewritten.notices, std::vector<std::string>{ReaderOverlays::changedBlockNotice});
}

TEST(ReaderOverlaysTest, ASecondSourceMessageReplacesTheOpenPopover) {
    OverlayFixture fixture;
    fixture.overlays.showSourcePopover(fixture.source(0, 7));
    // A QPointer turns null when its object is deleted, so the old popover can be asked about
    // after it may have gone.
    QPointer<SourcePopover> first = fixture.overlays.sourcePopover();
    fixture.overlays.showSourcePopover(fixture.source(9, 21));
    // Objects given to deleteLater() wait for a deferred delete event; this delivers it now. The
    // check after it accepts a popover that is deleted or one that is just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first && first->isVisible());
    ASSERT_TRUE(fixture.overlays.sourcePopover());
    EXPECT_EQ(fixture.overlays.sourcePopover()->editor()->toPlainText(), "A paragraph.");
}

TEST(ReaderOverlaysTest, BadSourceMessagesOpenNothing) {
    // In turn: no rectangle, an end before the start, a negative start, and an end of 999 in a
    // text of 33 characters.
    for (const auto& body :
         {QVariantMap{{"from", 0}, {"to", 7}}, QVariantMap{{"from", 5}, {"to", 2}, {"rect", QVariantMap{}}},
          QVariantMap{{"from", -1}, {"to", 2}, {"rect", QVariantMap{}}},
          QVariantMap{{"from", 0}, {"to", 999}, {"rect", QVariantMap{}}}}) {
        OverlayFixture fixture;
        fixture.overlays.showSourcePopover(body);
        EXPECT_FALSE(fixture.overlays.sourcePopover());
    }
    // The message itself is good here, the range 0 to 7 with a rectangle, so the refusal comes
    // from the page being read-only.
    OverlayFixture readOnly;
    readOnly.reader.liveDocument->editable = false;
    readOnly.overlays.showSourcePopover(readOnly.source(0, 7));
    EXPECT_FALSE(readOnly.overlays.sourcePopover());
}

// Fixture for the toolbar over the shared model and reader doubles, with helpers to set the shown
// document and to read menus by their text.
class ReaderToolbarTest : public ChineseViewTest {
protected:
    // Builds the toolbar on the first call and returns the same one afterwards. Tests that need a
    // document from the start therefore call shown() before it.
    ReaderToolbar& toolbar() {
        if (!toolbar_) {
            auto& model = makeModel();
            toolbar_ = std::make_unique<ReaderToolbar>(model, *reader, ReaderToolbar::Hooks{});
        }
        return *toolbar_;
    }
    // Writes the record straight into the reader double and returns a copy. To vary a field, a
    // test changes the copy and assigns it to reader->shown again.
    DocumentRecord shown(std::int64_t id = 7) {
        DocumentRecord record;
        record.id = id;
        record.path = home + "/note.md";
        record.title = "note";
        reader->shown = record;
        return record;
    }
    // The age in minutes also serves as the version's first field, so versions of different ages
    // can be told apart.
    static DocumentVersion version(int minutesAgo, bool lastSeen = false) {
        return {std::to_string(minutesAgo), Date::now().addingTimeInterval(-60.0 * minutesAgo), 10, lastSeen};
    }
    // A section heading is a separator with text in Qt, so it is left out here along with the
    // plain lines.
    static QStringList texts(QMenu* menu) {
        QStringList result;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) result << action->text();
        return result;
    }
    // Returns null when no entry has that text, which a test can use to show that an entry is
    // absent. The match is exact, so "…" counts.
    static QAction* entry(QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    std::unique_ptr<ReaderToolbar> toolbar_;
};

TEST_F(ReaderToolbarTest, WithoutADocumentOnlyNewNoteAndTheInspectorToggle) {
    auto& bar = toolbar();
    std::vector<QString> shownControls;
    // Direct children only, so buttons nested inside other controls are not counted. isHidden() is
    // used because the toolbar itself is not on screen.
    for (auto* control : bar.findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!control->isHidden()) shownControls.push_back(control->text());
    EXPECT_EQ(shownControls, (std::vector<QString>{"新建笔记", "右侧面板"}));
}

TEST_F(ReaderToolbarTest, SourceModeTurnsTheToggleIntoDoneAndDisablesSharing) {
    const auto document = shown();
    auto& bar = toolbar();
    EXPECT_EQ(bar.sourceToggle()->text(), "Markdown 源码");
    EXPECT_EQ(bar.sourceToggle()->toolTip(), "编辑 Markdown 源码（Ctrl+E）");
    EXPECT_TRUE(bar.shareButton()->isEnabled());
    // The toolbar gets no call of its own here; it has to follow the model's change.
    model->setSourceMode(true);
    EXPECT_EQ(bar.sourceToggle()->text(), "完成");
    EXPECT_EQ(bar.sourceToggle()->toolTip(), "回到排版视图（Ctrl+E）");
    EXPECT_FALSE(bar.shareButton()->isEnabled());
    (void)document;
}

TEST_F(ReaderToolbarTest, ANotesMirrorOffersNotesInsteadOfTheSourceToggle) {
    auto document = shown();
    document.source = DocumentSource::appleNotes;
    reader->shown = document;
    auto& bar = toolbar();
    EXPECT_FALSE(bar.notesButton()->isHidden());
    EXPECT_FALSE(bar.notesButton()->isEnabled());
    EXPECT_TRUE(bar.sourceToggle()->isHidden());
    // The entries stay in the menu, disabled, rather than being taken out; entry() would return
    // null for a missing one.
    EXPECT_FALSE(entry(bar.moreMenu(), "重命名…")->isEnabled());
    EXPECT_FALSE(entry(bar.moreMenu(), "移到废纸篓…")->isEnabled());
}

TEST_F(ReaderToolbarTest, TheCompareMenuListsTwentyVersionsAndTheLastSeenMark) {
    auto document = shown();
    document.isChanged = true;
    reader->shown = document;
    auto& bar = toolbar();
    std::vector<DocumentVersion> versions;
    // 25 versions, 1 to 25 minutes old, are more than the menu may list. The fourth, at index 3,
    // carries the last-seen mark and so falls within the first twenty.
    for (int i = 0; i < 25; ++i)
        versions.push_back(version(i + 1, i == 3));
    bar.setVersions(versions, true);
    const QStringList listed = texts(bar.compareMenu());
    // The two comparisons and twenty versions under the section "历史版本".
    EXPECT_EQ(listed.size(), 2 + 20);
    const auto actions = bar.compareMenu()->actions();
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(),
                            [](QAction* a) { return a->isSeparator() && a->text() == "历史版本"; }));
    EXPECT_EQ(listed[0], "与上次查看时对比");
    EXPECT_EQ(listed[1], "与 Git 里已提交的版本对比");
    // Two comparison entries come first, so the version at index 3 is found at index 5.
    EXPECT_TRUE(listed[2 + 3].endsWith("（上次查看）"));
    EXPECT_EQ(listed.filter("（上次查看）").size(), 1);
    EXPECT_TRUE(entry(bar.compareMenu(), "与上次查看时对比")->isEnabled());
}

// Neither condition is enough alone, so the rows try each one by itself and then both together.
TEST_F(ReaderToolbarTest, CompareSinceLastSeenNeedsALastSeenVersionAndAChange) {
    struct Case {
        bool lastSeen, changed, enabled;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        auto document = shown();
        document.isChanged = c.changed;
        reader->shown = document;
        auto& bar = toolbar();
        // The toolbar is the same one in each pass. Assigning reader->shown tells it nothing, so
        // this call is what makes it look at the document again.
        bar.setVersions({version(5, c.lastSeen)}, false);
        EXPECT_EQ(entry(bar.compareMenu(), "与上次查看时对比")->isEnabled(), c.enabled)
            << c.lastSeen << c.changed;
        // Without Git history the entry is missing altogether, unlike the last-seen one, which is
        // there but disabled.
        EXPECT_FALSE(entry(bar.compareMenu(), "与 Git 里已提交的版本对比"));
    }
}

TEST_F(ReaderToolbarTest, FeedingToAIAsksForTheSelectionOnlyWhenItHoldsTheShownDocument) {
    const auto document = shown(7);
    struct Case {
        std::set<std::int64_t> selection;
        std::vector<std::int64_t> asked;
    };
    // Document 7 is shown. The selection {3, 9} lacks it, so the answer is 7 alone, the same as
    // for an empty selection. A set is ordered, so the ids come out ascending.
    for (const Case& c : {Case{{3, 7, 9}, {3, 7, 9}}, Case{{7}, {7}}, Case{{3, 9}, {7}}, Case{{}, {7}}})
        EXPECT_EQ(ReaderToolbar::promptIDs(document, c.selection), c.asked);

    auto& bar = toolbar();
    model->setSelection({3, 7, 9});
    entry(bar.shareMenu(), "喂给 AI…")->trigger();
    ASSERT_TRUE(model->promptRequest());
    EXPECT_EQ(model->promptRequest()->documentIDs, (std::vector<std::int64_t>{3, 7, 9}));
    // Copied before the second request replaces the first. The ids differ although the documents
    // are the same, so asking again counts as a new request.
    const QUuid first = model->promptRequest()->id;
    entry(bar.shareMenu(), "喂给 AI…")->trigger();
    EXPECT_NE(model->promptRequest()->id, first);
}

TEST_F(ReaderToolbarTest, TheInspectorToggleTwiceLeavesTheSettingAsBefore) {
    auto& bar = toolbar();
    // Gives the stored setting a known start, so the result does not hang on an earlier value.
    Preferences::settings().setValue("reader.showOutline", false);
    bar.inspectorToggle()->click();
    EXPECT_TRUE(reader->outlineVisible);
    // The click has to change both the reader and the stored setting; with only one of them
    // changed the panel and the saved choice would drift apart.
    EXPECT_TRUE(Preferences::settings().value("reader.showOutline").toBool());
    EXPECT_EQ(bar.inspectorToggle()->toolTip(), "隐藏大纲与链接（Ctrl+Alt+I）");
    bar.inspectorToggle()->click();
    EXPECT_FALSE(reader->outlineVisible);
    EXPECT_FALSE(Preferences::settings().value("reader.showOutline").toBool());
}

TEST_F(ReaderToolbarTest, ThePlaceholderDisablesTheSourceToggle) {
    auto document = shown();
    document.isPlaceholder = true;
    // The flag is in place before toolbar() first runs, so this checks the toolbar as it is built,
    // with no later update.
    reader->shown = document;
    EXPECT_FALSE(toolbar().sourceToggle()->isEnabled());
}

} // namespace
} // namespace quillet
