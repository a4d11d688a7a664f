/*
 * Checks the document model by itself, with no reader or writer involved: asset naming, plain
 * text, trimming of inline runs, mapping over nested blocks and the error sentences. The small
 * functions below build the values, and most checks compare whole values with ==, so a lost style,
 * link or span shows up as a difference. Some tests change one document step by step, which makes
 * their later expectations depend on the earlier changes and on their order.
 */
#include "DocumentImport/ImportError.hpp"
#include "DocumentImport/ImportedDocument.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using Flags = InlineStyle::Flags;

namespace {

ImportInline text(std::string s) {
    return ImportInline::text(std::move(s));
}
ImportInline image(std::string alt) {
    return ImportInline(
        ImportInline::Image{ImportInline::ImageSource::url("http://x/y.png"), std::move(alt)});
}
ImportInline math(std::string tex) {
    return ImportInline(ImportInline::Math{std::move(tex)});
}
ImportInline footnote(std::int64_t n) {
    return ImportInline(ImportInline::Footnote{n});
}
ImportBlock para(std::string s) {
    return ImportBlock::paragraph({text(std::move(s))});
}

} // namespace

// addAsset returns the name it really stored, and a caller has to refer to the asset by that name
// and not by the one it asked for.
TEST(ImportedDocument, AssetNamesAreMadeUniqueInOrder) {
    struct Case {
        std::vector<std::string> requested;
        std::vector<std::string> stored;
    };
    // The number goes before the last dot, or at the end when there is none, and counting starts
    // at 2. Names that differ in case are different names. Requests are settled in order, so an
    // asset already stored keeps its name and the later one moves: with "photo 2.png" taken, the
    // second photo.png becomes "photo 3.png".
    const Case cases[] = {
        {{"image.png", "image.png", "image.png"}, {"image.png", "image 2.png", "image 3.png"}},
        {{"image.png", "Image.png"}, {"image.png", "Image.png"}},
        // The second photo.png skips the name already taken by a requested "photo 2.png".
        {{"photo 2.png", "photo.png", "photo.png"}, {"photo 2.png", "photo.png", "photo 3.png"}},
        {{"scan", "scan"}, {"scan", "scan 2"}},
        {{"a.tar.gz", "a.tar.gz"}, {"a.tar.gz", "a.tar 2.gz"}},
        {{"图1.png", "图1.png"}, {"图1.png", "图1 2.png"}},
    };
    for (const auto& c : cases) {
        ImportedDocument doc;
        std::vector<std::string> stored;
        // The data contains the requested name, so a renamed asset can still be traced to the
        // request it came from.
        for (const auto& name : c.requested)
            stored.push_back(doc.addAsset(name, "bytes of " + name));
        EXPECT_EQ(stored, c.stored);
        // This has to stop the test on failure, because the loop below indexes the assets by the
        // number of stored names.
        ASSERT_EQ(doc.assets.size(), c.requested.size());
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(doc.assets[i].name, stored[i]);
            EXPECT_EQ(doc.assets[i].data, "bytes of " + c.requested[i]);
        }
    }
}

TEST(ImportedDocument, PlainTextOfInlinesBlocksAndDocuments) {
    // Images and footnote marks add nothing, a break adds one LF and a formula adds its TeX
    // source.
    EXPECT_EQ(plainText({text("a"), ImportInline::lineBreak(), image("x"), footnote(1), math("y^2")}),
              "a\ny^2");

    // The rule has no text but still takes its place between the joined blocks, which gives "A",
    // "" and "B" and so two LFs in a row. Footnotes follow the body after a single LF.
    ImportedDocument doc({para("A"), ImportBlock::rule(), para("B")});
    doc.footnotes.push_back({para("N")});
    EXPECT_EQ(doc.plainText(), "A\n\nB\nN");

    ImportTable table;
    // Cells and rows are both joined by one LF, so the text does not show where a row ends. The
    // second row is shorter on purpose.
    table.rows = {{ImportCell{{para("a")}}, ImportCell{{para("b")}}}, {ImportCell{{para("c")}}}};
    EXPECT_EQ(ImportBlock::table(table).plainText(), "a\nb\nc");

    // Neither the start number 3 nor the ticked box appears in the text.
    ImportList list(true, 3,
                    {ImportListItem{{para("one"), para("more")}, true}, ImportListItem{{para("two")}}});
    EXPECT_EQ(ImportBlock::list(list).plainText(), "one\nmore\ntwo");
    // The LF that ends the code is kept as part of its text.
    EXPECT_EQ(ImportBlock::quote({para("q1"), ImportBlock::code("c", "x\n")}).plainText(), "q1\nx\n");
    EXPECT_EQ(ImportBlock::math("e=mc^2").plainText(), "e=mc^2");

    // Verbatim text and front matter take no part.
    doc.verbatim = "# Ignored";
    doc.frontMatter.push_back({"title", "T"});
    EXPECT_EQ(doc.plainText(), "A\n\nB\nN");
}

