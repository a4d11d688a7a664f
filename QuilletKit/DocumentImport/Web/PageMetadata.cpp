// JSON-LD comes from outside: it is parsed without exceptions, and the walks over its values
// keep their own stack or stop at a fixed depth, so nesting cannot exhaust the call stack.
#include "DocumentImport/Web/PageMetadata.hpp"

#include "DocumentImport/HTML/SimpleSelector.hpp"
#include "Platform/Unicode.hpp"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

namespace quillet {

namespace {

using Json = nlohmann::json;
using MetaMap = std::unordered_map<std::string, std::string>;

// Deeper author and publisher lists than this name nobody.
constexpr int maximumNameDepth = 16;

// What the JSON-LD blocks offer, each field filled by the first qualifying object that has it. The
// date is kept as written until publishedDate normalizes it.
struct Linked {
    std::optional<std::string> title;
    std::optional<std::string> site;
    std::optional<std::string> author;
    std::optional<std::string> published;
};

// Joins the words of the node's text with single spaces, so leading and trailing white space
// vanishes and a line break inside a heading becomes one space. While wordStart is npos the scan
// is between words.
std::string collapsed(const HTMLNode& node) {
    const std::string text = node.textContent();
    std::string out;
    std::size_t wordStart = std::string::npos;
    const auto endWord = [&](std::size_t end) {
        if (wordStart == std::string::npos) return;
        if (!out.empty()) out += ' ';
        out.append(text, wordStart, end - wordStart);
        wordStart = std::string::npos;
    };
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t at = index;
        // The word ends where the white-space character starts, not at index, which already lies
        // behind it.
        if (unicode::isWhitespace(unicode::nextCodePoint(text, index)))
            endWord(at);
        else if (wordStart == std::string::npos)
            wordStart = at;
    }
    // Closes a word that runs to the end of the text; without one this does nothing.
    endWord(text.size());
    return out;
}

const std::string* lookup(const MetaMap& meta, const std::string& key) {
    const auto found = meta.find(key);
    return found == meta.end() ? nullptr : &found->second;
}

// Keys are stored in lower case, so lookup must be given lower-case names: an itemprop of
// "datePublished" is found as "datepublished". When several tags share a key, the first one with
// content wins.
MetaMap metaMap(const HTMLNode& root) {
    MetaMap meta;
    for (const HTMLNodePtr& element : root.all("meta")) {
        const std::string* key = element->attributes.find("property");
        if (!key) key = element->attributes.find("name");
        if (!key) key = element->attributes.find("itemprop");
        if (!key) continue;
        const std::string_view value = unicode::trimmed(element->attributes.value("content"));
        // Skipping an empty tag leaves its key free for a later tag that has a value.
        if (value.empty()) continue;
        meta.try_emplace(unicode::lowercased(*key), value);
    }
    return meta;
}

// Takes a plain string, the "name" of an object, or the first usable element of a list. A bare
// string starting with "http" is taken for an address and passed over, so a list of an address and
// {"name": "Desk"} gives "Desk".
std::optional<std::string> name(const Json& value, int depth = 0) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.starts_with("http")) return std::nullopt;
        return text;
    }
    if (value.is_object()) {
        const auto found = value.find("name");
        if (found != value.end() && found->is_string()) return found->get<std::string>();
        return std::nullopt;
    }
    // Only nested lists recurse, so the depth counts lists within lists; objects are answered
    // above.
    if (value.is_array() && depth < maximumNameDepth)
        for (const Json& element : value)
            if (std::optional<std::string> found = name(element, depth + 1)) return found;
    return std::nullopt;
}

// Looks for the words inside the type name, which lets "NewsArticle" and "BlogPosting" through;
// the case must match. An object with another type, or none, still qualifies if it has a
// "headline".
bool typeQualifies(const Json& object) {
    const auto names = [](std::string_view text) {
        return text.find("Article") != std::string_view::npos ||
               text.find("Posting") != std::string_view::npos ||
               text.find("WebPage") != std::string_view::npos;
    };
    const auto type = object.find("@type");
    if (type != object.end()) {
        if (type->is_string() && names(type->get_ref<const std::string&>())) return true;
        if (type->is_array())
            for (const Json& element : *type)
                if (element.is_string() && names(element.get_ref<const std::string&>())) return true;
    }
    return object.contains("headline");
}

