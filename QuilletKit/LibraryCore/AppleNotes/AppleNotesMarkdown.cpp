/*
 * Turns a stored note message into Markdown in two stages. First the message's text and attribute
 * runs are copied into plain values; then `split` lays the runs over the text and cuts it into
 * lines, each with its formatted segments, an optional block and the run that governs its
 * paragraph style. `render` groups those lines into blocks and sends the text outside code through
 * `inlineMarkdown`. The attachment function is called during the split, before any block is built,
 * and once for each piece of a run that line feeds divide. No state is kept between calls.
 */
#include "LibraryCore/AppleNotes/AppleNotesMarkdown.hpp"

#include "Platform/Joined.hpp"
#include "Platform/ReplaceAll.hpp"
#include "Platform/Split.hpp"
#include "Platform/TrimmedText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>

namespace quillet {
namespace {

using Markdown = AppleNotesMarkdown;

constexpr char16_t lineFeed = u'\n';
constexpr char32_t objectReplacement = U'\uFFFC';

bool isBlankText(std::string_view text) {
    return unicode::trimmedSpacesAndTabs(text).empty();
}

// Drops the object replacement characters that mark an attachment's place in the text, so that one
// lying in a run without attachment data does not reach the Markdown.
std::string withoutPlaceholders(std::u16string_view units) {
    std::string text;
    const std::string decoded = unicode::toUTF8(units);
    text.reserve(decoded.size());
    // `nextCodePoint` moves the index on, so the loop has no step of its own.
    for (std::size_t index = 0; index < decoded.size();) {
        const char32_t scalar = unicode::nextCodePoint(decoded, index);
        if (scalar != objectReplacement) unicode::appendCodePoint(text, scalar);
    }
    return text;
}

// The style number plus one is the heading level that `render` writes: 0 gives "#", 2 gives "###".
bool isHeadingStyle(std::int64_t style) {
    return style == 0 || style == 1 || style == 2;
}

// 102 is numbered and 103 a checklist; 100 and 101 both become dashes in `listPrefix`.
bool isListStyle(std::int64_t style) {
    return style >= 100 && style <= 103;
}

// Accepts null so that an absent field reads as empty text.
std::string decoded(const ProtoMessage::Bytes* payload) {
    return payload ? repairedUTF8(*payload) : std::string();
}

} // namespace

// --- reading the stored note ------------------------------------------------------------------

AppleNotesMarkdown::Run AppleNotesMarkdown::run(const ProtoMessage& stored) {
    Run run;
    // Absent fields fall back to values that mean plain text: length 0, style -1, no indent, no
    // flags.
    run.length = stored.integer(1).value_or(0);
    if (auto paragraph = stored.message(2)) {
        run.style = paragraph->integer(1).value_or(-1);
        run.indent = paragraph->integer(4).value_or(0);
        if (auto checklist = paragraph->message(5)) run.isChecked = checklist->integer(2) == 1;
        run.isQuote = paragraph->integer(8).value_or(0) != 0;
    }
    // One number carries both flags: 1 is bold, 2 italic, 3 both.
    const std::int64_t weight = stored.integer(5).value_or(0);
    run.isBold = weight == 1 || weight == 3;
    run.isItalic = weight == 2 || weight == 3;
    run.isStrikethrough = stored.integer(7).value_or(0) != 0;
    // An empty link counts as none, otherwise the text would be wrapped as a link with no
    // destination.
    if (std::string link = decoded(stored.lastBytes(9)); !link.empty()) run.link = std::move(link);
    if (auto information = stored.message(12))
        if (const ProtoMessage::Bytes* id = information->lastBytes(1))
            run.attachment = Attachment{repairedUTF8(*id), decoded(information->lastBytes(2))};
    return run;
}

std::optional<AppleNotesMarkdown::Content> AppleNotesMarkdown::content(const ProtoMessage& note) {
    const ProtoMessage::Bytes* text = note.lastBytes(2);
    if (!text) return std::nullopt;
    Content content;
    content.text = repairedUTF8(*text);
    // Run lengths are taken as stored, even if negative or longer than the text; `split` limits
    // them.
    for (const ProtoMessage& stored : note.messages(5))
        content.runs.push_back(run(stored));
    return content;
}

std::vector<std::string> AppleNotesMarkdown::attachmentIDs(const Content& content) {
    std::vector<std::string> ids;
    for (const Run& run : content.runs)
        if (run.attachment) ids.push_back(run.attachment->id);
    return ids;
}

// --- paragraphs -------------------------------------------------------------------------------

std::vector<AppleNotesMarkdown::Line> AppleNotesMarkdown::split(const Content& content,
                                                                const AttachmentFunction& attachment) {
    // Run lengths count UTF-16 units, so the cutting must happen on UTF-16 text. An emoji outside
    // the basic plane takes two units there but four bytes in UTF-8.
    const std::u16string units = unicode::toUTF16(content.text);
    std::vector<Run> runs = content.runs;
    // A note without runs gets one plain run over the whole text, so that the loop below still
    // cuts it into lines.
    if (runs.empty()) {
        Run whole;
        whole.length = static_cast<std::int64_t>(units.size());
        runs.push_back(whole);
    }

    std::vector<Line> lines;
    Line line;
    // Adds one stretch of a run, never containing a line feed, to the current line. For an
    // attachment run the caller's answer replaces the text of the stretch altogether; a second
    // block on the same line replaces the first.
    const auto addPiece = [&](const Run& run, std::size_t from, std::size_t to) {
        if (run.attachment) {
            AttachmentOutput output = attachment(run.attachment->id, run.attachment->uti);
            if (output.kind == AttachmentOutput::Kind::inlineText)
                line.segments.push_back(Segment{.text = std::move(output.text), .isMarkup = true});
            else if (output.kind == AttachmentOutput::Kind::block)
                line.block = std::move(output.text);
            return;
        }
        line.segments.push_back(
            Segment{.text = withoutPlaceholders(std::u16string_view(units).substr(from, to - from)),
                    .isBold = run.isBold,
                    .isItalic = run.isItalic,
                    .isStrikethrough = run.isStrikethrough,
                    .link = run.link});
    };

    // For the text "ab", line feed, "cd" with runs of 4 and 1 units, the first run closes the line
    // "ab" and leaves "c" pending; the second adds "d", so the last line has two segments and is
    // governed by the second run.
    std::size_t offset = 0;
    for (const Run& run : runs) {
        const std::size_t length = static_cast<std::size_t>(std::max<std::int64_t>(run.length, 0));
        // The length is capped at the text size before it is added, so a huge stored value cannot
        // overflow the sum, and the outer limit keeps the end inside the text.
        const std::size_t end = std::min(units.size(), offset + std::min(length, units.size()));
        std::size_t pieceStart = offset;
        for (std::size_t index = offset; index < end; ++index) {
            if (units[index] != lineFeed) continue;
            if (index > pieceStart) addPiece(run, pieceStart, index);
            // The run holding the line feed decides the paragraph style, whatever runs came
            // earlier in the line.
            line.run = run;
            lines.push_back(std::move(line));
            line = Line{};
            pieceStart = index + 1;
        }
        if (end > pieceStart) addPiece(run, pieceStart, end);
        // Provisional: a later run that continues the line overwrites it. It stands when the text
        // ends without a line feed.
        line.run = run;
        offset = end;
    }
    // Text beyond the last run is kept, unformatted, on the line still open.
    if (offset < units.size())
        line.segments.push_back(
            Segment{.text = withoutPlaceholders(std::u16string_view(units).substr(offset))});
    // After a final line feed the open line is empty and is not added.
    if (line.block || !line.segments.empty()) lines.push_back(std::move(line));
    return lines;
}

// A line without segments is blank too, since `all_of` holds for an empty list. A block counts as
// content whatever its text.
bool AppleNotesMarkdown::isBlank(const Line& line) {
    if (line.block) return false;
    return std::all_of(line.segments.begin(), line.segments.end(),
                       [](const Segment& segment) { return isBlankText(segment.text); });
}

// --- inline Markdown --------------------------------------------------------------------------

namespace {

// Puts the markers inside the surrounding spaces, because Markdown does not recognise emphasis
// whose opening marker is followed by a space: bold " hi " becomes " **hi** ". The link is
// innermost and the strikethrough outermost, as in "~~**[a](b)**~~".
std::string wrapped(const std::string& text, bool bold, bool italic, bool strikethrough,
                    const std::optional<std::string>& link) {
    const std::string_view core = unicode::trimmedSpacesAndTabs(text);
    // Leaving here when only spaces and tabs remain also guarantees that both searches below find
    // a character.
    if (core.empty()) return text;
    const std::size_t leading = text.find_first_not_of(" \t");
    const std::size_t trailing = text.size() - 1 - text.find_last_not_of(" \t");
    std::string result(core);
    if (link) result = "[" + result + "](" + Markdown::destination(*link) + ")";
    if (bold && italic)
        result = "***" + result + "***";
    else if (bold)
        result = "**" + result + "**";
    else if (italic)
        result = "*" + result + "*";
    if (strikethrough) result = "~~" + result + "~~";
    return text.substr(0, leading) + result + text.substr(text.size() - trailing);
}

} // namespace

// Joins neighbours of equal format before wrapping. Two bold runs "ab" and "cd" must give
// "**abcd**"; wrapped one by one they would give "**ab****cd**". Empty segments are skipped first
// so that they don't keep equal neighbours apart.
std::string AppleNotesMarkdown::inlineMarkdown(const std::vector<Segment>& segments) {
    std::vector<Segment> merged;
    for (const Segment& segment : segments) {
        if (segment.text.empty()) continue;
        if (!merged.empty()) {
            Segment& previous = merged.back();
            if (!previous.isMarkup && !segment.isMarkup && previous.isBold == segment.isBold &&
                previous.isItalic == segment.isItalic &&
                previous.isStrikethrough == segment.isStrikethrough && previous.link == segment.link) {
                previous.text += segment.text;
                continue;
            }
        }
        merged.push_back(segment);
    }
    std::string text;
    for (const Segment& segment : merged)
        text += segment.isMarkup ? segment.text
                                 : wrapped(segment.text, segment.isBold, segment.isItalic,
                                           segment.isStrikethrough, segment.link);
    return text;
}

// Spaces and parentheses could end a bare destination early, so such targets go between angle
// brackets. A ">" inside would close those, hence its percent form: "a b>c" becomes "<a b%3Ec>".
std::string AppleNotesMarkdown::destination(std::string_view target) {
    if (target.find_first_of(" ()<>") == std::string_view::npos) return std::string(target);
    return "<" + replacingAll(target, ">", "%3E") + ">";
}

// Four spaces per indent level, with negative levels taken as 0; a checked item at level 1 gets "
// - [x] ". Other styles give an empty prefix, so `render` can call this for any line.
std::string AppleNotesMarkdown::listPrefix(const Run& run) {
    if (!isListStyle(run.style)) return {};
    std::string prefix(static_cast<std::size_t>(std::max<std::int64_t>(run.indent, 0)) * 4, ' ');
    // Every item is numbered 1, as Markdown renderers count on from the first item themselves.
    if (run.style == 102) return prefix + "1. ";
    if (run.style == 103) return prefix + (run.isChecked ? "- [x] " : "- [ ] ");
    return prefix + "- ";
}

// --- blocks -----------------------------------------------------------------------------------

std::string AppleNotesMarkdown::render(const Content& content, const std::string& title,
                                       const AttachmentFunction& attachment) {
    std::vector<Line> lines = split(content, attachment);
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && isBlank(lines[first]))
        ++first;
    while (last > first && isBlank(lines[last - 1]))
        --last;

