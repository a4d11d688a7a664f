// Word list numbering: level definitions, number formats, counters shared by the instances
// of one definition, restarts, overrides, and folding list paragraphs into nested lists.
#include "../ImportBuilders.hpp"
#include "DocumentImport/HTML/DocumentOutline.hpp"
#include "DocumentImport/ListEntry.hpp"
#include "WordFixtures.hpp"

#include <gtest/gtest.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// The parsed XML is destroyed when this function returns, so the Numbering it hands back must own
// its data and can't refer to the nodes.
Numbering load(std::string_view inner) {
    const auto document = xml::parse(numberingPart(inner));
    return Numbering::load(document.document_element());
}

std::string abstractNum(int id, std::string_view levels) {
    return "<w:abstractNum w:abstractNumId=\"" + std::to_string(id) + "\">" + std::string(levels) +
           "</w:abstractNum>";
}
// Several ids may name the same `abstract`, which is how the tests below make instances share one
// set of counters. `overrides` is raw markup placed after the reference.
std::string num(int id, int abstract, std::string_view overrides = "") {
    return "<w:num w:numId=\"" + std::to_string(id) + "\"><w:abstractNumId w:val=\"" +
           std::to_string(abstract) + "\"/>" + std::string(overrides) + "</w:num>";
}
// Changes just the number a level starts from; the level's format and text still come from the
// shared definition.
std::string startOverride(int level, int start) {
    return "<w:lvlOverride w:ilvl=\"" + std::to_string(level) + "\"><w:startOverride w:val=\"" +
           std::to_string(start) + "\"/></w:lvlOverride>";
}

// `start` is the number the entry itself carries. It matters when the entry opens a list, and is
// ignored when the entry joins a list that is already open.
ListEntry entry(std::int64_t level, std::string text, bool ordered = true, std::int64_t start = 1) {
    return ListEntry{level, ordered, start, {para(std::move(text))}, std::nullopt};
}

} // namespace

TEST(Numbering, Formats) {
    // Letters count like spreadsheet columns: 52 = 1*26 + 26 gives "AZ" and 703 = 1*676 + 1*26 + 1
    // gives "AAA". These and Roman numerals have no zero, so 0 is shown as 1 would be. Chinese
    // numerals reach 99 and circled numbers 20; outside that range, and for a bullet or an unknown
    // format, the label falls back to plain digits.
    const std::tuple<std::int64_t, std::string, std::string> cases[] = {
        {0, "upperLetter", "A"},
        {1, "upperLetter", "A"},
        {26, "upperLetter", "Z"},
        {27, "lowerLetter", "aa"},
        {52, "upperLetter", "AZ"},
        {703, "upperLetter", "AAA"},
        {0, "upperRoman", "I"},
        {1994, "upperRoman", "MCMXCIV"},
        {4000, "lowerRoman", "mmmm"},
        {1, "chineseCounting", "一"},
        {10, "chineseCounting", "十"},
        {11, "chineseCountingThousand", "十一"},
        {21, "ideographDigital", "二十一"},
        {99, "chineseLegalSimplified", "九十九"},
        {100, "chineseCounting", "100"},
        {0, "japaneseCounting", "0"},
        {1, "decimalEnclosedCircle", "①"},
        {20, "decimalEnclosedCircleChinese", "⑳"},
        {21, "decimalEnclosedCircle", "21"},
        {5, "decimalZero", "05"},
        {10, "decimalZero", "10"},
        {-3, "decimal", "-3"},
        {7, "bullet", "7"},
        {7, "someFutureFormat", "7"},
    };
    for (const auto& [number, format, label] : cases)
        EXPECT_EQ(Numbering::format(number, format), label) << number << " " << format;
}

TEST(Numbering, LevelDefinitions) {
    // Covers incomplete definitions. Level 1 has an unreadable start and no format, so it becomes
    // decimal from 1. Level 2 is defined twice and the later definition replaces the earlier one,
    // start included.
    const auto document = xml::parse(
        numberingPart(abstractNum(0, "<w:lvl><w:numFmt w:val=\"bullet\"/></w:lvl>" // no ilvl: ignored
                                     "<w:lvl w:ilvl=\"1\"><w:start w:val=\"x\"/></w:lvl>" +
                                         lvl(2, "lowerRoman", "%3)", 4) + lvl(2, "upperRoman", "%3.", 5))));
    const auto levels = Numbering::levels(xml::child(document.document_element(), "abstractNum"));
    EXPECT_EQ(levels, (Numbering::Levels{{1, {"decimal", "", 1}}, {2, {"upperRoman", "%3.", 5}}}));
}

