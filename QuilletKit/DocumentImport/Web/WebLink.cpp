// The link scanner stands in for a platform link detector: it finds "http://" and "https://"
// at a word start and takes the link up to white space, a character no link may hold
// literally, or full-width punctuation, which in Chinese prose ends the sentence around a link
// rather than belonging to it. What it finds is then trimmed like any other link.
#include "DocumentImport/Web/WebLink.hpp"

#include "Platform/ReplaceAll.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <string>

namespace quillet::WebLink {

namespace {

bool isAsciiAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Lower-cases ASCII letters outside percent-escapes, so "%C3%A9" keeps its spelling.
std::string lowercasedOutsideEscapes(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%') {
            i += 2;
            continue;
        }
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
    return out;
}

bool isTrackingName(std::string_view rawName) {
    const std::optional<std::string> decoded = Url::percentDecoded(rawName);
    const std::string name = unicode::lowercased(decoded ? *decoded : std::string(rawName));
    return name.starts_with("utm_") || trackingParameters().contains(name);
}

// The query without tracking items; none when nothing is left.
std::optional<std::string> filteredQuery(std::string_view query) {
    if (query.empty()) return std::nullopt;
    std::string kept;
    bool any = false;
    for (const std::string_view item : SplitPieces(query, '&')) {
        if (!isTrackingName(item.substr(0, item.find('=')))) {
            if (any) kept += '&';
            kept += item;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return kept;
}

// The byte index where the last UTF-8 sequence of a non-empty text starts.
std::size_t lastScalarStart(std::string_view text) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
        --start;
    return start;
}

// How many bytes of trailing percent-escapes spell one character of `trailing()` (0: none).
// A parsed link holds escaped forms of characters such as "”" or ">", so they are cut too.
std::size_t trailingEscapeLength(std::string_view text) {
    for (const std::size_t escapes : {1u, 3u}) {
        const std::size_t length = escapes * 3;
        if (text.size() < length) continue;
        const std::string_view tail = text.substr(text.size() - length);
        bool wellFormed = true;
        for (std::size_t i = 0; i < length; i += 3)
            wellFormed = wellFormed && tail[i] == '%';
        if (!wellFormed) continue;
        const std::optional<std::string> decoded = Url::percentDecoded(tail);
        if (!decoded || !unicode::isValidUTF8(*decoded)) continue;
        const std::u32string scalars = unicode::codePoints(*decoded);
        if (scalars.size() == 1 && trailing().contains(scalars[0])) return length;
    }
    return 0;
}

std::string trimmedText(std::string text) {
    while (!text.empty()) {
        const std::size_t start = lastScalarStart(text);
        std::size_t index = start;
        const char32_t last = unicode::nextCodePoint(text, index);
        if (index == text.size() && trailing().contains(last)) {
            text.erase(start);
            continue;
        }
        const std::size_t escaped = trailingEscapeLength(text);
        if (escaped == 0) break;
        text.erase(text.size() - escaped);
    }
    return text;
}

bool isWebScheme(const Url& url) {
    const std::string scheme = url.schemeName();
    return scheme == "http" || scheme == "https";
}

// Full-width and CJK punctuation, typographic quotes and the ellipsis end a link in prose.
bool endsLinkInProse(char32_t scalar) {
    return (scalar >= 0x3000 && scalar <= 0x303F) || (scalar >= 0xFF01 && scalar <= 0xFF0F) ||
           (scalar >= 0xFF1A && scalar <= 0xFF20) || (scalar >= 0xFF3B && scalar <= 0xFF40) ||
           (scalar >= 0xFF5B && scalar <= 0xFF65) || (scalar >= 0x2018 && scalar <= 0x201F) ||
           scalar == 0x2026;
}

bool endsLink(char32_t scalar) {
    if (scalar < 0x20 || scalar == 0x7F || unicode::isWhitespace(scalar)) return true;
    if (scalar < 0x80) return std::u32string_view(U"<>\"`{}|\\^").find(scalar) != std::u32string_view::npos;
    return endsLinkInProse(scalar);
}

// The length of "http://" or "https://" (any letter case) at `at`, or 0.
std::size_t schemePrefixLength(std::string_view text, std::size_t at) {
    for (const std::string_view prefix : {std::string_view("https://"), std::string_view("http://")}) {
        if (text.size() - at < prefix.size()) continue;
        if (unicode::asciiLowercased(text.substr(at, prefix.size())) == prefix) return prefix.size();
    }
    return 0;
}

} // namespace

const std::unordered_set<std::string_view>& trackingParameters() {
    static const std::unordered_set<std::string_view> names = {
        "fbclid",
        "gclid",
        "dclid",
        "msclkid",
        "yclid",
        "igshid",
        "mc_cid",
        "mc_eid",
        "spm",
        "scene",
        "from",
        "isappinstalled",
        "chksm",
        "mpshare",
        "srcid",
        "clicktime",
        "enterid",
        "share_source",
        "share_medium",
        "share_plat",
        "share_tag",
        "share_from",
        "share_token",
        "sharer_shareinfo",
        "sharer_shareinfo_first",
        "ref_src",
        "ref_url",
        "si",
        "vd_source",
        "xsec_source",
    };
    return names;
}

const std::unordered_set<char32_t>& trailing() {
    static const std::unordered_set<char32_t> characters = {
        U'\uFF0C', U'\u3002', U'\uFF1B', U'\uFF1A', U'\uFF01', U'\uFF1F', U'\u3001', U'\uFF09', U'\u3011',
        U'\u300B', U'\u300D', U'\u300F', U'\u201D', U'\u2019', U',',      U'.',      U';',      U':',
        U'!',      U'?',      U')',      U']',      U'>',      U'"',      U'\'',
    };
    return characters;
}

Url normalized(const Url& url) {
    Url result = url;
    result.fragment.reset();
    if (result.authority) result.authority->host = lowercasedOutsideEscapes(result.authority->host);
    if (result.scheme) result.scheme = unicode::asciiLowercased(*result.scheme);
    if (result.query) result.query = filteredQuery(*result.query);
    if (result.path.empty()) result.path.push_back('/');
    // The recomposed text must read back as the same components, or the input stands.
    const std::optional<Url> reread = Url::parse(result.string());
    return reread && *reread == result ? result : url;
}

std::string displayName(const Url& url) {
    std::string name;
    if (url.authority && !url.authority->host.empty()) {
        const std::optional<std::string> host = Url::percentDecoded(url.authority->host);
        name = host ? *host : url.authority->host;
        replaceAll(name, "www.", "");
        if (url.path != "/") {
            const std::optional<std::string> path = Url::percentDecoded(url.path);
            name += path && unicode::isValidUTF8(*path) ? *path : url.path;
        }
    } else {
        name = url.string();
    }
    if (unicode::graphemeCount(name) < 37) return name;
    return std::string(unicode::prefixGraphemes(name, 35)) + "\u2026";
}

std::vector<Url> links(std::string_view text) {
    std::vector<Url> found;
    std::unordered_set<std::string> seen;
    std::size_t at = 0;
    while ((at = text.find_first_of("hH", at)) != std::string_view::npos) {
        const std::size_t prefix = schemePrefixLength(text, at);
        if (prefix == 0 || (at > 0 && isAsciiAlphanumeric(text[at - 1]))) {
            ++at;
            continue;
        }
        std::size_t end = at + prefix;
        while (end < text.size()) {
            std::size_t next = end;
            if (endsLink(unicode::nextCodePoint(text, next))) break;
            end = next;
        }
        const std::optional<Url> url = Url::parse(trimmedText(std::string(text.substr(at, end - at))));
        at = end;
        if (!url || !url->authority || url->authority->host.empty() || !isWebScheme(*url)) continue;
        if (seen.insert(normalized(*url).string()).second) found.push_back(*url);
    }
    return found;
}

std::optional<Url> web(std::string_view address) {
    std::optional<Url> url = Url::parse(trimmedText(std::string(address)));
    if (!url || !isWebScheme(*url)) return std::nullopt;
    return url;
}

std::optional<Url> web(const Url& url) {
    if (!isWebScheme(url)) return std::nullopt;
    return trimmed(url);
}

Url trimmed(const Url& url) {
    const std::optional<Url> shortened = Url::parse(trimmedText(url.string()));
    return shortened ? *shortened : url;
}

} // namespace quillet::WebLink
