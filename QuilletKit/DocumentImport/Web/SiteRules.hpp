// The built-in clipping rules of nine sites: where the article, title and author sit on their
// pages, what to delete first, and for the code-hosting site a rewrite of file pages to their
// raw text. The host names are a setting kept in one table (`SiteHosts`) that tests replace;
// selectors and rule order are fixed, and the column host must stay ahead of its parent domain
// because lookup takes the first match. Tables are built once and never change.
#pragma once

#include "DocumentImport/Web/Url.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillet {

struct SiteRule {
    std::vector<std::string> hosts; // lower case; subdomains match too
    std::vector<std::string> content;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::vector<std::string> remove;
    std::optional<Url> (*rewrite)(const Url&) = nullptr; // the link to fetch instead, if any

    bool operator==(const SiteRule&) const = default;
};

// The host of each rule in table order, and the code-hosting site's raw-content host.
struct SiteHosts {
    std::array<std::string, 9> rules;
    std::string raw;

    static const SiteHosts& builtIn();
};

namespace SiteRules {

// The nine rules with the built-in hosts.
const std::vector<SiteRule>& all();
// The same rules for other hosts (tests point them at their own names).
std::vector<SiteRule> make(const SiteHosts& hosts);

// The first rule whose host equals the link's host (lower-cased) or is a dot-separated suffix
// of it; none for a link without a host.
std::optional<SiteRule> rule(const Url& url);
std::optional<SiteRule> rule(const Url& url, const std::vector<SiteRule>& rules);

// A repository file page (owner/repo/blob/ref/path of a text or Markdown file) as the https
// address of its raw text; none for every other page. Query and fragment are dropped.
std::optional<Url> githubRaw(const Url& url);
std::optional<Url> githubRaw(const Url& url, const std::string& rawHost);

} // namespace SiteRules

} // namespace quillet
