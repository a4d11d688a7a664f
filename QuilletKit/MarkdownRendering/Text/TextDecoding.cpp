/*
 * Turns raw file bytes into UTF-8 text and writes edited text back in the format it came from.
 * Both decoding entry points go through `detect`, which tries byte order marks first, then valid
 * UTF-8, then a zero byte as the sign of binary data, then GB18030, and finally UTF-8 with
 * replacement characters. `decodeWithFormat` also records the mark and line ending it saw, and
 * `encode` takes that record to rebuild the bytes. The strict helpers return nullopt where a
 * conversion would lose something; `lossyUTF8` is the one path that substitutes.
 */
#include "MarkdownRendering/Text/TextDecoding.hpp"

#include "Platform/Unicode.hpp"

#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace quillet {
namespace {

constexpr std::string_view utf8BOM = "\xEF\xBB\xBF";
constexpr std::string_view utf16LittleEndianBOM = "\xFF\xFE";
constexpr std::string_view utf16BigEndianBOM = "\xFE\xFF";
// Only the head of the data is searched for a zero byte when deciding that a file is binary.
constexpr std::size_t binaryProbeLength = 8192;

bool startsWith(std::string_view bytes, std::string_view prefix) {
    // `substr` clamps the length, so input shorter than the prefix compares unequal rather than
    // being read past its end.
    return bytes.substr(0, prefix.size()) == prefix;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte sequence or character it cannot map, so that every
// conversion below is either exact or fails.
Converter strictConverter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    // ICU's default callbacks substitute unmappable input and carry on, which would turn a wrong
    // guess of encoding into a success.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // With fallbacks on, a character could be written as a merely similar one and would not read
    // back as itself.
    ucnv_setFallback(converter.get(), false);
    // ICU calls do nothing once `status` holds a failure, so this one test covers both callback
    // calls.
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

std::optional<std::string> strictToUTF8(const char* encoding, std::string_view bytes) {
    Converter converter = strictConverter(encoding);
    if (!converter) return std::nullopt;
    // Two units per input byte plus two spare: 3 bytes get a buffer of 8. An overflow counts as a
    // failure below, without a second try.
    std::u16string units(bytes.size() * 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                         bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    return unicode::toUTF8(units);
}

std::optional<std::string> strictFromUTF16(const char* encoding, std::u16string_view units) {
    Converter converter = strictConverter(encoding);
    if (!converter) return std::nullopt;
    // A first guess of four bytes per unit plus 16, so 10 units get 56 bytes. Unlike the decoding
    // direction, a result that does not fit is converted again.
    std::string bytes(units.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                           units.data(), static_cast<int32_t>(units.size()), &status);
    // On overflow ICU still returns the full length needed, so the second pass can allocate
    // exactly that much.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        bytes.assign(static_cast<std::size_t>(length), '\0');
        // The overflow is a failure code; left in place, it would make the second conversion
        // return at once.
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter.get());
        ucnv_fromUChars(converter.get(), bytes.data(), length, units.data(),
                        static_cast<int32_t>(units.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

// UTF-16 without unpaired surrogates: anything else cannot become UTF-8 without loss.
std::optional<std::string> strictUTF16ToUTF8(std::string_view bytes, bool bigEndian) {
    // An odd byte count leaves half a unit over, so the data is not whole UTF-16.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Going through unsigned char keeps bytes from 0x80 up from sign-extending into the other
        // half of the unit. Little-endian 41 00 becomes 0x0041.
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A lead followed by a trail is stepped over as a pair. A lead at the very end, or a trail
        // on its own, falls to the next test and rejects the whole text.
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
    // A replacement takes three bytes and may stand for a single bad one, so the result can
    // outgrow the input; the extra eighth absorbs a little of that.
    text.reserve(bytes.size() + bytes.size() / 8);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto size = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < size;) {
        const int32_t start = i;
        UChar32 c;
        // `U8_NEXT` moves `i` past the sequence it read and makes `c` negative when that was
        // malformed, so `start` to `i` is exactly the bytes to copy or replace.
        U8_NEXT(data, i, size, c);
        if (c < 0)
            text += "\xEF\xBF\xBD"; // each maximal invalid subsequence becomes one U+FFFD
        else
            text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return text;
}

// The mark comes first, whatever the text holds, because `detect` recognises UTF-16 by its mark.
// U+20AC in little-endian gives FF FE AC 20.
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

// `from` must not be empty: an empty match would leave `copied` where it was and the loop would
// not end.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // The search resumes after the match in the source text, so what was put in is not itself
    // searched.
    for (std::size_t i = text.find(from); i != std::string_view::npos; i = text.find(from, copied)) {
        out.append(text, copied, i - copied);
        out += to;
        copied = i + from.size();
    }
    out.append(text, copied, std::string_view::npos);
    return out;
}

struct Detected {
    std::string text;
    TextEncoding encoding;
};

std::optional<Detected> detect(std::string_view bytes) {
    if (bytes.empty()) return Detected{std::string(), TextEncoding::utf8()};
    if (startsWith(bytes, utf8BOM))
        return Detected{lossyUTF8(bytes.substr(utf8BOM.size())), TextEncoding::utf8()};
    // Once a UTF-16 mark is seen, malformed content fails outright instead of being tried as
    // another encoding.
    if (startsWith(bytes, utf16LittleEndianBOM) || startsWith(bytes, utf16BigEndianBOM)) {
        const bool bigEndian = startsWith(bytes, utf16BigEndianBOM);
        auto text = strictUTF16ToUTF8(bytes.substr(2), bigEndian);
        if (!text) return std::nullopt;
        return Detected{std::move(*text), bigEndian ? TextEncoding::utf16BigEndian() : TextEncoding::utf16()};
    }
    // This comes before the zero-byte probe, so valid UTF-8 that contains a NUL still counts as
    // text. It also comes before GB18030, which would accept many UTF-8 sequences as other
    // characters.
    if (unicode::isValidUTF8(bytes)) return Detected{std::string(bytes), TextEncoding::utf8()};
    if (bytes.substr(0, binaryProbeLength).find('\0') != std::string_view::npos) return std::nullopt;
    if (auto text = strictToUTF8("GB18030", bytes))
        return Detected{std::move(*text), TextEncoding::gb18030()};
    // Neither valid UTF-8 nor GB18030: still shown, with the bad bytes replaced.
    return Detected{lossyUTF8(bytes), TextEncoding::utf8()};
}

} // namespace

std::optional<TextEncoding> TextEncoding::named(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const std::string alias(name);
    const char* canonical = ucnv_getAlias(alias.c_str(), 0, &status);
    if (U_FAILURE(status) || !canonical) return std::nullopt;
    // An alias of a built-in encoding returns the built-in value, so the equality tests in
    // `encode` recognise it. `ucnv_compareNames` ignores case and separators such as hyphens.
    for (TextEncoding known : {utf8(), utf16(), utf16BigEndian(), gb18030()})
        if (ucnv_compareNames(canonical, known.name_.data()) == 0) return known;
    // Opening a converter once proves that the name can be used before it is handed out.
    if (!strictConverter(canonical)) return std::nullopt;
    return TextEncoding(canonical);
}

namespace TextDecoding {

std::optional<std::string> decode(std::string_view bytes) {
    auto detected = detect(bytes);
    if (!detected) return std::nullopt;
    return std::move(detected->text);
}

std::optional<Decoded> decodeWithFormat(std::string_view bytes) {
    auto detected = detect(bytes);
    if (!detected) return std::nullopt;
    // The BOM flag covers the UTF-8 mark only; for UTF-16 the encoding itself implies one.
    TextFormat format{detected->encoding, startsWith(bytes, utf8BOM), false};
    std::string text = std::move(detected->text);
    // A single CR LF anywhere sets the flag, so "a\r\nb\nc" is encoded again with CR LF at both
    // breaks. A lone CR is left in the text.
    if (text.find("\r\n") != std::string::npos) {
        format.usesCRLF = true;
        text = replacingAll(text, "\r\n", "\n");
    }
    return Decoded{std::move(text), format};
}

std::optional<std::string> encode(std::string_view text, const TextFormat& format) {
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    // Existing CR LF pairs are folded first; otherwise the next step would turn "\r\n" into
    // "\r\r\n".
    std::string lines = replacingAll(text, "\r\n", "\n");
    if (format.usesCRLF) lines = replacingAll(lines, "\n", "\r\n");

    const TextEncoding encoding = format.encoding;
    if (encoding == TextEncoding::utf8()) return format.hasBOM ? std::string(utf8BOM) + lines : lines;
    // `hasBOM` plays no part here, since `utf16Bytes` writes the mark itself.
    if (encoding == TextEncoding::utf16() || encoding == TextEncoding::utf16BigEndian())
        return utf16Bytes(unicode::toUTF16(lines), encoding == TextEncoding::utf16BigEndian());
    const std::string name(encoding.name());
    // A character the target encoding cannot hold gives nullopt, so the caller does not get
    // altered text.
    return strictFromUTF16(name.c_str(), unicode::toUTF16(lines));
}

} // namespace TextDecoding
} // namespace quillet
