// The builder's core: sub-builders, line attributes, headings and the outline, block ids,
// the front-matter block and putting formula sources back where formulas do not belong.
#include "MarkdownRendering/HTMLBuilder.hpp"

#include "MarkdownRendering/LiveContext.hpp"
#include "MarkdownText/FootnoteSyntax.hpp"
#include "MarkdownText/HTMLEscaping.hpp"
#include "Platform/Regex.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <charconv>
#include <glib.h>
#include <map>

namespace quillet {

using HTMLEscaping::Quotes;

// Moves both lists out of `extraction`, so the caller must not read its spans or sources
// afterwards. The two run in parallel: one placeholder number indexes both.
std::shared_ptr<const MathFormulas> MathFormulas::from(MathExtraction& extraction) {
    auto formulas = std::make_shared<MathFormulas>();
    formulas->spans = std::move(extraction.spans);
    formulas->sources = std::move(extraction.sources);
    return formulas;
}

// The slugger moves into the copy and back in `carryBack`: only heading visits change it,
// and moving it keeps a paragraph's sub-builder from copying every id handed out so far. The
// shared options, formulas and folder listings are taken over as they are, never made afresh
// for the copy.
HTMLBuilder HTMLBuilder::subBuilder() {
    return HTMLBuilder(Nested{}, *this);
}

// Only `output` and `outline` are left out, so they start empty. A new field of the walk state
// must be added to this list, or nested content would see its default value. Until `carryBack`
// returns the slugger, the parent's own is moved from and must not hand out ids.
HTMLBuilder::HTMLBuilder(Nested, HTMLBuilder& parent)
    : options(parent.options), lineOffset(parent.lineOffset), slugger(std::move(parent.slugger)),
      tightLists(parent.tightLists), pendingCheckbox(parent.pendingCheckbox), inTableHead(parent.inTableHead),
      columnAlignments(parent.columnAlignments), columnIndex(parent.columnIndex), linkDepth(parent.linkDepth),
      math(parent.math), usedMath(parent.usedMath), usedMermaid(parent.usedMermaid), live(parent.live),
      map(parent.map), itemContainer(parent.itemContainer), alertMarkerPending(parent.alertMarkerPending),
      quoteDepth(parent.quoteDepth), listDepth(parent.listDepth), tableRow(parent.tableRow),
      folderListings(parent.folderListings) {}

// The sub-builder's `output` is not taken here; the caller has to place it. The remaining state,
// such as depths and the pending checkbox, is not copied back either. Outline entries go at the
// end, which keeps them in walk order.
void HTMLBuilder::carryBack(HTMLBuilder& sub) {
    slugger = std::move(sub.slugger);
    outline.insert(outline.end(), std::make_move_iterator(sub.outline.begin()),
                   std::make_move_iterator(sub.outline.end()));
    usedMath = usedMath || sub.usedMath;
    usedMermaid = usedMermaid || sub.usedMermaid;
}

std::string HTMLBuilder::lineAttribute(const MarkdownNode& node) const {
    std::string attribute;
    appendLineAttribute(node, attribute);
    return attribute;
}

void HTMLBuilder::appendLineAttribute(const MarkdownNode& node, std::string& out) const {
    if (!node.range()) return;
    const std::int64_t line = node.range()->lowerBound.line + lineOffset - (live ? live->blockLine : 0);
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), line);
    out += " data-line=\"";
    out.append(digits, written.ptr);
    out += '"';
}

// The result points into either `text` or `storage`, so both must outlive it.
std::string_view HTMLBuilder::restoredSource(std::string_view text, std::string& storage) const {
    // Formula placeholders and footnote definition markers both begin with the byte 0xEE.
    if (text.find('\xEE') == std::string_view::npos) return text;
    storage = restoreSource(text);
    return storage;
}