TEST(Numbering, CountersNestContinueAndRestart) {
    // Instances 1, 2 and 3 share definition 0, and instance 3 adds a start override. Instance 4
    // uses a definition of its own that starts at 5, and instance 9 refers to none.
    Numbering numbering = load(abstractNum(0, lvl(0, "decimal", "%1.") + lvl(1, "lowerLetter", "%1.%2")) +
                               abstractNum(1, lvl(0, "decimal", "%1", 5)) + num(1, 0) + num(2, 0) +
                               num(3, 0, startOverride(0, 1)) + num(4, 1) + "<w:num w:numId=\"9\"/>");
    std::vector<std::string> labels;
    const auto advance = [&](const std::string& id, std::int64_t level) {
        labels.push_back(numbering.advance(id, level).value_or("<none>"));
    };
    advance("1", 0);
    advance("1", 0);
    advance("1", 1);
    advance("1", 1);
    advance("1", 0); // 1, 2, 2.a, 2.b, 3
    advance("2", 0); // instance 2 continues the same definition: 4
    advance("2", 1); // deeper levels start again: 4.a
    advance("3", 0); // a start override restarts at its first use only: 1, 2
    advance("3", 0);
    advance("4", 0); // start 5
    advance("4", 3); // undefined level
    advance("9", 0); // undefined instance (no abstract reference)
    // "2.a" takes each placeholder in the format of its own level: %1 is decimal and %2 a
    // lower-case letter.
    EXPECT_EQ(labels, (std::vector<std::string>{"1.", "2.", "2.a", "2.b", "3.", "4.", "4.a", "1.", "2.", "5",
                                                "<none>", "<none>"}));
    // The counter stood at 4 after instance 2. The override of instance 3 set it back to 1 and its
    // second use made it 2, which instance 1 now sees as well.
    EXPECT_EQ(numbering.counter("1", 0), 2); // shared with instance 3
}

TEST(Numbering, LevelOverridesBelongToTheirInstance) {
    // Instance 2 replaces the look of level 0 but has no start override, so it goes on counting
    // with instance 1: 1, then II, then 3. The third call shows that the replaced format did not
    // leak into the definition.
    Numbering numbering =
        load(abstractNum(0, lvl(0, "decimal", "%1.")) + num(1, 0) +
             num(2, 0, "<w:lvlOverride w:ilvl=\"0\">" + lvl(0, "upperRoman", "(%1)") + "</w:lvlOverride>"));
    EXPECT_EQ(numbering.advance("1", 0), "1.");
    EXPECT_EQ(numbering.advance("2", 0), "(II)");
    EXPECT_EQ(numbering.advance("1", 0), "3.");
}

