/*
 * Points a document's links at the new name of a renamed file. rewrite() sends each line outside
 * code through LineRewrite, which collects replacements for wiki links and Markdown links and
 * applies them together. The links are found in a copy of the line with its inline code blanked,
 * while the text that is kept comes from the line itself. The number of links changed gathers in
 * the LineRewrite object and is returned with the text.
 */
#include "LibraryCore/Links/LinkRewriter.hpp"

#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "MarkdownText/FileURL.hpp"
#include "MarkdownText/WikiLinkSyntax.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/TrimmedText.hpp"

namespace quillet {

namespace {

// Cuts at the last dot only, so "Plan.v2.md" gives "Plan.v2"; a name whose only dot comes first,
// such as ".plan", stays whole.
std::string_view withoutExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// The destination's last component for the new name, written the way the old one was: fully
// percent-encoded when the old one was, else with only the characters that would break the
// link escaped.
std::string destinationComponent(std::string_view oldComponent, std::string_view newName) {
    // Decoding changes the old component only if it held an escape, as "My%20Note.md" does, and
    // that shows which style to follow.
    if (PercentEncoding::decodedOrAsWritten(oldComponent) != oldComponent)
        return PercentEncoding::encodedPathComponent(newName);
    std::string component(newName);
    // The percent sign must be replaced first, or the escapes written by the next lines would be
    // escaped again ("%20" to "%2520"). "100% (a).md" becomes "100%25%20%28a%29.md".
    replaceAll(component, "%", "%25");
    replaceAll(component, " ", "%20");
    replaceAll(component, "(", "%28");
    replaceAll(component, ")", "%29");
    replaceAll(component, "<", "%3C");
    replaceAll(component, ">", "%3E");
    return component;
}

struct LineRewrite {
    const std::set<std::string>& wikiTargets;
    std::string_view directory;
    std::string_view oldPath;
    std::string_view newName;
    std::size_t count = 0;

    std::string operator()(std::size_t, std::string_view line) {
        // Offsets found in the blanked copy are used on the original line, so blanking has to keep
        // every byte at its place.
        const std::string blanked = MetadataExtractor::blankingInlineCode(line);
        std::vector<TextLines::Replacement> replacements;
        if (!wikiTargets.empty()) {
            for (const WikiLinkMatch& match : WikiLinkSyntax::matches(blanked)) {
                // An empty target links into the same document and has no file name to change.
                if (match.link.target.empty() || !wikiTargets.contains(match.link.target)) continue;
                const std::size_t length = match.range.length();
                if (auto renamed =
                        LinkRewriter::renamedWikiLink(line.substr(match.range.lowerBound, length), newName))
                    replacements.push_back({match.range.lowerBound, length, std::move(*renamed)});
            }
        }
        // A quick test that spares lines without an inline link the parsing below.
        if (blanked.find("](") != std::string::npos) {
            for (const auto& link : MetadataExtractor::markdownLinks(blanked, directory)) {
                // Compares the resolved path, so a relative destination is recognised as well as
                // an absolute one.
                if (link.path != oldPath) continue;
                const std::string_view written = line.substr(link.pathLocation, link.pathLength);
                const std::size_t slash = written.rfind('/');
                const std::size_t head = slash == std::string_view::npos ? 0 : slash + 1;
                replacements.push_back({link.pathLocation, link.pathLength,
                                        std::string(written.substr(0, head)) +
                                            destinationComponent(written.substr(head), newName)});
            }
        }
        if (replacements.empty()) return std::string(line);
        std::size_t applied = 0;
        std::string out = TextLines::replacing(line, std::move(replacements), &applied);
        count += applied;
        return out;
    }
};

} // namespace

TextLines::Edited LinkRewriter::rewrite(std::string_view text, std::string_view sourcePath,
                                        std::string_view oldPath, std::string_view newPath,
                                        const std::set<std::string>& wikiTargets) {
    // Only the last component of newPath is handed on; the folders in each link stay as they were
    // written.
    LineRewrite rewrite{wikiTargets, pathtext::parent(sourcePath), oldPath, pathtext::lastComponent(newPath)};
    // Passed by reference so that the count builds up in this object, which is read on the next
    // line, and not in a copy.
    std::string out = TextLines::mapOutsideCode(text, std::ref(rewrite));
    return {std::move(out), rewrite.count};
}

std::optional<std::string> LinkRewriter::renamedWikiLink(std::string_view link, std::string_view newName) {
    const std::string_view opener = !link.empty() && link.front() == '!' ? "![[" : "[[";
    // The length is tested first: in "[[]" the closing brackets would overlap the opener, and for
    // a text of one byte the last substr() would start out of range.
    if (link.size() < opener.size() + 2 || link.substr(0, opener.size()) != opener ||
        link.substr(link.size() - 2) != "]]")
        return std::nullopt;
    const std::string_view inner = link.substr(opener.size(), link.size() - opener.size() - 2);

    // The file part ends at the first heading or alias mark; what follows is copied back untouched
    // from `end`.
    std::size_t end = inner.find_first_of("#|");
    if (end == std::string_view::npos) end = inner.size();
    // A pipe escaped for a table ("\|") belongs with the alias after it.
    if (end > 0 && end < inner.size() && inner[end - 1] == '\\') --end;

    const std::string_view raw = inner.substr(0, end);
    const std::string_view target = unicode::trimmedSpacesAndTabs(raw);
    if (target.empty()) return std::nullopt;
    // Relies on `target` being a view into `raw`: the distance between them is the blank space
    // before the name, which is written back along with that after it.
    const std::size_t leading = static_cast<std::size_t>(target.data() - raw.data());
    const std::string_view trailing = raw.substr(leading + target.size());

    // With "New.md", "[[ Work/Old#Top|t]]" becomes "[[ Work/New#Top|t]]": the blank, the folder,
    // the heading and the alias survive, and no extension is added because the old target had
    // none.
    const std::string_view filePart =
        ScanRuleMatcher::isMarkdown(target) ? newName : withoutExtension(newName);
    const std::size_t slash = target.rfind('/');
    std::string out(opener);
    out += raw.substr(0, leading);
    if (slash != std::string_view::npos) out += target.substr(0, slash + 1);
    out += filePart;
    out += trailing;
    out += inner.substr(end);
    out += "]]";
    return out;
}

} // namespace quillet
