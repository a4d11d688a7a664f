/*
 * Wraps ICU's regex engine so callers work with UTF-8 bytes throughout. A compiled pattern is kept
 * for the life of the object, and each search opens a UText over the caller's bytes and runs a
 * fresh matcher on it, so const searches share no matching state. Results are copied out as byte
 * ranges, which mean something only together with the text that was searched. Replacement builds
 * on the list of all matches.
 */
#include "Platform/Regex.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace quillet {
namespace {

// The header's option bits are its own, so each is translated here and the header needs no ICU
// flag definitions.
uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::anchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & Regex::dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & Regex::allowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    return flags;
}

// A matcher over a UTF-8 text; native indexes are byte offsets.
struct Search {
    // Owned and closed by the destructor. It points into the caller's bytes, which must outlive
    // the search.
    UText* text = nullptr;
    // Null when setup failed; every search checks this before using it.
    std::unique_ptr<icu::RegexMatcher> matcher;

    Search(const icu::RegexPattern& pattern, std::string_view input, int32_t stepLimit) {
        UErrorCode status = U_ZERO_ERROR;
        text = utext_openUTF8(nullptr, input.data(), static_cast<int64_t>(input.size()), &status);
        matcher.reset(pattern.matcher(status));
        if (U_FAILURE(status) || !matcher) {
            matcher.reset();
            return;
        }
        matcher->reset(text);
        // Running out of steps makes find or matches fail through its status, which the searches
        // treat as no further match.
        if (stepLimit > 0) matcher->setTimeLimit(stepLimit, status);
    }
    ~Search() { utext_close(text); }

    // Valid only right after a successful find. Group 0 is stored first and is set, which
    // Match::range relies on.
    Regex::Match current() const {
        Regex::Match match;
        UErrorCode status = U_ZERO_ERROR;
        int32_t count = matcher->groupCount();
        for (int32_t g = 0; g <= count; ++g) {
            int64_t start = matcher->start64(g, status);
            int64_t end = matcher->end64(g, status);
            // A group that took no part has start -1 and keeps an empty slot, so indexes still
            // equal group numbers: (a)|(b) on "b" gives 0..1, nothing, 0..1.
            if (U_FAILURE(status) || start < 0) {
                status = U_ZERO_ERROR;
                match.groups.emplace_back(std::nullopt);
            } else {
                match.groups.emplace_back(
                    Regex::Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)});
            }
        }
        return match;
    }
};

} // namespace

// The text must be the one that was searched, since the stored offsets are applied to it unchecked
// against its contents.
std::string_view Regex::Match::group(std::string_view text, std::size_t index) const {
    if (index >= groups.size() || !groups[index]) return {};
    return text.substr(groups[index]->location, groups[index]->length);
}

Regex::Regex(std::string_view pattern, unsigned options) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    pattern_.reset(icu::RegexPattern::compile(source, icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !pattern_)
        throw std::invalid_argument("invalid regular expression: " + std::string(pattern));
}

// Defined here because the header only forward-declares RegexPattern, and unique_ptr needs the
// complete type to delete it. A moved-from Regex has no pattern and must not be searched.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, std::size_t from) const {
    Search search(*pattern_, text, stepLimit_);
    // A start equal to the text's size is allowed, since a pattern such as $ can match the empty
    // end.
    if (!search.matcher || from > text.size()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (!search.matcher->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) return std::nullopt;
    return search.current();
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> matches;
    Search search(*pattern_, text, stepLimit_);
    if (!search.matcher) return matches;
    UErrorCode status = U_ZERO_ERROR;
    // Each find goes on from the previous match, and ICU steps forward after an empty one, so the
    // loop ends. Matches found before an error or the step limit are kept.
    while (search.matcher->find(status) && U_SUCCESS(status))
        matches.push_back(search.current());
    return matches;
}

bool Regex::anyMatch(std::string_view text, const std::function<bool(const Match&)>& accepts) const {
    Search search(*pattern_, text, stepLimit_);
    if (!search.matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    while (search.matcher->find(status) && U_SUCCESS(status))
        if (accepts(search.current())) return true;
    return false;
}

bool Regex::fullMatch(std::string_view text) const {
    Search search(*pattern_, text, stepLimit_);
    if (!search.matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The pattern must span the whole text: b+ accepts "bb" but not "abb".
    return search.matcher->matches(status) && U_SUCCESS(status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
    std::string out;
    std::size_t last = 0;
    for (const Match& match : allMatches(text)) {
        // Copies the untouched text since the previous match. With \d and <$0> on "a1b2", the
        // second match is at 3 and last is 2, so "b" goes between "<1>" and "<2>".
        out.append(text.substr(last, match.range().location - last));
        for (std::size_t i = 0; i < replacementTemplate.size(); ++i) {
            char c = replacementTemplate[i];
            // The escaped character is copied as it stands, so it cannot start a group reference;
            // a lone backslash at the end is literal.
            if (c == '\\' && i + 1 < replacementTemplate.size()) {
                out.push_back(replacementTemplate[++i]);
            } else if (c == '$' && i + 1 < replacementTemplate.size() && replacementTemplate[i + 1] >= '0' &&
                       replacementTemplate[i + 1] <= '9') {
                std::size_t index = 0;
                // Further digits are taken only while the number still names a group: with two
                // groups, "$12" is group 1 followed by a literal 2.
                while (i + 1 < replacementTemplate.size() && replacementTemplate[i + 1] >= '0' &&
                       replacementTemplate[i + 1] <= '9' &&
                       index * 10 + (replacementTemplate[i + 1] - '0') < match.groups.size())
                    index = index * 10 + static_cast<std::size_t>(replacementTemplate[++i] - '0');
                out.append(match.group(text, index));
            } else {
                out.push_back(c);
            }
        }
        last = match.range().end();
    }
    out.append(text.substr(last));
    return out;
}

} // namespace quillet
