// The tag glyphs, emoji entry, the name-and-icon sheet and the tag menu. Glyphs are measured and
// drawn into images; the emoji picks run in a real window under the offscreen platform; the
// sheet and the menu write to a real library.
#include "LibraryCore/Service/LibraryService.hpp"
#include "ViewTestSupport.hpp"
#include "Views/Sheets/NameIconSheet.hpp"
#include "Views/TagViews/EmojiIconButton.hpp"
#include "Views/TagViews/EmojiPicker.hpp"
#include "Views/TagViews/TagDot.hpp"
#include "Views/TagViews/TagDots.hpp"
#include "Views/TagViews/TagMenu.hpp"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace quillet::testing {
namespace {

// --- glyphs --------------------------------------------------------------------------------------

// The width of what a glyph draws, by its painted pixels.
int paintedWidth(const TagDot& dot) {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        dot.paint(&painter, QRectF(0, 0, 40, 40), QFont(), Qt::black);
    }
    int left = 40, right = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (qAlpha(image.pixel(x, y)) > 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : right - left + 1;
}

TEST(TagGlyphs, TheGlyphIsTheEmojiElseTheDotElseTheRing) {
    const QFont font;
    // Size 7 is a circle 11 across in a frame of 11.
    EXPECT_EQ(TagDot(TagColor::red, std::nullopt, 7).sizeHint(font), QSizeF(11, 11));
    EXPECT_NEAR(paintedWidth(TagDot(TagColor::red, std::nullopt, 7)), 11, 1);
    EXPECT_NEAR(paintedWidth(TagDot(TagColor::none, std::nullopt, 7)), 11, 1);
    // An empty emoji is no emoji: the dot, or the ring without a colour.
    EXPECT_FALSE(TagDot(TagColor::blue, QString(""), 7).showsEmoji());
    EXPECT_EQ(TagDot(TagColor::none, QString(""), 7).sizeHint(font), QSizeF(11, 11));
    // An emoji wins over the colour, at size + 3 points, and several characters are drawn whole.
    const TagDot emoji(TagColor::green, QString("🔥"), 7);
    EXPECT_TRUE(emoji.showsEmoji());
    EXPECT_EQ(emoji.emojiPointSize(), 10);
    EXPECT_GT(TagDot(TagColor::none, QString("ab"), 7).sizeHint(font).width(),
              TagDot(TagColor::none, QString("a"), 7).sizeHint(font).width());
    EXPECT_FALSE(TagDot::color(TagColor::none));
    for (TagColor color : allTagColors)
        if (color != TagColor::none) {
            EXPECT_TRUE(TagDot::color(color)) << int(color);
        }
}

TEST(TagGlyphs, TagDotsShowTheFirstFourInOrderAndTakeNoSpaceWithout) {
    std::vector<TagRef> tags = {{1, "a", TagColor::red, {}},
                                {2, "b", TagColor::blue, {}},
                                {1, "a", TagColor::red, {}},
                                {3, "c", TagColor::none, std::string("⭐")},
                                {4, "d", TagColor::green, {}}};
    const TagDots dots(tags);
    ASSERT_EQ(dots.dots().size(), 4u);
    EXPECT_EQ(dots.dots()[0].tagColor(), TagColor::red);
    EXPECT_EQ(dots.dots()[1].tagColor(), TagColor::blue);
    EXPECT_EQ(dots.dots()[2].tagColor(), TagColor::red); // duplicates kept
    EXPECT_EQ(dots.dots()[3].emoji(), std::optional<QString>("⭐"));
    tags.erase(tags.begin() + 3); // four plain dots overlap by 3: 4 × 11 − 3 × 3
    EXPECT_EQ(TagDots(tags).sizeHint(QFont()).width(), 35);
    EXPECT_TRUE(TagDots({}).isEmpty());
    EXPECT_EQ(TagDots({}).sizeHint(QFont()), QSizeF(0, 0));
}

// --- emoji entry ---------------------------------------------------------------------------------

TEST(EmojiTest, OnlyTheFirstCharacterCountsAndOnlyWhenItIsAnEmoji) {
    struct Case {
        QString inserted;
        QString picked;
    };
    const std::vector<Case> cases = {
        {"👍🏽", "👍🏽"},                      // a skin-tone modifier stays with its hand
        {"👍🏽abc", "👍🏽"},                   // the rest is dropped
        {"👨‍👩‍👧x", "👨‍👩‍👧"}, // a joined family is one character
        {"a", ""},                                     // letters,
        {"1", ""},                                     // digits and
        {"©", ""},                                     // ©: Emoji, but neither presentation nor high enough
        {"1\uFE0F\u20E3", ""},                         // a keycap: none of its scalars passes
        {"\u2328", ""},                                // the keyboard: Emoji below U+238D
        {"\u23CF", "\u23CF"},                          // eject: Emoji at or above U+238D
        {"\u231A", "\u231A"},                          // the watch has Emoji_Presentation
        {QString(QChar(0x238C)), ""},                  // no Emoji property at all
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmojiPicker::firstEmoji(c.inserted), c.picked) << c.inserted.toStdString();
}

class EmojiPickTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 200);
        field = new QLineEdit(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override {
        if (auto* running = EmojiPicker::active())
            running->finish(EmojiReceiver::Focus::leave, EmojiReceiver::Palette::close);
        EXPECT_TRUE(
            waitUntil([] { return !EmojiPicker::palette() || !EmojiPicker::palette()->isVisible(); }));
    }
    int receivers() const {
        auto* palette = EmojiPicker::palette();
        if (!palette) return 0;
        int alive = 0;
        for (auto* receiver : palette->findChildren<EmojiReceiver*>())
            if (!receiver->isFinished()) ++alive;
        return alive;
    }
    QWidget window;
    QLineEdit* field = nullptr;
};

