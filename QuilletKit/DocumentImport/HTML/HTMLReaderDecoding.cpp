// Page bytes to text, and saved web archives. Character sets come from ICU's converter
// registry; every conversion is strict, so bytes that a set cannot decode make the attempt
// fail instead of yielding replacement characters, and the next attempt in line gets its turn.
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/ImportError.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace quillet {

namespace {

constexpr std::size_t declarationWindow = 4096;

// GB 18030 as ICU defines it; the name every GB 18030 decoding here goes through.
constexpr const char* gb18030Encoding = "gb18030";

std::string utf8WithReplacement(std::string_view bytes) {
    if (unicode::isValidUTF8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::size_t i = 0; i < bytes.size();)
        unicode::appendCodePoint(out, unicode::nextCodePoint(bytes, i));
    return out;
}

// The label after the first "charset=" of the lower-cased head, or none without one.
std::optional<std::string> declaredLabel(std::string_view bytes) {
    const std::string head = unicode::lowercased(utf8WithReplacement(bytes.substr(0, declarationWindow)));
    std::size_t at = head.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\''))
        ++at;
    std::string label;
    while (at < head.size()) {
        std::size_t next = at;
        const char32_t scalar = unicode::nextCodePoint(head, next);
        if (!unicode::isAlphanumeric(scalar) && scalar != U'-' && scalar != U'_') break;
        label.append(head, at, next - at);
        at = next;
    }
    return label;
}

// UTF-16 written without a byte order mark: the zero high bytes of ASCII characters (spaces,
// line ends, digits, Latin letters) fall on one side of every character pair and almost never
// on the other. Text in any byte-oriented set holds no zero bytes at all, so a stray NUL or two
// is not mistaken for this.
std::optional<const char*> unmarkedUTF16(std::string_view bytes) {
    const std::size_t pairs = std::min(bytes.size(), declarationWindow) / 2;
    if (pairs == 0) return std::nullopt;
    std::size_t evenZeros = 0, oddZeros = 0;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
        evenZeros += bytes[2 * pair] == '\0';
        oddZeros += bytes[2 * pair + 1] == '\0';
    }
    const std::size_t dominant = std::max(evenZeros, oddZeros);
    const std::size_t other = std::min(evenZeros, oddZeros);
    if (dominant * 16 < pairs || other * 8 > dominant) return std::nullopt;
    return oddZeros > evenZeros ? "utf-16le" : "utf-16be";
}

} // namespace

std::optional<std::string> HTMLReader::decode(std::string_view bytes, std::string_view charsetLabel) {
    return unicode::decodedFromCharset(bytes, charsetLabel);
}

namespace {

// The decoded text, or none when the bytes are that text already (so the caller may keep them).
std::optional<std::string> decodedUnlessAsIs(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return utf8WithReplacement(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const std::string name = bytes[0] == '\xFF' ? "utf-16le" : "utf-16be";
        return unicode::decodedFromCharset(bytes.substr(2), name).value_or("");
    }
    if (const std::optional<const char*> name = unmarkedUTF16(bytes))
        if (std::optional<std::string> text = unicode::decodedFromCharset(bytes, *name)) return text;
    if (const std::optional<std::string> label = declaredLabel(bytes)) {
        // Declared UTF-8 takes valid bytes as they are; invalid ones fall through like any set
        // that cannot decode them.
        if (unicode::namesUTF8(*label)) {
            if (unicode::isValidUTF8(bytes)) return std::nullopt;
        } else if (std::optional<std::string> text = unicode::decodedFromCharset(bytes, *label)) {
            return text;
        }
    }
    if (unicode::isValidUTF8(bytes)) return std::nullopt;
    if (std::optional<std::string> text = unicode::decodedFromCharset(bytes, gb18030Encoding)) return text;
    return utf8WithReplacement(bytes);
}

} // namespace

std::string HTMLReader::decode(std::string_view bytes) {
    std::optional<std::string> text = decodedUnlessAsIs(bytes);
    return text ? std::move(*text) : std::string(bytes);
}

std::string HTMLReader::decode(std::string&& bytes) {
    std::optional<std::string> text = decodedUnlessAsIs(bytes);
    return text ? std::move(*text) : std::move(bytes);
}

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

plist_t item(plist_t dictionary, const char* key, plist_type type) {
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return nullptr;
    plist_t value = plist_dict_get_item(dictionary, key);
    return value && plist_get_node_type(value) == type ? value : nullptr;
}

std::string dataValue(plist_t node) {
    uint64_t length = 0;
    const char* data = plist_get_data_ptr(node, &length);
    return data ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

std::string stringValue(plist_t node) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

ImportedDocument HTMLReader::readWebArchive(std::string_view bytes) {
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) throw ImportError(ImportError::Code::unreadable);
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    // Bytes that are no property list fail like a broken archive: every import failure speaks
    // the user's language.
    if (!parsed) throw ImportError(ImportError::Code::unreadable);
    const plist_t main = item(parsed, "WebMainResource", PLIST_DICT);
    const plist_t pageData = item(main, "WebResourceData", PLIST_DATA);
    if (!pageData) throw ImportError(ImportError::Code::unreadable);

    Resources archived;
    if (const plist_t subresources = item(parsed, "WebSubresources", PLIST_ARRAY)) {
        const uint32_t count = plist_array_get_size(subresources);
        for (uint32_t k = 0; k < count; ++k) {
            const plist_t entry = plist_array_get_item(subresources, k);
            const plist_t address = item(entry, "WebResourceURL", PLIST_STRING);
            const plist_t data = item(entry, "WebResourceData", PLIST_DATA);
            if (address && data) archived[stringValue(address)] = dataValue(data);
        }
    }

    const std::string page = dataValue(pageData);
    std::optional<std::string> text;
    if (const plist_t encoding = item(main, "WebResourceTextEncodingName", PLIST_STRING))
        text = decode(page, stringValue(encoding));
    if (!text) text = decode(page);

    std::optional<Url> base;
    if (const plist_t address = item(main, "WebResourceURL", PLIST_STRING)) {
        base = Url::parse(stringValue(address));
        if (base && !base->scheme) base.reset();
    }
    return read(*text, base, std::move(archived), LocalFiles::refused);
}

} // namespace quillet
