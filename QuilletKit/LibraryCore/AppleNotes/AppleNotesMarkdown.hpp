// A note of the Notes app as Markdown. The stored note message is read into `Content` (the
// text and its attribute runs, lengths in UTF-16 code units); `render` cuts it into paragraphs
// and emits the title, headings, fenced code, list, checklist and quote groups and plain
// paragraphs. What an attachment becomes is the caller's decision, asked through the
// attachment function; this type only places the answer. Tables live in the attachment's own
// data and are turned into pipe tables by `table(fromMergeableData)`.
// Pure functions of their input: any thread may call them. Nothing here throws on bad data.
#pragma once

#include "LibraryCore/AppleNotes/ProtoMessage.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

struct AppleNotesMarkdown {
    struct Attachment {
        std::string id;
        std::string uti;
        bool operator==(const Attachment&) const = default;
    };

    struct Run {
        std::int64_t length = 0;
        std::int64_t style = -1; // paragraph style number; -1 a plain paragraph
        std::int64_t indent = 0;
        bool isChecked = false;
        bool isQuote = false;
        bool isBold = false;
        bool isItalic = false;
        bool isStrikethrough = false;
        std::optional<std::string> link;
        std::optional<Attachment> attachment;
        bool operator==(const Run&) const = default;
    };

    struct Content {
        std::string text;
        std::vector<Run> runs;
    };

    struct AttachmentOutput {
        enum class Kind {
            inlineText, // placed inside the line, unchanged
            block,      // the line's whole output
            nothing,
        };
        Kind kind = Kind::nothing;
        std::string text;

        static AttachmentOutput inlined(std::string text) { return {Kind::inlineText, std::move(text)}; }
        static AttachmentOutput blockOf(std::string text) { return {Kind::block, std::move(text)}; }
        static AttachmentOutput none() { return {}; }
    };

    // Called with the attachment identifier and the type identifier stored in the run.
    using AttachmentFunction = std::function<AttachmentOutput(const std::string& id, const std::string& uti)>;

    // The note message's text (field 2) and runs (field 5); nothing without a text.
    static std::optional<Content> content(const ProtoMessage& note);
    // The attachment of every run that has one, in run order, repeats kept.
    static std::vector<std::string> attachmentIDs(const Content& content);
    // The note file's text: blocks joined by a blank line, ending in one line feed.
    static std::string render(const Content& content, const std::string& title,
                              const AttachmentFunction& attachment);
    // What goes between the parentheses of a Markdown link.
    static std::string destination(std::string_view target);
    // A pipe table from a table attachment's inflated data, or nothing when it holds none.
    static std::optional<std::string> table(std::span<const std::uint8_t> mergeableData);

private:
    struct Segment {
        std::string text;
        bool isBold = false;
        bool isItalic = false;
        bool isStrikethrough = false;
        std::optional<std::string> link;
        bool isMarkup = false; // finished Markdown: neither merged, trimmed nor wrapped
    };

    struct Line {
        std::vector<Segment> segments;
        std::optional<std::string> block;
        Run run; // the run whose paragraph style governs the line
    };

    static Run run(const ProtoMessage& stored);
    static std::vector<Line> split(const Content& content, const AttachmentFunction& attachment);
    static std::string inlineMarkdown(const std::vector<Segment>& segments);
    static std::string listPrefix(const Run& run);
    static bool isBlank(const Line& line);
    static std::string cell(const Content& content);
};

} // namespace quillet
