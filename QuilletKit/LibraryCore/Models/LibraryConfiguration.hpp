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

    // Roots resolved to canonical paths (symbolic links, "." and ".." resolved); repeats, roots
    // inside another root, and roots that are something other than a folder are dropped. A root
    // that is missing right now stays (spelled through its nearest existing parent): the
    // documents under an unmounted drive or a folder renamed away are kept until it is back.
    // Order is kept. Touches the file system.
    LibraryConfiguration normalized() const;

    bool operator==(const LibraryConfiguration&) const = default;
};

} // namespace quillet