    std::vector<std::string> blocks;
    // A first line that is a plain paragraph or a heading becomes the title and leaves the body.
    // If it is a block, list, code or quote it stays in the body, and the given title is used
    // unless empty.
    if (first < last && !lines[first].block && lines[first].run.style >= -1 && lines[first].run.style <= 2 &&
        !lines[first].run.isQuote) {
        blocks.push_back("# " +
                         std::string(unicode::trimmedSpacesAndTabs(inlineMarkdown(lines[first].segments))));
        ++first;
    } else if (!title.empty()) {
        blocks.push_back("# " + title);
    }

    std::size_t index = first;
    // Each branch must move the index on by at least one line, or the loop would not end.
    while (index < last) {
        const Line& line = lines[index];
        if (line.block) {
            blocks.push_back(*line.block);
            ++index;
        } else if (line.run.style == 4) {
            // Code is tested before blankness, so empty lines inside it survive. Neighbouring code
            // lines share one fence, and their segments are joined raw because markers would show
            // literally.
            std::vector<std::string> texts;
            for (; index < last && !lines[index].block && lines[index].run.style == 4; ++index) {
                std::string text;
                for (const Segment& segment : lines[index].segments)
                    text += segment.text;
                texts.push_back(std::move(text));
            }
            while (!texts.empty() && isBlankText(texts.back()))
                texts.pop_back();
            const bool hasBackticks = std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
                return text.find("```") != std::string::npos;
            });
            // Code that itself contains three backticks could close a backtick fence, so tildes
            // are used for it.
            const std::string fence = hasBackticks ? "~~~~" : "```";
            texts.insert(texts.begin(), fence);
            texts.push_back(fence);
            blocks.push_back(joined(texts, "\n"));
        } else if (isBlank(line)) {
            ++index;
        } else if (isHeadingStyle(line.run.style) && !line.run.isQuote) {
            const std::string marks(static_cast<std::size_t>(line.run.style + 1), '#');
            blocks.push_back(marks + " " +
                             std::string(unicode::trimmedSpacesAndTabs(inlineMarkdown(line.segments))));
            ++index;
        } else {
            const bool isList = isListStyle(line.run.style);
            const bool isQuote = line.run.isQuote;
            // The first line is taken unconditionally; later ones join until a blank line, a block
            // or a change of quoting.
            std::vector<std::string> items{listPrefix(line.run) + inlineMarkdown(line.segments)};
            for (++index; index < last; ++index) {
                const Line& next = lines[index];
                if (next.block || next.segments.empty() || isBlank(next) || next.run.isQuote != isQuote)
                    break;
                const std::int64_t style = next.run.style;
                // A list takes in all list styles, so bullets and checkboxes may mix. A paragraph
                // group takes in anything that is not a heading, code or list.
                const bool joins = isList ? isListStyle(style)
                                          : !(isHeadingStyle(style) || style == 4 || isListStyle(style));
                if (!joins) break;
                items.push_back(listPrefix(next.run) + inlineMarkdown(next.segments));
            }
            // Two spaces before the line feed make a hard break, without which Markdown would run
            // the paragraphs together; list items need none.
            std::string text = joined(items, isList ? "\n" : "  \n");
            // Quoting comes last and works on the joined text, so each of its lines gets the
            // marker.
            if (isQuote) {
                std::vector<std::string> quoted;
                for (const std::string_view line : SplitPieces(text, '\n'))
                    quoted.push_back("> " + std::string(line));
                text = joined(quoted, "\n");
            }
            blocks.push_back(std::move(text));
        }
    }
    return joined(blocks, "\n\n") + "\n";
}

} // namespace quillet
