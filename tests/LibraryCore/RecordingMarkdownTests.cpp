/*
 * Checks the Markdown note made from a recording: its front matter, the sections chosen by option
 * bits, and the file name suggested for it. The fixture fixes the time zone and home folder before
 * a test body runs, because rendered dates and audio paths depend on both. Most tests change one
 * field of a small recording and compare the text exactly, so a change in spacing or quoting fails
 * them.
 */
#include "../Support/ScopedVariable.hpp"
#include "LibraryCore/Recordings/RecordingMarkdown.hpp"
#include "RecordingFixtures.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace quillet;
using quillet::testing::makeRecording;
using Options = RecordingMarkdown::Options;

namespace {

// Dates are local time, and the audio path is shortened against the home folder.
class RecordingMarkdownTest : public ::testing::Test {
protected:
    // The fixture recording starts at 00:30 UTC, so a zone behind UTC by an hour would already
    // give 2025-02-28 in notes and file names.
    quillet::testing::ScopedVariable zone{"TZ", "Asia/Shanghai"};
    quillet::testing::ScopedVariable home{"HOME", "/home/lin"};
};

// Fills every section. The summary's own title is there to show that it stays out of the note.
// 3725 seconds are 1:02:05, and the mark at 3726 lies within the second segment, which is why that
// one is bold.
Recording summarized() {
    Recording recording = makeRecording();
    recording.duration = 3725;
    recording.summary =
        RecordingSummary{"不写出来", {"甲", "乙"}, {{"结论", "04:12"}, {"无时间", std::nullopt}}, {"写文档"}};
    recording.polished = "大家好。\n\n第二段";
    recording.segments = {{0, 2, "开场"}, {3725, 3727, "决定"}};
    recording.marks = {3726};
    return recording;
}

// Returns the whole line without its line feeds. Searching for the line feed before the key keeps
// a match from starting in the middle of a line.
std::string frontMatterLine(const std::string& note, const std::string& key) {
    const auto start = note.find("\n" + key + ": ");
    if (start == std::string::npos) return "(missing)";
    const auto end = note.find('\n', start + 1);
    return note.substr(start + 1, end - start - 1);
}

} // namespace

TEST_F(RecordingMarkdownTest, TheFullNote) {
    EXPECT_EQ(Options{}.rawValue, 0);
    // 47 is 63 without the bit 16. The 63 below sets all six low bits, giving the front matter and
    // five sections. The duration is quoted because YAML 1.1 reads a bare 1:02:05 as the base-60
    // number 3725.
    EXPECT_EQ(Options::defaultValue, 47);
    EXPECT_EQ(RecordingMarkdown::render(summarized(), Options{63}, "/home/lin/Documents/Quillet 录音/a.m4a"),
              "---\n"
              "title: 周会\n"
              "date: 2025-03-01 08:30\n"
              "duration: \"1:02:05\"\n"
              "audio: ~/Documents/Quillet 录音/a.m4a\n"
              "source: Quillet 录音\n"
              "---\n"
              "\n"
              "# 周会\n"
              "\n"
              "## 摘要\n\n- 甲\n- 乙\n"
              "\n"
              "## 要点\n\n- 结论（04:12）\n- 无时间\n"
              "\n"
              "## 待办\n\n- [ ] 写文档\n"
              "\n"
              "## 全文\n\n大家好。\n\n第二段\n"
              "\n"
              "## 转写原文\n\n`00:00` 开场\n\n`1:02:05` **决定**\n");
}

TEST_F(RecordingMarkdownTest, SectionsFollowTheOptionsAndWhatThereIs) {
    const Recording full = summarized();
    EXPECT_EQ(RecordingMarkdown::render(full, Options{0}, ""), "# 周会\n");
    EXPECT_EQ(RecordingMarkdown::render(full, Options{64 | 128}, ""), "# 周会\n")
        << "unknown bits are ignored";

    const std::string propertiesOnly =
        RecordingMarkdown::render(full, Options{Options::properties}, "/x.m4a");
    // The tail is 14 bytes, as 周会 takes 6 of them in UTF-8.
    EXPECT_EQ(propertiesOnly.substr(propertiesOnly.size() - 14), "---\n\n# 周会\n");

    Recording bare = makeRecording();
    EXPECT_EQ(RecordingMarkdown::render(
                  bare, Options{Options::summary | Options::polished | Options::transcript}, ""),
              "# 周会\n");
    // Polished text that is present but empty is left out like a missing one, and so are the
    // summary's empty lists.
    bare.polished = "";
    bare.summary = RecordingSummary{"t", {}, {{"结论", "04:12"}}, {}};
    EXPECT_EQ(RecordingMarkdown::render(bare, Options{Options::defaultValue & ~Options::properties}, ""),
              "# 周会\n\n## 要点\n\n- 结论（04:12）\n");
    bare.title = "";
    EXPECT_EQ(RecordingMarkdown::render(bare, Options{Options::polished}, ""), "# \n");
}

