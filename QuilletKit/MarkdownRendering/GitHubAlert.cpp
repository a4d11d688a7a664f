/*
 * Recognises an alert from the plain text of a quote's first paragraph and later cuts the same
 * marker out of the rendered HTML. `of` reads the syntax tree and hands the lowercased name to
 * `fromRawValue`, which searches the table that also supplies names and titles. `stripMarker`
 * works on the finished content alone and does not check that the name is a known kind.
 */
#include "MarkdownRendering/GitHubAlert.hpp"

#include "Platform/Unicode.hpp"

namespace quillet {

namespace {

struct KindInfo {
    GitHubAlert::Kind kind;
    std::string_view rawValue;
    std::string_view title;
};

// Rows stand in the order of `Kind`, because `infoOf` uses the enumerator's value as the index.
constexpr KindInfo kinds[] = {
    {GitHubAlert::Kind::note, "note", "说明"},           {GitHubAlert::Kind::tip, "tip", "提示"},
    {GitHubAlert::Kind::important, "important", "重要"}, {GitHubAlert::Kind::warning, "warning", "警告"},
    {GitHubAlert::Kind::caution, "caution", "注意"},
};

const KindInfo& infoOf(GitHubAlert::Kind kind) {
    return kinds[static_cast<std::size_t>(kind)];
}

} // namespace

std::optional<GitHubAlert> GitHubAlert::fromRawValue(std::string_view rawValue) {
    for (const KindInfo& info : kinds)
        if (info.rawValue == rawValue) return GitHubAlert{info.kind};
    return std::nullopt;
}

std::optional<GitHubAlert> GitHubAlert::of(const MarkdownNode& quote) {
    const MarkdownNode* first = quote.firstChild();
    if (!first || first->kind() != MarkdownNodeKind::paragraph) return std::nullopt;
    const std::string text = first->plainText();
    if (text.rfind("[!", 0) != 0) return std::nullopt;
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    // The marker may end the text or be followed by whitespace; "[!NOTE]text" is turned down here.
    if (close + 1 < text.size()) {
        const std::u32string next = unicode::codePoints(std::string_view(text).substr(close + 1));
        if (next.empty() || !unicode::isWhitespace(next.front())) return std::nullopt;
    }
    // For "[!WARNING]" `close` is 9, so the seven characters from index 2 are taken and "warning"
    // is looked up.
    return fromRawValue(unicode::lowercased(std::string_view(text).substr(2, close - 2)));
}

std::string_view GitHubAlert::rawValue() const {
    return infoOf(kind).rawValue;
}

std::string_view GitHubAlert::title() const {
    return infoOf(kind).title;
}

const Regex& GitHubAlert::markerPattern() {
    static const Regex pattern(R"(^(<p[^>]*>)\[![A-Za-z]+\][ \t]*\n?)");
    return pattern;
}

const Regex& GitHubAlert::emptyParagraphPattern() {
    static const Regex pattern(R"(^<p[^>]*><\/p>\n)");
    return pattern;
}

std::string GitHubAlert::stripMarker(std::string_view content) {
    std::string out(content);
    if (auto match = markerPattern().firstMatch(out); match && match->range().location == 0) {
        const std::string opening(match->group(out, 1));
        out.replace(0, match->range().length, opening);
    }
    // This runs after the marker is gone, since only then can the first paragraph have become
    // empty.
    if (auto match = emptyParagraphPattern().firstMatch(out); match && match->range().location == 0)
        out.erase(0, match->range().length);
    return out;
}

} // namespace quillet
