// Parsing follows the grammar's component boundaries (RFC 3986 appendix B), then checks each
// component; resolution and dot-segment removal are the RFC's algorithms step for step.
#include "DocumentImport/Web/Url.hpp"

#include "Platform/PercentDecoding.hpp"

#include <algorithm>

namespace quillet {

namespace {

// Plain ASCII ranges, unlike `std::isalpha`: the locale has no effect, and the bytes of a
// non-ASCII character simply fail the test.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// "%" and "#" are refused for every component, so callers must treat "%" themselves and a literal
// "#" can never start a fragment by accident.
bool allowed(char c, Url::Component component) {
    if (isUnreserved(c) || isSubDelim(c)) return true;
    switch (component) {
    case Url::Component::pathSegment:
        return c == ':' || c == '@';
    case Url::Component::path:
        return c == ':' || c == '@' || c == '/';
    case Url::Component::query:
    case Url::Component::fragment:
        return c == ':' || c == '@' || c == '/' || c == '?';
    case Url::Component::userinfo:
        return c == ':';
    case Url::Component::host:
        return false;
    }
    return false;
}

// Takes an unsigned byte because a negative `char` would give a negative index into the digits.
// Byte 0xE5 is written as "%E5".
void appendEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// Keeps what the component allows and valid escapes; encodes everything else.
std::string repaired(std::string_view text, Url::Component component) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A "%" stays only when two hex digits follow: "%4a" is kept, while "100%" becomes
        // "100%25". Repairing text that is already repaired therefore changes nothing.
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))
            out += c;
        else if (c != '%' && allowed(c, component))
            out += c;
        else
            appendEscape(out, static_cast<unsigned char>(c));
    }
    return out;
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; });
}

std::optional<Url::Authority> parseAuthority(std::string_view text) {
    Url::Authority authority;
    // The last "@" ends the user information, so an earlier one belongs to it and is escaped:
    // "a@b@host" gives "a%40b" and "host".
    const std::size_t at = text.rfind('@');
    if (at != std::string_view::npos) {
        authority.userinfo = repaired(text.substr(0, at), Url::Component::userinfo);
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    // An IP literal holds colons of its own, so its closing bracket is found before a port is
    // looked for. The text between the brackets is checked character by character, not as an
    // address.
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view literal = host.substr(1, host.size() - 2);
        if (literal.empty() || !std::all_of(literal.begin(), literal.end(), [](char c) {
                return isHex(c) || c == ':' || c == '.' || isUnreserved(c) || isSubDelim(c);
            }))
            return std::nullopt;
        text.remove_prefix(close + 1);
        // Only a port may follow the closing bracket.
        if (!text.empty() && text[0] != ':') return std::nullopt;
    } else {
        // `text` is cut down to the part from the last colon on, or to nothing, as in the bracket
        // branch, so the port code below serves both.
        const std::size_t colon = text.rfind(':');
        host = colon == std::string_view::npos ? text : text.substr(0, colon);
        text.remove_prefix(host.size());
    }
    // A literal is copied unrepaired because `repaired` would escape its brackets and colons.
    authority.host = host.starts_with('[') ? std::string(host) : repaired(host, Url::Component::host);
    if (!text.empty()) { // ":" and the port
        const std::string_view port = text.substr(1);
        // An empty port passes: "host:" stores an empty text, not none, so the colon is printed
        // again.
        if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        authority.port = std::string(port);
    }
    return authority;
}

// RFC 3986 section 5.2.4. The input buffer is the rest of `buffer` from `at`; a prefix that
// the RFC replaces by "/" becomes that "/" in place, so long paths take linear time.
std::string removeDotSegments(std::string_view path) {
    // Example: "/a/b/../c" first moves "/a" and "/b" to the output, then "/../" drops "/b", and
    // "/c" follows, giving "/a/c".
    std::string buffer(path);
    std::string output;
    std::size_t at = 0;
    const auto rest = [&] { return std::string_view(buffer).substr(at); };
    // Cuts the output back to before its last slash; without a slash it is emptied, so surplus
    // ".." segments have no effect.
    const auto dropLastSegment = [&] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (at < buffer.size()) {
        const std::string_view input = rest();
        if (input.starts_with("../")) {
            at += 3;
        } else if (input.starts_with("./") || input.starts_with("/./")) {
            // Two characters are skipped in both cases: for "/./" this leaves its second slash to
            // start the next segment.
            at += 2;
        } else if (input == "/.") {
            // The dot is overwritten by a slash that the next round copies out, so "/a/." ends as
            // "/a/". The buffer keeps its length.
            buffer[at + 1] = '/';
            at += 1;
        } else if (input.starts_with("/../")) {
            at += 3;
            dropLastSegment();
        } else if (input == "/..") {
            buffer[at + 2] = '/';
            at += 2;
            dropLastSegment();
        } else if (input == "." || input == "..") {
            at = buffer.size();
        } else {
            // The search starts at 1 so that a leading slash stays with its segment. The length is
            // at least one, so the loop always advances.
            const std::size_t next = input.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            at += length;
        }
    }
    return output;
}

