// The user's path and name patterns: folders not to enter, folders to enter although
// excluded or hidden, and folders whose documents are dependencies. Stored by the application
// as JSON under "scan.rules"; compiled by ScanRuleMatcher.
#pragma once

#include "LibraryCore/Models/JSONCoding.hpp"

#include <string>
#include <vector>

namespace quillet {

struct ScanRules {
    std::vector<std::string> excluded;
    std::vector<std::string> included;
    std::vector<std::string> dependencies;

    // The rules a new library starts with.
    static const ScanRules& defaultRules();

    bool operator==(const ScanRules&) const = default;
};

void to_json(JSON& json, const ScanRules& rules);
// All three keys are required; a missing key or a non-string element throws DecodingError.
void from_json(const JSON& json, ScanRules& rules);

} // namespace quillet
