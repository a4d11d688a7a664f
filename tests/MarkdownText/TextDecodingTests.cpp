/*
 * Checks how bytes of unknown encoding become text and how the text is written back. The rows fix
 * an order of decisions: a byte-order mark comes first, then valid UTF-8, then a zero byte near
 * the start marks the data as binary, and only then is GB 18030 tried. What is left becomes
 * repaired UTF-8 in plain decoding, while decodeWithFormat looks for a legacy encoding that
 * restores the bytes. The format it returns must be handed to encode along with the text, because
 * it carries the encoding, the mark, the line ends and whether anything was lost.
 */
#include "MarkdownText/TextDecoding.hpp"

#include <gtest/gtest.h>

using namespace std::string_literals;

using namespace quillet;

namespace {

// "中文" in GB 18030.
const std::string gbChinese = "\xD6\xD0\xCE\xC4";

// Puts the low byte of each unit first, after the mark FF FE: U+4E2D becomes 2D 4E.
std::string utf16LE(std::u16string_view units) {
    std::string bytes = "\xFF\xFE";
    for (char16_t u : units)
        bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return bytes;
}

// Puts the high byte first, after the mark FE FF. Surrogates are written unit by unit, so an emoji
// becomes two units of two bytes, each in this order.
std::string utf16BE(std::u16string_view units) {
    std::string bytes = "\xFE\xFF";
    for (char16_t u : units)
        bytes += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    return bytes;
}

} // namespace

TEST(TextDecoding, FilesRoundTripByteForByte) {
    struct Case {
        // A std::string, because some rows contain a zero byte; their literals need the s suffix,
        // or the text would stop at that byte.
        std::string bytes;
        std::string text;
        // After the encoding come the byte-order mark flag and the CR LF flag. The mark flag is
        // false for UTF-16 although those bytes start with a mark: encode must write that mark for
        // the encoding itself, or the round trip would fail.
        TextFormat format;
        const char* name;
    } cases[] = {
        {"", "", TextFormat::utf8, "empty file"},
        {"\xEF\xBB\xBF", "", {TextEncoding::utf8(), true, false}, "a lone UTF-8 byte-order mark"},
        {"a\r\nb\r\n", "a\nb\n", {TextEncoding::utf8(), false, true}, "CR LF line ends"},
        {"\xEF\xBB\xBF# 标题\r\n正文\r\n",
         "# 标题\n正文\n",
         {TextEncoding::utf8(), true, true},
         "BOM and CR LF"},
        {"a\rb", "a\rb", TextFormat::utf8, "a lone carriage return stays"},
        {"nul\0inside"s, "nul\0inside"s, TextFormat::utf8, "valid UTF-8 with a NUL is text"},
        {utf16LE(u"中文\r\nx"), "中文\nx", {TextEncoding::utf16(), false, true}, "UTF-16 little-endian"},
        {utf16BE(u"中文😀\nx"),
         "中文😀\nx",
         {TextEncoding::utf16BigEndian(), false, false},
         "UTF-16 big-endian"},
        {gbChinese + "\r\n" + gbChinese, "中文\n中文", {TextEncoding::gb18030(), false, true}, "GB 18030"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx", {TextEncoding::utf8(), true, false}, "a second BOM is text"},
    };
    for (const auto& c : cases) {
        const auto decoded = TextDecoding::decodeWithFormat(c.bytes);
        // Stops the test here, as the lines below dereference the result.
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->text, c.text) << c.name;
        EXPECT_EQ(decoded->format, c.format) << c.name;
        EXPECT_EQ(TextDecoding::encode(decoded->text, decoded->format), c.bytes) << c.name;
    }
}

// The format has a single flag for line ends, so one CR LF is enough to set it and the bare line
// feed in the input is not restored: six bytes come in and seven go out.
TEST(TextDecoding, MixedLineEndsAreWrittenWithCRLFThroughout) {
    const auto decoded = TextDecoding::decodeWithFormat("a\r\nb\nc");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, "a\nb\nc");
    EXPECT_TRUE(decoded->format.usesCRLF);
    EXPECT_EQ(TextDecoding::encode(decoded->text, decoded->format), "a\r\nb\r\nc");
    // Plain decoding leaves line ends alone.
    EXPECT_EQ(TextDecoding::decode("a\r\nb\nc"), "a\r\nb\nc");
}

