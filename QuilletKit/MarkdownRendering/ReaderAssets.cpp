/*
 * Loads the reader's style sheets, scripts and fonts from the rendering bundle and assembles them
 * into complete HTML pages. Each text is held in a function-local static, so it is read at its
 * first use and the returned reference stays valid afterwards. Both page kinds go through `page`,
 * which differ in their content security policy, their body and where KaTeX's fonts come from.
 */
#include "MarkdownRendering/ReaderAssets.hpp"

#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Base64.hpp"
#include "Platform/Regex.hpp"
#include "Platform/ReplaceAll.hpp"

namespace quillet {

namespace {

std::string textResource(std::string_view subfolder, std::string_view name, std::string_view extension) {
    return ResourceBundle::rendering().readText(subfolder, name, extension).value_or(std::string());
}

enum class Page { shell, standalone };

// Policy, title, styles and body go in as they are, so the caller must have escaped the title. The
// body is used for the standalone page alone; the shell's main element starts empty and has the id
// "content".
std::string page(Page kind, std::string_view policy, std::string_view title, std::string_view styles,
                 std::string_view body) {
    std::string html;
    html.reserve(styles.size() + body.size() + 512);
    html += "<!doctype html>\n<html lang=\"zh-Hans\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    html += policy;
    html += "\">\n<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
    html += title;
    html += "</title>\n<style>\n";
    html += styles;
    html += "\n</style>\n</head>\n";
    if (kind == Page::shell) {
        html += "<body class=\"live\">\n<main id=\"content\" class=\"markdown-body\"></main>\n";
    } else {
        html += "<body class=\"static\">\n<main class=\"markdown-body\">\n";
        html += body;
        html += "</main>\n";
    }
    html += "</body>\n</html>";
    return html;
}

} // namespace

const std::string& ReaderAssets::stylesheet() {
    static const std::string text = textResource("Resources", "reader", "css");
    return text;
}

const std::string& ReaderAssets::script() {
    static const std::string text = textResource("Resources", "reader", "js");
    return text;
}

const std::string& ReaderAssets::editorScript() {
    static const std::string text = textResource("Resources", "editor", "js");
    return text;
}

const std::string& ReaderAssets::katexStylesheet() {
    static const std::string text = textResource("Resources/katex", "katex.min", "css");
    return text;
}

const std::string& ReaderAssets::katexStylesheetWithEmbeddedFonts() {
    static const std::string text = embedFonts(katexStylesheet(), ResourceBundle::rendering());
    return text;
}

std::optional<std::string> ReaderAssets::katexFont(std::string_view name) {
    return katexFont(ResourceBundle::rendering(), name);
}

std::optional<std::string> ReaderAssets::katexFont(const ResourceBundle& bundle, std::string_view name) {
    constexpr std::string_view extension = ".woff2";
    // The length test comes before the subtraction, which would wrap around for a name shorter
    // than ".woff2". It also refuses a bare ".woff2", which has no name in front.
    if (name.find('/') != std::string_view::npos || name.size() <= extension.size() ||
        name.substr(name.size() - extension.size()) != extension) {
        return std::nullopt;
    }
    return bundle.readBytes("Resources/katex/fonts", name.substr(0, name.size() - extension.size()), "woff2");
}

std::string ReaderAssets::embedFonts(std::string_view katexStylesheet, const ResourceBundle& bundle) {
    // Takes the comma before the fallback along, so the source list stays valid CSS. The closing
    // bracket must follow "woff" directly, so a woff2 source does not match: `url(fonts/A.woff2)
    // format("woff2"),url(fonts/A.woff) format("woff")` keeps its first half.
    static const Regex fallbackSource(R"(,\s*url\(fonts\/[^)]+\.(woff|ttf)\)\s*format\("[a-z]+"\))");
    static const Regex woff2Source(R"(url\(fonts\/([A-Za-z0-9_\-]+\.woff2)\))");
    std::string stylesheet = fallbackSource.replaceAll(katexStylesheet, "");
    // The names are copied before any replacement, because embedding a font changes the text that
    // the matches refer to.
    std::vector<std::string> names;
    for (const Regex::Match& match : woff2Source.allMatches(stylesheet)) {
        names.emplace_back(match.group(stylesheet, 1));
    }
    for (const std::string& name : names) {
        std::optional<std::string> font = katexFont(bundle, name);
        // A font the bundle lacks keeps its relative URL, and the other fonts are still embedded.
        if (!font) continue;
        replaceAll(stylesheet, "url(fonts/" + name + ")",
                   "url(data:font/woff2;base64," + Base64::encoded(*font) + ")");
    }
    return stylesheet;
}

std::string ReaderAssets::shellHTML(std::string_view localImageScheme) {
    std::string scheme(localImageScheme);
    // The scheme is given without its colon: "app" yields "img-src app: https: http: data:".
    // Whatever has no directive of its own, scripts included, falls under `default-src 'none'`.
    std::string policy = "default-src 'none'; img-src " + scheme +
                         ": https: http: data:; style-src 'unsafe-inline'; " + "font-src " + scheme +
                         ": data:; form-action 'none'; base-uri 'none'";
    std::string styles = stylesheet() + "\n" + katexStylesheet();
    return page(Page::shell, policy, "", styles, "");
}

std::string ReaderAssets::standaloneHTML(std::string_view body, std::string_view title, bool includeMath) {
    static constexpr std::string_view policy =
        "default-src 'none'; img-src cid: data: https: http:; "
        "style-src 'unsafe-inline'; font-src data:; form-action 'none'; "
        "base-uri 'none'";
    // Without math the page leaves out KaTeX's style sheet and the bulk of its base64 fonts.
    if (!includeMath) return page(Page::standalone, policy, HTMLEscaping::escape(title), stylesheet(), body);
    // The policy admits fonts from data URLs alone, so the style sheet must be the one with
    // embedded fonts.
    const std::string styles = stylesheet() + "\n" + katexStylesheetWithEmbeddedFonts();
    return page(Page::standalone, policy, HTMLEscaping::escape(title), styles, body);
}

} // namespace quillet