TEST_F(EmojiPickTest, APickEndsOnceAndOnlyAnEmojiReachesTheAction) {
    std::vector<QString> first, second;
    EmojiPicker::pick([&](const QString& e) { first.push_back(e); });
    EmojiPicker::pick([&](const QString& e) { second.push_back(e); });
    EXPECT_EQ(receivers(), 1); // the double press abandoned the first pick
    ASSERT_TRUE(waitUntil([] { return EmojiPicker::palette() && EmojiPicker::palette()->isVisible(); }));
    auto* palette = EmojiPicker::palette();
    // Typing letters searches; an emoji committed into the field is a pick.
    QTest::keyClicks(palette->searchField(), "thumbs up");
    EXPECT_EQ(palette->shown().front(), "👍");
    EXPECT_TRUE(second.empty());
    palette->searchField()->setText("");
    QInputMethodEvent commit;
    commit.setCommitString("👍🏽abc"); // as an input method hands over a chosen emoji
    QApplication::sendEvent(palette->searchField(), &commit);
    EXPECT_TRUE(waitUntil([&] { return !palette->isVisible() && field->hasFocus(); }));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<QString>{"👍🏽"});
    EXPECT_FALSE(palette->isVisible());
    EXPECT_EQ(EmojiPicker::active(), nullptr);
    EXPECT_TRUE(field->hasFocus()); // the focus came back

    // Anything else, and Escape, end the pick without a call and close the popup.
    for (const auto& end : std::vector<std::function<void()>>{
             [] { EmojiPicker::active()->insertText("a"); },
             [] { QTest::keyClick(EmojiPicker::palette()->searchField(), Qt::Key_Escape); }}) {
        EmojiPicker::pick([&](const QString& e) { first.push_back(e); });
        ASSERT_TRUE(waitUntil([&] { return palette->isVisible(); }));
        end();
        EXPECT_TRUE(waitUntil([&] { return !palette->isVisible(); }));
        EXPECT_TRUE(first.empty());
        EXPECT_FALSE(palette->isVisible());
        EXPECT_EQ(EmojiPicker::active(), nullptr);
    }
}