std::string HTMLBuilder::restoreSource(std::string_view text) const {
    if (text.find('\xEE') == std::string_view::npos) return std::string(text);
    std::vector<MathPlaceholder> placeholders = MathExtractor::placeholders(text);
    // The byte that led here may belong to a footnote marker alone, so the brackets are still put
    // back.
    if (placeholders.empty()) return restoreBrackets(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const MathPlaceholder& placeholder : placeholders) {
        // A number without a formula is passed over without moving `copied`, so its characters
        // stay in the text as they are.
        if (placeholder.index < 0 || static_cast<std::size_t>(placeholder.index) >= math->sources.size())
            continue;
        // A placeholder that begins inside a stretch already replaced is skipped; otherwise the
        // subtraction below would wrap around.
        if (placeholder.range.lowerBound < copied) continue;
        const std::string& source = math->sources[placeholder.index];
        out.append(text.substr(copied, placeholder.range.lowerBound - copied));
        out += source;
        copied = placeholder.range.upperBound;
        // A display block's placeholder carries one line feed per further source line.
        if (math->spans[placeholder.index].display) {
            // The source brings its own line feeds, so as many are dropped after the placeholder.
            // A source of three lines holds two feeds and skips at most two; fewer are skipped if
            // other text comes first.
            auto feeds = std::count(source.begin(), source.end(), '\n');
            while (feeds-- > 0 && copied < text.size() && text[copied] == '\n')
                ++copied;
        }
    }
    out.append(text.substr(copied));
    return restoreBrackets(out);
}

std::string HTMLBuilder::restoreBrackets(std::string_view text) {
    return replacingAll(text, FootnoteSyntax::definitionMarker, "[");
}

void HTMLBuilder::visitDocument(const MarkdownNode& node) {
    descendInto(node);
}

// MARK: Headings and outline

std::string HTMLBuilder::registerHeading(const MarkdownNode& heading) {
    // Formulas in a heading are listed by their source, not their placeholder characters.
    const std::string plain = heading.plainText();
    std::string restored;
    std::string title(unicode::trimmed(restoredSource(plain, restored)));
    // The slug is made from the trimmed title with its formulas restored, so the id and the
    // outline entry agree. It has to come before the title is moved into the outline.
    std::string anchor = slugger.slug(title);
    int level = std::clamp(heading.headingLevel(), 1, 6);
    outline.push_back(OutlineItem{level, std::move(title), anchor});
    return anchor;
}

void HTMLBuilder::visitHeading(const MarkdownNode& node) {
    const std::string level = std::to_string(std::clamp(node.headingLevel(), 1, 6));
    const std::string id = registerHeading(node);
    output += "<h" + level + " id=\"";
    HTMLEscaping::appendEscaped(output, id, Quotes::escaped);
    output += '"';
    appendLineAttribute(node);
    if (live) {
        // The container attributes are returned together with the content but belong inside the
        // opening tag, so the content is held back until the tag is closed.
        auto [content, container] = liveContainerContent(
            node, LiveContext::headingMarker(), LiveLayout::ContainerKind::heading(std::stoi(level)));
        output += container;
        output += '>';
        output += content;
    } else {
        output += '>';
        visitInlineChildren(node);
    }
    output += "</h" + level + ">\n";
}

// MARK: Block ids

std::optional<std::string> HTMLBuilder::blockID(std::string_view text) {
    std::string_view trimmed = unicode::trimmed(text);
    // The id is the letters, digits and hyphens after the text's last "^", up to its end: a
    // text whose last "^" is followed by anything else carries none, and most texts with a "^"
    // (footnote marks, exponents) are turned down without the pattern.
    const std::size_t caret = trimmed.rfind('^');
    if (caret == std::string_view::npos || caret + 1 == trimmed.size()) return std::nullopt;
    for (const char c : trimmed.substr(caret + 1))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return std::nullopt;
    // The pattern adds the one condition not yet checked, whitespace before the caret: "some text
    // ^abc-1" gives "abc-1", while "x^2" gives none. A text that is nothing but "^abc" gives none
    // either, because trimming leaves no blank in front.
    static const Regex pattern(R"(\s\^([A-Za-z0-9-]+)$)");
    std::optional<Regex::Match> match = pattern.firstMatch(trimmed);
    if (!match) return std::nullopt;
    return std::string(match->group(trimmed, 1));
}

