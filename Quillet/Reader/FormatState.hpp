// The format state the page reports for its selection: the block styles and the inline styles
// in effect, by the page's style names.
#pragma once

#include <set>
#include <string>

namespace quillet {

struct FormatState {
    std::set<std::string> blocks;
    std::set<std::string> inlines;
    bool operator==(const FormatState&) const = default;
};

} // namespace quillet
