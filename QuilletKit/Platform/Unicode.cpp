// ICU-backed implementation of the Unicode helpers. Collators and break iterators are costly
// to create, so each thread keeps its own clone.
#include "Platform/Unicode.hpp"

#include "Platform/ByteBlock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quillet::unicode {
namespace {

icu::UnicodeString toICU(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromICU(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string normalize(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString result = normalizer->normalize(toICU(text), status);
    return U_FAILURE(status) ? std::string(text) : fromICU(result);
}

icu::Collator* threadCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // A process without a locale (LANG=C) reports en_US_POSIX, whose collation is plain
        // code-point order; the root collation is the sensible reading of "no preference".
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (c) {
            c->setStrength(icu::Collator::SECONDARY); // ignore case, keep accents
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        }
        return c;
    }();
    return collator.get();
}

icu::BreakIterator* threadCharacterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return iterator.get();
}

} // namespace

char32_t nextCodePoint(std::string_view utf8, std::size_t& index) {
    UChar32 c;
    auto at = static_cast<int32_t>(index);
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(utf8.data()), at, static_cast<int32_t>(utf8.size()), c);
    index = static_cast<std::size_t>(at);
    return static_cast<char32_t>(c);
}

// Both conversions go a few kilobytes at a time through a buffer on the stack and append to
// the result, with the substitution the ICU string class applies (U+FFFD for each ill-formed
// sequence): going through that class copied a long text twice more, and converting into a
// result filled with zeros first wrote all of it twice. A piece ends before a byte that can
// begin a sequence (or between the units of no pair), which no sequence and no ill-formed part
// of one crosses, so the pieces convert exactly as the whole would.
constexpr std::size_t conversionPiece = 4096;

