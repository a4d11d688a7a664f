// Turns HTML into an ImportedDocument: headings, paragraphs, lists with task boxes, quotes,
// code with its language, tables with spans, formulas, rules, and inline text with styles,
// links, line breaks and images. It classifies by tag name, a few attributes and a small subset
// of the style attribute; it never computes a layout and never fails (what it cannot use is
// dropped silently). One reader serves one conversion on the caller's thread.
// Images become assets when their bytes are at hand (a "data:" address, a resource handed in,
// or a local image file when the page itself is a local file) and remote references otherwise.
// Walks recurse no deeper than the parser's element cap; anything nested deeper is read as
// plain text.
#pragma once

#include "DocumentImport/HTML/HTMLNode.hpp"
#include "DocumentImport/ImportedDocument.hpp"
#include "DocumentImport/Web/Url.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillet {

class HTMLReader {
public:
    // Bytes of images known in advance, keyed by the absolute address's printed text.
    using Resources = std::unordered_map<std::string, std::string>;

    HTMLReader(std::optional<Url> base, Resources resources);

    ImportedDocument document;
    std::optional<Url> base;
    Resources resources;
    // Image source text, exactly as written, to the asset holding its bytes.
    std::unordered_map<std::string, std::string> imageNames;

    // Parses the text, chooses the content node (the one "article", else "main", else the body)
    // and reads it.
    static ImportedDocument read(std::string_view html, const std::optional<Url>& base,
                                 Resources resources = {});

    // Page bytes to text: byte-order mark, then a "charset=" declaration in the first 4096
    // bytes, then strict UTF-8, then GB 18030, then UTF-8 with U+FFFD. Never fails.
    static std::string decode(std::string_view bytes);
    // The same, keeping the bytes' own storage when they are the text already.
    static std::string decode(std::string&& bytes);
    // The bytes decoded with a named character set, or none when the name is unknown or the
    // bytes do not decode with it.
    static std::optional<std::string> decode(std::string_view bytes, std::string_view charsetLabel);
    // Reads a saved web archive (a binary or XML property list) with its archived images.
    // Throws ImportError (unreadable) when the bytes are no web archive.
    static ImportedDocument readWebArchive(std::string_view bytes);

    // The walk.
    std::vector<ImportBlock> blocks(std::span<const HTMLNodePtr> nodes, const InlineStyle& style);
    std::vector<ImportBlock> block(const HTMLNode& node, const InlineStyle& style);
    ImportInlines inlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style);
    static bool isBlock(const HTMLNode& node);
    InlineStyle style(const HTMLNode& node, const InlineStyle& base) const;
    ImportBlock list(const HTMLNode& node, const InlineStyle& style);
    ImportBlock table(const HTMLNode& node, const InlineStyle& style);
    static std::string preformatted(const HTMLNode& node);
    static std::optional<std::string> codeLanguage(const HTMLNode& pre);
    static std::optional<std::string> tex(const HTMLNode& node);
    std::optional<ImportInline::Content> image(const HTMLNode& img);
    std::optional<std::string> link(std::string_view href) const;

    static std::string withoutFragment(const Url& url);
    // The candidate of a srcset value with the greatest density or width.
    static std::optional<std::string> largest(std::optional<std::string_view> srcset);
    static std::string collapse(std::string_view text);
    static ImportInlines normalized(ImportInlines inlines);
    static bool isHighlight(std::string_view color);

private:
    // Whether images may be read from local files. Only a page that is itself a local file may
    // name them; a fetched page or a web archive must not copy the user's files into a note.
    enum class LocalFiles { readable, refused };

    // `localFiles` overrides what the base address allows.
    static ImportedDocument read(std::string_view html, const std::optional<Url>& base, Resources resources,
                                 std::optional<LocalFiles> localFiles);
    // `nodes` views `owner` when given, whose entries are released one by one once read.
    std::vector<ImportBlock> blocks(std::span<const HTMLNodePtr> nodes, const InlineStyle& style,
                                    std::vector<HTMLNodePtr>* owner);
    std::optional<ImportInline::Content> storeAsset(const std::string& source, std::string extension,
                                                    std::string bytes, const std::string& alt);
    void appendInlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style, ImportInlines& out);
    void collectRows(const HTMLNode& section, const InlineStyle& style,
                     std::vector<std::vector<ImportCell>>& rows);
    ImportInlines noscriptImages(const HTMLNode& noscript);
    static ImportInlines normalizedTaking(ImportInlines& inlines);
    // The normalised inlines of heading or paragraph content.
    ImportInlines gatheredInlines(std::span<const HTMLNodePtr> nodes, const InlineStyle& style);

    LocalFiles localFiles_;
    std::size_t depth_ = 0;   // nesting of the walk, bounded by the parser's element cap
    ImportInlines gathering_; // see gatheredInlines
};

} // namespace quillet
