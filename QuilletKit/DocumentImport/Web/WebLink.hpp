// Web links as the user pastes, drops or types them: the canonical form that tells two links to
// the same page apart from cosmetic differences (fragment, tracking parameters, letter case of
// scheme and host), a short label for lists, and the http and https links found in free text.
// Everything here is pure; a link that cannot be taken apart is passed through unchanged.
#pragma once

#include "DocumentImport/Web/Url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillet::WebLink {

// Query parameters (lower case) that never take part in a link's identity; every parameter
// whose name begins with "utm_" is dropped as well.
const std::unordered_set<std::string_view>& trackingParameters();
// Characters cut from the end of a link written in prose.
const std::unordered_set<char32_t>& trailing();

// Fragment and tracking parameters removed, scheme and host lower-cased, an empty path made
// "/"; port, path, the other parameters and their escapes stay exactly as written.
Url normalized(const Url& url);
// Host without "www." (and the path unless it is "/"), at most 36 characters with an ellipsis.
std::string displayName(const Url& url);
// The http and https links of the text in order of first appearance, each page once (compared
// by normalized form), as written apart from trailing punctuation.
std::vector<Url> links(std::string_view text);
// The trimmed link when its scheme is http or https, otherwise none.
std::optional<Url> web(std::string_view address);
std::optional<Url> web(const Url& url);
// The address without the trailing punctuation of prose.
Url trimmed(const Url& url);

} // namespace quillet::WebLink
