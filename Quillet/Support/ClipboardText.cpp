#include "Support/ClipboardText.hpp"

#include "LibraryCore/Links/LinkSuggestion.hpp"
#include "MarkdownRendering/Text/TextDecoding.hpp"

#include <QFile>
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
        suggestion.name = std::filesystem::path(record.fileName()).stem().string();
        suggestion.path = record.path;
        suggestion.target = index.linkTarget(record.path, std::nullopt, std::nullopt);
        lines << QString::fromStdString(suggestion.markup());
    }
    return lines.join('\n');
}

std::optional<QString> ClipboardText::source(const DocumentRecord& record) {
    QFile file(QString::fromStdString(record.path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    auto text = TextDecoding::decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

} // namespace quillet
