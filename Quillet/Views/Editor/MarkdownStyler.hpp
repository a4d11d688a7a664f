// The look of the source editor: fonts, colours and line heights of each Markdown line, with
// the inline syntax drawn on top, while the text itself stays plain Markdown. It is the
// document's syntax highlighter: character formats live in the layout (never in the document,
// so never in the undo history), and each block's state carries its line context ("code",
// "frontMatter", "text" or "list<n>", plus whether the line counts as a list line for the
// spacing of the next one), so an edit restyles the edited lines and runs on only while the
// context of the following line changes. Paragraph formats (fixed line height, hanging list
// indent, spacing before) are document formats, which a highlighter must not change while it
// runs: it records the wanted format on each block and the owning view applies the ones that
// differ right after the edit (`flushBlockFormats`). Lines and spans come from
// `MarkdownSyntax`, parsed at most twice per pass (the edited lines, then once to the end of
// the text when the highlighter runs past them). Main thread only.
#pragma once

#include "MarkdownRendering/MarkdownSyntax.hpp"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QSyntaxHighlighter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <functional>
#include <map>
#include <set>
#include <string>

class QTextDocument;

namespace quillet {

class MarkdownStyler final : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // The paragraph look of one line, as it goes on its block.
    struct Paragraph {
        double lineHeight = 0;
        double headIndent = 0;
        double spacingBefore = 0;
        bool operator==(const Paragraph&) const = default;
    };
    // One list item's layout: where wrapped lines start, the extra advance after single
    // characters (offsets within the line), and the smaller font of its marker when it has one.
    struct ListLayout {
        double headIndent = 0;
        std::vector<std::pair<std::int64_t, double>> kerns;
        std::optional<std::pair<MarkdownSyntax::Range, double>> marker; // line-relative range, size
    };

    explicit MarkdownStyler(QTextDocument* document);

    double zoom() const { return zoom_; }
    // Restyles the whole text when the value changes.
    void setZoom(double zoom);
    // Asked before every line: while it answers true (an input method composes), lines keep
    // their look and are restyled once it answers false again and `catchUp` runs.
    std::function<bool()> isComposing;
    void catchUp();

    // Applies the recorded paragraph formats that differ from the blocks' own, in one edit
    // block of the document; returns whether it changed any.
    bool flushBlockFormats();
    bool hasPendingBlockFormats() const { return !pending_.empty(); }
    // Drops the recorded formats (after undo and redo, which restore their own).
    void dropPendingBlockFormats() { pending_.clear(); }

    // Sizes are pixels of the document at the given zoom.
    static double bodySize(double zoom) { return 16 * zoom; }
    static double headingScale(int level);
    QFont bodyFont() const;
    QFont monospacedFont(double size) const;
    QTextCharFormat lineFormat(const MarkdownSyntax::Block& block) const;
    Paragraph paragraph(const MarkdownSyntax::Block& block, double headIndent, double spacingBefore) const;
    // The typing look of a fresh body line.
    QTextCharFormat bodyFormat() const { return lineFormat(MarkdownSyntax::Block::paragraph()); }
    static void applyParagraph(QTextBlockFormat& format, const Paragraph& paragraph);
    ListLayout listLayout(std::u16string_view line, std::int64_t markerStart, std::int64_t contentStart,
                          int depth) const;
    static std::string context(const MarkdownSyntax::Line& line);
    // The context a block state carries ("code", "frontMatter", "text", "list<n>"); empty for
    // a block not styled yet.
    static std::string context(int blockState);

    // The palette's colours the styles use.
    static QColor textColor(const QPalette& palette);
    static QColor secondaryColor(const QPalette& palette);
    static QColor tertiaryColor(const QPalette& palette);
    static QColor fillColor(const QPalette& palette);
    static const QColor highlightBackground;
    // A font's size in document pixels, whichever unit it was set in.
    static double pixelSize(const QFont& font);

    // How many lines were restyled, and the time spent styling and applying paragraph formats,
    // since the counts were last reset (tests and the benchmark).
    int restyledLines = 0;
    std::int64_t styleNanoseconds = 0;

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Styled {
        MarkdownSyntax::Line line;
        std::vector<MarkdownSyntax::Span> spans;
        int nextContext = 0; // the context code of the line after it, 0 at the end
    };
    void textChanged();
    const Styled* styledLine(std::int64_t position);
    void parseInto(MarkdownSyntax::Range range);
    void styleLine(const QString& text, const Styled& styled);
    void keepLook();
    QFont fontOfSize(const QFont& base, double size) const;

    double zoom_ = 1.0;
    // The text of this pass and its parsed lines by start offset; cleared on every change.
    bool textValid_ = false;
    std::u16string text_;
    std::map<std::int64_t, Styled> parsed_;
    std::int64_t parsedEnd_ = -1;
    bool reachedEnd_ = false;
    bool flushing_ = false;
    std::int64_t changeEnd_ = 0; // where the last change of the text ends
    std::set<int> pending_;      // block numbers with a wanted paragraph format
    std::set<int> deferred_;     // block numbers edited while composing
};

} // namespace quillet
