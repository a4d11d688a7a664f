/*
 * Builds the note as a list of finished sections and joins them at the end, so no section has to
 * know which others are present. Each optional section needs both its flag and some content, which
 * keeps bare headings out of the note. Titles and paths pass through helpers that keep them on one
 * line and quote them for the front matter; summary items, polished text and segment texts are
 * inserted as they stand. The file name is built separately and shares only the local date format.
 */
#include "LibraryCore/Recordings/RecordingMarkdown.hpp"

#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Recordings/RecordingDates.hpp"
#include "LibraryCore/Recordings/RecordingTime.hpp"
#include "Platform/Unicode.hpp"

#include <cstdio>
#include <cstring>

namespace quillet {
namespace {

// The day comes first because suggestedFileName takes it from the first ten characters.
std::string localDateTime(Date date) {
    const auto fields = RecordingDates::localFields(date);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d", fields.year, fields.month, fields.day,
                  fields.hour, fields.minute);
    return text;
}

// CR, LF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR as spaces: one line stays one line.
std::string singleLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const std::size_t start = index;
        // The call moves the index past one code point, which is why the loop header has no
        // increment. The bytes between start and index are then copied unchanged. CR followed by
        // LF becomes two spaces.
        const char32_t scalar = unicode::nextCodePoint(text, index);
        if (scalar == U'\r' || scalar == U'\n' || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029)
            line += ' ';
        else
            line.append(text.substr(start, index - start));
    }
    return line;
}

std::string yamlValue(std::string_view raw) {
    const std::string value = singleLine(raw);
    // Any of these characters forces quotes wherever it stands, a space or hyphen only at the
    // front: "Plan: B" is quoted, "Plan-B" is not.
    const bool needsQuotes = value.find_first_of(":#'\"[]{},&*!|>%@`") != std::string::npos ||
                             (!value.empty() && (value.front() == ' ' || value.front() == '-'));
    if (!needsQuotes) return value;
    std::string quoted = "\"";
    for (const char c : value) {
        // Inside double quotes YAML treats a backslash as the start of an escape, so it is doubled
        // along with the quote mark. A plain value keeps its backslashes because YAML reads them
        // literally there.
        if (c == '\\' || c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string shortenedHome(const std::string& path) {
    const std::string home = LibraryLocation::homeFolder();
    // The slash after the prefix must match too: with home /home/a, /home/a/x becomes ~/x but
    // /home/ab/x stays whole. The size test comes before the index and leaves the home folder
    // itself unshortened.
    if (!home.empty() && home != "/" && path.size() > home.size() &&
        path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

std::string frontMatter(const Recording& recording, const std::string& audioPath) {
    // The duration is always quoted because some YAML readers take digits with colons for a
    // base-60 number.
    return "---\ntitle: " + yamlValue(recording.title) + "\ndate: " + localDateTime(recording.createdAt) +
           "\nduration: \"" + RecordingTime::format(recording.duration) +
           "\"\naudio: " + yamlValue(shortenedHome(audioPath)) + "\nsource: Quillet 录音\n---";
}

std::string listSection(const char* heading, const std::vector<std::string>& items, const char* bullet) {
    // This newline and the one before the first item together make the blank line under the
    // heading, while the items follow each other without gaps.
    std::string section = std::string(heading) + "\n";
    for (const auto& item : items)
        section += "\n" + (bullet + item);
    return section;
}

std::string transcriptSection(const Recording& recording) {
    std::string section = "## 转写原文";
    for (const auto& segment : recording.segments) {
        // The blank line makes each segment a paragraph of its own; without it Markdown would run
        // them together.
        section += "\n\n`" + RecordingTime::format(segment.start) + "` ";
        section += recording.isMarked(segment) ? "**" + segment.text + "**" : segment.text;
    }
    return section;
}

} // namespace

std::string RecordingMarkdown::render(const Recording& recording, Options options,
                                      const std::string& audioPath) {
    std::vector<std::string> sections;
    // Front matter counts only at the very top of a note, so it has to be the first section.
    if (options.contains(Options::properties)) sections.push_back(frontMatter(recording, audioPath));
    sections.push_back("# " + singleLine(recording.title));

    // A missing summary becomes an empty one, so the checks below cover both cases.
    const RecordingSummary summary = recording.summary.value_or(RecordingSummary{});
    if (options.contains(Options::abstract) && !summary.abstract.empty())
        sections.push_back(listSection("## 摘要", summary.abstract, "- "));
    if (options.contains(Options::points) && !summary.points.empty()) {
        std::vector<std::string> lines;
        for (const auto& point : summary.points)
            lines.push_back(point.text + (point.time ? "（" + *point.time + "）" : ""));
        sections.push_back(listSection("## 要点", lines, "- "));
    }
    if (options.contains(Options::todos) && !summary.todos.empty())
        sections.push_back(listSection("## 待办", summary.todos, "- [ ] "));
    if (options.contains(Options::polished) && recording.polished && !recording.polished->empty())
        sections.push_back("## 全文\n\n" + *recording.polished);
    if (options.contains(Options::transcript) && !recording.segments.empty())
        sections.push_back(transcriptSection(recording));

    std::string note;
    for (const auto& section : sections) {
        // The title section is always present and never empty, so an empty note here means that
        // nothing has been added yet.
        if (!note.empty()) note += "\n\n";
        note += section;
    }
    return note + "\n";
}

std::string RecordingMarkdown::suggestedFileName(const Recording& recording) {
    const std::string day = localDateTime(recording.createdAt).substr(0, 10);
    std::string title;
    // Going byte by byte is sound in UTF-8, where the bytes of "/" and ":" never occur inside a
    // longer character.
    for (const char c : recording.title) {
        if (c == '/')
            title += '-';
        else if (c == ':')
            title += "：";
        else
            title += c;
    }
    const std::string name(unicode::trimmed(title));
    // A title "Standup" gives "2025-03-01 Standup", while "2025-03-01 Standup" is kept and does
    // not get the day twice.
    const std::string base = name.rfind(day, 0) == 0 ? name : day + " " + name;
    // The cut comes before the extension is added, so a long title cannot push ".md" off, and it
    // counts whole characters so that none is split.
    return std::string(unicode::prefixGraphemes(base, 80)) + ".md";
}

} // namespace quillet
