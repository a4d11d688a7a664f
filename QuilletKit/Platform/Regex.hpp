// Regular expressions with the semantics of ICU's RegexMatcher (the same syntax and matching
// rules the platform's regular-expression class uses). Patterns compile once and may be
// shared across threads; each search makes its own matcher. Ranges are UTF-8 byte offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace quillet {

class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        anchorsMatchLines = 1u << 1, // ^ and $ at every line
        dotMatchesLineSeparators = 1u << 2,
        allowCommentsAndWhitespace = 1u << 3,
    };

    struct Range {
        std::size_t location = 0;
        std::size_t length = 0;
        std::size_t end() const { return location + length; }
    };

    struct Match {
        std::vector<std::optional<Range>> groups; // group 0 is the whole match
        const Range& range() const { return *groups[0]; }
        // The text of a group, or an empty view when the group did not take part.
        std::string_view group(std::string_view text, std::size_t index) const;
    };

    // Throws std::invalid_argument when the pattern does not compile.
    explicit Regex(std::string_view pattern, unsigned options = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // Stops a pathological search after about this many matcher steps (ICU's time limit,
    // in units of its internal steps); 0 means no limit. A search that hits it finds nothing.
    void setStepLimit(int32_t limit) { stepLimit_ = limit; }

    std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
    std::vector<Match> allMatches(std::string_view text) const;
    // Whether some match, taken left to right without overlap, passes `accepts`; stops at the
    // first that does.
    bool anyMatch(std::string_view text, const std::function<bool(const Match&)>& accepts) const;
    bool search(std::string_view text) const { return firstMatch(text).has_value(); }
    bool fullMatch(std::string_view text) const;
    // Replaces every match with the template, in which "$1" names a group and "\$" a dollar.
    std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
    int32_t stepLimit_ = 0;
};

} // namespace quillet
