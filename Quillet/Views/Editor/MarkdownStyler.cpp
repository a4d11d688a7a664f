/*
 * Styles Markdown source in a text document, one block per line, from a parse of the whole text
 * that is cached until the text changes. A highlighting pass looks up each line by its start
 * position, sets its character formats and packs its context into the block state, which decides
 * whether the pass runs on to the next line. Paragraph formats are not written during the pass:
 * differing blocks are queued, and flushBlockFormats applies them afterwards. Lines reached during
 * input-method composition keep their look and wait for catchUp.
 */
#include "Views/Editor/MarkdownStyler.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace quillet {

namespace {

using Block = MarkdownSyntax::Block;
using Kind = MarkdownSyntax::Kind;

// Rounds to the nearest whole pixel, halves away from zero.
double rounded(double value) {
    return std::round(value);
}

// What a block remembers of its styling: the paragraph look it should have.
struct StyleData final : QTextBlockUserData {
    MarkdownStyler::Paragraph paragraph;
};

// Reads back the values applyParagraph writes, so wanted and present looks can be compared. A
// height that is not fixed is left out, as it does not come from this styler.
MarkdownStyler::Paragraph paragraphOf(const QTextBlockFormat& format) {
    MarkdownStyler::Paragraph paragraph;
    if (format.lineHeightType() == QTextBlockFormat::FixedHeight) paragraph.lineHeight = format.lineHeight();
    paragraph.headIndent = format.leftMargin();
    paragraph.spacingBefore = format.topMargin();
    return paragraph;
}

// Codes must stay in step with context(int), which turns them back into names: a line at list
// depth 2 gives 12, read back as "list2".
int contextCode(const MarkdownSyntax::Line& line) {
    if (line.block.kind == Block::Case::code) return 1;
    if (line.block.kind == Block::Case::frontMatter) return 2;
    if (line.listDepth < 1) return 3;
    return 10 + line.listDepth;
}

double logicalDpi() {
    if (auto* screen = QGuiApplication::primaryScreen()) return screen->logicalDotsPerInchY();
    return 96;
}

} // namespace

const QColor MarkdownStyler::highlightBackground = QColor(255, 214, 10, 110);

MarkdownStyler::MarkdownStyler(QTextDocument* document)
    : QSyntaxHighlighter(static_cast<QObject*>(document)) {
    // Connected before the highlighter's own handler, so a pass never sees the old text.
    connect(document, &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        // Writing block formats also reports a contents change, but the text is the same, so the
        // cached parse stays valid.
        if (flushing_) return;
        if (removed == 0 && added == 0) return;
        textValid_ = false;
        // The end of the inserted text in the new document; styledLine parses up to the end of
        // that line first.
        changeEnd_ = position + added;
    });
    setDocument(document);
}

void MarkdownStyler::setZoom(double zoom) {
    if (zoom == zoom_) return;
    zoom_ = zoom;
    rehighlight();
}

// Levels outside 1 to 6 are clamped: 0 scales like 1, and 9 like 6.
double MarkdownStyler::headingScale(int level) {
    static constexpr double scales[] = {1.85, 1.45, 1.2, 1.05, 0.95, 0.9};
    return scales[std::clamp(level, 1, 6) - 1];
}

// Qt reports -1 as the pixel size of a font set in points, so that case is converted: 12 points at
// 96 dpi are 16 pixels.
double MarkdownStyler::pixelSize(const QFont& font) {
    if (font.pixelSize() > 0) return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

// The size is in pixels but is set in points, the inverse of pixelSize: 16 pixels at 96 dpi become
// 12 points.
QFont MarkdownStyler::fontOfSize(const QFont& base, double size) const {
    QFont font = base;
    font.setPointSizeF(size * 72.0 / logicalDpi());
    return font;
}

QFont MarkdownStyler::bodyFont() const {
    return fontOfSize(QApplication::font(), bodySize(zoom_));
}

QFont MarkdownStyler::monospacedFont(double size) const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Normal);
    return fontOfSize(font, size);
}

