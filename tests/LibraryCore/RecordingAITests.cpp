/*
 * Runs RecordingAI against a scripted model to check how a recording's texts are packed into
 * chunks, sent off and folded into one answer. ScriptedModel keeps the requests it gets, so tests
 * compare exact texts and their order as well as the result. A test sets the public limits and
 * answer functions before it calls RecordingAI. Progress values are collected in a vector, which
 * shows when a pass reports relative to its model calls. The last test covers the prompt texts and
 * the rendering that merge requests are built from.
 */
#include "LibraryCore/Recordings/RecordingAI.hpp"
#include "LibraryCore/Recordings/RecordingPrompts.hpp"
#include "RecordingFixtures.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace quillet;
using quillet::testing::makeRecording;

namespace {

// A model that answers from scripts and counts its calls.
class ScriptedModel : public RecordingLanguageModel {
public:
    std::size_t polishLimit = 100;
    std::size_t summaryLimit = 100;
    std::function<std::string(const std::string&)> onPolish = [](const std::string& text) { return text; };
    std::function<RecordingSummary(const std::string&)> onSummarize = [](const std::string& text) {
        return RecordingSummary{"", {text}, {}, {}};
    };
    std::function<RecordingSummary(const std::string&)> onMerge = [](const std::string&) {
        return RecordingSummary{"合", {}, {}, {}};
    };
    // Mutable because the overridden methods are const. A call is stored before its script runs,
    // so one whose script throws or cancels is counted too.
    mutable std::vector<std::string> polishCalls, summarizeCalls, mergeCalls;

    std::size_t polishChunk() const override { return polishLimit; }
    std::size_t summaryChunk() const override { return summaryLimit; }
    std::string polish(const std::string& text) const override {
        polishCalls.push_back(text);
        return onPolish(text);
    }
    RecordingSummary summarize(const std::string& text) const override {
        summarizeCalls.push_back(text);
        return onSummarize(text);
    }
    RecordingSummary merge(const std::string& text) const override {
        mergeCalls.push_back(text);
        return onMerge(text);
    }
};

// Gives each text a one-second segment, with starts two seconds apart, so summary lines begin
// [00:00], [00:02], [00:04].
Recording withTexts(const std::vector<std::string>& texts) {
    Recording recording = makeRecording();
    double start = 0;
    for (const auto& text : texts) {
        recording.segments.push_back({start, start + 1, text});
        start += 2;
    }
    return recording;
}

} // namespace

TEST(RecordingAI, ChunksPackWholeTextsAndCutOnlyTooLongOnes) {
    using Groups = std::vector<std::vector<std::string>>;
    // 4 + 5 = 9 characters fit the limit of 10; 3 more would make 12, so a new group starts. The
    // text of 12 is cut at 10, and its first piece does not top up the group of "ccc".
    EXPECT_EQ(RecordingAI::chunks({"aaaa", "bbbbb", "ccc", "dddddddddd12"}, 10),
              (Groups{{"aaaa", "bbbbb"}, {"ccc"}, {"dddddddddd"}, {"12"}}));
    // Empty texts are dropped, and the texts on both sides of one still share a group.
    EXPECT_EQ(RecordingAI::chunks({"", "ab", "", "cd"}, 10), (Groups{{"ab", "cd"}}));
    EXPECT_EQ(RecordingAI::chunks({}, 10), Groups{});
    // Characters are user-perceived: an emoji with its modifier is one, never split.
    EXPECT_EQ(RecordingAI::chunks({"你好👍🏽世界"}, 2), (Groups{{"你好"}, {"👍🏽世"}, {"界"}}));
    EXPECT_EQ(RecordingAI::chunks({"abcd", "ef"}, 2), (Groups{{"ab"}, {"cd"}, {"ef"}}));
}

TEST(RecordingAI, NothingToDoCallsNoModelAndReportsOnlyTheEnd) {
    ScriptedModel model;
    std::vector<double> progress;
    const auto report = [&](double value) { progress.push_back(value); };
    // makeRecording has no segments, so each pass goes straight to its final 1.0, without the 0
    // that a pass with chunks reports first.
    EXPECT_EQ(RecordingAI::polish(makeRecording(), model, report), "");
    EXPECT_EQ(RecordingAI::summarize(makeRecording(), model, report), RecordingSummary{});
    EXPECT_EQ(progress, (std::vector<double>{1.0, 1.0}));
    EXPECT_TRUE(model.polishCalls.empty() && model.summarizeCalls.empty() && model.mergeCalls.empty());
}