// Objects of a block in order: a list gives its elements' objects, an object itself and then
// the objects of its "@graph".
std::vector<const Json*> collectedObjects(const Json& block) {
    // The pointers lead into the block, which has to outlive them.
    std::vector<const Json*> objects;
    std::vector<const Json*> pending{&block};
    while (!pending.empty()) {
        const Json* value = pending.back();
        pending.pop_back();
        if (value->is_array()) {
            // Pushed in reverse so that elements are popped in source order, which matters because
            // fill keeps the first value.
            for (auto element = value->rbegin(); element != value->rend(); ++element)
                pending.push_back(&*element);
        } else if (value->is_object()) {
            objects.push_back(value);
            const auto graph = value->find("@graph");
            if (graph != value->end()) pending.push_back(&*graph);
        }
    }
    return objects;
}

// Keeps a value already set, so earlier blocks and objects take precedence over later ones.
void fill(std::optional<std::string>& field, std::optional<std::string> value) {
    if (!field) field = std::move(value);
}

std::optional<std::string> stringValue(const Json& object, const char* key) {
    const auto found = object.find(key);
    // A number or null counts as absent; asking nlohmann's get for a string there would throw.
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Fields are filled one by one, so the title may come from one object and the author from another.
Linked jsonLD(const HTMLNode& root) {
    Linked linked;
    for (const HTMLNodePtr& script : root.all("script")) {
        if (unicode::lowercased(script->attributes.value("type")) != "application/ld+json") continue;
        // With exceptions turned off, malformed JSON comes back as a discarded value, and the next
        // script is tried.
        const Json block = Json::parse(script->textContent(), nullptr, false);
        if (block.is_discarded() || !(block.is_object() || block.is_array())) continue;
        for (const Json* object : collectedObjects(block)) {
            if (!typeQualifies(*object)) continue;
            fill(linked.title, stringValue(*object, "headline"));
            fill(linked.published, stringValue(*object, "datePublished"));
            if (const auto author = object->find("author"); author != object->end())
                fill(linked.author, name(*author));
            if (const auto publisher = object->find("publisher"); publisher != object->end())
                fill(linked.site, name(*publisher));
        }
    }
    return linked;
}

// The collapsed text of the first node the rule's selector finds, when not empty.
std::optional<std::string> selected(const HTMLNode& root, const std::optional<std::string>& selector) {
    // A rule without this selector, or with one that does not parse, counts as no match, so the
    // callers go on to their other sources.
    if (!selector || !SimpleSelector::parse(*selector)) return std::nullopt;
    const HTMLNodePtr node = root.select(*selector);
    if (!node) return std::nullopt;
    std::string text = collapsed(*node);
    if (text.empty()) return std::nullopt;
    return text;
}

// Prefers "og:site_name", then the JSON-LD publisher, then "application-name", and cuts off a
// tagline.
std::optional<std::string> siteName(const MetaMap& meta, const Linked& linked) {
    std::optional<std::string> site;
    if (const std::string* value = lookup(meta, "og:site_name"))
        site = *value;
    else if (linked.site)
        site = linked.site;
    else if (const std::string* value = lookup(meta, "application-name"))
        site = *value;
    if (!site) return std::nullopt;
    // Both separators are tried in turn, each cutting at its first occurrence: "Name | Tagline -
    // More" becomes "Name | Tagline" and then "Name".
    for (const std::string_view separator : {" - ", " | "})
        if (const std::size_t at = site->find(separator); at != std::string::npos) site->erase(at);
    std::string cut(unicode::trimmed(*site, unicode::isSpaceOrTab));
    // An empty name would only confuse title cleaning and the note's front matter.
    if (cut.empty()) return std::nullopt;
    return cut;
}

// The result can be an empty string when the "h1" has no text, so callers check for that.
std::optional<std::string> firstHeading(const HTMLNode& root) {
    const HTMLNodePtr heading = root.first("h1");
    if (!heading) return std::nullopt;
    return collapsed(*heading);
}

// Whether the title begins with the heading as a run of whole characters: the heading must end
// where one of the title's characters ends, so "Cafe" does not begin "Café" written with a
// combining accent.
bool beginsWithWhole(std::string_view title, std::string_view heading) {
    if (!title.starts_with(heading)) return false;
    // Steps through the title one whole character at a time until it reaches or passes the
    // heading's length. Passing it means the heading ends inside a character.
    std::size_t end = 0;
    while (end < heading.size())
        end = unicode::graphemeClusterEnd(title, end);
    return end == heading.size();
}

// The site rule comes first, then "og:title", "twitter:title", the JSON-LD headline, the "h1" and
// last the "title" element. The site must be known by now, since cleaning compares title parts
// with it.
std::optional<std::string> pageTitle(const HTMLNode& root, const MetaMap& meta, const Linked& linked,
                                     const SiteRule* rule, const std::optional<std::string>& site) {
    std::optional<std::string> title = rule ? selected(root, rule->title) : std::nullopt;
    const bool fromRule = title.has_value();
    const std::optional<std::string> heading = firstHeading(root);
    if (!title) {
        if (const std::string* value = lookup(meta, "og:title"))
            title = *value;
        else if (const std::string* value = lookup(meta, "twitter:title"))
            title = *value;
        else if (linked.title)
            title = linked.title;
        else if (heading && !heading->empty())
            title = heading;
        else if (const HTMLNodePtr element = root.first("title"))
            title = PageMetadata::cleanTitle(collapsed(*element), site);
    }
    if (!title) return std::nullopt;
    // A "title" element was already cleaned once above, so it can lose two parts: with the site
    // "Example News", "Story - Example - Example News" becomes "Story - Example" and then "Story".
    title = PageMetadata::cleanTitle(*title, site);
    // Drops an addition that cleaning did not recognise: with the heading "Long walk home", the
    // title "Long walk home: a review" becomes the heading. A title from the site rule is left
    // alone, and a heading of one character is too short to decide.
    if (!fromRule && heading && unicode::graphemeCount(*heading) >= 2 && *heading != *title &&
        beginsWithWhole(*title, *heading))
        title = heading;
    // Cleaning can leave nothing, as with "_Example" on the site "Example".
    if (title->empty()) return std::nullopt;
    return title;
}

// The site rule's selector wins, then the meta tags, then JSON-LD. "article:author" is consulted
// only when there is no "author" entry, and a value starting with "http" gives way to the JSON-LD
// author.
std::optional<std::string> pageAuthor(const HTMLNode& root, const MetaMap& meta, const Linked& linked,
                                      const SiteRule* rule) {
    if (rule)
        if (std::optional<std::string> author = selected(root, rule->author)) return author;
    const std::string* value = lookup(meta, "author");
    if (!value) value = lookup(meta, "article:author");
    if (value && !value->starts_with("http")) return *value;
    return linked.author;
}

// The first source present decides, in the order meta tags, JSON-LD, "time" element. If its text
// does not normalize, the date stays absent and later sources are not asked.
std::optional<std::string> publishedDate(const HTMLNode& root, const MetaMap& meta, const Linked& linked) {
    for (const char* key : {"article:published_time", "og:article:published_time", "datepublished",
                            "publishdate", "pubdate", "date"})
        if (const std::string* value = lookup(meta, key)) return PageMetadata::normalizedDate(*value);
    if (linked.published) return PageMetadata::normalizedDate(*linked.published);
    if (const HTMLNodePtr time = root.first("time"))
        return PageMetadata::normalizedDate(time->attributes.value("datetime"));
    return std::nullopt;
}

std::optional<Url> canonicalAddress(const HTMLNode& root, const MetaMap& meta, const Url& url) {
    const HTMLNodePtr link = root.first([](const HTMLNode& node) {
        return node.name() == "link" && unicode::lowercased(node.attributes.value("rel")) == "canonical";
    });
    const std::string* text = link ? link->attributes.find("href") : nullptr;
    if (!text) text = lookup(meta, "og:url");
    if (!text) return std::nullopt;
    // Relative addresses are resolved against the page's own, so a href of "/a/1" is accepted.
    const std::optional<Url> resolved = Url::parse(*text, &url);
    if (!resolved || !resolved->scheme) return std::nullopt;
    const auto host = [](const Url& address) -> std::optional<std::string> {
        if (!address.authority) return std::nullopt;
        return unicode::lowercased(address.authority->host);
    };
    // Only hosts are compared, without regard to case; a different scheme or port does not matter.
    // Two addresses without a host count as equal.
    if (host(*resolved) != host(url)) return std::nullopt;
    return resolved;
}

// Gives at least one part, and an empty one where the text ends in the separator: "A_B_" split at
// "_" gives "A", "B" and "". The separator must not be empty, or the search would never advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(unicode::trimmed(
            text.substr(start, at == std::string_view::npos ? at : at - start), unicode::isSpaceOrTab));
        if (at == std::string_view::npos) return parts;
        start = at + separator.size();
    }
}