QColor MarkdownStyler::textColor(const QPalette& palette) {
    return palette.color(QPalette::Text);
}

// Derived from the palette's text colour by opacity, so it follows light and dark palettes; the
// tertiary and fill colours work the same way.
QColor MarkdownStyler::secondaryColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.62f);
    return colour;
}

QColor MarkdownStyler::tertiaryColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.38f);
    return colour;
}

QColor MarkdownStyler::fillColor(const QPalette& palette) {
    QColor colour = palette.color(QPalette::Text);
    colour.setAlphaF(0.07f);
    return colour;
}

// Gives the format each character of the line starts from; styleLine then lays list spacing and
// inline spans over it.
QTextCharFormat MarkdownStyler::lineFormat(const Block& block) const {
    QTextCharFormat format;
    const QPalette palette = QApplication::palette();
    switch (block.kind) {
    case Block::Case::heading: {
        QFont font = fontOfSize(QApplication::font(), bodySize(zoom_) * headingScale(block.level));
        font.setWeight(QFont::DemiBold);
        format.setFont(font);
        format.setForeground(block.level >= 6 ? secondaryColor(palette) : textColor(palette));
        break;
    }
    case Block::Case::code:
        format.setFont(monospacedFont(13 * zoom_));
        format.setForeground(textColor(palette));
        break;
    case Block::Case::frontMatter:
        format.setFont(monospacedFont(13 * zoom_));
        format.setForeground(tertiaryColor(palette));
        break;
    case Block::Case::rule:
        format.setFont(bodyFont());
        format.setForeground(tertiaryColor(palette));
        break;
    default:
        format.setFont(bodyFont());
        format.setForeground(textColor(palette));
    }
    return format;
}

MarkdownStyler::Paragraph MarkdownStyler::paragraph(const Block& block, double headIndent,
                                                    double spacingBefore) const {
    double height = 28 * zoom_;
    switch (block.kind) {
    case Block::Case::heading:
        height = 1.35 * bodySize(zoom_) * headingScale(block.level);
        break;
    case Block::Case::code:
    case Block::Case::frontMatter:
        height = 1.6 * 13 * zoom_;
        break;
    default:
        break;
    }
    return {rounded(height), headIndent, spacingBefore};
}

void MarkdownStyler::applyParagraph(QTextBlockFormat& format, const Paragraph& paragraph) {
    format.setLineHeight(paragraph.lineHeight, QTextBlockFormat::FixedHeight);
    // The first line starts at the margin's left, wrapped lines at the head indent.
    format.setLeftMargin(paragraph.headIndent);
    format.setTextIndent(-paragraph.headIndent);
    format.setTopMargin(paragraph.spacingBefore);
}

std::string MarkdownStyler::context(const MarkdownSyntax::Line& line) {
    if (line.block.kind == Block::Case::code) return "code";
    if (line.block.kind == Block::Case::frontMatter) return "frontMatter";
    if (line.listDepth < 1) return "text";
    return "list" + std::to_string(line.listDepth);
}

// The context code sits above the low eight bits, so 3079 (12 << 8 | 3 << 1 | 1) gives 12,
// "list2". A negative state means the block has not been styled yet and yields an empty name.
std::string MarkdownStyler::context(int blockState) {
    if (blockState < 0) return {};
    const int code = blockState >> 8;
    if (code == 1) return "code";
    if (code == 2) return "frontMatter";
    if (code == 3) return "text";
    return "list" + std::to_string(code - 10);
}