// MARK: Front matter

void HTMLBuilder::appendFrontMatter(std::string_view frontMatter, std::size_t sourceLength) {
    output += "<details class=\"front-matter\"";
    if (live) {
        // In live mode the whole front matter is a single atom, covering the source from 0 to
        // `sourceLength`.
        live->blockKind = LiveLayout::BlockKind::atom;
        output += live->atomAttributes(0, static_cast<std::int64_t>(sourceLength));
    }
    output += "><summary>";
    output += frontMatterSummary(frontMatter);
    output += "</summary><pre><code>";
    HTMLEscaping::appendEscaped(output, frontMatter);
    output += "</code></pre></details>\n";
}

namespace {

// The first non-empty value of each key; keys in lower case.
std::map<std::string, std::string> frontMatterValues(std::string_view frontMatter) {
    std::map<std::string, std::string> values;
    for (const std::string_view line : SplitPieces(frontMatter, '\n', EmptyPieces::dropped)) {
        // Only the first colon separates key from value, so the colons within a web address stay
        // in the value. Lines without a colon, such as fences or list entries, are passed over.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = unicode::lowercased(unicode::trimmedSpacesAndTabs(line.substr(0, colon)));
        std::string_view value = unicode::trimmedSpacesAndTabs(line.substr(colon + 1));
        // One matching pair of quotation marks is removed. The size test keeps a lone quotation
        // mark from counting as both ends of a pair.
        if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // `emplace` keeps the value stored first. Since empty values are not stored, "author:"
        // followed later by "author: Ann" yields "Ann".
        if (!value.empty()) values.emplace(std::move(key), std::string(value));
    }
    return values;
}

struct WebAddress {
    std::string absolute;
    std::string host;
};

// Parses `text` as an absolute URI; a relative one fails and gives none, as does a scheme other
// than http or https. The parsed `uri` is released on each path that obtained it.
std::optional<WebAddress> webAddress(const std::string& text) {
    GUri* uri = g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_NON_DNS), nullptr);
    if (uri == nullptr) return std::nullopt;
    std::string scheme = unicode::asciiLowercased(g_uri_get_scheme(uri));
    std::optional<WebAddress> address;
    if (scheme == "http" || scheme == "https") {
        char* absolute = g_uri_to_string(uri);
        const char* host = g_uri_get_host(uri);
        // `host` belongs to `uri` while `absolute` is a separate allocation, so both are copied
        // into strings before either is released.
        address = WebAddress{absolute, host ? host : ""};
        g_free(absolute);
    }
    g_uri_unref(uri);
    return address;
}

} // namespace

// Builds the summary line as HTML, ready to be written without further escaping. It needs a usable
// web address under "source", or under "url" when "source" is missing or empty; without one the
// plain label is returned, even if an author or site is given.
std::string HTMLBuilder::frontMatterSummary(std::string_view frontMatter) {
    static const std::string plain = "Front Matter";
    std::map<std::string, std::string> values = frontMatterValues(frontMatter);
    // A missing key reads as an empty string, so the fallbacks below need only one test.
    auto value = [&](const char* key) -> std::string {
        auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    std::string source = value("source");
    if (source.empty()) source = value("url");
    if (source.empty()) return plain;
    std::optional<WebAddress> address = webAddress(source);
    if (!address) return plain;

    std::string site = value("site");
    if (site.empty()) site = address->host;
    std::string joined;
    // Empty parts are dropped together with their separator: site "Blog" and author "Ann" without
    // a publication value give "原文 · Blog · Ann".
    for (const std::string& part : {std::string("原文"), site, value("author"), value("published")}) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += " · ";
        joined += part;
    }
    // The parts come from the document, so they are escaped once, after joining. The link is
    // appended afterwards because its tags must stay markup.
    std::string summary = HTMLEscaping::escape(joined);
    summary += " <a class=\"front-matter-source\" href=\"";
    HTMLEscaping::appendEscaped(summary, address->absolute, Quotes::escaped);
    summary += "\" title=\"打开原网页\">↗</a>";
    return summary;
}

} // namespace quillet
