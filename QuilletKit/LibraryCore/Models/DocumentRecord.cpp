/*
 * Derives a record's file name and file URL from its path, computing both anew on each call and
 * storing nothing. The name comes from trimming slashes and cutting at the last one. The URL comes
 * from encoding the path byte by byte.
 */
#include "LibraryCore/Models/DocumentRecord.hpp"

namespace quillet {

namespace {

// Characters a file URL's path carries as they are; every other byte is percent-encoded.
bool isPathCharacter(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '/':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string DocumentRecord::fileName() const {
    std::string_view text = path;
    // Trailing slashes go first, so "/a/b/" gives "b"; the size check keeps one character, so "/"
    // gives "/" instead of an empty name.
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    auto slash = text.rfind('/');
    if (slash == std::string_view::npos || text.size() == 1) return std::string(text);
    return std::string(text.substr(slash + 1));
}

std::string DocumentRecord::url() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result = "file://";
    // Bytes are read as unsigned so that the shift below yields an index from 0 to 15 for
    // non-ASCII text too: "é" is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char c : path) {
        if (isPathCharacter(c)) {
            result += static_cast<char>(c);
        } else {
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 0x0F];
        }
    }
    return result;
}

} // namespace quillet
