/*
 * Checks the text that Recording derives from its segments and marks, and the JSON metadata it
 * writes and reads. fullRecording() and fullRecordingJSON are two forms of the same record and
 * have to be changed together. minimalWith() starts from a small readable file and alters one
 * member, so a refusal can be traced to that member. Reading a file that breaks a rule gives an
 * empty result, while writing a record that has no file form throws EncodingError.
 */
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Recordings/Recording.hpp"
#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "RecordingFixtures.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace quillet;
using quillet::testing::makeRecording;

namespace {

// The exact bytes matter: sorted keys, two-space indentation, a space on both sides of the colon,
// slashes written as \/, other scripts left unescaped, and whole numbers such as 12 without a
// decimal part. In a raw string the backslashes are part of the file text.
const char* const fullRecordingJSON = R"({
  "audioExtension" : "m4a",
  "createdAt" : "2025-03-01T00:30:00Z",
  "duration" : 65.5,
  "exportedPath" : "\/home\/u\/笔记\/周会.md",
  "id" : "2025-03-01 083000",
  "locale" : "zh_CN",
  "marks" : [
    9,
    13.25
  ],
  "polished" : "大家好。\n\"引号\"",
  "segments" : [
    {
      "end" : 12,
      "start" : 10,
      "text" : "你好"
    }
  ],
  "state" : "ready",
  "summary" : {
    "abstract" : [
      "计划 a\/b"
    ],
    "points" : [
      {
        "text" : "结论",
        "time" : "04:12"
      },
      {
        "text" : "无时间"
      }
    ],
    "title" : "周会",
    "todos" : []
  },
  "title" : "周会"
})";

// Members not set here, such as the id and the duration, come from makeRecording() and must also
// agree with the JSON above.
Recording fullRecording() {
    Recording recording = makeRecording();
    recording.locale = "zh_CN";
    recording.segments = {{10, 12, "你好"}};
    recording.marks = {9, 13.25};
    recording.polished = "大家好。\n\"引号\"";
    recording.summary =
        RecordingSummary{"周会", {"计划 a/b"}, {{"结论", "04:12"}, {"无时间", std::nullopt}}, {}};
    recording.exportedPath = "/home/u/笔记/周会.md";
    return recording;
}

// A minimal readable file with one member replaced (or removed when `value` is empty).
std::string minimalWith(const std::string& key, const std::string& value) {
    JSON json = {
        {"audioExtension", "m4a"}, {"createdAt", "2025-03-01T00:30:00Z"}, {"duration", 1},    {"id", "x"},
        {"marks", JSON::array()},  {"segments", JSON::array()},           {"state", "ready"}, {"title", "t"}};
    // The value is JSON text, so a string must bring its own quotes: "\"paused\"" sets the state
    // to paused, while a bare word would make parse throw.
    if (value.empty())
        json.erase(key);
    else
        json[key] = JSON::parse(value);
    return json.dump();
}

} // namespace

