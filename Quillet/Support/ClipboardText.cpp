/*
 * Builds clipboard strings from document records. Paths and links are collected one line per
 * record, in the records' order, and joined, so no records give an empty string; the source text
 * is read from disk at the moment of the call.
 */
#include "Support/ClipboardText.hpp"

#include "LibraryCore/Links/LinkSuggestion.hpp"
#include "LibraryCore/Scanning/FileBytes.hpp"
#include "MarkdownText/TextDecoding.hpp"

#include <QStringList>
#include <filesystem>

namespace quillet {

QString ClipboardText::paths(const std::vector<DocumentRecord>& records) {
    QStringList lines;
    for (const auto& record : records)
        lines << QString::fromStdString(record.path);
    return lines.join('\n');
}

QString ClipboardText::links(const std::vector<DocumentRecord>& records, const LinkTargetIndex& index) {
    QStringList lines;
    for (const auto& record : records) {
        LinkSuggestion suggestion;
        // Only the last extension goes: "plan.v2.md" is named "plan.v2".
        suggestion.name = std::filesystem::path(record.fileName()).stem().string();
        suggestion.path = record.path;
        suggestion.target = index.linkTarget(record.path, std::nullopt, std::nullopt);
        lines << QString::fromStdString(suggestion.markup());
    }
    return lines.join('\n');
}

std::optional<QString> ClipboardText::source(const DocumentRecord& record) {
    const auto bytes = FileBytes::read(record.path);
    // An unreadable file gives none, which callers can tell apart from an empty text.
    if (!bytes) return std::nullopt;
    auto text = TextDecoding::decode(*bytes);
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

} // namespace quillet
