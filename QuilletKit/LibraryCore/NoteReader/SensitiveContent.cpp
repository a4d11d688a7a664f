#include "LibraryCore/NoteReader/SensitiveContent.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace quillet {
namespace {

// A key prefix counts only where a token starts: not after a letter, a digit, "-" or "/".
// Without it every URL slug with "ask-", "desk-" or "musk-" before twenty more slug
// characters looked like a chat-service key.
#define KEY_START "(?<![A-Za-z0-9/-])"

// A JSON Web Token has three base64url parts; the first two begin with "eyJ" (an encoded
// `{"`). Tried at every occurrence of "eyJ", a run such as "eyJeyJeyJ..." would rescan the
// rest of the run from each one: minutes for 100 KB. Since the first part's characters never
// include ".", the earliest "eyJ" of a run of base64url characters always gives the longest
// first part, so the search starts only where a run starts, commits to the run's first "eyJ"
// (atomic group) and takes each part possessively: the same texts match, in linear time.
constexpr const char* jsonWebToken = "(?:^|[^A-Za-z0-9_-])(?>[A-Za-z0-9_-]*?eyJ)[A-Za-z0-9_-]{10,}+"
                                     "\\.eyJ[A-Za-z0-9_-]{10,}+\\.[A-Za-z0-9_-]{10}";

// The labels ignore ASCII letter case; a quote may close the label, as JSON keys are written
// ("api_key": "..."). They are spelled with explicit letter classes rather than the
// case-insensitive flag: the engine then scans for the labels' first letters instead of
// folding the case of every character, four times faster on a large body.
constexpr const char* labelledSecret = "(?:[Aa][Pp][Ii][_-]?[Kk][Ee][Yy]|[Ss][Ee][Cc][Rr][Ee][Tt]"
                                       "|[Aa][Cc][Cc][Ee][Ss][Ss][_-]?[Tt][Oo][Kk][Ee][Nn]"
                                       "|[Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd]|[Pp][Aa][Ss][Ss][Ww][Dd]|密码|密钥)"
                                       "['\"]?\\s*[:=：]\\s*['\"]?([A-Za-z0-9_\\-+/=]{12,})";

// A name holding SECRET, TOKEN, PASSWORD / PASSWD or API_KEY anywhere (SECRET_KEY,
// client_secret, clientSecret, token; not "tokenizer" or "secretary") or PASS as a whole piece
// (DB_PASS, REDIS_PASS), any letter case, assigned with ":", "=" or "：". Every repetition is
// bounded or possessive, so a run of labels or of spaces is read once.
constexpr const char* secretAssignment =
    "(?:[Ss][Ee][Cc][Rr][Ee][Tt](?![a-z])|[Tt][Oo][Kk][Ee][Nn](?![a-z])|[Pp][Aa][Ss][Ss][Ww](?:[Oo][Rr])?[Dd]"
    "|(?<![A-Za-z])[Pp][Aa][Ss][Ss](?![A-Za-z])|[Aa][Pp][Ii][_-]?[Kk][Ee][Yy])[A-Za-z0-9_]{0,24}+['\"]?"
    "[ \\t]{0,4}+(?:[:=]|：)[ \\t]{0,4}+['\"]?([^\\s'\"`,;]{8,256}+)";

// A password after a Chinese label, as notes write it: "数据库密码：Qw3rty!2024#", "Wi-Fi 密码是
// hj8823kk9a". The value is the run of visible ASCII characters after a separator or after
// "是" / "为" ("密码管理器" and other words that merely begin with the label have neither).
constexpr const char* chineseLabelledPassword =
    "(?:密码|密钥|口令)[ \\t]{0,4}+(?:[:=：]|是|为)[ \\t]{0,4}+['\"]?"
    "([!#-&(-~]{8,128}+)";

// The header of an HTTP request that carries credentials ("Authorization: Basic ...",
// "Authorization: Bearer ..."), also as a quoted key.
constexpr const char* authorizationHeader =
    "[Aa][Uu][Tt][Hh][Oo][Rr][Ii][Zz][Aa][Tt][Ii][Oo][Nn]['\"]?[ \\t]{0,4}+[:=][ \\t]{0,4}+['\"]?"
    "(?:[Bb][Aa][Ss][Ii][Cc]|[Bb][Ee][Aa][Rr][Ee][Rr])[ \\t]{1,4}+([A-Za-z0-9._~+/-]{12,512}+=*)";

// A password on a command line: "curl -u admin:...", "sshpass -p '...'", "mysql -u root
// -p...". mysql's "-p" takes its value only when attached; "-p name" asks for the password.
constexpr const char* commandLineUser =
    "(?<![^ \\t])(?:-u|--user)(?:[ \\t]{1,4}+|=)['\"]?([^\\s:'\"@/]{1,64}+):"
    "([^\\s'\"]{6,256}+)";
constexpr const char* commandLinePassword = "(?:sshpass[^\\n]{0,40}?[ \\t]-p[ \\t]{0,4}+"
                                            "|(?:mysql(?:dump|admin)?|mariadb)[^\\n]{0,120}?[ \\t]-p)"
                                            "['\"]?([^\\s'\"]{6,128}+)";

// The user and password of a URL's authority ("scheme://user:password@host").
constexpr const char* urlWithPassword = "://([^\\s:/?#@]{0,64}+):([^\\s/?#@]{6,256}+)@";

std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A call that computes the value: "getpass.getpass()", "getToken(user)", "os.environ.get(...)".
bool isCall(std::string_view value) {
    const std::size_t open = value.find('(');
    if (open == std::string_view::npos || open == 0) return false;
    return std::all_of(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(open),
                       [](char c) { return isLower(c) || isUpper(c) || isDigit(c) || c == '_' || c == '.'; });
}

// Stand-ins that documentation writes where a value would go: "xxxx", "<token>", "${VAR}",
// "your-api-key-here", "changeme", "password_from_env", and the documented example keys
// ("...EXAMPLE", "...EXAMPLEKEY"). Every labelled form asks this one rule.
bool looksLikePlaceholder(std::string_view value) {
    if (value.empty() || std::string_view("$<{[%\\").find(value.front()) != std::string_view::npos)
        return true;
    for (std::string_view mark : {"${", "$(", "{{", "\\"})
        if (value.find(mark) != std::string_view::npos) return true;
    if (value.find('<') != std::string_view::npos && value.find('>') != std::string_view::npos) return true;
    if (isCall(value)) return true;
    if (std::all_of(value.begin(), value.end(), [&](char c) { return c == value.front(); })) return true;
    const std::string lower = asciiLowercased(value);
    static constexpr std::array<std::string_view, 17> marks = {
        "xxxx",  "****",  "...",    "\u2026", "your", "example", "changeme", "placeholder", "redacted",
        "dummy", "passw", "secret", "token",  "here", "replace", "insert",   "sample"};
    for (std::string_view mark : marks)
        if (lower.find(mark) != std::string::npos) return true;
    return false;
}

// A reference to a value elsewhere rather than a value: process.env.DB_PASSWORD,
// settings.SECRET_KEY.
bool isDottedName(std::string_view value) {
    if (value.find('.') == std::string_view::npos) return false;
    bool pieceStart = true;
    for (char c : value) {
        if (c == '.') {
            if (pieceStart) return false;
            pieceStart = true;
        } else if (isLower(c) || isUpper(c) || c == '_' || (!pieceStart && isDigit(c))) {
            pieceStart = false;
        } else {
            return false;
        }
    }
    return !pieceStart;
}

// Whether an assigned value looks chosen rather than a word: eight characters or more, letters
// with a digit or a symbol, or a long mixed-case run as random tokens are.
bool isNonTrivialValue(std::string_view value) {
    if (value.size() < 8 || looksLikePlaceholder(value) || isDottedName(value)) return false;
    bool lower = false, upper = false, digit = false, symbol = false;
    for (char c : value) {
        lower |= isLower(c);
        upper |= isUpper(c);
        digit |= isDigit(c);
        symbol |= !isLower(c) && !isUpper(c) && !isDigit(c) && c != '_' && c != '-' && c != '.';
    }
    return ((lower || upper) && (digit || symbol)) || (lower && upper && value.size() >= 16);
}

bool assignedValueIsSecret(std::string_view text, const Regex::Match& match) {
    return isNonTrivialValue(match.group(text, 1));
}

// A value the label names a secret; only a stand-in is served.
bool labelledValueIsSecret(std::string_view text, const Regex::Match& match) {
    return !looksLikePlaceholder(match.group(text, 1));
}

// A credential of an HTTP header or a command line: long enough and no stand-in.
bool credentialIsSecret(std::string_view text, const Regex::Match& match) {
    const std::string_view value = match.group(text, match.groups.size() - 1);
    return value.size() >= 6 && !looksLikePlaceholder(value);
}

// AWS documents its examples with key ids ending in "EXAMPLE".
bool keyIdIsSecret(std::string_view text, const Regex::Match& match) {
    return match.group(text, 0).find("EXAMPLE") == std::string_view::npos;
}

// Documentation spells its example URLs "user:...@" or "username:...@"; a real URL names a
// real account.
bool urlPasswordIsSecret(std::string_view text, const Regex::Match& match) {
    const std::string_view user = match.group(text, 1);
    const std::string_view password = match.group(text, 2);
    const std::string lowerUser = asciiLowercased(user);
    if (lowerUser == "user" || lowerUser == "username" || lowerUser == "name") return false;
    return password.size() >= 6 && password != user && !looksLikePlaceholder(password);
}

// Keys are random: some piece between "-" and "_" of eight characters or more mixes letters
// with digits or letter cases. A slug ("sk-learn-tutorial-for-beginners-2024") is lower-case
// words and numbers joined by hyphens.
bool keyBodyIsRandom(std::string_view text, const Regex::Match& match) {
    const std::string_view body = match.group(text, 1);
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find_first_of("-_", start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view piece = body.substr(start, end - start);
        const bool allLower = std::all_of(piece.begin(), piece.end(), isLower);
        const bool allDigits = std::all_of(piece.begin(), piece.end(), isDigit);
        if (piece.size() >= 8 && !allLower && !allDigits) return true;
        start = end + 1;
    }
    return false;
}

// Marks a pattern whose required texts are compared without regard to ASCII letter case; they
// are written in lower case.
constexpr bool anyCase = true;

struct PatternSource {
    const char* pattern;
    std::vector<std::string_view> anyOf;
    bool (*accepts)(std::string_view, const Regex::Match&) = nullptr;
    bool anyCase = false;
};

const PatternSource sources[] = {
    // Issuer key forms.
    {KEY_START "sk-([A-Za-z0-9_-]{20,}+)", {"sk-"}, keyBodyIsRandom}, // chat-service secret key
    {KEY_START "AKIA[0-9A-Z]{16}", {"AKIA"}, keyIdIsSecret},          // AWS access key id
    {KEY_START "gh[pousr]_[A-Za-z0-9]{30,}",
     {"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}},                         // GitHub token, classic kinds
    {KEY_START "github_pat_[A-Za-z0-9_]{30,}", {"github_pat_"}},        // GitHub fine-grained token
    {KEY_START "xox[baprs]-[A-Za-z0-9-]{10,}", {"xox"}},                // Slack token
    {KEY_START "AIza[0-9A-Za-z_-]{35}", {"AIza"}},                      // Google API key
    {"-----BEGIN [A-Z ]*PRIVATE KEY(?: BLOCK)?-----", {"-----BEGIN "}}, // PEM and OpenPGP
    {"Private-Lines:[ \\t]*[0-9]+\\r?\\n[A-Za-z0-9+/=]{16}", {"Private-Lines:"}}, // PuTTY key file
    {jsonWebToken, {".eyJ"}},
    {labelledSecret, {"api", "secret", "access", "passw", "密码", "密钥"}, labelledValueIsSecret, anyCase},
    // Cloud access key pairs: temporary AWS ids, Alibaba Cloud, Tencent Cloud, Google OAuth
    // client secrets, the AWS secret half and Azure storage account keys.
    {KEY_START "(?:ASIA[0-9A-Z]{16}|LTAI[0-9A-Za-z]{12,20}|AKID[0-9A-Za-z]{32}|GOCSPX-[0-9A-Za-z_-]{28})",
     {"ASIA", "LTAI", "AKID", "GOCSPX-"}},
    {"[Ss][Ee][Cc][Rr][Ee][Tt]_?[Aa][Cc][Cc][Ee][Ss][Ss]_?[Kk][Ee][Yy]['\"]?[ \\t]{0,4}+[:=][ "
     "\\t]{0,4}+['\"]?"
     "([A-Za-z0-9/+=]{40})",
     {"secret"},
     labelledValueIsSecret,
     anyCase},
    {"AccountKey=[A-Za-z0-9+/]{86}==", {"AccountKey="}},
    // Payment services: Stripe secret, restricted and webhook keys, Square, Braintree.
    {KEY_START
     "(?:[sr]k_(?:live|test)_[0-9A-Za-z]{24,}|whsec_[0-9A-Za-z]{32,}|sq0(?:atp|csp)-[0-9A-Za-z_-]{22,}"
     "|access_token\\$production\\$[0-9a-z]{16}\\$[0-9a-f]{32})",
     {"k_live_", "k_test_", "whsec_", "sq0", "access_token$production$"}},
    // Chat services: Telegram and Discord bot tokens, Slack and Discord webhooks.
    {"(?<![0-9])[0-9]{8,10}:AA[0-9A-Za-z_-]{33}", {":AA"}},
    {"(?<![A-Za-z0-9_-])[MNO][A-Za-z0-9_-]{23,25}\\.[A-Za-z0-9_-]{6}\\.[A-Za-z0-9_-]{27,}", {"."}},
    {"hooks\\.slack\\.com/services/T[A-Z0-9]{8,}/B[A-Z0-9]{8,}/[A-Za-z0-9]{24}", {"hooks.slack.com/"}},
    {"discord(?:app)?\\.com/api/webhooks/[0-9]{17,20}/[A-Za-z0-9_-]{60,}", {"/api/webhooks/"}},
    // Developer platforms: GitLab, npm, Hugging Face, SendGrid.
    {KEY_START "(?:glpat-[0-9A-Za-z_-]{20}|npm_[A-Za-z0-9]{36}|hf_[A-Za-z]{34}|SG\\.[A-Za-z0-9_-]{22}\\."
               "[A-Za-z0-9_-]{43})",
     {"glpat-", "npm_", "hf_", "SG."}},
    {urlWithPassword, {"://"}, urlPasswordIsSecret},
    {secretAssignment, {"secret", "token", "pass", "api"}, assignedValueIsSecret, anyCase},
    {chineseLabelledPassword, {"密码", "密钥", "口令"}, assignedValueIsSecret},
    {authorizationHeader, {"authorization"}, credentialIsSecret, anyCase},
    {commandLineUser, {"-u", "--user"}, urlPasswordIsSecret},
    {commandLinePassword, {"sshpass", "mysql", "mariadb"}, credentialIsSecret},
    // A registry login in a container tool's configuration: "auth" holds base64 of user:password.
    {"\"auth\"[ \\t]{0,4}+:[ \\t]{0,4}+\"([A-Za-z0-9+/]{12,}+={0,2})\"", {"\"auth\""}, credentialIsSecret},
};

std::vector<SensitiveContent::Pattern> compileAll() {
    std::vector<SensitiveContent::Pattern> compiled;
    for (const PatternSource& source : sources) {
        try {
            compiled.push_back({Regex(source.pattern), source.anyOf, source.anyCase, source.accepts});
        } catch (const std::invalid_argument&) {
            // A pattern that does not compile is skipped; the others still guard.
        }
    }
    return compiled;
}

} // namespace

const std::vector<SensitiveContent::Pattern>& SensitiveContent::patterns() {
    static const std::vector<Pattern> compiled = compileAll();
    return compiled;
}

bool SensitiveContent::containsSecrets(std::string_view text) {
    if (text.empty()) return false;
    std::optional<std::string> lowered; // made once, for the first pattern that needs it
    auto holdsAny = [&](const Pattern& pattern) {
        std::string_view haystack = text;
        if (pattern.anyCase) {
            if (!lowered) lowered = asciiLowercased(text);
            haystack = *lowered;
        }
        return pattern.anyOf.empty() ||
               std::any_of(pattern.anyOf.begin(), pattern.anyOf.end(), [&](std::string_view needle) {
                   return haystack.find(needle) != std::string_view::npos;
               });
    };
    for (const Pattern& pattern : patterns()) {
        if (!holdsAny(pattern)) continue;
        const bool found = pattern.accepts ? pattern.regex.anyMatch(text,
                                                                    [&](const Regex::Match& match) {
                                                                        return pattern.accepts(text, match);
                                                                    })
                                           : pattern.regex.search(text);
        if (found) return true;
    }
    return false;
}

} // namespace quillet