TEST(ImportedDocument, TrimmingKeepsInnerSpaceAndStopsAtNonText) {
    struct Case {
        const char* name;
        ImportInlines input;
        ImportInlines expected;
    };
    // Trimming works inward from both ends: blank texts and breaks are dropped whole, and the
    // first text with other content loses its outer white space, including U+00A0 and U+3000. An
    // image, formula or footnote ends the trim on its side, so the blank text between a formula
    // and a footnote stays. In the first case "  Hi " keeps its spaces, because the expected run
    // is compared as written in the table.
    const Case cases[] = {
        {"blank text, break, text, break",
         {text("  "), ImportInline::lineBreak(), text("  Hi "), ImportInline::lineBreak()},
         {text("  Hi ")}},
        {"image stops the leading trim", {image("i"), text(" a ")}, {image("i"), text(" a")}},
        {"break then blank text", {ImportInline::lineBreak(), text(" ")}, {}},
        {"one white text", {text(" \t\n\u3000")}, {}},
        {"formula and footnote at the ends",
         {math("x"), text(" "), footnote(1)},
         {math("x"), text(" "), footnote(1)}},
        {"style kept on the shortened text",
         {ImportInline::text("\u00a0 bold  ", Flags::bold, "http://l")},
         {ImportInline::text("bold", Flags::bold, "http://l")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed(c.input), c.expected) << c.name;
        // The expected value of isTrimmed is derived from the table itself: it is true exactly
        // where input and expected output are equal.
        EXPECT_EQ(isTrimmed(c.input), c.input == c.expected) << c.name;
    }
    // isTrimmed lets a writer skip the copy: it must hold exactly when trimming changes nothing.
    const std::pair<ImportInlines, bool> runs[] = {
        {{}, true},
        {{text("a"), text(" b")}, true},
        {{text("a"), text("")}, false},
        {{text(""), image("i")}, false},
        {{text("a\u3000")}, false},
        {{text("\u00a0a")}, false},
        {{image("i"), ImportInline::lineBreak()}, false},
        {{math("x"), text(" y"), footnote(2)}, true},
    };
    // Both functions are held to the same flag, so a change to one that is not made in the other
    // fails here. An empty text at an end counts as untrimmed although it shows nothing, since
    // trimming would remove it.
    for (const auto& [run, unchanged] : runs) {
        EXPECT_EQ(isTrimmed(run), unchanged);
        EXPECT_EQ(trimmed(run) == run, unchanged);
    }
}

// The cell lies four levels deep, in a table inside a list item inside a quote, so one missing
// step in the walk loses it.
TEST(ImportedDocument, MapInlinesReachesNestedCellsAndFootnotesButNotCode) {
    ImportTable table;
    table.rows = {{ImportCell{{para("cell")}, 2, 1}}};
    ImportList list(false, 1, {ImportListItem{{ImportBlock::table(table)}, false}});
    ImportedDocument doc({ImportBlock::quote({ImportBlock::list(list)}),
                          ImportBlock::code(std::nullopt, "code"), ImportBlock::math("tex"),
                          ImportBlock::heading(7, {text("h")})});
    doc.footnotes.push_back({para("note")});

    std::vector<std::string> seen;
    // Dereferencing the text value relies on this document holding nothing but text inlines; code
    // and block formulas are kept out of the walk.
    doc.forEachInline([&](const ImportInline& i) { seen.push_back(*i.textValue()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"cell", "h", "note"}));

    // The callback returns a complete new inline, so its style replaces the old one as well as its
    // text.
    doc.mapInlines(
        [](const ImportInline& i) { return ImportInline::text(*i.textValue() + "!", Flags::italic); });
    const auto& mappedList = doc.blocks[0].as<ImportBlock::Quote>()->blocks[0].as<ImportBlock::List>()->list;
    // Mapping replaces inlines and must leave the structure around them alone: the open box, the
    // column span of 2 and the code and formula blocks come through unchanged.
    EXPECT_EQ(mappedList.items[0].checked, std::optional<bool>(false));
    const auto& cell = mappedList.items[0].blocks[0].as<ImportBlock::Table>()->table.rows[0][0];
    EXPECT_EQ(cell.colspan, 2);
    EXPECT_EQ(cell.blocks[0], ImportBlock::paragraph({ImportInline::text("cell!", Flags::italic)}));
    EXPECT_EQ(doc.blocks[1], ImportBlock::code(std::nullopt, "code"));
    EXPECT_EQ(doc.blocks[2], ImportBlock::math("tex"));
    // The model keeps level 7 as given. Limiting it to six is the work of the writer.
    EXPECT_EQ(doc.blocks[3].as<ImportBlock::Heading>()->level, 7);
    EXPECT_EQ(doc.footnotes[0][0], ImportBlock::paragraph({ImportInline::text("note!", Flags::italic)}));
}

TEST(ImportError, DescriptionsAreTheUserFacingSentences) {
    using C = ImportError::Code;
    const std::pair<C, const char*> cases[] = {
        {C::unsupported, "不支持这种格式"}, {C::unreadable, "文件已损坏或读不出来"},
        {C::encrypted, "文件有密码"},       {C::tooLarge, "文件太大"},
        {C::empty, "里面没有文字"},         {C::offline, "没有网络"},
        {C::unreachable, "打不开"},         {C::notFound, "页面不存在"},
        {C::needsLogin, "需要登录才能看"},  {C::blocked, "网站拒绝了直接读取"},
        {C::noArticle, "没读到正文"},       {C::cancelled, "已停止"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare their
    // addresses.
    for (const auto& [code, sentence] : cases)
        EXPECT_STREQ(ImportError(code).what(), sentence);
    // The kind of link is inserted into the sentence, so the caller passes the bare noun.
    EXPECT_EQ(ImportError::unsupportedLink("视频").errorDescription(), "是视频，暂不支持");
}
