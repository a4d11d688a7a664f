/*
 * Sorts the words after the command into values, flags and positional words in one pass, then
 * answers typed questions about them. Unknown flags are stored without complaint; a UsageError
 * arises only when text() finds no words.
 */
#include "QuilletCLI/Options.hpp"

#include "LibraryCore/NoteReader/ArgumentText.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet::QuilletCLI {
namespace {

const std::set<std::string>& valuedOptions() {
    static const std::set<std::string> names = {"--limit", "--days", "--assets"};
    return names;
}

} // namespace

Options::Options(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A valued option in last place has nothing to take, so it falls through and is kept as a
        // flag; integer() then returns the fallback.
        if (valuedOptions().contains(argument) && index + 1 < arguments.size()) {
            values[argument] = arguments[++index];
        } else if (argument.starts_with("--")) {
            flags.insert(argument);
        } else {
            positional.push_back(argument);
        }
    }
}

std::string Options::text(const std::string& what) const {
    std::string joined;
    for (std::size_t index = 0; index < positional.size(); ++index) {
        if (index > 0) joined += ' ';
        joined += positional[index];
    }
    std::string trimmed(unicode::trimmedSpacesAndTabs(joined));
    if (trimmed.empty()) throw UsageError("缺少" + what + "。用 quillet help 查看用法");
    return trimmed;
}

int64_t Options::integer(const std::string& name, int64_t fallback) const {
    auto found = values.find(name);
    if (found == values.end() || found->second.empty()) return fallback;
    auto value = parseDecimalInteger(found->second);
    if (!value) return fallback;
    // Zero and negative numbers become 1, so "--limit 0" asks for one result and not for none.
    return std::max<int64_t>(*value, 1);
}

} // namespace quillet::QuilletCLI