// Lines up list text without changing characters: extra letter spacing after the indent and after
// the marker makes the content start at depth × step. With a body size of 20 the step is 32, so at
// depth 2 the marker starts at 32 and the text at 64. Positions are relative to the line's start.
MarkdownStyler::ListLayout MarkdownStyler::listLayout(std::u16string_view line, std::int64_t markerStart,
                                                      std::int64_t contentStart, int depth) const {
    ListLayout layout;
    const QFontMetricsF body(bodyFont());
    auto text = [&](std::int64_t from, std::int64_t to) {
        from = std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(line.size()));
        to = std::clamp<std::int64_t>(to, from, static_cast<std::int64_t>(line.size()));
        return QString::fromStdU16String(std::u16string(line.substr(from, to - from)));
    };
    const QString indent = text(0, markerStart);
    const std::int64_t markerEnd =
        std::min<std::int64_t>(contentStart, static_cast<std::int64_t>(line.size()));
    const QString marker = text(markerStart, markerEnd);
    // A tab's width depends on tab stops, so such lines get no spacing corrections; wrapped lines
    // hang at the measured width of indent and marker.
    if (depth < 1 || indent.contains(u'\t')) {
        layout.headIndent = body.horizontalAdvance(indent + marker);
        return layout;
    }
    const double step = 1.6 * bodySize(zoom_);
    layout.headIndent = depth * step;
    // The spacing goes on the last indent character and may be negative: at depth 1 an indent 10
    // wide gets -10, which pulls the marker back to the margin.
    if (!indent.isEmpty())
        layout.kerns.emplace_back(markerStart - 1, (depth - 1) * step - body.horizontalAdvance(indent));
    if (marker.isEmpty()) return layout;
    double size = marker.contains(u'[') ? rounded(0.7 * bodySize(zoom_)) : bodySize(zoom_);
    double width = QFontMetricsF(fontOfSize(QApplication::font(), size)).horizontalAdvance(marker);
    // A marker too wide for its step is shrunk to leave about a pixel free: with a step of 32, a
    // size of 20 and a width of 62, the size becomes floor(31 × 20 / 62) = 10.
    if (width > step - 1) {
        size = std::floor((step - 1) * size / width);
        width = QFontMetricsF(fontOfSize(QApplication::font(), size)).horizontalAdvance(marker);
    }
    // The marker carries its own size only when it is smaller than body text; otherwise the line's
    // font already fits.
    if (size < bodySize(zoom_)) layout.marker = {{markerStart, markerEnd - markerStart}, size};
    layout.kerns.emplace_back(markerEnd - 1, std::max(0.0, step - width));
    return layout;
}

void MarkdownStyler::catchUp() {
    // The set is emptied first because highlightBlock changes it during the loop. If composition
    // is still going on, the blocks simply enter the set again.
    auto blocks = std::exchange(deferred_, {});
    for (int number : blocks) {
        QTextBlock block = document()->findBlockByNumber(number);
        if (block.isValid()) rehighlightBlock(block);
    }
}

// Applies the paragraph looks queued by styleLine and returns whether any block changed. Blocks
// that are gone, never styled or already right are skipped, so a pass without differences opens no
// edit.
bool MarkdownStyler::flushBlockFormats() {
    if (pending_.empty()) return false;
    QElapsedTimer timer;
    timer.start();
    // Taken out before the loop, since the rehighlighting caused by these edits may queue blocks
    // again.
    auto numbers = std::exchange(pending_, {});
    QTextCursor cursor(document());
    bool began = false;
    flushing_ = true;
    for (int number : numbers) {
        QTextBlock block = document()->findBlockByNumber(number);
        auto* data = block.isValid() ? static_cast<StyleData*>(block.userData()) : nullptr;
        if (!data || paragraphOf(block.blockFormat()) == data->paragraph) continue;
        // One edit block gathers the changes into a single undo step and a single change report.
        if (!began) cursor.beginEditBlock();
        began = true;
        cursor.setPosition(block.position());
        QTextBlockFormat format = block.blockFormat();
        applyParagraph(format, data->paragraph);
        cursor.setBlockFormat(format);
    }
    // The change report and the rehighlighting it causes happen inside endEditBlock, so flushing_
    // must stay set until it returns; otherwise the cached parse would be thrown away and the
    // lines counted twice.
    if (began) cursor.endEditBlock();
    flushing_ = false;
    styleNanoseconds += timer.nsecsElapsed();
    return began;
}