// An empty part is refused because find locates it in any text; otherwise a title ending in a
// separator would seem to end in the site name.
bool contains(std::string_view text, std::string_view part) {
    return !part.empty() && text.find(part) != std::string_view::npos;
}

// Nine digits at most keep the value within a 32-bit int. Digits of other scripts, which
// normalizedDate lets into its pieces, are turned down here.
std::optional<int> asciiNumber(std::string_view piece) {
    if (piece.empty() || piece.size() > 9) return std::nullopt;
    int value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// The site is read before the title because pageTitle needs it for cleaning.
PageMetadata PageMetadata::read(const HTMLNode& root, const Url& url, const SiteRule* rule) {
    const MetaMap meta = metaMap(root);
    const Linked linked = jsonLD(root);
    PageMetadata metadata;
    metadata.site = siteName(meta, linked);
    metadata.title = pageTitle(root, meta, linked, rule, metadata.site);
    metadata.author = pageAuthor(root, meta, linked, rule);
    metadata.published = publishedDate(root, meta, linked);
    metadata.canonical = canonicalAddress(root, meta, url);
    return metadata;
}

// With a known site, the last part goes if it equals the site name, contains it or is contained in
// it. If it does not match, the next separator is tried; if none fits, the title comes back
// unchanged.
std::string PageMetadata::cleanTitle(std::string_view title, const std::optional<std::string>& site) {
    // The bare underscore stands last, so "snake_case tips - Example" on the site "Example" is cut
    // at the dash and keeps its underscore.
    static constexpr std::array<std::string_view, 7> separators = {
        " - ", " | ", " _ ", " \u2013 ", " \u2014 ", "\u2014\u2014", "_"};
    for (const std::string_view separator : separators) {
        if (title.find(separator) == std::string_view::npos) continue;
        const std::vector<std::string> parts = split(title, separator);
        if (site) {
            const std::string& last = parts.back();
            if (last == *site || contains(*site, last) || contains(last, *site)) {
                std::string kept;
                // Joins all parts but the last with the same separator, so "A - B - Example" keeps
                // "A - B".
                for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                    if (i > 0) kept += separator;
                    kept += parts[i];
                }
                return kept;
            }
        } else if (parts.size() == 2 && unicode::graphemeCount(parts[0]) > 5 &&
                   unicode::graphemeCount(parts[1]) < 13) {
            // Without a site name the lengths decide: "Baking bread at home - Kitchen" has 20 and
            // 7 characters, so the second part is taken for the site. Three or more parts are too
            // uncertain to cut.
            return parts[0];
        }
    }
    return std::string(title);
}

// Collects runs of digits and reads the first three as year, month and day; whatever stands
// between or after them is ignored. "2024-3-5T08:00" gives "2024-03-05".
std::optional<std::string> PageMetadata::normalizedDate(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t at = index;
        if (!unicode::isNumber(unicode::nextCodePoint(text, index))) {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            start = index;
        }
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    // The year must come first with four digits, so "5 March 2024" gives nothing, and neither does
    // "20240305", which is a single run.
    if (pieces.size() < 3 || pieces[0].size() != 4) return std::nullopt;
    const std::optional<int> year = asciiNumber(pieces[0]);
    const std::optional<int> month = asciiNumber(pieces[1]);
    const std::optional<int> day = asciiNumber(pieces[2]);
    if (!year || !month || !day) return std::nullopt;
    if (*year < 1900 || *year > 2200 || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    // The range checks above hold the text to ten characters, which fits with its terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", *year, *month, *day);
    return std::string(buffer);
}

} // namespace quillet
