// The one in-memory form every importer fills (Word, rich text, HTML, plain and delimited
// text, web clips) and the Markdown writer turns into a note. Plain values only: blocks own
// their children, everything compares field by field, nothing is shared by identity.
// Invariants the readers keep: an `asset` image source names an asset added through
// addAsset, and a footnote reference n satisfies 1 <= n <= footnotes.size().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quillet {

struct InlineStyle {
    // An option set over a signed 64-bit raw value; the empty set is plain text.
    struct Flags {
        std::int64_t rawValue = 0;

        constexpr Flags() = default;
        constexpr explicit Flags(std::int64_t raw) : rawValue(raw) {}

        static const Flags bold, italic, strikethrough, underline, highlight, code, superscript, subscript;

        constexpr bool contains(Flags other) const { return (rawValue & other.rawValue) == other.rawValue; }
        constexpr bool isEmpty() const { return rawValue == 0; }
        constexpr void insert(Flags other) { rawValue |= other.rawValue; }
        constexpr void remove(Flags other) { rawValue &= ~other.rawValue; }
        constexpr Flags operator|(Flags other) const { return Flags(rawValue | other.rawValue); }
        constexpr bool operator==(const Flags&) const = default;
    };

    // An optional link target that reads like std::optional<std::string>. Every inline of a
    // link carries its target, and a page holds hundreds of thousands of inlines: the text is
    // held once, behind one pointer, and copies share it (it is never changed in place, so
    // sharing is invisible). Targets compare by their text.
    class Link {
    public:
        Link() = default;
        Link(std::nullopt_t) {}
        Link(std::string target);
        Link(const char* target) : Link(std::string(target)) {}
        Link(std::optional<std::string> target);
        Link(const Link& other) noexcept;
        Link(Link&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
        Link& operator=(const Link& other) noexcept;
        Link& operator=(Link&& other) noexcept;
        ~Link();

        bool has_value() const { return shared_ != nullptr; }
        explicit operator bool() const { return has_value(); }
        // Only when there is a target.
        const std::string& operator*() const;
        const std::string* operator->() const { return &**this; }
        operator std::optional<std::string>() const;

        friend bool operator==(const Link& a, const Link& b);

    private:
        struct Shared;
        Shared* shared_ = nullptr;
    };

    Flags flags;
    Link link; // the link target covering this inline

    InlineStyle() = default;
    explicit InlineStyle(Flags flags, Link link = std::nullopt) : flags(flags), link(std::move(link)) {}
    bool operator==(const InlineStyle&) const = default;
};

inline constexpr InlineStyle::Flags InlineStyle::Flags::bold{1};
inline constexpr InlineStyle::Flags InlineStyle::Flags::italic{2};
inline constexpr InlineStyle::Flags InlineStyle::Flags::strikethrough{4};
inline constexpr InlineStyle::Flags InlineStyle::Flags::underline{8};
inline constexpr InlineStyle::Flags InlineStyle::Flags::highlight{16};
inline constexpr InlineStyle::Flags InlineStyle::Flags::code{32};
inline constexpr InlineStyle::Flags InlineStyle::Flags::superscript{64};
inline constexpr InlineStyle::Flags InlineStyle::Flags::subscript{128};

struct ImportInline {
    struct ImageSource {
        enum class Kind { asset, url };
        Kind kind = Kind::url;
        std::string value; // the asset's name, or the address exactly as the source gave it

        static ImageSource asset(std::string name) { return {Kind::asset, std::move(name)}; }
        static ImageSource url(std::string address) { return {Kind::url, std::move(address)}; }
        bool operator==(const ImageSource&) const = default;
    };

    // Content cases, in this order: text, image, math, footnote, lineBreak.
    struct Text {
        std::string text; // literal, not yet escaped for Markdown
        bool operator==(const Text&) const = default;
    };
    struct Image {
        ImageSource source;
        std::string alt;
        bool operator==(const Image&) const = default;
    };
    struct Math {
        std::string tex;
        bool operator==(const Math&) const = default;
    };
    struct Footnote {
        std::int64_t number = 1; // counts from 1
        bool operator==(const Footnote&) const = default;
    };
    struct LineBreak {
        bool operator==(const LineBreak&) const = default;
    };
    using Content = std::variant<Text, Image, Math, Footnote, LineBreak>;

