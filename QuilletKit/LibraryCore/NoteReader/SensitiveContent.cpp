#include "LibraryCore/NoteReader/SensitiveContent.hpp"

#include "Platform/Regex.hpp"

namespace quillet {
namespace {

// A JSON Web Token has three base64url parts; the first two begin with "eyJ" (an encoded
// `{"`). Tried at every occurrence of "eyJ", a run such as "eyJeyJeyJ..." would rescan the
// rest of the run from each one. Since the first part's characters never include ".", the
// earliest "eyJ" of a run of base64url characters always gives the longest first part, so
// the search starts only where a run starts, commits to the run's first "eyJ" (atomic
// group) and takes each part possessively: the same texts match, in linear time.
constexpr const char* jsonWebToken = "(?<![A-Za-z0-9_-])(?>[A-Za-z0-9_-]*?eyJ)[A-Za-z0-9_-]{10,}+"
                                     "\\.eyJ[A-Za-z0-9_-]{10,}+\\.[A-Za-z0-9_-]{10}";

struct PatternSource {
    const char* pattern;
    unsigned options;
};

const PatternSource sources[] = {
    {"sk-[A-Za-z0-9_-]{20,}", Regex::none},              // chat-service secret key
    {"AKIA[0-9A-Z]{16}", Regex::none},                   // AWS access key id
    {"gh[pousr]_[A-Za-z0-9]{30,}", Regex::none},         // GitHub token, classic kinds
    {"github_pat_[A-Za-z0-9_]{30,}", Regex::none},       // GitHub fine-grained token
    {"xox[baprs]-[A-Za-z0-9-]{10,}", Regex::none},       // Slack token
    {"AIza[0-9A-Za-z_-]{35}", Regex::none},              // Google API key
    {"-----BEGIN [A-Z ]*PRIVATE KEY-----", Regex::none}, // PEM private-key block
    {jsonWebToken, Regex::none},                         // JSON Web Token
    {"(?:api[_-]?key|secret|access[_-]?token|password|passwd|密码|密钥)\\s*[:=：]\\s*['\"]?"
     "[A-Za-z0-9_\\-+/=]{12,}",
     Regex::caseInsensitive}, // labelled secret
};

std::vector<Regex> compileAll() {
    std::vector<Regex> compiled;
    for (const PatternSource& source : sources) {
        try {
            compiled.emplace_back(source.pattern, source.options);
        } catch (const std::invalid_argument&) {
            // A pattern that does not compile is skipped; the others still guard.
        }
    }
    return compiled;
}

} // namespace

const std::vector<Regex>& SensitiveContent::patterns() {
    static const std::vector<Regex> compiled = compileAll();
    return compiled;
}

bool SensitiveContent::containsSecrets(std::string_view text) {
    if (text.empty()) return false;
    for (const Regex& pattern : patterns())
        if (pattern.search(text)) return true;
    return false;
}

} // namespace quillet