TEST(TextDecoding, DetectionOrder) {
    // Valid GB 18030 that is not UTF-8, with a zero byte at position 8,192.
    std::string zeroAt8192 = gbChinese + std::string(8188, 'x') + '\0';
    // Positions count from 0. The first 8,191 bytes are kept and the zero follows them at index
    // 8,191, the last one examined; the "x" makes both strings equally long, so only the place of
    // the zero differs.
    std::string zeroAt8191 = zeroAt8192.substr(0, 8191) + '\0' + "x";

    struct Case {
        // Some literals are split after a hexadecimal escape, because an escape takes in every
        // hexadecimal digit that follows it: in "\xFFb" the "b" would become part of the number.
        std::string bytes;
        std::optional<std::string> text;
        const char* rule;
    } cases[] = {
        {"\xEF\xBB\xBF"
         "a\xFF"
         "b",
         "a\uFFFDb", "UTF-8 after a BOM is repaired, never refused"},
        {"\xEF\xBB\xBF\xE4\xB8\xAD", "\xE4\xB8\xAD", "the BOM of UTF-8 is dropped"},
        {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD", "UTF-8 without a BOM is its own text"},
        {"", "", "empty data is the empty text"},
        {"\xFF\xFE\x41", std::nullopt, "UTF-16 with an odd byte count does not convert"},
        {"\xFF\xFE\x00\xD8\x41\x00"s, std::nullopt, "UTF-16 with an unpaired surrogate does not convert"},
        {"\xFF\x00 binary"s, std::nullopt, "invalid UTF-8 with a zero byte is binary"},
        {zeroAt8191, std::nullopt, "a zero byte at position 8,191 is still looked at"},
        {"\x80\x80\xFF", "\uFFFD\uFFFD\uFFFD", "neither UTF-8 nor GB 18030: repaired UTF-8"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "an encoded surrogate is neither UTF-8 nor GB 18030"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextDecoding::decode(c.bytes), c.text) << c.rule;
        // The variant that takes over the bytes must follow the same rules as decode, down to the
        // inputs it refuses.
        EXPECT_EQ(TextDecoding::decodeOwned(c.bytes), c.text) << c.rule << ", the bytes taken";
    }

    const auto late = TextDecoding::decodeWithFormat(zeroAt8192);
    ASSERT_TRUE(late) << "a zero byte from position 8,192 on is not looked at";
    // With the zero byte out of reach, the data is no longer binary and the Chinese bytes at its
    // start decide for GB 18030.
    EXPECT_EQ(late->format.encoding, TextEncoding::gb18030());
}

TEST(TextDecoding, EncodingRefusesWhatTheEncodingCannotHold) {
    const auto latin1 = TextEncoding::named("latin1");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(TextDecoding::encode("caf\u00e9", {*latin1, false, false}), "caf\xE9");
    EXPECT_EQ(TextDecoding::encode("中文", {*latin1, false, false}), std::nullopt);
    // The text passed to encode must itself be valid UTF-8; a broken byte is refused and not
    // repaired.
    EXPECT_EQ(TextDecoding::encode("a\xFF", TextFormat::utf8), std::nullopt) << "not a text";
    // Line ends follow the format and not the text: without the CR LF flag, a CR LF in the text is
    // written as a bare line feed.
    EXPECT_EQ(TextDecoding::encode("a\r\nb\n", TextFormat::utf8), "a\nb\n");
    EXPECT_EQ(TextDecoding::encode("x", {TextEncoding::gb18030(), true, false}), "x")
        << "the BOM flag is UTF-8 only";

    EXPECT_EQ(TextEncoding::named("utf8"), TextEncoding::utf8());
    EXPECT_EQ(TextEncoding::named("gb18030"), TextEncoding::gb18030());
    EXPECT_EQ(TextEncoding::named("no-such-encoding"), std::nullopt);
}

// Neither UTF-8 nor GB 18030: for editing, the bytes are decoded in the legacy encoding that
// gives them back exactly, so that a save keeps every byte outside the edit.
TEST(TextDecoding, LegacyBytesDecodeInAnEncodingThatGivesThemBack) {
    struct Case {
        std::string bytes;
        std::string text;
        const char* encoding;
        const char* what;
    } cases[] = {
        {"Caf\xE9", "Café", "windows-1252", "too short to detect: the western default"},
        {"Caf\xE9 cr\xE8me\r\nNa\xEFve fa\xE7"
         "ade\r\n",
         "Café crème\nNaïve façade\n", "ISO-8859-1", "Latin-1 with CR LF"},
        {"He said \x93hi\x94 \x96 it costs \x80"
         "5 and that is a fair price.\n",
         "He said “hi” – it costs €5 and that is a fair price.\n", "windows-1252",
         "Windows-1252 punctuation"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0\n", "Привет мир\n", "windows-1251", "Cyrillic"},
    };
    for (const auto& c : cases) {
        const auto decoded = TextDecoding::decodeWithFormat(c.bytes);
        ASSERT_TRUE(decoded) << c.what;
        EXPECT_EQ(decoded->text, c.text) << c.what;
        // TextEncoding::named returns an optional, and an empty one equals no encoding, so a name
        // that is not known fails here instead of passing unnoticed.
        EXPECT_EQ(decoded->format.encoding, TextEncoding::named(c.encoding)) << c.what;
        EXPECT_FALSE(decoded->format.isLossy) << c.what;
        // The real requirement behind the choice of encoding: whichever one was picked, writing
        // the unedited text must give the same bytes, CR LF included.
        EXPECT_EQ(TextDecoding::encode(decoded->text, decoded->format), c.bytes) << c.what;
    }
}

// UTF-8 with broken bytes has no encoding to go back to: its text is repaired and its format
// refuses to be written, so a save can never replace the broken bytes with U+FFFD.
TEST(TextDecoding, DamagedUTF8IsLossyAndNeverEncoded) {
    const std::string damaged[] = {
        "中文 with one broken byte \xFF here\n",
        "\xEF\xBB\xBF"
        "a\xFF"
        "b",
    };
    for (const std::string& bytes : damaged) {
        const auto decoded = TextDecoding::decodeWithFormat(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_NE(decoded->text.find("\uFFFD"), std::string::npos) << bytes;
        // The valid Chinese sequences in the first text, and the mark in the second, keep the data
        // UTF-8. A single-byte legacy encoding would turn those characters into unrelated letters.
        EXPECT_EQ(decoded->format.encoding, TextEncoding::utf8()) << bytes;
        EXPECT_TRUE(decoded->format.isLossy) << bytes;
        // The repaired text is valid UTF-8 and could be written, so it is the lossy flag that has
        // to make encode refuse.
        EXPECT_EQ(TextDecoding::encode(decoded->text, decoded->format), std::nullopt) << bytes;
    }
}
