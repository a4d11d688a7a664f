/*
 * Turns file bytes into UTF-8 text and back. A shared detection step tries byte-order marks, then
 * plain UTF-8, then GB 18030, and falls back to UTF-8 with replacement characters. The plain
 * decoders return that result as it is; the decoder that also reports a format first looks for a
 * legacy encoding that reproduces the bytes, then folds line ends. Encoding reverses this from the
 * format alone, so a text has to travel with the format it was decoded with.
 */
#include "MarkdownText/TextDecoding.hpp"

#include "Platform/ReplaceAll.hpp"
#include "Platform/Unicode.hpp"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <vector>

namespace quillet {
namespace {

constexpr std::string_view utf8BOM = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianBOM = "\xFF\xFE";
constexpr std::string_view utf16BigEndianBOM = "\xFE\xFF";
// Only the head of the data is searched for a zero byte when deciding that a file is binary.
constexpr std::size_t binaryProbeLength = 8192;

// UTF-16 without unpaired surrogates: anything else cannot become UTF-8 without loss.
std::optional<std::string> strictUTF16ToUTF8(std::string_view bytes, bool bigEndian) {
    // An odd byte count leaves half a code unit over.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended into
        // the other half of the unit. The bytes 41 00 give 0x0041 in little-endian order and
        // 0x4100 in big-endian order.
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        // The trail of a proper pair is skipped here, so a surrogate that reaches the next test is
        // unpaired.
        if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1]))
            ++i;
        else if (U16_IS_SURROGATE(units[i]))
            return std::nullopt;
    }
    return unicode::toUTF8(units);
}

std::string lossyUTF8(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    std::string text;
    // The spare eighth leaves room for growth, since one bad byte becomes the three bytes of
    // U+FFFD.
    text.reserve(bytes.size() + bytes.size() / 8);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto size = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < size;) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one character or one invalid sequence and makes c negative for the latter,
        // so the loop ends on any input.
        U8_NEXT(data, i, size, c);
        if (c < 0)
            text += "\xEF\xBF\xBD"; // each maximal invalid subsequence becomes one U+FFFD
        else
            text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return text;
}