TEST_F(EmojiPickTest, WithoutAnActiveWindowNothingOpens) {
    window.hide();
    QApplication::setActiveWindow(nullptr);
    bool called = false;
    EmojiPicker::pick([&](const QString&) { called = true; });
    EXPECT_EQ(EmojiPicker::active(), nullptr);
    // Nothing was opened, so nothing can call back: the queued calls have had their turn.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(EmojiPickTest, TheIconButtonPicksAndRemovesItsEmoji) {
    auto* button = new EmojiIconButton(TagDot(TagColor::red, std::nullopt, 10).icon(), {}, &window);
    button->show();
    EXPECT_EQ(button->toolTip(), "选择表情");
    EXPECT_EQ(button->accessibleName(), "图标");
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());
    button->click();
    ASSERT_TRUE(waitUntil([] { return EmojiPicker::palette() && EmojiPicker::palette()->isVisible(); }));
    auto* palette = EmojiPicker::palette();
    QListWidget* grid = palette->grid();
    QListWidgetItem* fire = nullptr;
    for (int row = 0; row < grid->count() && !fire; ++row)
        if (grid->item(row)->text() == "🔥") fire = grid->item(row);
    ASSERT_NE(fire, nullptr);
    Q_EMIT grid->itemClicked(fire);
    EXPECT_TRUE(waitUntil([&] { return button->emoji() == "🔥"; }));
    EXPECT_EQ(button->text(), "🔥");
    button->removeAction()->trigger();
    EXPECT_TRUE(button->emoji().isEmpty());
    EXPECT_TRUE(button->text().isEmpty());
}

TEST(EmojiTable, TheGridOffersOnlyWhatPassesTheTest) {
    QWidget window;
    EmojiPalette palette(&window);
    const QStringList all = palette.shown();
    EXPECT_GT(all.size(), 1000);
    for (const QString& emoji : all)
        ASSERT_EQ(EmojiPicker::firstEmoji(emoji), emoji) << emoji.toStdString();
    EXPECT_FALSE(all.contains("#️⃣"));
    EXPECT_FALSE(all.contains("👍🏽")); // skin tones are variants, not cells
}

// --- the name-and-icon sheet and the tag menu ----------------------------------------------------

class TagSheetTest : public ChineseViewTest {
protected:
    void start() {
        writeLibrary({{"notes/a.md", "# A\n"}, {"notes/b.md", "# B\n"}, {"notes/c.md", "# C\n"}});
        launch(makeModel());
        model->addTag("foo", {idOf("notes/a.md")});
        model->addTag("bar", {idOf("notes/b.md"), idOf("notes/c.md")});
        write();
    }
    void write() {
        settle();
        runReloads();
    }
    TagSummary tag(const std::string& name) {
        for (const auto& t : model->summary().tags)
            if (t.name == name) return t;
        ADD_FAILURE() << "no tag " << name;
        return {};
    }
    bool hasTag(const std::string& name) {
        for (const auto& t : model->summary().tags)
            if (t.name == name) return true;
        return false;
    }
};

TEST_F(TagSheetTest, RenamingOntoAnotherTagWarnsWhileTypingAndMerges) {
    start();
    model->setTagAppearance(tag("foo"), TagColor::none, std::optional<std::string>("🍎"));
    write();
    NameIconSheet sheet(*model, NameIconSheet::Target::tag(tag("bar")));
    sheet.show();
    EXPECT_EQ(sheet.windowTitle(), "编辑标签");
    EXPECT_EQ(sheet.nameField()->text(), "bar");
    EXPECT_TRUE(sheet.emojiButton()->emoji().isEmpty()); // the dot stands in
    EXPECT_TRUE(sheet.hintLabel()->isHidden());

    sheet.nameField()->setText(" FOO\t");
    EXPECT_FALSE(sheet.hintLabel()->isHidden());
    EXPECT_EQ(sheet.hintLabel()->text(), "已经有“foo”了，保存后两个标签会合并成一个。");
    sheet.nameField()->setText("Bar");
    EXPECT_TRUE(sheet.hintLabel()->isHidden()); // its own name

    // Blank names cannot be saved, by the button or by Return.
    sheet.nameField()->setText(" \u3000\t");
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());

    // A new emoji goes to the tag merged away: the survivor keeps its own.
    sheet.nameField()->setText("FOO ");
    sheet.emojiButton()->setEmoji("🍌");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    write();
    EXPECT_FALSE(hasTag("bar"));
    EXPECT_EQ(tag("foo").count, 3);
    EXPECT_EQ(tag("foo").emoji, std::optional<std::string>("🍎"));
}