TEST(RecordingAI, PolishJoinsChunksAndLeavesBlankAnswersOut) {
    ScriptedModel model;
    // The limit leaves out the spaces that join texts: 1 + 1 + 2 = 4 fits although "a b cd" is 6
    // long, while 你好 would make 6.
    model.polishLimit = 5;
    model.onPolish = [](const std::string& text) {
        return text == "你好" ? std::string(" \n ") : "  <" + text + ">\n";
    };
    std::vector<double> progress;
    const auto text = RecordingAI::polish(withTexts({"a", "b", "cd", "你好", "xyzuv"}), model,
                                          [&](double value) { progress.push_back(value); });
    // "a" and "b" join with a space, as the transcript reads.
    EXPECT_EQ(model.polishCalls, (std::vector<std::string>{"a b cd", "你好", "xyzuv"}));
    // Answers are trimmed and then joined by a blank line; the blank answer leaves no gap, though
    // it still counts as a step of progress.
    EXPECT_EQ(text, "<a b cd>\n\n<xyzuv>");
    EXPECT_EQ(progress, (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1.0}));
}

TEST(RecordingAI, MergePassesFoldPartialsAndKeepLoneWholeRenderings) {
    struct Case {
        const char* name;
        std::size_t limit;
        std::size_t kept; // characters of each line that its partial summary keeps
        std::vector<std::string> texts;
        std::vector<double> progress;
    };
    // Each "[mm:ss] text" line is a chunk of its own; a partial renders as "摘要：" + kept.
    const Case cases[] = {
        // three partials fit one merge: 0, ¼, ½ before the chunks, ¾ before the one merge
        {"three fit one merge",
         40,
         2,
         {std::string(26, 'a'), std::string(26, 'b'), std::string(26, 'c')},
         {0, 0.25, 0.5, 0.75, 1}},
        // two renderings (31 characters) each within the limit but not together: one merge
        {"two apart", 36, 28, {std::string(28, 'a'), std::string(28, 'b')}, {0, 1.0 / 3, 2.0 / 3, 1}},
    };
    // Lines have 8 + 26 = 34 and 8 + 28 = 36 characters, so each is a chunk. Three renderings of 3
    // + 2 = 5 make 15, within 40. In the second case 31 + 31 = 62 exceeds 36: grouping would leave
    // two groups for two partials, so both go into one merge instead. With n chunks, chunk i
    // starts at i / (n + 1), which leaves the last share for merging.
    for (const auto& c : cases) {
        ScriptedModel model;
        model.summaryLimit = c.limit;
        model.onSummarize = [&](const std::string& line) {
            // Skips the 8 characters of "[mm:ss] "; the texts are ASCII, so the bytes substr
            // counts are characters.
            return RecordingSummary{"", {line.substr(8, c.kept)}, {}, {}};
        };
        std::vector<double> progress;
        const auto summary = RecordingAI::summarize(withTexts(c.texts), model,
                                                    [&](double value) { progress.push_back(value); });
        EXPECT_EQ(model.summarizeCalls.size(), c.texts.size()) << c.name;
        EXPECT_EQ(model.mergeCalls.size(), 1u) << c.name;
        EXPECT_EQ(progress, c.progress) << c.name;
        EXPECT_EQ(summary.title, "合") << c.name;
    }
}

