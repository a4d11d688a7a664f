/*
 * Converts between file-system paths, "file:" URLs and percent-encoded text. A `FileURL` holds
 * only its encoded string, which `fromPath` builds from a raw path and `parse` from text that may
 * already hold escapes; `path` and `folderPath` derive their results from that string on each
 * call. The encoders share one byte table and differ in the few characters they add to it or take
 * away.
 */
#include "MarkdownText/FileURL.hpp"

#include "Platform/PercentDecoding.hpp"
#include "Platform/Unicode.hpp"

namespace quillet {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Letters, digits and "-._~!$&'()*+,;=:@/", one look-up per byte: every address a page writes
// passes through here.
struct PathCharacters {
    bool allowed[256] = {};
    constexpr PathCharacters() {
        for (int c = 0; c < 256; ++c)
            allowed[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The `string_view` leaves out the literal's closing NUL, which a loop over the array
        // itself would mark as allowed.
        for (const char c : std::string_view("-._~!$&'()*+,;=:@/"))
            allowed[static_cast<unsigned char>(c)] = true;
    }
};
constexpr PathCharacters pathCharacters;

bool isPathCharacter(unsigned char c) {
    return pathCharacters.allowed[c];
}

// Characters a URL may hold as written: path characters plus the delimiters and escapes.
bool isURLCharacter(unsigned char c) {
    // "%" passes here so that escapes already in a URL are not encoded twice; "%20" stays "%20".
    return isPathCharacter(c) || c == '%' || c == '?' || c == '#' || c == '[' || c == ']';
}

void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    // The high half of the byte comes first: 0x2F becomes "%2F".
    out += hexDigits[c >> 4];
    out += hexDigits[c & 0xF];
}

} // namespace

std::optional<std::string> PercentEncoding::decoded(std::string_view text) {
    std::optional<std::string> out = percentDecodedBytes(text);
    // UTF-8 is checked on the whole result, since one character may span several escapes: "%C3%A9"
    // is valid, "%C3" alone is not.
    if (out && !unicode::isValidUTF8(*out)) return std::nullopt;
    return out;
}

std::string PercentEncoding::decodedOrAsWritten(std::string_view text) {
    if (auto result = decoded(text)) return *result;
    return std::string(text);
}

std::string PercentEncoding::encodedPathComponent(std::string_view text) {
    std::string out;
    // Room for the worst case, in which each byte becomes three.
    out.reserve(text.size() * 3);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte) && c != '/' && c != '(' && c != ')' && c != ';')
            out += c;
        else
            appendEscaped(out, byte);
    }
    return out;
}

std::string PercentEncoding::encodedFragment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isPathCharacter(byte) || c == '?')
            out += c;
        else
            appendEscaped(out, byte);
    }
    return out;
}

// "%", "?" and "#" are plain characters in a path, so they are escaped here, unlike in `parse`.
// For "/a b" the loop stops at byte 2, writes "/a" and "%20", sets `copied` to 3, and the last
// append adds "b".
FileURL FileURL::fromPath(std::string_view absolutePath) {
    // Runs of characters a path holds as written are copied whole.
    std::string out = "file://";
    out.reserve(out.size() + absolutePath.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < absolutePath.size(); ++i) {
        const auto byte = static_cast<unsigned char>(absolutePath[i]);
        if (isPathCharacter(byte)) continue;
        out.append(absolutePath, copied, i - copied);
        appendEscaped(out, byte);
        copied = i + 1;
    }
    out.append(absolutePath, copied);
    return FileURL(std::move(out));
}

std::optional<FileURL> FileURL::parse(std::string_view text) {
    // The scheme is compared in lower case but kept as written, so "FILE:" is accepted and stays
    // in capitals.
    if (text.size() < 5 || unicode::asciiLowercased(text.substr(0, 5)) != "file:") return std::nullopt;
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (isURLCharacter(byte))
            out += c;
        else
            appendEscaped(out, byte);
    }
    return FileURL(std::move(out));
}

std::string FileURL::path() const {
    // Both factories ensure that the string starts with the five bytes of the scheme, in some
    // case, so this cut stays in range.
    std::string_view rest = std::string_view(absoluteString_).substr(5); // after "file:"
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        // Drops the host: "//host/a" leaves "/a", and a host without a slash after it leaves an
        // empty path.
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    // The cut comes before decoding, so an escaped "%3F" or "%23" remains part of the file name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = PercentEncoding::decoded(rest);
    return decoded ? *decoded : std::string(rest);
}

std::string FileURL::folderPath() const {
    std::string p = path();
    // Trailing slashes go first, so "/a/b/" gives "/a" like "/a/b" does. The root keeps its one
    // slash and is its own folder.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

} // namespace quillet
