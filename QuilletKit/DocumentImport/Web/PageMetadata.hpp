// Title, site name, author, publication date and canonical address of a parsed web page, read
// from its meta tags, its JSON-LD blocks, the site rule's selectors and its own headings in
// fixed orders of preference. Reading never fails: what cannot be used stays absent. Dates are
// always "YYYY-MM-DD"; a canonical address is kept only on the page's own host.
#pragma once

#include "DocumentImport/HTML/HTMLNode.hpp"
#include "DocumentImport/Web/SiteRules.hpp"
#include "DocumentImport/Web/Url.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct PageMetadata {
    std::optional<std::string> title;
    std::optional<std::string> site;
    std::optional<std::string> author;
    std::optional<std::string> published;
    std::optional<Url> canonical;

    bool operator==(const PageMetadata&) const = default;

    static PageMetadata read(const HTMLNode& root, const Url& url, const SiteRule* rule);
    // The title without a trailing site-name part.
    static std::string cleanTitle(std::string_view title, const std::optional<std::string>& site);
    // "YYYY-MM-DD" from a text that starts with a four-digit year, a month and a day.
    static std::optional<std::string> normalizedDate(std::string_view text);
};

} // namespace quillet