// The mark is always written, because detect recognises UTF-16 only by its mark. "A" in
// little-endian order becomes FF FE 41 00.
std::string utf16Bytes(std::u16string_view units, bool bigEndian) {
    std::string bytes(bigEndian ? utf16BigEndianBOM : utf16LittleEndianBOM);
    bytes.reserve(2 + units.size() * 2);
    for (char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// The text is UTF-8 whatever the bytes were written in, with its line ends still untouched.
struct Detected {
    std::string text;
    TextEncoding encoding;
    bool lossy = false; // invalid sequences became U+FFFD
};

// The order of the tests decides the answer. Each later test is looser than a mark or valid UTF-8,
// so moving one forward would claim files that belong to an earlier one.
std::optional<Detected> detect(std::string_view bytes) {
    if (bytes.empty()) return Detected{std::string(), TextEncoding::utf8()};
    if (bytes.starts_with(utf8BOM)) {
        const std::string_view rest = bytes.substr(utf8BOM.size());
        return Detected{lossyUTF8(rest), TextEncoding::utf8(), !unicode::isValidUTF8(rest)};
    }
    if (bytes.starts_with(utf16LittleEndianBOM) || bytes.starts_with(utf16BigEndianBOM)) {
        const bool bigEndian = bytes.starts_with(utf16BigEndianBOM);
        auto text = strictUTF16ToUTF8(bytes.substr(2), bigEndian);
        // A UTF-16 mark settles the matter: data that fails to convert is refused, not tried in
        // another encoding.
        if (!text) return std::nullopt;
        return Detected{std::move(*text), bigEndian ? TextEncoding::utf16BigEndian() : TextEncoding::utf16()};
    }
    if (unicode::isValidUTF8(bytes)) return Detected{std::string(bytes), TextEncoding::utf8()};
    // Runs after the UTF-8 test, so valid UTF-8 that holds a zero byte still counts as text.
    if (bytes.substr(0, binaryProbeLength).find('\0') != std::string_view::npos) return std::nullopt;
    if (auto text = unicode::decodedFromCharset(bytes, "GB18030"))
        return Detected{std::move(*text), TextEncoding::gb18030()};
    // The lossy flag set here is what sends decodeWithFormat on to the legacy encodings.
    return Detected{.text = lossyUTF8(bytes), .encoding = TextEncoding::utf8(), .lossy = true};
}

// Legacy single-byte text (Latin-1, Windows-1252) rarely forms a well-formed multi-byte UTF-8
// sequence by chance; UTF-8 with a few broken bytes is full of them.
bool looksLikeDamagedUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto size = static_cast<int32_t>(bytes.size());
    std::size_t wellFormed = 0, broken = 0;
    for (int32_t i = 0; i < size;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(data, i, size, c);
        if (c < 0)
            ++broken;
        else if (i - start > 1)
            ++wellFormed;
    }
    // ASCII counts on neither side. Five accented letters in UTF-8 and one stray byte give 5
    // against 1, so damaged; "café" in Latin-1 gives 0 against 1, so legacy. A tie counts as
    // damaged.
    return wellFormed > 0 && wellFormed >= broken;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// The charset detector's candidates, most likely first, leaving out the Unicode forms (the
// bytes are no valid UTF-8, and UTF-16 or UTF-32 without a mark would turn Latin text into
// CJK) and the guesses it makes without evidence.
std::vector<std::string> detectedLegacyCharsets(std::string_view bytes) {
    constexpr int32_t leastConfidence = 11;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    // An empty list is no failure for legacyDecoded, which adds two fixed candidates of its own.
    if (U_FAILURE(status)) return {};
    ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    // The match array belongs to the detector, so the names are copied into strings before it
    // closes.
    std::vector<std::string> names;
    for (int32_t k = 0; U_SUCCESS(status) && k < count; ++k) {
        const char* name = ucsdet_getName(matches[k], &status);
        const int32_t confidence = ucsdet_getConfidence(matches[k], &status);
        if (U_SUCCESS(status) && name && confidence >= leastConfidence &&
            std::string_view(name).substr(0, 4) != "UTF-")
            names.emplace_back(name);
    }
    return names;
}

// The bytes decoded in a legacy encoding that gives exactly these bytes back, or none for
// damaged UTF-8. Latin-1 maps every byte, so any other data finds one.
std::optional<Detected> legacyDecoded(std::string_view bytes) {
    // Has to come first: Latin-1 accepts any bytes and would turn each multi-byte character of
    // damaged UTF-8 into several wrong ones.
    if (looksLikeDamagedUTF8(bytes)) return std::nullopt;
    std::vector<std::string> candidates = detectedLegacyCharsets(bytes);
    candidates.insert(candidates.end(), {"windows-1252", "ISO-8859-1"});
    for (const std::string& name : candidates) {
        const std::optional<TextEncoding> encoding = TextEncoding::named(name);
        if (!encoding) continue;
        auto text = unicode::decodedFromCharset(bytes, encoding->name());
        // Decoding alone proves little. Only a charset that encodes the text back to the same
        // bytes is taken, and a failed encoding compares unequal too.
        if (!text || unicode::encodedInCharset(*text, encoding->name()) != bytes) continue;
        return Detected{std::move(*text), *encoding};
    }
    return std::nullopt;
}

} // namespace

std::optional<TextEncoding> TextEncoding::named(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU needs a zero-terminated string, which a string_view does not promise.
    const std::string alias(name);
    const char* canonical = ucnv_getAlias(alias.c_str(), 0, &status);
    if (U_FAILURE(status) || !canonical) return std::nullopt;
    // The comparison ignores case and hyphens, so "utf8" and "UTF-8" match. Handing back the known
    // value lets encode recognise it and choose the right branch.
    for (TextEncoding known : {utf8(), utf16(), utf16BigEndian(), gb18030()})
        if (ucnv_compareNames(canonical, known.name_.data()) == 0) return known;
    if (!unicode::decodedFromCharset({}, canonical)) return std::nullopt; // no converter under that name
    return TextEncoding(canonical);
}

namespace TextDecoding {

// The result does not show whether characters were replaced, so text meant to be saved again
// should come from decodeWithFormat.
std::optional<std::string> decode(std::string_view bytes) {
    auto detected = detect(bytes);
    if (!detected) return std::nullopt;
    return std::move(detected->text);
}

std::optional<std::string> decodeOwned(std::string bytes) {
    // A byte-order mark of UTF-16 is never valid UTF-8; that of UTF-8 is, and goes.
    if (!bytes.starts_with(utf8BOM) && unicode::isValidUTF8(bytes)) return bytes;
    return decode(bytes);
}

std::optional<Decoded> decodeWithFormat(std::string_view bytes) {
    auto detected = detect(bytes);
    if (!detected) return std::nullopt;
    // Records the UTF-8 mark only; for UTF-16 the encoding itself implies one.
    const bool hasBOM = bytes.starts_with(utf8BOM);
    // A file with a UTF-8 mark has declared its encoding, so damage in it stays lossy. A legacy
    // result replaces the whole detection, which clears the flag and lets the text be encoded
    // again.
    if (detected->lossy && !hasBOM)
        if (auto legacy = legacyDecoded(bytes)) detected = std::move(legacy);
    TextFormat format{.encoding = detected->encoding, .hasBOM = hasBOM, .isLossy = detected->lossy};
    std::string text = std::move(detected->text);
    // Searched after decoding, so that the two-byte CR and LF of UTF-16 are found as well.
    if (text.find("\r\n") != std::string::npos) {
        format.usesCRLF = true;
        text = replacingAll(text, "\r\n", "\n");
    }
    return Decoded{std::move(text), format};
}

std::optional<std::string> encode(std::string_view text, const TextFormat& format) {
    // Encoding a lossy text would write U+FFFD over the bytes it stands for.
    if (format.isLossy || !unicode::isValidUTF8(text)) return std::nullopt;
    // Folding first keeps a CR LF already in the text from growing: "a\r\nb" would otherwise
    // become "a\r\r\nb" when CR LF is restored.
    std::string lines = replacingAll(text, "\r\n", "\n");
    if (format.usesCRLF) lines = replacingAll(lines, "\n", "\r\n");

    const TextEncoding encoding = format.encoding;
    if (encoding == TextEncoding::utf8()) return format.hasBOM ? std::string(utf8BOM) + lines : lines;
    if (encoding == TextEncoding::utf16() || encoding == TextEncoding::utf16BigEndian())
        return utf16Bytes(unicode::toUTF16(lines), encoding == TextEncoding::utf16BigEndian());
    return unicode::encodedInCharset(lines, encoding.name());
}

} // namespace TextDecoding
} // namespace quillet