TEST_F(TagSheetTest, FoldersKeepTheirConditionsAndSmartOnesAreTitledSo) {
    start();
    DocumentCollection smart{7, "计划", std::nullopt, SmartQuery{.text = "plan"}, 0};
    EXPECT_EQ(NameIconSheet::title(NameIconSheet::Target::collection(smart)), "编辑智能文件夹");
    smart.query.reset();
    EXPECT_EQ(NameIconSheet::title(NameIconSheet::Target::collection(smart)), "编辑文件夹");
    EXPECT_EQ(NameIconSheet::Target::collection(smart).id(), "collection-7");
    EXPECT_EQ(NameIconSheet::Target::tag(tag("foo")).id(), "tag-" + std::to_string(tag("foo").id));

    CollectionEditorState state;
    state.name = "旧名";
    state.isSmart = true;
    state.query.text = "plan";
    model->saveCollection(state);
    write();
    ASSERT_EQ(model->summary().collections.size(), 1u);
    const DocumentCollection folder = model->summary().collections.front();
    NameIconSheet sheet(*model, NameIconSheet::Target::collection(folder));
    sheet.nameField()->setText("  新名 ");
    sheet.nameField()->setText("  foo "); // a folder never warns about tags
    EXPECT_TRUE(sheet.hintLabel()->isHidden());
    sheet.emojiButton()->setEmoji("📁");
    sheet.saveButton()->click();
    write();
    const DocumentCollection saved = model->summary().collections.front();
    EXPECT_EQ(saved.name, "foo");
    EXPECT_EQ(saved.emoji, std::optional<std::string>("📁"));
    ASSERT_TRUE(saved.query);
    EXPECT_EQ(saved.query->text, "plan");
}

TEST_F(TagSheetTest, TheTagMenuRecoloursPinsAndDeletesAtOnce) {
    start();
    model->setTagAppearance(tag("bar"), TagColor::red, std::optional<std::string>("🍌"));
    model->setTagPinned(tag("bar").id, true);
    write();
    std::optional<NameIconSheet::Target> editing;
    TagMenu menu(*model, tag("bar"), [&](NameIconSheet::Target target) { editing = target; });
    QStringList titles;
    for (QAction* action : menu.actions())
        titles << (action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(titles, (QStringList{"编辑名称与图标…", "颜色", "从侧栏移除", "—", "删除标签"}));

    menu.actions()[0]->trigger();
    ASSERT_TRUE(editing);
    EXPECT_EQ(editing->id(), "tag-" + std::to_string(tag("bar").id));

    // "无颜色" keeps the emoji; the colour items carry their tinted circle.
    QMenu* colors = menu.actions()[1]->menu();
    ASSERT_EQ(colors->actions().size(), 8);
    EXPECT_EQ(colors->actions()[0]->text(), "无颜色");
    for (QAction* color : colors->actions())
        EXPECT_FALSE(color->icon().isNull());
    colors->actions()[0]->trigger();
    menu.actions()[2]->trigger();
    write();
    EXPECT_EQ(tag("bar").color, TagColor::none);
    EXPECT_EQ(tag("bar").emoji, std::optional<std::string>("🍌"));
    EXPECT_FALSE(tag("bar").pinned);
    EXPECT_EQ(TagMenu(*model, tag("bar"), {}).actions()[2]->text(), "固定到侧栏");

    // Deleting asks nothing, however many documents carry the tag.
    menu.actions()[4]->trigger();
    write();
    EXPECT_FALSE(hasTag("bar"));
}

} // namespace
} // namespace quillet::testing