    Content content;
    InlineStyle style;

    ImportInline() = default;
    explicit ImportInline(Content content, InlineStyle style = {})
        : content(std::move(content)), style(std::move(style)) {}

    static ImportInline text(std::string text, InlineStyle::Flags flags = {},
                             InlineStyle::Link link = std::nullopt) {
        return ImportInline(Text{std::move(text)}, InlineStyle(flags, std::move(link)));
    }
    static ImportInline lineBreak(InlineStyle style = {}) {
        return ImportInline(LineBreak{}, std::move(style));
    }

    const std::string* textValue() const {
        auto* t = std::get_if<Text>(&content);
        return t ? &t->text : nullptr;
    }
    bool isText() const { return std::holds_alternative<Text>(content); }
    bool isLineBreak() const { return std::holds_alternative<LineBreak>(content); }

    bool operator==(const ImportInline&) const = default;
};

using ImportInlines = std::vector<ImportInline>;

struct ImportBlock;

struct ImportListItem {
    std::vector<ImportBlock> blocks; // first the item's own text, then continuations and nested lists
    std::optional<bool> checked;     // absent: ordinary item; false: open task; true: finished task
    bool operator==(const ImportListItem&) const;
};

struct ImportList {
    bool ordered = false;
    std::int64_t start = 1;
    std::vector<ImportListItem> items;

    ImportList() = default;
    // Defined once ImportBlock is complete: clang instantiates the items' destructor here. The
    // copies and moves are out of line too: inlined into a moved block variant, GCC 12 takes
    // `ordered` for uninitialised.
    ImportList(bool ordered, std::int64_t start, std::vector<ImportListItem> items);
    ImportList(const ImportList&);
    ImportList(ImportList&&) noexcept;
    ImportList& operator=(const ImportList&);
    ImportList& operator=(ImportList&&) noexcept;
    ~ImportList();
    bool operator==(const ImportList&) const;
};

struct ImportCell {
    std::vector<ImportBlock> blocks;
    std::int64_t colspan = 1;
    std::int64_t rowspan = 1;
    bool operator==(const ImportCell&) const;
};

struct ImportTable {
    std::vector<std::vector<ImportCell>> rows; // the first row is the header when written
    bool operator==(const ImportTable&) const;
};

struct ImportBlock {
    // Cases, in this order: heading, paragraph, list, quote, code, table, math, rule.
    struct Heading {
        std::int64_t level = 1; // not clamped here; the writer clamps to 1...6
        ImportInlines inlines;
        bool operator==(const Heading&) const = default;
    };
    struct Paragraph {
        ImportInlines inlines;
        bool operator==(const Paragraph&) const = default;
    };
    struct List {
        ImportList list;
        bool operator==(const List&) const = default;
    };
    struct Quote {
        std::vector<ImportBlock> blocks;
        bool operator==(const Quote&) const;
    };
    struct Code {
        std::optional<std::string> language;
        std::string text; // keeps its own line breaks
        bool operator==(const Code&) const = default;
    };
    struct Table {
        ImportTable table;
        bool operator==(const Table&) const = default;
    };
    struct Math {
        std::string tex; // display formula
        bool operator==(const Math&) const = default;
    };
    struct Rule {
        bool operator==(const Rule&) const = default;
    };
    using Content = std::variant<Heading, Paragraph, List, Quote, Code, Table, Math, Rule>;

    Content content;

    ImportBlock() : content(Rule{}) {}
    ImportBlock(Content content) : content(std::move(content)) {}
    // Any one case converts to a block, so `ImportBlock b = ImportBlock::Rule{};` reads naturally.
    template <typename Case>
    requires(!std::is_same_v<std::remove_cvref_t<Case>, ImportBlock> &&
             !std::is_same_v<std::remove_cvref_t<Case>, Content> && std::is_constructible_v<Content, Case&&>)
        ImportBlock(Case&& value)
        : content(std::forward<Case>(value)) {}