TEST(RecordingAI, AGroupOfOneWholeRenderingIsKeptWithoutACall) {
    ScriptedModel model;
    model.summaryLimit = 40;
    // Renderings of 12, 12 and 30 characters: the first two merge, the third is kept as it is.
    model.onSummarize = [](const std::string& line) {
        const char letter = line[8];
        return RecordingSummary{"", {std::string(letter == 'c' ? 27 : 9, letter)}, {}, {}};
    };
    std::vector<double> progress;
    const auto summary =
        RecordingAI::summarize(withTexts({std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')}),
                               model, [&](double value) { progress.push_back(value); });
    // Pass 1: [{a, b}, {c}] → one merge, c kept; pass 2: [{合, c}] → one merge.
    ASSERT_EQ(model.mergeCalls.size(), 2u);
    EXPECT_EQ(model.mergeCalls[0], "摘要：" + std::string(9, 'a') + "\n\n摘要：" + std::string(9, 'b'));
    EXPECT_EQ(model.mergeCalls[1], "标题：合\n\n摘要：" + std::string(27, 'c'));
    // Three chunks take a quarter each; the first merge starts at 0.75 and the second at 0.875,
    // halfway through what is left.
    EXPECT_EQ(progress, (std::vector<double>{0, 0.25, 0.5, 0.75, 0.875, 1}));
    EXPECT_EQ(summary.title, "合");
}

TEST(RecordingAI, MergingEndsWhenRenderingsOutgrowTheLimit) {
    // Partials and merged answers render longer than the limit, so grouping cuts them into
    // pieces and gives more groups than partials, pass after pass. Instead, everything goes
    // into one merge request, whole.
    ScriptedModel model;
    // A line of 18 characters is a chunk of its own. Tripled and rendered it has 3 + 54 = 57,
    // which is three pieces at 20, so two partials would turn into six groups.
    model.summaryLimit = 20;
    const auto tripled = [](const std::string& text) {
        return RecordingSummary{"", {text + text + text}, {}, {}};
    };
    model.onSummarize = tripled;
    model.onMerge = [](const std::string& text) { return RecordingSummary{"合", {text}, {}, {}}; };
    const auto summary =
        RecordingAI::summarize(withTexts({std::string(10, 'a'), std::string(10, 'b')}), model, [](double) {});
    ASSERT_EQ(model.mergeCalls.size(), 1u);
    EXPECT_EQ(model.mergeCalls[0], RecordingPrompts::render(tripled("[00:00] " + std::string(10, 'a'))) +
                                       "\n\n" +
                                       RecordingPrompts::render(tripled("[00:02] " + std::string(10, 'b'))));
    EXPECT_EQ(summary.title, "合");
}

TEST(RecordingAI, CancellationBetweenChunksStopsBeforeTheNextCall) {
    ScriptedModel model;
    model.polishLimit = 2;
    model.summaryLimit = 10;
    // Two tokens, since a shared one would already be cancelled when summarize starts.
    CancellationToken polishToken, summaryToken;
    model.onPolish = [&](const std::string& text) {
        polishToken.cancel();
        return text;
    };
    model.onSummarize = [&](const std::string& text) {
        summaryToken.cancel();
        return RecordingSummary{"", {text}, {}, {}};
    };
    // Each text fills a chunk, with 2 characters for polish and 8 + 2 = 10 for a summary line, so
    // two chunks are still waiting when the first call cancels.
    const Recording recording = withTexts({"aa", "bb", "cc"});
    std::vector<double> progress;
    const auto report = [&](double value) { progress.push_back(value); };
    EXPECT_THROW(RecordingAI::polish(recording, model, report, polishToken), CancellationError);
    EXPECT_THROW(RecordingAI::summarize(recording, model, report, summaryToken), CancellationError);
    EXPECT_EQ(model.polishCalls.size(), 1u);
    EXPECT_EQ(model.summarizeCalls.size(), 1u);
    EXPECT_EQ(progress, (std::vector<double>{0, 0})); // never 1.0 after a failure
}

TEST(RecordingAI, AModelErrorEndsThePassUnchanged) {
    ScriptedModel model;
    model.summaryLimit = 10;
    model.onSummarize = [](const std::string& text) -> RecordingSummary {
        if (text.find("bb") != std::string::npos) throw std::runtime_error("服务暂时不可用（503）");
        return {};
    };
    std::vector<double> progress;
    try {
        RecordingAI::summarize(withTexts({"aa", "bb", "cc"}), model,
                               [&](double value) { progress.push_back(value); });
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "服务暂时不可用（503）");
    }
    // The call for "bb" is counted though it throws, and "cc" is not sent. Three chunks and the
    // merging make four steps, so 0.25 was reported just before the failing call.
    EXPECT_EQ(model.summarizeCalls.size(), 2u);
    EXPECT_EQ(progress.back(), 0.25);
}

TEST(RecordingPrompts, TextsAndRendering) {
    // Sizes are in UTF-8 bytes, so an edit that changes a prompt's length needs a new number here.
    EXPECT_EQ(RecordingPrompts::polish.size(), 362u);
    EXPECT_EQ(RecordingPrompts::summarize.size(), 436u);
    EXPECT_EQ(RecordingPrompts::merge.size(), 278u);
    EXPECT_NE(RecordingPrompts::polish.find("删掉“嗯、啊、那个、就是说”"), std::string::npos);

    EXPECT_EQ(RecordingPrompts::render({}), "");
    // One line per entry, in the order title, abstract, points, to-dos. An empty title gives no
    // line but an empty abstract entry does; text is not trimmed, and a point without a time gets
    // no brackets.
    EXPECT_EQ(RecordingPrompts::render(
                  {"", {"甲", ""}, {{"结论", "04:12"}, {" 无时间 ", std::nullopt}}, {"写文档"}}),
              "摘要：甲\n摘要：\n要点：结论（04:12）\n要点： 无时间 \n待办：写文档");
    EXPECT_EQ(RecordingPrompts::render({"周会", {}, {}, {}}), "标题：周会");
}
