// The arguments that follow the command word, split into positional words, valued options
// ("--limit", "--days", "--assets", each taking the next argument whatever it looks like) and
// flags (every other argument beginning with "--"). Names are compared exactly: "--limit=5"
// is an ignored flag and "-n" a positional word.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillet::QuilletCLI {

struct Options {
    // A usage error ends the tool with status 2.
    class UsageError : public std::runtime_error {
    public:
        explicit UsageError(const std::string& message) : std::runtime_error(message) {}
        std::string message() const { return what(); }
    };

    std::vector<std::string> positional;
    std::map<std::string, std::string> values; // a later occurrence replaces an earlier one
    std::set<std::string> flags;

    explicit Options(const std::vector<std::string>& arguments);

    // The positional words joined with single spaces and trimmed of spaces; throws a
    // UsageError naming `what` when nothing is left.
    std::string text(const std::string& what) const;
    // The option's decimal value raised to at least 1, or `fallback` when the option is
    // missing, empty or not a decimal integer. There is no upper bound.
    int64_t integer(const std::string& name, int64_t fallback) const;
    bool has(const std::string& flag) const { return flags.contains(flag); }
};

} // namespace quillet::QuilletCLI
