#include "LibraryCore/NoteReader/PathPatterns.hpp"

#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <optional>
#include <unicode/uchar.h>

namespace quillet {
namespace {

std::vector<std::string> splitDroppingEmpty(std::string_view text) {
    std::vector<std::string> pieces;
    for (const std::string_view piece : split(text, '/', EmptyPieces::dropped))
        pieces.emplace_back(piece);
    return pieces;
}

// A folder written with a trailing "/" names the same folder; the match adds its own "/".
std::string withoutTrailingSlashes(std::string text) {
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

// One element of a compiled wildcard.
struct Token {
    enum class Kind { literal, any, star, set } kind = Kind::literal;
    char32_t scalar = 0;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    std::vector<std::u32string> classes;

    bool matches(char32_t c) const;
};

bool classMatches(const std::u32string& name, char32_t c) {
    auto s = static_cast<UChar32>(c);
    if (name == U"alpha") return u_isalpha(s);
    if (name == U"digit") return u_isdigit(s);
    if (name == U"alnum") return u_isalnum(s);
    if (name == U"upper") return u_isupper(s);
    if (name == U"lower") return u_islower(s);
    if (name == U"space") return u_isspace(s);
    if (name == U"blank") return u_isblank(s);
    if (name == U"punct") return u_ispunct(s);
    if (name == U"xdigit") return u_isxdigit(s);
    if (name == U"cntrl") return u_iscntrl(s);
    if (name == U"print") return u_isprint(s);
    if (name == U"graph") return u_isgraph(s);
    return false;
}

bool Token::matches(char32_t c) const {
    switch (kind) {
    case Kind::literal:
        return c == scalar;
    case Kind::any:
        return true;
    case Kind::star:
        return false;
    case Kind::set: {
        bool found = false;
        for (auto [low, high] : ranges)
            if (c >= low && c <= high) found = true;
        for (const auto& name : classes)
            if (classMatches(name, c)) found = true;
        return found != negated;
    }
    }
    return false;
}

// Parses a bracket expression starting after its "["; returns nothing when it is not closed,
// in which case the "[" is an ordinary character.
std::optional<Token> parseSet(const std::u32string& p, std::size_t& i) {
    Token token;
    token.kind = Token::Kind::set;
    std::size_t j = i;
    if (j < p.size() && (p[j] == U'!' || p[j] == U'^')) {
        token.negated = true;
        ++j;
    }
    bool first = true;
    while (j < p.size()) {
        char32_t c = p[j];
        if (c == U']' && !first) {
            i = j + 1;
            return token;
        }
        first = false;
        if (c == U'[' && j + 1 < p.size() && p[j + 1] == U':') {
            std::size_t close = p.find(U":]", j + 2);
            if (close != std::u32string::npos) {
                token.classes.push_back(p.substr(j + 2, close - j - 2));
                j = close + 2;
                continue;
            }
        }
        if (c == U'\\' && j + 1 < p.size()) c = p[++j];
        char32_t low = c;
        ++j;
        if (j + 1 < p.size() && p[j] == U'-' && p[j + 1] != U']') {
            char32_t high = p[j + 1];
            j += 2;
            if (high == U'\\' && j < p.size()) high = p[j++];
            token.ranges.emplace_back(low, high);
        } else {
            token.ranges.emplace_back(low, low);
        }
    }
    return std::nullopt;
}

// Nothing when the pattern can never match (a trailing lone backslash, as fnmatch has it).
std::optional<std::vector<Token>> compile(const std::u32string& p) {
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < p.size();) {
        char32_t c = p[i++];
        if (c == U'*') {
            if (tokens.empty() || tokens.back().kind != Token::Kind::star)
                tokens.push_back({Token::Kind::star});
        } else if (c == U'?') {
            tokens.push_back({Token::Kind::any});
        } else if (c == U'[') {
            std::size_t next = i;
            if (auto set = parseSet(p, next)) {
                tokens.push_back(std::move(*set));
                i = next;
            } else {
                tokens.push_back({Token::Kind::literal, U'['});
            }
        } else if (c == U'\\') {
            if (i == p.size()) return std::nullopt;
            tokens.push_back({Token::Kind::literal, p[i++]});
        } else {
            tokens.push_back({Token::Kind::literal, c});
        }
    }
    return tokens;
}

// Greedy matching that returns to the last star on a mismatch: at most |tokens| × |name| steps.
bool matchTokens(const std::vector<Token>& tokens, const std::u32string& name) {
    std::size_t t = 0, n = 0;
    std::optional<std::size_t> starToken;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (t < tokens.size() && tokens[t].kind == Token::Kind::star) {
            starToken = t++;
            starName = n;
        } else if (t < tokens.size() && tokens[t].matches(name[n])) {
            ++t;
            ++n;
        } else if (starToken) {
            t = *starToken + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].kind == Token::Kind::star)
        ++t;
    return t == tokens.size();
}

} // namespace

bool shellWildcardMatches(std::string_view pattern, std::string_view name) {
    auto tokens = compile(unicode::codePoints(pattern));
    return tokens && matchTokens(*tokens, unicode::codePoints(name));
}

std::string PathPatterns::appleNotesMirrorFolder(const std::string& home) {
    return AppleNotesMirror::directory(home);
}

PathPatterns::PathPatterns(const std::vector<std::string>& patterns, const std::string& home) {
    for (const std::string& written : patterns) {
        std::string pattern(unicode::trimmedSpacesAndTabs(written));
        if (pattern.empty()) continue;
        if (pattern.starts_with("~/")) {
            prefixes_.push_back(withoutTrailingSlashes(home + pattern.substr(1)));
        } else if (pattern.starts_with("/")) {
            prefixes_.push_back(withoutTrailingSlashes(pattern));
        } else {
            std::vector<std::string> pieces;
            for (const std::string& piece : splitDroppingEmpty(pattern))
                pieces.push_back(unicode::lowercased(piece));
            if (!pieces.empty()) names_.push_back(std::move(pieces));
        }
    }
    prefixes_.push_back(appleNotesMirrorFolder(home));
}

bool PathPatterns::matches(std::string_view path) const {
    for (const std::string& prefix : prefixes_)
        if (path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] == '/')
            return true;

    std::string_view folders = path;
    if (folders.starts_with("/private/")) folders.remove_prefix(8);
    std::vector<std::string> pieces = splitDroppingEmpty(unicode::lowercased(folders));
    if (!pieces.empty()) pieces.pop_back(); // the file's own name never takes part
    for (const auto& sequence : names_) {
        if (sequence.size() > pieces.size()) continue;
        for (std::size_t start = 0; start + sequence.size() <= pieces.size(); ++start) {
            bool all = true;
            for (std::size_t j = 0; j < sequence.size() && all; ++j)
                all = shellWildcardMatches(sequence[j], pieces[start + j]);
            if (all) return true;
        }
    }
    return false;
}

} // namespace quillet
