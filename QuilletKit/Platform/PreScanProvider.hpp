// A quick first list of the Markdown files below some folders, from whatever index of the file
// system the desktop keeps, offered before the full scan walks the folders itself. Linux
// desktops keep no index the library may rely on, so the default provider has no source: the
// walk does all the work and the scan reports no pre-scan counts at all.
// Paths come back unfiltered: the caller applies its own rules.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace quillet {

class PreScanProvider {
public:
    virtual ~PreScanProvider() = default;

    // Files below `scopes` whose names end in one of the Markdown extensions (any letter
    // case). Returns what it gathered within `timeout`; never fails.
    virtual std::vector<std::string> markdownPaths(const std::vector<std::string>& scopes,
                                                   std::chrono::milliseconds timeout) = 0;
    // False when there is no index behind the provider: nothing is asked and nothing counted.
    virtual bool hasSource() const { return true; }

    // The provider without a source.
    static std::shared_ptr<PreScanProvider> none();
};

} // namespace quillet
