// The document list's rows: search terms marked regardless of case and accents, the sentence a
// screen reader speaks, the pieces a row lays out, and titles that look like markup drawn as
// the characters they are.
#include "Views/DocumentListView/DocumentRow.hpp"
#include "Views/DocumentListView/SearchResultRow.hpp"
#include "Views/Highlight.hpp"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <gtest/gtest.h>

namespace quillet::testing {
namespace {

using Marks = QList<std::pair<qsizetype, qsizetype>>;

// Each mark is a half-open range [start, end) in UTF-16 units: the emoji of "😀 plan" takes two
// units and the space one, so "plan" is {3, 7}. Occurrences of one term never overlap, as the
// search goes on behind the last one: "aa" is found twice in "aaaa" but once in "aaa". The marks
// come grouped by term, in the order of the terms, and those of different terms may overlap: "an"
// gives {2, 4} although "plan" already holds {0, 4}.
TEST(Highlight, FindsTermsIgnoringCaseAndAccentsInUTF16Offsets) {
    struct Case {
        QString text;
        QStringList terms;
        Marks marks;
        // Printed when the comparison fails, since the loop below gives no other hint of which
        // case broke.
        const char* fault;
    } cases[] = {
        {"Café au lait", {"café"}, {{0, 4}}, "a precomposed é not matched"},
        {QString("Cafe\u0301 au lait"),
         {"café"},
         {{0, 5}},
         "a decomposed é missed, or its accent left outside"},
        {"Café au lait", {"CAFE"}, {{0, 4}}, "case or accents compared"},
        {"café", {"e"}, {{3, 4}}, "the accented é not found by its base letter"},
        {"README.md and Readme",
         {"readme"},
         {{0, 6}, {14, 20}},
         "only the first occurrence, or case compared"},
        {"登录方案与方案评审", {"方案"}, {{2, 4}, {5, 7}}, "a Chinese term missed"},
        {"😀 plan", {"plan"}, {{3, 7}}, "offsets counted in code points, not UTF-16 units"},
        {"aaaa", {"aa"}, {{0, 2}, {2, 4}}, "overlapping occurrences"},
        {"aaa", {"aa"}, {{0, 2}}, "an occurrence overlapping the previous one"},
        {"plan and plan",
         {"plan", "an"},
         {{0, 4}, {9, 13}, {2, 4}, {5, 7}, {11, 13}},
         "terms in their order"},
        {"anything", {}, {}, "marks without terms"},
        {"anything", {"", ""}, {}, "an empty term marking everything or nothing twice"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Highlight::attributed(c.text, c.terms).marks, c.marks) << c.fault;
}

// The term occurs twice, inside the b element and as the value of src, so a span cuts the escaped
// text at both places. That is why the expected strings end at "<span" and at "src=" instead of
// running on.
TEST(Highlight, TheRichTextFormEscapesTheTextAroundTheMarks) {
    const QString html = Highlight::attributed("<b>x</b> & <img src=x>", {"x"}).html(Qt::black);
    EXPECT_TRUE(html.startsWith("&lt;b&gt;<span")) << html.toStdString();
    EXPECT_TRUE(html.contains("&lt;/b&gt; &amp; &lt;img src=")) << html.toStdString();
    EXPECT_FALSE(html.contains("<b>") || html.contains("<img")) << html.toStdString();
}

// The title is also the file name, so the folder is /srv/notes for each title without a slash.
// Noon UTC falls on 2 January in zones from UTC-12 to just short of UTC+12, which keeps the
// expected date 2020/1/2 independent of the machine's zone there.
DocumentRecord record(const std::string& title) {
    DocumentRecord r;
    r.id = 1;
    r.title = title;
    r.path = "/srv/notes/" + title + ".md";
    r.modifiedAt = Date{1577966400}; // 2020-01-02 12:00 UTC
    return r;
}

class DocumentRowTest : public ::testing::Test {
protected:
    // The default locale belongs to the whole process. The tests below expect the date in its
    // Chinese short form, 2020/1/2, so it is set before each test, and TearDown leaves the C
    // locale to whatever runs next.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // Returns the first piece of the kind, or nullptr if the row has none. The pointer leads into
    // the given vector, so it must not be used after that vector is gone.
    static const RowPiece* piece(const std::vector<RowPiece>& pieces, RowPiece::Kind kind) {
        for (const auto& p : pieces)
            if (p.kind == kind) return &p;
        return nullptr;
    }
    // Reads the application's font, so a QApplication must exist before the fixture is
    // constructed.
    RowStyle style{QApplication::font()};
    QRectF rect{0, 0, 420, 48};
};

TEST_F(DocumentRowTest, TheSpokenSentencePutsTheStatesFirstThenTitleFolderDateAndTags) {
    DocumentRecord plain = record("周报");
    EXPECT_EQ(DocumentRow(plain, false).accessibilityText(), "周报，/srv/notes，修改于 2020/1/2")
        << "a document without tags has no tag phrase";

    // All four flags are set, and the row is built as the keeper of its duplicates, so each state
    // phrase has to appear: unread, changed, starred, keeper, not downloaded. Of the tags only the
    // names are spoken, joined by "、"; the colour and the emoji stay out.
    DocumentRecord every = plain;
    every.isUnread = every.isChanged = every.isStarred = every.isPlaceholder = true;
    every.tags = {{1, "工作", TagColor::red, std::nullopt}, {2, "草稿", TagColor::none, "📝"}};
    EXPECT_EQ(DocumentRow(every, true).accessibilityText(),
              "未读，已变更，已收藏，清理重复副本时保留这一份，尚未下载到本机，周报，/srv/notes，修改于 "
              "2020/1/2，标签 工作、草稿");
}

TEST_F(DocumentRowTest, TitlesAlignWithOrWithoutADotAndTheMarkersSitAtTheTrailingEdge) {
    DocumentRecord read = record("读过的文档");
    DocumentRecord marked = record("标记的文档");
    marked.isUnread = marked.isStarred = marked.isPlaceholder = true;
    marked.tags = {{1, "工作", TagColor::blue, std::nullopt}};
    const auto readPieces = DocumentRow(read, false).layout(rect, style);
    const auto markedPieces = DocumentRow(marked, true).layout(rect, style);
    // Only one of the two documents is unread, so equal left edges mean that the room for the dot
    // is kept in a row that shows none.
    EXPECT_EQ(piece(readPieces, RowPiece::Kind::title)->rect.left(),
              piece(markedPieces, RowPiece::Kind::title)->rect.left());
    EXPECT_EQ(piece(readPieces, RowPiece::Kind::keeperBadge), nullptr);

    const auto* dots = piece(markedPieces, RowPiece::Kind::tagDots);
    const auto* badge = piece(markedPieces, RowPiece::Kind::keeperBadge);
    const auto* star = piece(markedPieces, RowPiece::Kind::star);
    const auto* cloud = piece(markedPieces, RowPiece::Kind::cloud);
    // The pieces are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(dots && badge && star && cloud);
    EXPECT_EQ(badge->text, "保留");
    EXPECT_LT(dots->rect.right(), badge->rect.left());
    EXPECT_LT(badge->rect.right(), star->rect.left());
    EXPECT_LT(star->rect.right(), cloud->rect.left());
    // For a QRectF right() is x plus width, here 420, so the cloud ends one padding before that,
    // give or take a pixel.
    EXPECT_NEAR(cloud->rect.right(), rect.right() - RowStyle::horizontalPadding, 1);
}

TEST_F(DocumentRowTest, LongTextsAreCutWhileTheDateStaysWhole) {
    DocumentRecord long_ = record(std::string(200, 'T'));
    long_.path = "/srv/" + std::string(300, 'f') + "/middle/" + std::string(300, 'g') + "/x.md";
    const auto pieces = DocumentRow(long_, false).layout(rect, style);
    // The title loses its end, while the location below keeps both ends and loses its middle, so
    // that the root and the innermost folder stay readable. The location is the folder alone: it
    // ends in "ggg", not in the file name.
    EXPECT_TRUE(piece(pieces, RowPiece::Kind::title)->text.endsWith(QChar(0x2026)));
    EXPECT_EQ(piece(pieces, RowPiece::Kind::date)->text, "2020/1/2");
    const QString location = piece(pieces, RowPiece::Kind::location)->text;
    EXPECT_TRUE(location.startsWith("/srv/") && location.endsWith("ggg")) << "shortened in the middle";

    SearchHit hit{long_, "", {"t"}};
    EXPECT_EQ(piece(SearchResultRow(hit).layout(rect, style), RowPiece::Kind::snippet), nullptr)
        << "an empty snippet takes a line";
    // Far more text than fits. Each line of the snippet is a piece of its own, so counting the
    // pieces counts the lines, and two is the limit.
    hit.snippet = std::string(2000, 's');
    int lines = 0;
    for (const auto& p : SearchResultRow(hit).layout(rect, style))
        lines += p.kind == RowPiece::Kind::snippet;
    EXPECT_EQ(lines, 2);
    EXPECT_GT(SearchResultRow(hit).height(rect.width(), style),
              SearchResultRow(SearchHit{long_, "", {}}).height(rect.width(), style));
}

// Paints a few rows as the list would, for the eye (saved into QUILLET_TEST_OUTPUT when set) and
// for what painting must show: the yellow star, and no dot for a read, unchanged document.
TEST_F(DocumentRowTest, PaintedRowsShowTheStarAndHideTheDotOfAReadDocument) {
    DocumentRecord read = record("读过的文档");
    DocumentRecord marked = record("登录方案");
    marked.isUnread = marked.isStarred = marked.isPlaceholder = true;
    marked.tags = {{1, "工作", TagColor::blue, std::nullopt}, {2, "草稿", TagColor::none, std::nullopt}};
    DocumentRecord changed = record("Release plan");
    changed.isChanged = true;
    SearchHit hit{marked, "用短信验证码登录，失败三次锁定；登录方案还要支持扫码。", {"登录"}};

    // Three document rows of one fixed height lie above a search result, whose height depends on
    // the width because its snippet wraps.
    const qreal height = DocumentRow::height(style);
    QImage image(int(rect.width()), int(3 * height + SearchResultRow(hit).height(rect.width(), style)),
                 QImage::Format_ARGB32);
    // The background must be plain white, as the counts below take each pixel of another colour
    // for something painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    const QPalette palette = QApplication::palette();
    const QRectF readRect(0, 0, rect.width(), height);
    const QRectF markedRect(0, height, rect.width(), height);
    DocumentRow(read, false).paint(&painter, readRect, style, palette, false);
    DocumentRow(marked, true).paint(&painter, markedRect, style, palette, false);
    DocumentRow(changed, false)
        .paint(&painter, QRectF(0, 2 * height, rect.width(), height), style, palette, false);
    SearchResultRow(hit).paint(&painter, QRectF(0, 3 * height, rect.width(), image.height() - 3 * height),
                               style, palette, false);
    // Painting has to be finished before the image is saved and its pixels are read.
    painter.end();
    if (const char* folder = std::getenv("QUILLET_TEST_OUTPUT"))
        image.save(QString::fromUtf8(folder) + "/document-rows.png");

    // Lays the row out again in the rectangle it was painted in, which gives the place of the
    // piece in the image, widened to whole pixels. The result of piece() is dereferenced
    // unchecked, so the kind must be present: even a read document has a statusDot piece, and it
    // is the painting that leaves it blank.
    const auto pieceRect = [&](const DocumentRecord& r, bool keeper, const QRectF& in, RowPiece::Kind kind) {
        return piece(DocumentRow(r, keeper).layout(in, style), kind)->rect.toAlignedRect();
    };
    const auto count = [&](const QRect& area, auto&& test) {
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside it, hence the inclusive
        // bounds.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(QColor(image.pixel(x, y)));
        return n;
    };
    const auto notWhite = [](const QColor& c) { return c != QColor(Qt::white); };
    // A band of colours instead of one value, so that blended edges and other shades of yellow
    // count too. White fails it on its blue of 255.
    const auto yellow = [](const QColor& c) { return c.red() > 200 && c.green() > 150 && c.blue() < 120; };
    EXPECT_EQ(count(pieceRect(read, false, readRect, RowPiece::Kind::statusDot), notWhite), 0);
    EXPECT_GT(count(pieceRect(marked, true, markedRect, RowPiece::Kind::statusDot), notWhite), 0);
    EXPECT_GT(count(pieceRect(marked, true, markedRect, RowPiece::Kind::star), yellow), 0);
}

} // namespace
} // namespace quillet::testing