std::u16string toUTF16(std::string_view utf8) {
    std::u16string units;
    units.reserve(utf8.size());
    char16_t buffer[conversionPiece];
    auto isContinuation = [&](std::size_t at) {
        return (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80;
    };
    for (std::size_t from = 0; from < utf8.size();) {
        std::size_t to = std::min(utf8.size(), from + conversionPiece);
        if (to < utf8.size()) {
            std::size_t cut = to;
            while (cut > from && cut + 4 > to && isContinuation(cut))
                --cut;
            // More continuation bytes in a row than any sequence holds: each is a part of its own.
            if (cut > from && !isContinuation(cut)) to = cut;
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8WithSub(reinterpret_cast<UChar*>(buffer), static_cast<int32_t>(conversionPiece), &length,
                             utf8.data() + from, static_cast<int32_t>(to - from), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return {};
        units.append(buffer, static_cast<std::size_t>(length));
        from = to;
    }
    return units;
}

std::string toUTF8(std::u16string_view utf16) {
    std::string bytes;
    bytes.reserve(utf16.size() * 3);
    char buffer[conversionPiece * 3];
    for (std::size_t from = 0; from < utf16.size();) {
        std::size_t to = std::min(utf16.size(), from + conversionPiece);
        // A lead surrogate at the end of a piece waits for the unit after it.
        if (to < utf16.size() && to - from > 1 && utf16[to - 1] >= 0xD800 && utf16[to - 1] <= 0xDBFF) --to;
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        u_strToUTF8WithSub(buffer, static_cast<int32_t>(sizeof buffer), &length,
                           reinterpret_cast<const UChar*>(utf16.data() + from),
                           static_cast<int32_t>(to - from), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return {};
        bytes.append(buffer, static_cast<std::size_t>(length));
        from = to;
    }
    return bytes;
}

namespace {

// The length of the run of ASCII bytes from `at`, taken eight bytes at a time: most text
// (markup, Latin prose) is ASCII, whose bytes are each one scalar and one UTF-16 unit.
std::size_t asciiRun(std::string_view bytes, std::size_t at, std::size_t end) {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t i = at;
    while (i + 8 <= end) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if ((word & highBits) != 0) break;
        i += 8;
    }
    while (i < end && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i - at;
}

// Where the ASCII blocks of sixteen bytes at the start of a long text end: the one look at a
// whole text's opening stretch, kept apart from `asciiRun`, which is asked about short
// stretches (a character, a word) most often.
std::size_t asciiBlocksEnd(std::string_view bytes, std::size_t end) {
    std::size_t at = 0;
    while (at + 16 <= end && !anyByteSet(byteBlockAt(bytes.data() + at) & 0x80))
        at += 16;
    return at;
}

#if defined(__x86_64__)

// The state of a check of UTF-8 thirty-two bytes at a time (`isValidUTF8InBlocks`): the flags
// of each rule a pair of adjacent bytes can break, the three tables that classify a pair by its
// bytes' halves, and what the blocks read so far left behind.
struct UTF8Blocks {
    static constexpr std::uint8_t tooShort = 1 << 0;  // 11______ 0_______ or 11______ 11______
    static constexpr std::uint8_t tooLong = 1 << 1;   // 0_______ 10______
    static constexpr std::uint8_t overlong3 = 1 << 2; // 11100000 100_____
    // 11110100 1001____, 11110100 101_____, 11110101 and above 10______
    static constexpr std::uint8_t tooLarge = 1 << 3;
    static constexpr std::uint8_t surrogate = 1 << 4;    // 11101101 101_____
    static constexpr std::uint8_t overlong2 = 1 << 5;    // 1100000_ 10______
    static constexpr std::uint8_t tooLarge1000 = 1 << 6; // 11110101+ 1000____
    static constexpr std::uint8_t overlong4 = 1 << 6;    // 11110000 1000____
    static constexpr std::uint8_t twoTrailing = 1 << 7;  // 10______ 10______
    static constexpr std::uint8_t carry = tooShort | tooLong | twoTrailing;
    static constexpr std::uint8_t large = carry | tooLarge | tooLarge1000;
    static constexpr std::uint8_t trailing = tooLong | overlong2 | twoTrailing;
    // clang-format off
    // By the first byte's high half: ASCII, trailing, the leads of two, three and four bytes.
    alignas(16) static constexpr std::uint8_t firstHigh[16] = {
        tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong, tooLong,
        twoTrailing, twoTrailing, twoTrailing, twoTrailing,
        tooShort | overlong2, tooShort, tooShort | overlong3 | surrogate,
        tooShort | tooLarge | tooLarge1000 | overlong4};
    // By the first byte's low half.
    alignas(16) static constexpr std::uint8_t firstLow[16] = {
        carry | overlong3 | overlong2 | overlong4, carry | overlong2, carry, carry,
        carry | tooLarge, large, large, large,
        large, large, large, large,
        large, large | surrogate, large, large};
    // By the second byte's high half: ASCII, the four kinds of trailing byte, a lead.
    alignas(16) static constexpr std::uint8_t secondHigh[16] = {
        tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort, tooShort,
        trailing | overlong3 | tooLarge1000 | overlong4, trailing | overlong3 | tooLarge,
        trailing | surrogate | tooLarge, trailing | surrogate | tooLarge,
        tooShort, tooShort, tooShort, tooShort};
    // Where a block's last bytes start a character that only the next block can finish: the
    // byte less this is not zero (a lead of four bytes three before the end, of three or four
    // two before it, any lead last).
    alignas(32) static constexpr std::uint8_t unfinished[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
    // clang-format on

    // Each table in both halves of a block: a look-up reads within its own half.
    __attribute__((target("avx2"))) static __m256i load(const std::uint8_t (&table)[16]) {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
    }

    // The block `n` bytes earlier: the end of the block before, then this one's start.
    template <int n>
    __attribute__((target("avx2"), always_inline)) static __m256i before(__m256i block, __m256i previous) {
        return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(previous, block, 0x21), 16 - n);
    }

    __attribute__((target("avx2"), always_inline)) void check(__m256i block) {
        if (_mm256_movemask_epi8(block) == 0) {
            // ASCII: only a character the block before left unfinished is wrong.
            errors = _mm256_or_si256(errors, previousUnfinished);
        } else {
            const __m256i nibble = _mm256_set1_epi8(0x0F);
            const __m256i before1 = before<1>(block, previous);
            const __m256i flags = _mm256_and_si256(
                _mm256_and_si256(_mm256_shuffle_epi8(firstHighTable,
                                                     _mm256_and_si256(_mm256_srli_epi16(before1, 4), nibble)),
                                 _mm256_shuffle_epi8(firstLowTable, _mm256_and_si256(before1, nibble))),
                _mm256_shuffle_epi8(secondHighTable, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble)));
            // The high bit is set where a lead of three (four) bytes stands two (three) before.
            const __m256i mustTrail = _mm256_and_si256(
                _mm256_or_si256(_mm256_subs_epu8(before<2>(block, previous), _mm256_set1_epi8(0xE0 - 0x80)),
                                _mm256_subs_epu8(before<3>(block, previous), _mm256_set1_epi8(0xF0 - 0x80))),
                _mm256_set1_epi8(static_cast<char>(0x80)));
            errors = _mm256_or_si256(errors, _mm256_xor_si256(mustTrail, flags));
            previousUnfinished =
                _mm256_subs_epu8(block, _mm256_load_si256(reinterpret_cast<const __m256i*>(unfinished)));
        }
        previous = block;
    }

    __attribute__((target("avx2"))) bool wrong() const { return !_mm256_testz_si256(errors, errors); }

    __m256i firstHighTable, firstLowTable, secondHighTable;
    __m256i previous, previousUnfinished, errors;
};

// UTF-8 validity thirty-two bytes at a time, by the classification of each pair of adjacent
// bytes through three table look-ups (the high and low half of the first byte, the high half of
// the second), whose flags all agree only where the pair breaks a rule: a lead not followed by a
// trailing byte or a trailing byte without one, an overlong form, a surrogate, a scalar past
// U+10FFFF. Two trailing bytes in a row are allowed exactly where a lead of three or four bytes
// stands two or three bytes earlier. About a sixth of the work of the byte-by-byte rules on
// Chinese prose, which every render of a page checks twice (once when its file is decoded, once
// before it is parsed).
__attribute__((target("avx2"))) bool isValidUTF8InBlocks(const unsigned char* data, std::size_t size) {
    UTF8Blocks blocks{UTF8Blocks::load(UTF8Blocks::firstHigh),
                      UTF8Blocks::load(UTF8Blocks::firstLow),
                      UTF8Blocks::load(UTF8Blocks::secondHigh),
                      _mm256_setzero_si256(),
                      _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32) {
        blocks.check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
        // Given up at the first wrong stretch of sixteen blocks.
        if ((at & 0x1E0) == 0x1E0 && blocks.wrong()) return false;
    }
    // The last bytes, followed by at least one NUL: a character the text's end cuts short meets
    // it where a trailing byte should be.
    alignas(32) unsigned char last[32] = {};
    std::memcpy(last, data + at, size - at);
    blocks.check(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    return !blocks.wrong();
}

bool hasAVX2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

} // namespace

bool isASCII(std::string_view text) {
    return asciiRun(text, 0, text.size()) == text.size();
}

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
#if defined(__x86_64__)
    // Short texts (names, words) are mostly ASCII and done before blocks would pay off.
    if (bytes.size() >= 64 && hasAVX2()) return isValidUTF8InBlocks(data, bytes.size());
#endif
    std::size_t i = asciiBlocksEnd(bytes, bytes.size());
    while (i < bytes.size()) {
        i += asciiRun(bytes, i, bytes.size());
        // A run of three-byte characters (Chinese text) whose leads are neither E0 nor ED (the
        // leads with a narrower second byte): each one is well-formed exactly when its two
        // trailing bytes are continuation bytes.
        while (i + 3 <= bytes.size() && data[i] > 0xE0 && data[i] < 0xF0 && data[i] != 0xED &&
               (data[i + 1] & 0xC0) == 0x80 && (data[i + 2] & 0xC0) == 0x80)
            i += 3;
        if (i == bytes.size()) break;
        if (data[i] < 0x80) continue;
        UChar32 c;
        int32_t index = static_cast<int32_t>(i);
        U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data()), index, static_cast<int32_t>(bytes.size()), c);
        if (c < 0) return false;
        i = static_cast<std::size_t>(index);
    }
    return true;
}

std::size_t utf16Length(std::string_view utf8) {
    return utf16Offset(utf8, utf8.size());
}

std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset) {
    if (byteOffset > utf8.size()) byteOffset = utf8.size();
    std::size_t i = byteOffset >= 64 ? asciiBlocksEnd(utf8, byteOffset) : 0;
    std::size_t units = i;
    while (i < byteOffset) {
        const std::size_t ascii = asciiRun(utf8, i, byteOffset);
        units += ascii;
        i += ascii;
        if (i == byteOffset) break;
        std::size_t start = i;
        char32_t c = nextCodePoint(utf8, i);
        if (i > byteOffset && start < byteOffset) break;
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::size_t utf8Offset(std::string_view utf8, std::size_t utf16Offset) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t ascii = asciiRun(utf8, i, utf8.size());
        if (units + ascii > utf16Offset) return i + (utf16Offset - units);
        units += ascii;
        i += ascii;
        if (i == utf8.size()) break;
        std::size_t start = i;
        char32_t c = nextCodePoint(utf8, i);
        std::size_t width = c > 0xFFFF ? 2 : 1;
        if (units + width > utf16Offset) return start;
        units += width;
    }
    return utf8.size();
}