TEST_F(RecordingMarkdownTest, FrontMatterQuotesWhatYAMLWouldMisread) {
    const std::pair<std::string, std::string> titles[] = {
        {"周会", "title: 周会"},
        {"周会: 计划", "title: \"周会: 计划\""},
        {"-开头", "title: \"-开头\""},
        {" 空格", "title: \" 空格\""},
        {"a-b", "title: a-b"},
        {"说\"好\" C:\\x", "title: \"说\\\"好\\\" C:\\\\x\""},
        {"#标签", "title: \"#标签\""},
        {"", "title: "},
        // line breaks would add keys or end the heading: they become spaces
        {"周会\nsource: 伪造", "title: \"周会 source: 伪造\""},
        {"a\r\nb\u2028c\u0085d", "title: a  b c d"},
    };
    for (const auto& [title, line] : titles) {
        Recording recording = makeRecording();
        recording.title = title;
        const std::string note = RecordingMarkdown::render(recording, Options{Options::properties}, "/x.m4a");
        EXPECT_EQ(frontMatterLine(note, "title"), line) << title;
        // Two fences, five properties, a blank line and the heading make 9 line feeds; a break
        // surviving in the title would add to them.
        EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 9) << title;
    }
}

TEST_F(RecordingMarkdownTest, AudioPathsShortenOnlyBelowTheHomeFolder) {
    // /home/linda shares the text of the home path but is another folder, and the home folder
    // itself stays unshortened. Quoting looks at the shortened path; " #" needs it because YAML
    // starts a comment there.
    const std::pair<std::string, std::string> paths[] = {
        {"/home/lin/Documents/a.m4a", "audio: ~/Documents/a.m4a"},
        {"/home/linda/a.m4a", "audio: /home/linda/a.m4a"},
        {"/home/lin", "audio: /home/lin"},
        {"/media/录音 #1/a.m4a", "audio: \"/media/录音 #1/a.m4a\""},
        {"/home/lin/会议: 周一/a.m4a", "audio: \"~/会议: 周一/a.m4a\""},
    };
    for (const auto& [path, line] : paths)
        EXPECT_EQ(
            frontMatterLine(RecordingMarkdown::render(makeRecording(), Options{Options::properties}, path),
                            "audio"),
            line);
}

TEST_F(RecordingMarkdownTest, SuggestedFileNames) {
    // A title that already begins with the date does not get it twice. The long title is cut so
    // that date, space and title make 11 + 69 = 80 characters before ".md".
    const std::pair<std::string, std::string> cases[] = {
        {"周会/计划: 初稿", "2025-03-01 周会-计划： 初稿.md"},
        {"2025-03-01 周会", "2025-03-01 周会.md"},
        {"  周会 \n", "2025-03-01 周会.md"},
        {"", "2025-03-01 .md"},
        {std::string(200, 'x'), "2025-03-01 " + std::string(69, 'x') + ".md"},
    };
    for (const auto& [title, name] : cases) {
        Recording recording = makeRecording();
        recording.title = title;
        EXPECT_EQ(RecordingMarkdown::suggestedFileName(recording), name) << title;
    }
    Recording emoji = makeRecording();
    emoji.title = "";
    for (int i = 0; i < 100; ++i)
        emoji.title += "👍🏽";
    const std::string name = RecordingMarkdown::suggestedFileName(emoji);
    EXPECT_EQ(name, "2025-03-01 " + name.substr(11, name.size() - 14) + ".md");
    // 14 is the 11 bytes of date and space plus the 3 of ".md". The emoji is two code points of 4
    // bytes each, so 69 whole ones take 552 bytes.
    EXPECT_EQ(name.size() - 14, 69u * std::string("👍🏽").size()) << "cut at whole characters";
}
