#include "LibraryCore/NoteReader/SensitiveContent.hpp"

namespace quillet {
namespace {

// A JSON Web Token has three base64url parts; the first two begin with "eyJ" (an encoded
// `{"`). Tried at every occurrence of "eyJ", a run such as "eyJeyJeyJ..." would rescan the
// rest of the run from each one: minutes for 100 KB. Since the first part's characters never
// include ".", the earliest "eyJ" of a run of base64url characters always gives the longest
// first part, so the search starts only where a run starts, commits to the run's first "eyJ"
// (atomic group) and takes each part possessively: the same texts match, in linear time.
constexpr const char* jsonWebToken = "(?:^|[^A-Za-z0-9_-])(?>[A-Za-z0-9_-]*?eyJ)[A-Za-z0-9_-]{10,}+"
                                     "\\.eyJ[A-Za-z0-9_-]{10,}+\\.[A-Za-z0-9_-]{10}";

// The labels ignore ASCII letter case. They are spelled with explicit letter classes rather
// than the case-insensitive flag: the engine then scans for the labels' first letters instead
// of folding the case of every character, four times faster on a large body.
constexpr const char* labelledSecret = "(?:[Aa][Pp][Ii][_-]?[Kk][Ee][Yy]|[Ss][Ee][Cc][Rr][Ee][Tt]"
                                       "|[Aa][Cc][Cc][Ee][Ss][Ss][_-]?[Tt][Oo][Kk][Ee][Nn]"
                                       "|[Pp][Aa][Ss][Ss][Ww][Oo][Rr][Dd]|[Pp][Aa][Ss][Ss][Ww][Dd]|密码|密钥)"
                                       "\\s*[:=：]\\s*['\"]?[A-Za-z0-9_\\-+/=]{12,}";

struct PatternSource {
    const char* pattern;
    unsigned options;
    std::string_view requiredText;
};

const PatternSource sources[] = {
    {"sk-[A-Za-z0-9_-]{20,}", Regex::none, "sk-"},                // chat-service secret key
    {"AKIA[0-9A-Z]{16}", Regex::none, "AKIA"},                    // AWS access key id
    {"gh[pousr]_[A-Za-z0-9]{30,}", Regex::none, "gh"},            // GitHub token, classic kinds
    {"github_pat_[A-Za-z0-9_]{30,}", Regex::none, "github_pat_"}, // GitHub fine-grained token
    {"xox[baprs]-[A-Za-z0-9-]{10,}", Regex::none, "xox"},         // Slack token
    {"AIza[0-9A-Za-z_-]{35}", Regex::none, "AIza"},               // Google API key
    {"-----BEGIN [A-Z ]*PRIVATE KEY-----", Regex::none, "-----BEGIN "},
    {jsonWebToken, Regex::none, ".eyJ"},
    {labelledSecret, Regex::none, ""},
};

std::vector<SensitiveContent::Pattern> compileAll() {
    std::vector<SensitiveContent::Pattern> compiled;
    for (const PatternSource& source : sources) {
        try {
            compiled.push_back({Regex(source.pattern, source.options), source.requiredText});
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
    for (const Pattern& pattern : patterns()) {
        if (!pattern.requiredText.empty() && text.find(pattern.requiredText) == std::string_view::npos)
            continue;
        if (pattern.regex.search(text)) return true;
    }
    return false;
}

} // namespace quillet