TEST(Numbering, BulletsAndCountersAtTheEndsOfTheRange) {
    // The start is the largest 64-bit value, so adding 1 would be signed overflow, which is
    // undefined in C++. The counter has to stay where it is, and both calls give the same label.
    // The Roman format falls back to digits here, since a numeral of that size would need an
    // absurd number of M's.
    Numbering numbering =
        load(abstractNum(0, lvl(0, "bullet", "•") + "<w:lvl w:ilvl=\"1\"><w:start w:val=\"" +
                                std::to_string(std::numeric_limits<std::int64_t>::max()) +
                                "\"/><w:lvlText w:val=\"%2\"/><w:numFmt w:val=\"upperRoman\"/></w:lvl>") +
             num(1, 0));
    EXPECT_EQ(numbering.advance("1", 0), "");
    EXPECT_EQ(numbering.advance("1", 1), std::to_string(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(numbering.advance("1", 1), std::to_string(std::numeric_limits<std::int64_t>::max()));
}

TEST(ListEntryBuild, NestingByLevel) {
    // OLn is an ordered list starting at n, and ";" parts its items. A change between bullet and
    // number at the same level starts a new list. A jump from level 0 to 2 nests just one step.
    // When "deep" comes first, an outer list with an empty item is opened for it, and "x" then
    // joins that list, so its own 7 is not used. An entry at level 1 with nothing shallower around
    // it is not nested at all.
    const std::pair<std::vector<ListEntry>, std::string> cases[] = {
        {{entry(0, "a"), entry(0, "b"), entry(1, "a1"), entry(0, "c", true, 3)},
         "OL1(P(\"a\") ; P(\"b\") OL1(P(\"a1\")) ; P(\"c\"))"},
        {{entry(0, "bullet", false), entry(0, "one")}, "UL(P(\"bullet\")) OL1(P(\"one\"))"},
        {{entry(0, "bullet", false), entry(1, "one"), entry(1, "two", true, 2)},
         "UL(P(\"bullet\") OL1(P(\"one\") ; P(\"two\")))"},
        {{entry(2, "deep", true, 1), entry(0, "x", true, 7), entry(0, "y", true, 8)},
         "OL1(OL1(P(\"deep\")) ; P(\"x\") ; P(\"y\"))"},
        {{entry(0, "a"), entry(2, "jump")}, "OL1(P(\"a\") OL1(P(\"jump\")))"},
        {{entry(1, "a", true, 4)}, "OL4(P(\"a\"))"},
        {{}, ""},
    };
    for (const auto& [entries, expected] : cases)
        EXPECT_EQ(outline(ListEntry::build(entries)), expected);
}

TEST(ListEntryBuild, ClaimedDepthIsCapped) {
    std::vector<ListEntry> entries;
    // Each entry is one level deeper than the one before, so without a cap the result would be
    // 100000 lists inside each other, and even walking or destroying it recursively could exhaust
    // the stack.
    for (int level = 0; level < 100000; ++level)
        entries.push_back(entry(level, "x"));
    const auto blocks = ListEntry::build(entries);
    ASSERT_EQ(blocks.size(), 1u);
    // Walk down the first items: the nesting stops at the cap with the rest as flat items.
    const ImportList* list = &blocks[0].as<ImportBlock::List>()->list;
    int depth = 0;
    // Two blocks mean the entry's own paragraph followed by a nested list. The flat items at the
    // cap hold just the paragraph, which ends the walk.
    while (list->items.front().blocks.size() == 2) {
        list = &list->items.front().blocks[1].as<ImportBlock::List>()->list;
        ++depth;
    }
    EXPECT_EQ(depth, ListEntry::maximumDepth);
    // Each list above the cap holds a single item, which makes maximumDepth items in total; the
    // remaining entries all land in the innermost list.
    EXPECT_EQ(list->items.size(), 100000u - ListEntry::maximumDepth);
}

TEST(DocxNumbering, ChineseListsThatContinueAfterATable) {
    // Two instances of one definition, as when a list is taken up again after an interruption.
    const std::string numbering = abstractNum(0, lvl(0, "chineseCounting", "%1、")) + num(1, 0) + num(2, 0);
    const ImportedDocument document =
        readBody(wp(wr("甲"), numPr(1, 0)) + wp(wr("乙"), numPr(1, 0)) + "<w:tbl><w:tr><w:tc>" +
                     wp(wr("cell")) + "</w:tc></w:tr></w:tbl>" + wp(wr("丙"), numPr(2, 0)),
                 "", numbering);
    ASSERT_EQ(document.blocks.size(), 3u);
    // The new list after the table starts at 3, because instance 2 continues the count that 甲 and
    // 乙 began.
    EXPECT_EQ(outline(document.blocks[2]), "OL3(P(\"丙\"))");
    // Markdown has no Chinese numbering, so the 一、 style of the source is written with ordinary
    // digits.
    EXPECT_TRUE(MarkdownWriter::markdown(document, "").starts_with("1. 甲\n2. 乙\n"));
}

TEST(DocxNumbering, ListsInATableCellKeepTheirLabels) {
    // The ordered definition starts at 3, so the expected "3." and "4." prove that the labels come
    // from the counters and not from the position in the cell.
    const std::string numbering = abstractNum(0, lvl(0, "bullet", "•")) +
                                  abstractNum(1, lvl(0, "decimal", "%1.", 3)) + num(1, 0) + num(2, 1);
    const ImportedDocument document = readBody(
        "<w:tbl><w:tr><w:tc>" + wp(wr("a"), numPr(1, 0)) + wp(wr("b"), numPr(1, 0)) + "</w:tc><w:tc>" +
            wp(wr("c"), numPr(2, 0)) + wp(wr("d"), numPr(2, 0)) + "</w:tc></w:tr></w:tbl>",
        "", numbering);
    // Inside a cell the items become lines of text with their labels written out and <br> between
    // them, which keeps bullet and number visible without a nested list.
    EXPECT_EQ(MarkdownWriter::markdown(document, ""),
              "<table>\n<tr><th>• a<br>• b</th><th>3. c<br>4. d</th></tr>\n</table>\n");
}