// Replaces what follows the last slash of the base path: "/a/b" and "c" give "/a/c". A host with
// an empty path needs the slash added, or the host and the path would run together.
std::string merge(const Url& base, std::string_view referencePath) {
    if (base.authority && base.path.empty()) return "/" + std::string(referencePath);
    const std::size_t slash = base.path.rfind('/');
    if (slash == std::string::npos) return std::string(referencePath);
    return base.path.substr(0, slash + 1) + std::string(referencePath);
}

} // namespace

std::optional<Url> Url::parse(std::string_view input) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input)
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    // The views below point into the local `cleaned`; the components are stored as strings of
    // their own, so none outlives it.
    std::string_view text = cleaned;

    Url url;
    // A colon ends a scheme only if it comes before any "/", "?" or "#": in "a/b:c" it is part of
    // the path.
    const std::size_t delimiter = text.find_first_of(":/?#");
    if (delimiter != std::string_view::npos && text[delimiter] == ':' &&
        isScheme(text.substr(0, delimiter))) {
        url.scheme = std::string(text.substr(0, delimiter));
        text.remove_prefix(delimiter + 1);
    }
    // The fragment is cut off before the query is looked for, so "p#a?b" has the fragment "a?b"
    // and no query. Repair comes after the cutting, since it must not touch the delimiters.
    if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        url.fragment = repaired(text.substr(hash + 1), Component::fragment);
        text = text.substr(0, hash);
    }
    if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
        url.query = repaired(text.substr(question + 1), Component::query);
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const std::size_t slash = text.find('/');
        const std::string_view authority = text.substr(0, slash);
        url.authority = parseAuthority(authority);
        if (!url.authority) return std::nullopt;
        text.remove_prefix(authority.size());
    }
    url.path = repaired(text, Component::path);
    return url;
}

std::optional<Url> Url::parse(std::string_view text, const Url* base) {
    std::optional<Url> reference = parse(text);
    if (!reference || !base) return reference;
    return reference->resolved(*base);
}

Url Url::fileURL(const std::filesystem::path& path) {
    Url url;
    url.scheme = "file";
    url.authority = Authority{};
    url.path = percentEncoded(path.string(), Component::path);
    return url;
}

// RFC 3986 section 5.2.2, strict: a reference with a scheme is taken as it is.
Url Url::resolved(const Url& base) const {
    Url target;
    if (scheme) {
        target = *this;
        target.path = removeDotSegments(path);
        return target;
    }
    if (authority) {
        target.authority = authority;
        target.path = removeDotSegments(path);
        target.query = query;
    } else {
        if (path.empty()) {
            target.path = base.path;
            target.query = query ? query : base.query;
        } else {
            // The string from `merge` is a temporary that lives until the full expression ends, so
            // the view passed on stays valid during the call.
            target.path =
                removeDotSegments(path.starts_with('/') ? std::string_view(path) : merge(base, path));
            target.query = query;
        }
        target.authority = base.authority;
    }
    target.scheme = base.scheme;
    // The fragment of the base is never inherited.
    target.fragment = fragment;
    return target;
}

std::string Url::string() const {
    std::string out = withoutFragment();
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::withoutFragment() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (authority) {
        out += "//";
        if (authority->userinfo) out += *authority->userinfo + "@";
        out += authority->host;
        if (authority->port) out += ":" + *authority->port;
    }
    out += path;
    if (query) out += "?" + *query;
    return out;
}

std::string Url::schemeName() const {
    std::string name = scheme.value_or("");
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::string Url::pathExtension() const {
    // Without a slash `rfind` gives `npos`, and adding one wraps to 0: the whole path is then the
    // last segment.
    const std::string_view lastSegment = std::string_view(path).substr(path.rfind('/') + 1);
    const std::string segment = percentDecoded(lastSegment).value_or(std::string(lastSegment));
    const std::size_t dot = segment.rfind('.');
    // Neither ".profile" nor "name." has an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == segment.size()) return {};
    return segment.substr(dot + 1);
}

std::optional<std::filesystem::path> Url::localFilePath() const {
    if (schemeName() != "file") return std::nullopt;
    if (authority && !authority->host.empty() && authority->host != "localhost") return std::nullopt;
    const std::optional<std::string> decoded = percentDecoded(path);
    // A "%00" in the address decodes to a null byte, at which system calls would end the path and
    // so reach another file than the one named.
    if (!decoded || decoded->empty() || decoded->front() != '/' || decoded->find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(*decoded);
}

// Unlike `repaired`, this takes the text as raw and escapes each "%": "%41" becomes "%2541" and
// decodes back to "%41".
std::string Url::percentEncoded(std::string_view text, Component component) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '%' && allowed(c, component))
            out += c;
        else
            appendEscape(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<std::string> Url::percentDecoded(std::string_view text) {
    return percentDecodedBytes(text);
}

} // namespace quillet