TEST(Recording, JoinsTextsWithASpaceOnlyBetweenASCIIWords) {
    struct Case {
        std::vector<std::string> texts;
        std::string joined;
    };
    // Texts are trimmed and blank ones dropped before joining. A space goes in when the left text
    // ends in an ASCII letter, digit or punctuation mark and the right one starts with a letter or
    // digit. So "Hello," and "world" get a space, "a" and "(b)" do not, and "a_" does because the
    // underscore counts as punctuation.
    const Case cases[] = {
        {{"Hello,", "world"}, "Hello, world"},
        {{"你好", "world"}, "你好world"},
        {{"end.", "Next"}, "end. Next"},
        {{"a", "(b)"}, "a(b)"},
        {{"3", "4"}, "3 4"},
        {{"ok", "   "}, "ok"},
        {{" \n", "\t"}, ""},
        {{}, ""},
        // symbols are not punctuation: no space after "+", "$" or "~"
        {{"1+", "2"}, "1+2"},
        {{"a~", "b"}, "a~b"},
        {{"a_", "b"}, "a_ b"},
        {{"  x  ", " y\n"}, "x y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Recording::joined(c.texts), c.joined) << ::testing::PrintToString(c.texts);
}

TEST(Recording, TimeLabels) {
    // Seconds are cut, not rounded, so 59.9 stays at 00:59. Hours do not wrap into days: 90061 is
    // 25 * 3600 + 60 + 1 and gives 25:01:01. Negative values, NaN and infinity become 00:00;
    // converting the last two to an integer is undefined in C++, so they need a case of their own.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},        {59.9, "00:59"},         {-5, "00:00"},
        {3599.99, "59:59"},  {3600, "1:00:00"},       {36000, "10:00:00"},
        {90061, "25:01:01"}, {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& [seconds, label] : cases)
        EXPECT_EQ(RecordingTime::format(seconds), label) << seconds;
}

TEST(Recording, MarksWithinASecondOfASegmentFlagItInTheTimedTranscript) {
    Recording recording = makeRecording();
    recording.segments = {{10.0, 12.0, "a"}};
    // The segment from 10 to 12 is widened by one second on each side, ends included: 9 and 13
    // count, 8.99 and 13.01 do not.
    for (const auto& [mark, marked] : std::vector<std::pair<double, bool>>{
             {9.0, true}, {13.0, true}, {13.01, false}, {8.99, false}, {11, true}}) {
        recording.marks = {mark};
        EXPECT_EQ(recording.isMarked(recording.segments[0]), marked) << mark;
    }

    recording.segments = {{65.4, 70, "你好"}, {71, 72, " 后面 "}, {3700, 3701, "x"}};
    // With the extra second the first segment reaches from 64.4 to 71 and the second from 70 to
    // 73, so 70.5 falls into both.
    recording.marks = {70.5}; // marks the first two
    // The texts are not trimmed here, unlike in joined(), so " 后面 " keeps its spaces and two of
    // them follow the label. The start 3700 is one hour, one minute and 40 seconds. Lines are
    // separated by a newline, with none after the last.
    EXPECT_EQ(recording.timedTranscript(), "[01:05]【重点】 你好\n[01:11]【重点】  后面 \n[1:01:40] x");
    recording.marks = {};
    EXPECT_EQ(recording.timedTranscript(), "[01:05] 你好\n[01:11]  后面 \n[1:01:40] x");
    recording.segments = {};
    EXPECT_EQ(recording.timedTranscript(), "");
}

TEST(Recording, CountsUserPerceivedCharactersOfTheStoredTexts) {
    Recording recording = makeRecording();
    // The first text counts 4, with its space. The second counts 2, because a thumb with its skin
    // tone is one character and so is an "e" with its combining accent. The empty text adds
    // nothing.
    recording.segments = {{0, 1, "你好 a"}, {1, 2, "👍🏽e\u0301"}, {2, 3, ""}};
    EXPECT_EQ(recording.characterCount(), 4 + 2);
}

TEST(RecordingMetadata, WritesTheGoldenFileByteForByteAndReadsItBack) {
    const Recording recording = fullRecording();
    // Writing and reading are each held against the fixed text. A round trip alone would still
    // pass if both changed in the same way, and files already on disk would then become
    // unreadable.
    EXPECT_EQ(recording.metadataJSON(), fullRecordingJSON);
    const auto read = Recording::fromMetadataJSON(fullRecordingJSON);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, recording);
}

TEST(RecordingMetadata, OptionalMembersAreLeftOutAndNullReadsAsAbsent) {
    Recording recording = makeRecording();
    const std::string json = recording.metadataJSON();
    for (const char* key : {"\"locale\"", "\"polished\"", "\"summary\"", "\"exportedPath\""})
        EXPECT_EQ(json.find(key), std::string::npos) << key;
    // An empty list is not an absent member: the reader requires marks and segments, so they have
    // to be written even when empty.
    EXPECT_NE(json.find("\"marks\" : [],"), std::string::npos) << json;
    EXPECT_EQ(Recording::fromMetadataJSON(json), recording);

    for (const char* key : {"summary", "locale", "polished", "exportedPath"}) {
        const auto read = Recording::fromMetadataJSON(minimalWith(key, "null"));
        ASSERT_TRUE(read) << key;
        EXPECT_FALSE(read->summary || read->locale || read->polished || read->exportedPath) << key;
    }
    // Unknown members are ignored; numbers in any spelling are accepted.
    EXPECT_TRUE(Recording::fromMetadataJSON(minimalWith("extra", "{\"a\":[1]}")));
    const auto spelled = Recording::fromMetadataJSON(minimalWith("duration", "6.5e1"));
    ASSERT_TRUE(spelled);
    EXPECT_EQ(spelled->duration, 65);
}

TEST(RecordingMetadata, FilesThatBreakARuleAreUnreadable) {
    struct Case {
        const char* key;
        const char* value; // "" removes the member
    };
    const Case cases[] = {
        {"marks", ""},
        {"segments", ""},
        {"title", ""},
        {"state", "\"paused\""},
        {"state", "\"Ready\""},
        {"title", "null"},
        {"duration", "\"65\""},
        {"marks", "[1, \"2\"]"},
        {"summary", "{\"title\":\"t\",\"abstract\":[],\"points\":[]}"},
        {"summary", "{\"title\":\"t\",\"abstract\":[],\"points\":[{\"time\":\"04:12\"}],\"todos\":[]}"},
        {"segments", "[{\"start\":1,\"end\":2}]"},
        // dates: whole seconds with a zone, real calendar fields
        {"createdAt", "\"2025-03-01T00:30:00.750Z\""},
        {"createdAt", "\"2025-03-01T00:30:00\""},
        {"createdAt", "\"2025-03-01 00:30:00Z\""},
        {"createdAt", "\"2025-02-29T00:30:00Z\""},
        {"createdAt", "\"2025-03-01T24:00:00Z\""},
        {"createdAt", "\"2025-03-01T00:30:00+0800\""},
        {"createdAt", "1740789000"},
        // ids and extensions that would name files outside the folder
        {"id", "\"../../x\""},
        {"id", "\"/abs\""},
        {"id", "\".hidden\""},
        {"id", "\"a\\u0000b\""},
        {"id", "\"\""},
        {"audioExtension", "\"m4a/../x\""},
        {"audioExtension", "\"\""},
        {"audioExtension", "\"abcdefghijk\""},
        {"audioExtension", "\"mp 3\""},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Recording::fromMetadataJSON(minimalWith(c.key, c.value))) << c.key << " " << c.value;
    // A JSON value that is not an object and a text that breaks off both give an empty result, not
    // an exception.
    EXPECT_FALSE(Recording::fromMetadataJSON("[]"));
    EXPECT_FALSE(Recording::fromMetadataJSON("{\"id\":"));
    // Upper-case letters are fine in an extension, so the refused rows above fail for their length
    // or their other characters.
    EXPECT_TRUE(Recording::fromMetadataJSON(minimalWith("audioExtension", "\"MP3\"")));
}

TEST(RecordingMetadata, ReadsZoneOffsetsAndWritesWholeSecondsInUTC) {
    // 08:30 less eight hours is 00:30 UTC.
    const auto read = Recording::fromMetadataJSON(minimalWith("createdAt", "\"2025-03-01T08:30:00+08:00\""));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->createdAt.secondsSince1970, quillet::testing::march1st0030UTC);
    // West of Greenwich the offset is added, minutes included: 20:00 plus 4:30 is 24:30, which is
    // 00:30 on 1 March.
    const auto west = Recording::fromMetadataJSON(minimalWith("createdAt", "\"2025-02-28T20:00:00-04:30\""));
    ASSERT_TRUE(west);
    EXPECT_EQ(west->createdAt.secondsSince1970, quillet::testing::march1st0030UTC);

    Recording recording = makeRecording();
    // The fraction has to go when writing, because the reader refuses dates with fractional
    // seconds.
    recording.createdAt = Date{quillet::testing::march1st0030UTC + 0.750};
    const auto back = Recording::fromMetadataJSON(recording.metadataJSON());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->createdAt.secondsSince1970, quillet::testing::march1st0030UTC);
    // Rounding down turns -0.5 into -1, the last second of 1969; cutting towards zero would give
    // the first second of 1970.
    recording.createdAt = Date{-0.5}; // cut down, not towards zero
    EXPECT_NE(recording.metadataJSON().find("\"1969-12-31T23:59:59Z\""), std::string::npos);
}

TEST(RecordingMetadata, APointWithoutTimeRoundTripsWithoutTheMember) {
    Recording recording = makeRecording();
    // The empty title and lists are kept as they are, while the missing time must come back as
    // missing and not as an empty string.
    recording.summary = RecordingSummary{"", {}, {{"要点", std::nullopt}}, {}};
    const std::string json = recording.metadataJSON();
    EXPECT_EQ(json.find("\"time\""), std::string::npos);
    EXPECT_EQ(Recording::fromMetadataJSON(json), recording);
}

TEST(RecordingMetadata, RecordsWithoutFileFormAreRefused) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Every copy starts out valid and gets one bad member below. Another case also needs a larger
    // count here, or its index runs past the end.
    std::vector<Recording> refused(6, makeRecording());
    refused[0].duration = nan;
    refused[1].marks = {1, inf};
    refused[2].segments = {{0, -inf, "x"}};
    refused[3].id = "../../x";
    refused[4].audioExtension = "m4a/../x";
    // This is more than 300,000 years after 1970, far beyond what a date with a four-digit year
    // can express.
    refused[5].createdAt = Date{1e13};
    for (const auto& recording : refused)
        EXPECT_THROW(recording.metadataJSON(), Recording::EncodingError);
}