std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();)
        out.push_back(nextCodePoint(utf8, i));
    return out;
}

void appendCodePoint(std::string& out, char32_t scalar) {
    uint8_t buffer[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, static_cast<UChar32>(scalar), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

std::string fromCodePoint(char32_t scalar) {
    std::string out;
    appendCodePoint(out, scalar);
    return out;
}

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first byte sequence or character it cannot map.
Converter strictConverter(std::string_view charset) {
    // An empty name would open ICU's default converter, which nobody asked for.
    if (charset.empty()) return nullptr;
    const std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(converter.get(), false);
    return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// ICU counts in int32_t: a byte becomes at most two UTF-16 units, a unit at most four bytes.
constexpr auto largestInt32 = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

} // namespace

namespace {

bool isUTF8(const Converter& converter) {
    UErrorCode status = U_ZERO_ERROR;
    return std::string_view(ucnv_getName(converter.get(), &status)) == "UTF-8" && U_SUCCESS(status);
}

} // namespace

bool namesUTF8(std::string_view charset) {
    const Converter converter = strictConverter(charset);
    return converter && isUTF8(converter);
}

std::optional<std::string> decodedFromCharset(std::string_view bytes, std::string_view charset) {
    const Converter converter = strictConverter(charset);
    if (!converter || bytes.size() >= largestInt32 / 2) return std::nullopt;
    // UTF-8 declared (under any alias) needs checking, not converting.
    if (isUTF8(converter)) {
        if (!isValidUTF8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    std::u16string units(bytes.size() + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                   bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) { // four-byte sequences, or sets that map a byte to two units
        units.assign(static_cast<std::size_t>(length) + 1, u'\0');
        status = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter.get());
        length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                               bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    units.resize(static_cast<std::size_t>(length));
    return toUTF8(units);
}

std::optional<std::string> encodedInCharset(std::string_view utf8, std::string_view charset) {
    const Converter converter = strictConverter(charset);
    if (!converter || utf8.size() > largestInt32 / 4) return std::nullopt;
    const std::u16string units = toUTF16(utf8);
    std::string bytes(units.size() * 2 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                                     units.data(), static_cast<int32_t>(units.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        bytes.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(converter.get());
        length = ucnv_fromUChars(converter.get(), bytes.data(), length, units.data(),
                                 static_cast<int32_t>(units.size()), &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

namespace {

// The number of scalars when every one of them is a cluster of its own, or nothing. ASCII
// other than CR (which joins a following LF), CJK ideographs, the CJK symbols other than the combining tone
// marks, and full-width forms never join a neighbour into one cluster, so texts made only of them (most
// paths, file names and Chinese titles) need no break iterator. Anything else takes the long way.
// The byte length of the scalar at `i` when it can never join a neighbour into one cluster,
// else 0.
std::size_t loneScalarLength(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) return byte == '\r' ? 0 : 1;
    if ((byte & 0xF0) != 0xE0 || i + 2 >= text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const auto third = static_cast<unsigned char>(text[i + 2]);
    if ((second & 0xC0) != 0x80 || (third & 0xC0) != 0x80) return 0;
    const char32_t scalar = ((byte & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
    const bool alone = (scalar >= 0x4E00 && scalar <= 0x9FFF) || (scalar >= 0x3000 && scalar <= 0x3029) ||
                       (scalar >= 0x3030 && scalar <= 0x303F) || (scalar >= 0xFF01 && scalar <= 0xFF5E);
    return alone ? 3 : 0;
}

std::optional<std::size_t> singleScalarClusters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        const std::size_t length = loneScalarLength(text, i);
        if (length == 0) return std::nullopt;
        i += length;
    }
    return count;
}

// Visits the clusters of a non-empty text; `singles` is the count when every cluster is a
// single scalar, which needs no break iterator.
template <typename Visit>
void eachGrapheme(std::string_view text, std::optional<std::size_t> singles, Visit&& visit) {
    if (singles) {
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : 3;
            visit(text.substr(i, length));
            i += length;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* iterator = threadCharacterIterator();
    if (U_FAILURE(status) || !iterator) {
        utext_close(utext);
        visit(text);
        return;
    }
    iterator->setText(utext, status);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        visit(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    utext_close(utext);
}

} // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    const std::optional<std::size_t> singles = singleScalarClusters(text);
    if (singles) out.reserve(*singles);
    eachGrapheme(text, singles, [&out](std::string_view cluster) { out.push_back(cluster); });
    return out;
}

void forEachGrapheme(std::string_view text, const std::function<void(std::string_view)>& visit) {
    if (text.empty()) return;
    eachGrapheme(text, singleScalarClusters(text), visit);
}

std::string_view prefixGraphemes(std::string_view text, std::size_t count) {
    // A cluster holds at least one byte, so a text no longer than `count` bytes is whole; a
    // longer one is segmented only up to the boundary asked for, not to its end.
    if (text.size() <= count) return text;
    if (count == 0) return text.substr(0, 0);
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* iterator = threadCharacterIterator();
    if (U_FAILURE(status) || !iterator) {
        utext_close(utext);
        return text;
    }
    iterator->setText(utext, status);
    iterator->first();
    int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        end = iterator->next();
        if (end == icu::BreakIterator::DONE) {
            utext_close(utext);
            return text;
        }
    }
    utext_close(utext);
    return text.substr(0, static_cast<std::size_t>(end));
}

namespace {

enum class Break { yes, no, unknown };

UGraphemeClusterBreak clusterBreak(char32_t scalar) {
    return static_cast<UGraphemeClusterBreak>(
        u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_GRAPHEME_CLUSTER_BREAK));
}

bool isRegionalIndicator(char32_t scalar) {
    return scalar >= 0x1F1E6 && scalar <= 0x1F1FF;
}

bool isPictographic(char32_t scalar) {
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// The six Indic scripts whose consonants the break iterator joins across a virama into one
// cluster (a conjunct such as "क्ष"), with the marks that may sit between them.
bool isConjunctScript(char32_t scalar) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(scalar), &status);
    return script == USCRIPT_DEVANAGARI || script == USCRIPT_BENGALI || script == USCRIPT_GUJARATI ||
           script == USCRIPT_ORIYA || script == USCRIPT_TELUGU || script == USCRIPT_MALAYALAM;
}

bool hasSyllabicCategory(char32_t scalar, UIndicSyllabicCategory category) {
    return u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_INDIC_SYLLABIC_CATEGORY) == category &&
           isConjunctScript(scalar);
}

bool isLinkingConsonant(char32_t scalar) {
    return hasSyllabicCategory(scalar, U_INSC_CONSONANT);
}

bool isVirama(char32_t scalar) {
    return hasSyllabicCategory(scalar, U_INSC_VIRAMA);
}

// A combining mark of non-zero class, or the ZWJ.
bool isConjunctExtender(char32_t scalar) {
    const auto kind = clusterBreak(scalar);
    return kind == U_GCB_ZWJ ||
           (kind == U_GCB_EXTEND && u_getCombiningClass(static_cast<UChar32>(scalar)) != 0);
}

// The break between two adjacent scalars when those two alone decide it. Emoji joined by ZWJ,
// regional-indicator pairs and Indic conjuncts depend on what comes before, so they are left to
// the caller.
Break breakBetween(char32_t before, char32_t after) {
    if (before < 0x80 && after < 0x80) return before == U'\r' && after == U'\n' ? Break::no : Break::yes;
    const auto first = clusterBreak(before);
    const auto second = clusterBreak(after);
    if (first == U_GCB_CR) return second == U_GCB_LF ? Break::no : Break::yes;
    if (first == U_GCB_CONTROL || first == U_GCB_LF) return Break::yes;
    if (second == U_GCB_CONTROL || second == U_GCB_CR || second == U_GCB_LF) return Break::yes;
    switch (first) {
    case U_GCB_L:
        if (second == U_GCB_L || second == U_GCB_V || second == U_GCB_LV || second == U_GCB_LVT)
            return Break::no;
        break;
    case U_GCB_LV:
    case U_GCB_V:
        if (second == U_GCB_V || second == U_GCB_T) return Break::no;
        break;
    case U_GCB_LVT:
    case U_GCB_T:
        if (second == U_GCB_T) return Break::no;
        break;
    default:
        break;
    }
    if (second == U_GCB_EXTEND || second == U_GCB_ZWJ || second == U_GCB_SPACING_MARK) return Break::no;
    if (first == U_GCB_PREPEND) return Break::no;
    if (first == U_GCB_REGIONAL_INDICATOR && second == U_GCB_REGIONAL_INDICATOR) return Break::unknown;
    if (first == U_GCB_ZWJ && isPictographic(after)) return Break::unknown;
    if (after >= 0x0900 && after <= 0x0D7F && isConjunctExtender(before) && isLinkingConsonant(after))
        return Break::unknown;
    return Break::yes;
}

// The start of the scalar that ends at byte `index`.
std::size_t previousScalarStart(std::string_view text, std::size_t index) {
    std::size_t start = index - 1;
    while (start > 0 && index - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

// What the rules that look back further than one scalar (regional-indicator pairs, emoji
// joined by ZWJ, Indic conjuncts) need to know, gathered scalar by scalar from a cluster boundary on. Neither
// rule looks back past a boundary, so a walk that starts on one decides them without a break iterator; asking
// one afresh for every cluster costs time in the length of the run behind it, quadratic over a long run of
// flags.
class ClusterContext {
public:
    void append(char32_t scalar) {
        if (scalar < 0x80) {
            indicators_ = 0;
            pictographic_ = joinsPictograph_ = false;
            conjunct_ = Conjunct::none;
            return;
        }
        indicators_ = isRegionalIndicator(scalar) ? indicators_ + 1 : 0;
        const UGraphemeClusterBreak kind = clusterBreak(scalar);
        joinsPictograph_ = kind == U_GCB_ZWJ && pictographic_;
        pictographic_ = isPictographic(scalar) || (pictographic_ && kind == U_GCB_EXTEND);
        if (scalar >= 0x0900 && scalar <= 0x0D7F && isLinkingConsonant(scalar))
            conjunct_ = Conjunct::consonant;
        else if (conjunct_ != Conjunct::none && isVirama(scalar))
            conjunct_ = Conjunct::linked;
        else if (conjunct_ == Conjunct::none || !isConjunctExtender(scalar))
            conjunct_ = Conjunct::none;
    }

    // Whether the last scalar appended, `last`, joins the following `next` where breakBetween
    // left the two undecided.
    bool joins(char32_t last, char32_t next) const {
        if (isRegionalIndicator(last)) return indicators_ % 2 == 1;
        if (isPictographic(next)) return joinsPictograph_;
        return conjunct_ == Conjunct::linked;
    }

private:
    // A consonant, then marks, a virama and marks: the next consonant joins the cluster.
    enum class Conjunct { none, consonant, linked };
    std::size_t indicators_ = 0;   // consecutive regional indicators up to the last scalar
    bool pictographic_ = false;    // the last scalars are a pictograph and extending marks
    bool joinsPictograph_ = false; // the last scalar is a ZWJ right after such scalars
    Conjunct conjunct_ = Conjunct::none;
};

struct ICUText {
    UText text = UTEXT_INITIALIZER;
    bool ok = false;
    explicit ICUText(std::string_view bytes) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text, bytes.data(), static_cast<int64_t>(bytes.size()), &status);
        ok = U_SUCCESS(status);
    }
    ~ICUText() { utext_close(&text); }
    ICUText(const ICUText&) = delete;
    ICUText& operator=(const ICUText&) = delete;
};

} // namespace

std::size_t graphemeClusterEnd(std::string_view text, std::size_t start) {
    const std::size_t n = text.size();
    if (start >= n) return n;
    std::size_t next = start;
    char32_t before = nextCodePoint(text, next);
    ClusterContext context;
    while (next < n) {
        context.append(before);
        std::size_t after = next;
        const char32_t scalar = nextCodePoint(text, after);
        Break verdict = breakBetween(before, scalar);
        if (verdict == Break::unknown) verdict = context.joins(before, scalar) ? Break::no : Break::yes;
        if (verdict == Break::yes) return next;
        before = scalar;
        next = after;
    }
    return n;
}

std::size_t graphemeClusterStart(std::string_view text, std::size_t end) {
    if (end > text.size()) end = text.size();
    if (end == 0) return 0;
    // Back to a boundary that its two neighbours decide alone (or the start of the text), then
    // forward cluster by cluster: the last cluster that starts before `end` is the one asked for.
    // In damaged UTF-8 a step back can land inside a sequence; only a lead or ASCII byte that
    // the scalar before it decodes up to exactly is taken as a place to stop.
    std::size_t from = previousScalarStart(text, end);
    while (from > 0) {
        const std::size_t start = previousScalarStart(text, from);
        std::size_t probe = start;
        const char32_t before = nextCodePoint(text, probe);
        if (probe == from && (static_cast<unsigned char>(text[from]) & 0xC0) != 0x80) {
            std::size_t next = from;
            if (breakBetween(before, nextCodePoint(text, next)) == Break::yes) break;
        }
        from = start;
    }
    for (std::size_t next = graphemeClusterEnd(text, from); next < end; next = graphemeClusterEnd(text, from))
        from = next;
    return from;
}

bool isGraphemeBoundary(std::string_view text, std::size_t index) {
    if (index == 0 || index >= text.size()) return true;
    if ((static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) return false;
    std::size_t probe = previousScalarStart(text, index);
    const char32_t before = nextCodePoint(text, probe);
    probe = index;
    const char32_t after = nextCodePoint(text, probe);
    const Break verdict = breakBetween(before, after);
    if (verdict != Break::unknown) return verdict == Break::yes;
    ICUText utext(text);
    icu::BreakIterator* iterator = threadCharacterIterator();
    if (!utext.ok || !iterator) return true;
    UErrorCode status = U_ZERO_ERROR;
    iterator->setText(&utext.text, status);
    return U_FAILURE(status) || iterator->isBoundary(static_cast<int32_t>(index));
}

std::size_t visibleGraphemeCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t index = start;
        if (!isWhitespace(nextCodePoint(text, index))) ++count;
        start = std::max(graphemeClusterEnd(text, start), start + 1);
    }
    return count;
}

std::size_t graphemeCount(std::string_view text) {
    // Lone scalars are counted directly; a boundary lies before the last one, so the break
    // iterator takes over from there without going over the counted part again.
    std::size_t count = 0;
    std::size_t boundary = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = loneScalarLength(text, i);
        if (length == 0) break;
        boundary = i;
        i += length;
        ++count;
    }
    if (i == text.size()) return count;
    if (count > 0) --count; // the last lone scalar may be joined by what follows it
    UErrorCode status = U_ZERO_ERROR;
    ICUText utext(text.substr(boundary));
    icu::BreakIterator* iterator = threadCharacterIterator();
    if (!utext.ok || !iterator) return count + 1;
    iterator->setText(&utext.text, status);
    if (U_FAILURE(status)) return count + 1;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string nfc(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFCInstance);
}
bool isNFC(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    if (!isValidUTF8(text)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    const bool normalized = normalizer->isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return U_SUCCESS(status) && normalized;
}
std::string nfd(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFDInstance);
}
std::string nfkc(std::string_view text) {
    return normalize(text, icu::Normalizer2::getNFKCInstance);
}

std::string lowercased(std::string_view text) {
    // Tag names, extensions and keys are mostly ASCII, which needs no round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLowercased(text);
    return fromICU(toICU(text).toLower(icu::Locale::getRoot()));
}
std::string uppercased(std::string_view text) {
    return fromICU(toICU(text).toUpper(icu::Locale::getRoot()));
}
std::string caseFolded(std::string_view text) {
    return fromICU(toICU(text).foldCase(U_FOLD_CASE_DEFAULT));
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// ASCII answers without the property tables: text is mostly ASCII and these are asked per
// character.
bool isWhitespace(char32_t scalar) {
    if (scalar < 0x80) return scalar == U' ' || (scalar >= 0x09 && scalar <= 0x0D);
    // The last white-space character is U+3000, the ideographic space: Chinese text, above it,
    // is settled without asking the character database.
    if (scalar > 0x3000) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isSpaceOrTab(char32_t scalar) {
    // The one space separator in ASCII is U+0020.
    if (scalar < 0x80) return scalar == U' ' || scalar == U'\t';
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t scalar) {
    switch (scalar) {
    case U'\n':
    case U'\r':
    case 0x0B:
    case 0x0C:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

std::string_view trimmed(std::string_view text) {
    // Most texts begin and end with a printable ASCII character, which is never white space.
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        const auto last = static_cast<unsigned char>(text.back());
        if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F) return text;
    }
    return trimmed(text, isWhitespace);
}

std::string_view trimmed(std::string_view text, bool (*isTrimmed)(char32_t)) {
    // An ASCII byte is its own scalar: most ends are settled without decoding.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto byte = static_cast<unsigned char>(text[begin]);
        std::size_t next = begin + 1;
        char32_t scalar = byte;
        if (byte >= 0x80) {
            next = begin;
            scalar = nextCodePoint(text, next);
        }
        if (!isTrimmed(scalar)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        if (const auto byte = static_cast<unsigned char>(text[end - 1]); byte < 0x80) {
            if (!isTrimmed(byte)) break;
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t probe = start;
        if (!isTrimmed(nextCodePoint(text, probe))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool isLetter(char32_t scalar) {
    if (scalar < 0x80) return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z');
    return u_isalpha(static_cast<UChar32>(scalar));
}
bool isAlphanumeric(char32_t scalar) {
    return u_isalnum(static_cast<UChar32>(scalar));
}
bool isPunctuation(char32_t scalar) {
    return u_ispunct(static_cast<UChar32>(scalar));
}
bool isNumber(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_N_MASK) != 0;
}
bool isPunctuationOrSymbol(char32_t scalar) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

bool isHan(char32_t scalar) {
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(scalar), &status) == USCRIPT_HAN;
}

bool isCJK(char32_t scalar) {
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(static_cast<UChar32>(scalar), &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
        return true;
    default:
        return false;
    }
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    icu::Collator* collator = threadCollator();
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string halfwidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        if (c >= 0xFF01 && c <= 0xFF5E)
            c = c - 0xFF01 + 0x21;
        else if (c == 0x3000)
            c = U' ';
        appendCodePoint(out, c);
    }
    return out;
}

} // namespace quillet::unicode
