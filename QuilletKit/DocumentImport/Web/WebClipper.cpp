// The clip pipeline: site rule and rewrite, fetch (or render when refused), the kind of the
// resource, reading, the title heading, images, front matter and hash. The link recorded for
// the note is the normalised link the user gave whenever normalisation or a rewrite changed
// it; otherwise the page's own final or canonical address.
#include "DocumentImport/Web/WebClipper.hpp"

#include "DocumentImport/HTML/HTMLParser.hpp"
#include "DocumentImport/HTML/HTMLReader.hpp"
#include "DocumentImport/TextReader.hpp"
#include "DocumentImport/Web/ContentExtractor.hpp"
#include "DocumentImport/Web/WebContentKind.hpp"
#include "DocumentImport/Web/WebLink.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Split.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <ctime>

namespace quillet::WebClipper {

namespace {

// The text split at white space, empty pieces dropped, joined with single spaces.
std::string collapsedWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        const char32_t scalar = unicode::nextCodePoint(text, index);
        if (unicode::isWhitespace(scalar)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        out.append(text.substr(start, index - start));
    }
    return out;
}

// The content node of a page as its reader sees it, with its count.
struct ReadNode {
    ImportedDocument document;
    std::int64_t count = 0;
};

ReadNode readNode(const HTMLNode& node, const Url& url) {
    HTMLReader reader(url, {});
    std::vector<ImportBlock> blocks = reader.blocks(node.children, InlineStyle());
    ReadNode read{std::move(reader.document), 0};
    read.document.blocks = std::move(blocks);
    read.count = static_cast<std::int64_t>(unicode::visibleGraphemeCount(read.document.plainText()));
    return read;
}

// The body of a fresh tree of the page, without what the site's rule removes and the elements
// that never hold an article (navigation, side notes, footers, forms, scripts).
ReadNode freshBody(std::string_view html, const Url& url, const std::optional<SiteRule>& rule) {
    const HTMLNodePtr fresh = HTMLParser::parse(html);
    HTMLNodePtr body = fresh->first("body");
    if (!body) body = fresh;
    if (rule)
        for (const std::string& selector : rule->remove)
            body->remove(selector);
    for (const char* clutter :
         {"nav", "aside", "footer", "form", "script", "style", "template", "iframe", "button", "select"})
        body->remove(clutter);
    return readNode(*body, url);
}

// The title a Markdown or text resource gives itself: its first "# " line, white space collapsed.
std::optional<std::string> markdownTitle(std::string_view text) {
    for (const std::string_view line : SplitPieces(text, '\n'))
        if (line.starts_with("# ")) return collapsedWhitespace(line.substr(2));
    return std::nullopt;
}

// The last path segment of an address (a trailing "/" ignored; nothing for the root),
// percent-decoded when it decodes.
std::string lastPathComponent(const Url& url) {
    std::string_view segment = url.path;
    if (segment.ends_with('/')) segment.remove_suffix(1);
    if (const std::size_t slash = segment.rfind('/'); slash != std::string_view::npos)
        segment = segment.substr(slash + 1);
    const std::optional<std::string> decoded = Url::percentDecoded(segment);
    return decoded ? *decoded : std::string(segment);
}

// The office file's base name: the decoded last component without ".<its extension>".
std::string officeBaseName(const Url& url) {
    std::string name = lastPathComponent(url);
    const std::string remove = "." + url.pathExtension();
    replaceAll(name, remove, "");
    return name;
}

struct Reading {
    ImportedDocument document;
    PageMetadata metadata;
    std::optional<std::string> titleCandidate;
    std::optional<Url> canonical;
};

FetchedResource renderedResource(const Url& url, std::string html) {
    return FetchedResource{url, "text/html", "utf-8", std::move(html)};
}

Reading readHTML(const FetchedResource& resource, const Url& url, const std::optional<SiteRule>& rule,
                 const Render& render) {
    Page page = readPage(decode(resource), resource.url, rule);
    if (page.textCount <= renderThreshold && render) {
        if (std::optional<std::string> html = render(url)) {
            Page rendered = readPage(*html, resource.url, rule);
            if (rendered.textCount > page.textCount) page = std::move(rendered);
        }
    }
    const bool login = looksLikeLogin(resource.url);
    if (page.textCount <= 0)
        throw ImportError(login ? ImportError::Code::needsLogin : ImportError::Code::noArticle);
    if (page.textCount <= shortPageThreshold && login) throw ImportError(ImportError::Code::needsLogin);
    Reading reading{std::move(page.document), page.metadata, page.metadata.title, page.metadata.canonical};
    return reading;
}

Reading readResource(const FetchedResource& resource, const Url& url, const std::optional<SiteRule>& rule,
                     const Render& render) {
    const WebContentKind kind = WebContentKind::of(resource);
    switch (kind.kind) {
    case WebContentKind::Case::unsupported:
        throw ImportError::unsupportedLink(kind.detail);
    case WebContentKind::Case::document: {
        const std::string name = officeBaseName(resource.url);
        return {convertDownloaded(resource.data, kind.detail, name), {}, name, std::nullopt};
    }
    case WebContentKind::Case::markdown:
    case WebContentKind::Case::text: {
        const std::string text = decode(resource);
        ImportedDocument document = TextReader::plain(text);
        if (kind.kind == WebContentKind::Case::markdown && !document.verbatim && !text.empty())
            document.verbatim = text;
        return {std::move(document), {}, markdownTitle(text), std::nullopt};
    }
    case WebContentKind::Case::html:
        break;
    }
    return readHTML(resource, url, rule, render);
}

std::vector<MetadataField> frontMatter(const std::string& title, const Url& url, const PageMetadata& metadata,
                                       std::chrono::system_clock::time_point now) {
    std::vector<MetadataField> fields{{"title", title}, {"source", WebLink::normalized(url).string()}};
    if (metadata.author && !metadata.author->empty()) fields.emplace_back("author", *metadata.author);
    if (metadata.site && !metadata.site->empty()) fields.emplace_back("site", *metadata.site);
    if (metadata.published) fields.emplace_back("published", *metadata.published);
    fields.emplace_back("clipped", dayText(now));
    return fields;
}

} // namespace

