// What the library indexes: the roots, the path rules inside them and the import filter.
// The application hands one to the library service at construction and on every change;
// the service works with its normalized form.
#pragma once

#include "LibraryCore/Models/ImportFilter.hpp"
#include "LibraryCore/Models/ScanRules.hpp"

#include <string>
#include <vector>

namespace quillet {

struct LibraryConfiguration {
    std::vector<std::string> roots; // absolute folder paths
    ScanRules rules;
    ImportFilter filter;

    // Roots resolved to canonical paths (symbolic links, "." and ".." resolved); roots that do
    // not resolve to an existing folder, repeats, and roots inside another root are dropped.
    // Order is kept. Touches the file system.
    LibraryConfiguration normalized() const;

    bool operator==(const LibraryConfiguration&) const = default;
};

} // namespace quillet