void MarkdownStyler::parseInto(MarkdownSyntax::Range range) {
    auto parse = MarkdownSyntax::parse(text_, range);
    std::size_t span = 0;
    for (std::size_t index = 0; index < parse.lines.size(); ++index) {
        const auto& line = parse.lines[index];
        // The next context stays 0 when no line follows, a value contextCode does not produce.
        Styled styled{line, {}, 0};
        if (index + 1 < parse.lines.size())
            styled.nextContext = contextCode(parse.lines[index + 1]);
        else if (parse.following)
            styled.nextContext = contextCode(*parse.following);
        // Spans come line by line, in order.
        while (span < parse.spans.size() && parse.spans[span].range.location < line.range.location)
            ++span;
        while (span < parse.spans.size() && parse.spans[span].range.location <= line.range.end()) {
            styled.spans.push_back(parse.spans[span]);
            ++span;
        }
        // Plain text has one newline for each block break, so a line's offset in the text equals
        // its block's position, the key styledLine looks up.
        parsed_[line.range.location] = std::move(styled);
    }
    parsedEnd_ = std::max(parsedEnd_, range.end());
}

// Finds the parsed line that starts at a block's position, parsing on demand, and returns null
// when there is none. After an edit only the touched lines are parsed; a request beyond them
// parses the rest once. With "ab\ncd\nef" and a change ending at 4, position 3 parses 3 to 5, and
// a following request for 6 parses on to 8.
const MarkdownStyler::Styled* MarkdownStyler::styledLine(std::int64_t position) {
    if (!textValid_) {
        text_ = document()->toPlainText().toStdU16String();
        parsed_.clear();
        parsedEnd_ = -1;
        reachedEnd_ = false;
        textValid_ = true;
    }
    if (auto found = parsed_.find(position); found != parsed_.end()) return &found->second;
    const auto length = static_cast<std::int64_t>(text_.size());
    if (position > length) return nullptr;
    if (parsedEnd_ < 0 || reachedEnd_) {
        // The lines the edit touched.
        std::int64_t end = std::clamp<std::int64_t>(changeEnd_, position, length);
        while (end < length && text_[end] != u'\n')
            ++end;
        parseInto({position, end - position});
    } else {
        // The highlighter ran past them: a context changed, so read on to the end once.
        reachedEnd_ = true;
        parseInto({position, length - position});
    }
    auto found = parsed_.find(position);
    return found == parsed_.end() ? nullptr : &found->second;
}

// Leaving the state as it was also keeps the pass from running on into the next block.
void MarkdownStyler::keepLook() {
    // Restates the formats the line already had so that composing leaves its look alone.
    setCurrentBlockState(currentBlockState());
    const QTextBlock block = currentBlock();
    for (const auto& range : block.layout()->formats())
        setFormat(range.start, range.length, range.format);
}

void MarkdownStyler::highlightBlock(const QString& text) {
    const QTextBlock block = currentBlock();
    QElapsedTimer timer;
    timer.start();
    // Restyling during input-method composition is put off; the block number is kept for catchUp.
    if (isComposing && isComposing()) {
        deferred_.insert(block.blockNumber());
        keepLook();
        return;
    }
    if (!flushing_) ++restyledLines;
    deferred_.erase(block.blockNumber());
    const Styled* styled = styledLine(block.position());
    if (styled) styleLine(text, *styled);
    if (!flushing_) styleNanoseconds += timer.nsecsElapsed();
}