WebClip clip(const Url& url, const WebFetcher& fetcher, const Render& render,
             std::chrono::system_clock::time_point now, std::stop_token stop) {
    const std::optional<SiteRule> rule = SiteRules::rule(url);
    std::optional<Url> rewritten;
    if (rule && rule->rewrite) rewritten = rule->rewrite(url);
    const Url target = rewritten ? *rewritten : WebLink::normalized(url);

    FetchedResource resource;
    try {
        resource = fetcher.fetch(target, WebFetcher::pageLimit, WebFetcher::pageAccept, std::nullopt, stop);
    } catch (const ImportError& error) {
        if (error.code() != ImportError::Code::blocked || !render) throw;
        std::optional<std::string> html = render(url);
        if (!html) throw;
        resource = renderedResource(url, std::move(*html));
    }
    if (stop.stop_requested()) throw ImportError(ImportError::Code::cancelled);

    const bool followsPage = target == url;
    Url link = WebLink::normalized(followsPage ? resource.url : url);
    Reading reading = readResource(resource, url, rule, render);
    if (reading.canonical && followsPage) link = WebLink::normalized(*reading.canonical);

    const std::string title = reading.titleCandidate && !reading.titleCandidate->empty()
                                  ? *reading.titleCandidate
                                  : WebLink::displayName(url);
    ImportedDocument& document = reading.document;
    if (!document.verbatim) ensureTitle(document, title);
    localizeImages(document, fetcher, resource.url, stop);
    if (stop.stop_requested()) throw ImportError(ImportError::Code::cancelled);
    document.frontMatter = frontMatter(title, url, reading.metadata, now);
    const std::string hash = SHA256::hex(document.verbatim ? *document.verbatim : document.plainText());
    return WebClip{std::move(document), title, link.string(), hash};
}

Page readPage(std::string_view html, const Url& url, const std::optional<SiteRule>& rule) {
    const HTMLNodePtr root = HTMLParser::parse(html);
    PageMetadata metadata = PageMetadata::read(*root, url, rule ? &*rule : nullptr);
    HTMLNodePtr working = root->first("body");
    if (!working) working = root;

    HTMLNodePtr content;
    if (rule) {
        for (const std::string& selector : rule->remove)
            working->remove(selector);
        for (const std::string& selector : rule->content) {
            const HTMLNodePtr candidate = working->select(selector);
            if (candidate && !unicode::trimmed(candidate->textContent()).empty()) {
                content = candidate;
                break;
            }
        }
    }
    const bool chosenByRule = content != nullptr;
    if (!content) content = ContentExtractor::extract(working);
    ReadNode read = readNode(content ? *content : *working, url);
    if (!chosenByRule && read.count <= renderThreshold) {
        // The extractor may have cut too much from a short page: its "main" or "article" element,
        // read from a fresh tree, wins when it has more text.
        const HTMLNodePtr fresh = HTMLParser::parse(html);
        HTMLNodePtr element = fresh->first("main");
        if (!element) element = fresh->first("article");
        if (element) {
            ReadNode other = readNode(*element, url);
            if (other.count > read.count) read = std::move(other);
        }
    }
    if (!content) {
        // No article was found and the page is read whole. The extractor has pruned the body by
        // class and id words, which can name the article's own containers too ("pager" begins
        // "pagerow"): when what is left holds at most half the text of the unpruned body, the
        // article went with it, and the unpruned body is read instead.
        ReadNode whole = freshBody(html, url, rule);
        if (whole.count > 2 * read.count) read = std::move(whole);
    }
    return Page{std::move(read.document), std::move(metadata), read.count};
}

std::string decode(const FetchedResource& resource) {
    if (resource.textEncodingName) {
        const std::string name = unicode::asciiLowercased(*resource.textEncodingName);
        if (name != "iso-8859-1" && name != "latin1" && name != "us-ascii" && name != "ascii")
            if (std::optional<std::string> text =
                    HTMLReader::decode(resource.data, *resource.textEncodingName))
                return std::move(*text);
    }
    return HTMLReader::decode(resource.data);
}

bool looksLikeLogin(const Url& url) {
    const std::string text = unicode::lowercased(url.string());
    for (const char* word : {"login", "signin", "sign_in", "passport", "auth", "account"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

void ensureTitle(ImportedDocument& document, std::string_view title) {
    const std::string wanted = collapsedWhitespace(title);
    const std::size_t looked = std::min<std::size_t>(document.blocks.size(), 5);
    for (std::size_t index = 0; index < looked; ++index) {
        const auto* heading = document.blocks[index].as<ImportBlock::Heading>();
        if (!heading || collapsedWhitespace(plainText(heading->inlines)) != wanted) continue;
        ImportInlines inlines = heading->inlines;
        document.blocks.erase(document.blocks.begin() + static_cast<std::ptrdiff_t>(index));
        document.blocks.insert(document.blocks.begin(), ImportBlock::heading(1, std::move(inlines)));
        return;
    }
    document.blocks.insert(document.blocks.begin(),
                           ImportBlock::heading(1, {ImportInline::text(std::string(title))}));
}

std::string dayText(std::chrono::system_clock::time_point instant) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
    std::tm local{};
    if (!::localtime_r(&seconds, &local)) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return std::string(text, length);
}

} // namespace quillet::WebClipper