    static ImportBlock heading(std::int64_t level, ImportInlines inlines) {
        return Heading{level, std::move(inlines)};
    }
    static ImportBlock paragraph(ImportInlines inlines) { return Paragraph{std::move(inlines)}; }
    static ImportBlock list(ImportList list) { return List{std::move(list)}; }
    static ImportBlock quote(std::vector<ImportBlock> blocks) { return Quote{std::move(blocks)}; }
    static ImportBlock code(std::optional<std::string> language, std::string text) {
        return Code{std::move(language), std::move(text)};
    }
    static ImportBlock table(ImportTable table) { return Table{std::move(table)}; }
    static ImportBlock math(std::string tex) { return Math{std::move(tex)}; }
    static ImportBlock rule() { return Rule{}; }

    template <typename T> const T* as() const { return std::get_if<T>(&content); }
    template <typename T> T* as() { return std::get_if<T>(&content); }
    template <typename T> bool is() const { return std::holds_alternative<T>(content); }

    std::string plainText() const;
    // A copy with every inline (in document order, depth first) replaced by `transform`'s result;
    // code, formula and rule blocks come back unchanged.
    ImportBlock mapInlines(const std::function<ImportInline(const ImportInline&)>& transform) const;

    bool operator==(const ImportBlock&) const = default;
};

inline ImportList::ImportList(bool ordered, std::int64_t start, std::vector<ImportListItem> items)
    : ordered(ordered), start(start), items(std::move(items)) {}

struct ImportAsset {
    std::string name; // a file name with its extension, unique within the document
    std::string data; // the file's bytes
    bool operator==(const ImportAsset&) const = default;
};

struct MetadataField {
    std::string key;
    std::string value;

    MetadataField() = default;
    MetadataField(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}
    bool operator==(const MetadataField&) const = default;
};

struct ImportedDocument {
    std::vector<ImportBlock> blocks;
    std::vector<std::vector<ImportBlock>> footnotes; // footnote n is footnotes[n - 1]
    std::vector<ImportAsset> assets;
    std::vector<std::string> warnings;   // for the caller to show; never written into the note
    std::optional<std::string> verbatim; // a finished Markdown body that replaces blocks and footnotes
    std::vector<MetadataField> frontMatter;

    ImportedDocument() = default;
    explicit ImportedDocument(std::vector<ImportBlock> blocks) : blocks(std::move(blocks)) {}

    // Appends the asset under `name`, or under "base N.ext" (N from 2) when the name is taken;
    // names compare case-sensitively. Returns the name it was stored under.
    std::string addAsset(const std::string& name, std::string data);

    std::string plainText() const;
    // Rewrites every inline of the body, then of each footnote in order.
    void mapInlines(const std::function<ImportInline(const ImportInline&)>& transform);
    // Visits every inline in the order mapInlines would rewrite them.
    void forEachInline(const std::function<void(const ImportInline&)>& visit) const;

    bool operator==(const ImportedDocument&) const = default;
};

// The concatenated text of the inlines: text and formulas as written, "\n" per line break,
// nothing for images and footnote references.
std::string plainText(std::span<const ImportInline> inlines);
inline std::string plainText(const ImportInlines& inlines) {
    return plainText(std::span<const ImportInline>(inlines));
}

// The run without leading and trailing blank text and line breaks; an image, formula or
// footnote at either end stops the trimming on that side.
ImportInlines trimmed(ImportInlines inlines);
// trimmed for inlines the caller is done with: the kept ones are moved out of the span.
ImportInlines trimmedTaking(std::span<ImportInline> inlines);
// Whether trimmed would give the inlines back unchanged, so that they can be used in place.
bool isTrimmed(std::span<const ImportInline> inlines);

} // namespace quillet

template <> struct std::hash<quillet::InlineStyle::Flags> {
    std::size_t operator()(quillet::InlineStyle::Flags flags) const noexcept {
        return std::hash<std::int64_t>{}(flags.rawValue);
    }
};