// Works out the line's paragraph look, stores it with the block, then builds one format per
// character and hands them to the highlighter in runs.
void MarkdownStyler::styleLine(const QString& text, const Styled& styled) {
    const QTextBlock block = currentBlock();
    const auto& line = styled.line;
    const std::int64_t start = block.position();
    const int previous = previousBlockState();
    // The lowest bit marks a non-empty line inside a list. The sign test is needed because the
    // first block sees -1, whose lowest bit is set as well.
    const bool previousIsList = previous >= 0 && (previous & 1);

    double headIndent = 0;
    double spacing = 0;
    std::optional<ListLayout> list;
    if (line.block.kind == Block::Case::listItem) {
        list = listLayout(std::u16string_view(text_).substr(start, line.range.length), line.block.markerStart,
                          line.block.contentStart, line.block.depth);
        headIndent = list->headIndent;
        spacing = previousIsList ? rounded(0.3 * bodySize(zoom_)) : 0;
    } else if (line.block.kind == Block::Case::quote) {
        headIndent = QFontMetricsF(bodyFont()).horizontalAdvance(QStringLiteral("> "));
    }
    const Paragraph wanted = paragraph(line.block, headIndent, spacing);
    auto* data = static_cast<StyleData*>(currentBlockUserData());
    if (!data) {
        data = new StyleData;
        setCurrentBlockUserData(data);
    }
    data->paragraph = wanted;
    // Only a block whose present format differs is queued; without this test each flush would have
    // all styled blocks to look at.
    if (paragraphOf(block.blockFormat()) != wanted) pending_.insert(block.blockNumber());
    const bool listLine = line.range.length > 0 && line.listDepth > 0;
    // The state holds what the next line is read as too, so a fence that now closes (or no
    // longer does) carries the change on although its own context stays "code".
    setCurrentBlockState(contextCode(line) << 8 | styled.nextContext << 1 | (listLine ? 1 : 0));

    const int length = static_cast<int>(text.size());
    // An empty line has no characters to format, but its state and paragraph look above still have
    // to be set.
    if (length == 0) return;
    std::vector<QTextCharFormat> formats(length, lineFormat(line.block));
    if (list) {
        if (list->marker) {
            const auto [range, size] = *list->marker;
            for (auto i = range.location; i < std::min<std::int64_t>(range.end(), length); ++i) {
                formats[i].setFont(fontOfSize(formats[i].font(), size));
                formats[i].setVerticalAlignment(QTextCharFormat::AlignMiddle);
            }
        }
        for (const auto& [location, value] : list->kerns) {
            if (location < 0 || location >= length) continue;
            formats[location].setFontLetterSpacingType(QFont::AbsoluteSpacing);
            formats[location].setFontLetterSpacing(value);
        }
    }
    const QPalette palette = QApplication::palette();
    for (const auto& span : styled.spans) {
        const auto from = span.range.location - start;
        const auto to = span.range.end() - start;
        // A span that does not lie wholly within this block is skipped, which keeps the indexes
        // below inside the format list.
        if (from < 0 || to > length) continue;
        for (auto i = from; i < to; ++i) {
            QTextCharFormat& format = formats[i];
            switch (span.kind) {
            case Kind::marker:
                format.setForeground(tertiaryColor(palette));
                break;
            case Kind::strong:
                format.setFontWeight(QFont::Bold);
                break;
            case Kind::emphasis:
                format.setFontItalic(true);
                break;
            case Kind::strikethrough:
                format.setFontStrikeOut(true);
                format.setForeground(secondaryColor(palette));
                break;
            case Kind::highlight:
                format.setBackground(highlightBackground);
                break;
            case Kind::code: {
                // Sized from the character's own font, so code in a heading grows with it: 16
                // pixels give 13.76, rounded to 14.
                format.setFont(monospacedFont(rounded(0.86 * pixelSize(format.font()))));
                format.setBackground(fillColor(palette));
                break;
            }
            case Kind::link:
                format.setFontUnderline(true);
                format.setUnderlineColor(tertiaryColor(palette));
                break;
            case Kind::linkTarget:
            case Kind::quote:
            case Kind::checkedTask:
                format.setForeground(span.kind == Kind::linkTarget ? tertiaryColor(palette)
                                                                   : secondaryColor(palette));
                break;
            }
        }
    }
    // Joins equal neighbours into one call: formats A A B B B become (0, 2) and (2, 3). The loop
    // runs to i == length so that the last run is written too.
    int runStart = 0;
    for (int i = 1; i <= length; ++i) {
        if (i < length && formats[i] == formats[runStart]) continue;
        setFormat(runStart, i - runStart, formats[runStart]);
        runStart = i;
    }
}

} // namespace quillet
