/*
 * Keeps the stored name, display name and symbol name of every document source in one table and
 * converts sources to and from text and JSON. The lookups go through one helper that uses the enum
 * value as the row index. The reverse direction scans all sources for an equal stored name, and
 * JSON decoding builds on that scan.
 */
#include "LibraryCore/Models/DocumentSource.hpp"

namespace quillet {

namespace {

struct SourceNames {
    std::string_view stored;
    std::string_view display;
    std::string_view symbol;
};

// The row order must match the enum: obsidian has value 6 and reads the seventh row. Swapping two
// rows would silently change which source existing stored names stand for.
constexpr std::array<SourceNames, 16> sourceNames{{
    {"claudeCode", "Claude Code", "asterisk"},
    {"cursor", "Cursor", "cursorarrow.rays"},
    {"codex", "Codex", "terminal"},
    {"agentsMD", "AGENTS.md", "person.text.rectangle"},
    {"gemini", "Gemini", "sparkles"},
    {"otherAgent", "其他 Agent", "cpu"},
    {"obsidian", "Obsidian 库", "diamond"},
    {"appleNotes", "备忘录", "note.text"},
    {"iCloudDrive", "iCloud 云盘", "icloud"},
    {"cloudStorage", "第三方云盘", "externaldrive.connected.to.line.below"},
    {"downloads", "下载", "arrow.down.circle"},
    {"desktop", "桌面", "menubar.dock.rectangle"},
    {"documents", "文稿", "doc"},
    {"codeRepo", "代码仓库", "arrow.triangle.branch"},
    {"appWorkspace", "应用工作区", "app.dashed"},
    {"other", "本机其他位置", "folder"},
}};

const SourceNames& names(DocumentSource source) {
    return sourceNames[static_cast<std::size_t>(source)];
}

} // namespace

std::string_view storedName(DocumentSource source) {
    return names(source).stored;
}
std::string_view displayName(DocumentSource source) {
    return names(source).display;
}
std::string_view symbolName(DocumentSource source) {
    return names(source).symbol;
}

// Stored names have to be unique, since the first match in declaration order wins.
std::optional<DocumentSource> documentSourceFromStored(std::string_view name) {
    for (DocumentSource source : allDocumentSources)
        if (storedName(source) == name) return source;
    return std::nullopt;
}

void to_json(JSON& json, DocumentSource source) {
    json = storedName(source);
}

void from_json(const JSON& json, DocumentSource& source) {
    // Both a value that is not text and an unknown name end in DecodingError, and the caller's
    // source is then left untouched.
    if (!json.is_string()) throw DecodingError("expected a source name");
    auto decoded = documentSourceFromStored(json.get_ref<const std::string&>());
    if (!decoded) throw DecodingError("unknown source " + json.get<std::string>());
    source = *decoded;
}

} // namespace quillet
