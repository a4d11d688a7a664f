/*
 * Picks the clipping rule for a link by its host and turns repository file pages into raw-text
 * addresses. `make` joins each host of a `SiteHosts` table by index to fixed selectors, `all`
 * keeps the list made from the built-in hosts, and `rule` walks a list in order and returns a copy
 * of the first match. The one-argument overloads only supply the built-in table to the
 * two-argument ones, which hold the logic. The rewrite in a rule is a plain function pointer, null
 * for a site whose pages are fetched as they are.
 */
#include "DocumentImport/Web/SiteRules.hpp"

#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <string_view>

namespace quillet {

const SiteHosts& SiteHosts::builtIn() {
    static const SiteHosts hosts{
        {"mp.weixin.qq.com", "github.com", "zhuanlan.zhihu.com", "zhihu.com", "blog.csdn.net", "juejin.cn",
         "sspai.com", "cnblogs.com", "developer.apple.com"},
        "raw.githubusercontent.com",
    };
    return hosts;
}

namespace SiteRules {

namespace {

std::vector<std::string> pathPieces(const std::string& path) {
    const std::optional<std::string> decoded = Url::percentDecoded(path);
    // Falls back to the undecoded path when an escape is malformed. Both arms are `const
    // std::string` lvalues, so the view points at `decoded` or `path` and not at a temporary.
    const std::string_view text = decoded ? *decoded : path;
    std::vector<std::string> pieces;
    // The pieces are copied because the views may point into `decoded`, which ends with this call.
    for (const std::string_view piece : split(text, '/', EmptyPieces::dropped))
        pieces.emplace_back(piece);
    return pieces;
}

std::string lowercasedExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".md" gives nothing, "a.MD" gives "md".
    if (dot == std::string::npos || dot == 0) return {};
    return unicode::lowercased(std::string_view(name).substr(dot + 1));
}

} // namespace

std::vector<SiteRule> make(const SiteHosts& hosts) {
    const auto& h = hosts.rules;
    return {
        {{h[0]},
         {"#js_content"},
         "#activity-name",
         "#js_name",
         {"#js_pc_qr_code", ".qr_code_pc", "#js_tags", ".rich_media_tool", "#js_profile_qrcode"},
         nullptr},
        {{h[1]}, {"article.markdown-body"}, "h1.heading-element", std::nullopt, {}, &githubRaw},
        {{h[2]}, {".Post-RichText", ".RichText"}, ".Post-Title", std::nullopt, {}, nullptr},
        {{h[3]}, {".RichContent-inner", ".RichText"}, ".QuestionHeader-title", std::nullopt, {}, nullptr},
        {{h[4]},
         {"#content_views"},
         ".title-article",
         std::nullopt,
         {".hide-article-box", ".recommend-box", ".more-toolbox"},
         nullptr},
        {{h[5]}, {".article-content", ".markdown-body"}, ".article-title", std::nullopt, {}, nullptr},
        {{h[6]}, {".article-body", ".wangEditor-txt"}, std::nullopt, std::nullopt, {}, nullptr},
        {{h[7]}, {"#cnblogs_post_body"}, ".postTitle", std::nullopt, {}, nullptr},
        {{h[8]}, {"main"}, std::nullopt, std::nullopt, {".hierarchy", ".documentation-hero-filter"}, nullptr},
    };
}

const std::vector<SiteRule>& all() {
    static const std::vector<SiteRule> rules = make(SiteHosts::builtIn());
    return rules;
}

std::optional<SiteRule> rule(const Url& url) {
    return rule(url, all());
}

std::optional<SiteRule> rule(const Url& url, const std::vector<SiteRule>& rules) {
    if (!url.authority || url.authority->host.empty()) return std::nullopt;
    const std::string host = unicode::lowercased(url.authority->host);
    // A longer host must have a dot just before the suffix: "gist.github.com" matches
    // "github.com", "notgithub.com" does not. The size test runs first so that the index cannot
    // wrap below zero.
    for (const SiteRule& candidate : rules)
        for (const std::string& ruleHost : candidate.hosts)
            if (host == ruleHost || (host.size() > ruleHost.size() && host.ends_with(ruleHost) &&
                                     host[host.size() - ruleHost.size() - 1] == '.'))
                return candidate;
    return std::nullopt;
}

std::optional<Url> githubRaw(const Url& url) {
    return githubRaw(url, SiteHosts::builtIn().raw);
}

std::optional<Url> githubRaw(const Url& url, const std::string& rawHost) {
    const std::vector<std::string> pieces = pathPieces(url.path);
    // Five pieces are the least that name a file: "/o/r/blob/main" has four and is refused.
    if (pieces.size() < 5 || pieces[2] != "blob") return std::nullopt;
    const std::string extension = lowercasedExtension(pieces.back());
    if (extension != "md" && extension != "markdown" && extension != "txt" && extension != "mdown")
        return std::nullopt;
    std::string path;
    // Leaves out "blob" and encodes each decoded piece again: "/o/r/blob/main/a b.md" becomes
    // "/o/r/main/a%20b.md".
    for (std::size_t i = 0; i < pieces.size(); ++i)
        if (i != 2) path += "/" + Url::percentEncoded(pieces[i], Url::Component::pathSegment);
    return Url::parse("https://" + rawHost + path);
}

} // namespace SiteRules

} // namespace quillet
