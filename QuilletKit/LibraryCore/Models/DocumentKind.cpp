#include "LibraryCore/Models/DocumentKind.hpp"

namespace quillet {

namespace {

struct KindNames {
    std::string_view stored;
    std::string_view display;
};

// Stored names are what existing indexes, JSON files and the command-line tool's output hold,
// so they never follow a rename in code: design documents stay stored under their short name.
constexpr std::array<KindNames, 8> kindNames{{
    {"prompt", "Prompt / 指令"},
    {"readme", "README"},
    {"changelog", "变更记录"},
    {"plan", "计划"},
    {"spec", "规格 / 方案"},
    {"log", "日志"},
    {"note", "笔记"},
    {"other", "其他"},
}};

} // namespace

std::string_view storedName(DocumentKind kind) {
    return kindNames[static_cast<std::size_t>(kind)].stored;
}
std::string_view displayName(DocumentKind kind) {
    return kindNames[static_cast<std::size_t>(kind)].display;
}

std::optional<DocumentKind> documentKindFromStored(std::string_view name) {
    for (DocumentKind kind : allDocumentKinds)
        if (storedName(kind) == name) return kind;
    return std::nullopt;
}

void to_json(JSON& json, DocumentKind kind) {
    json = storedName(kind);
}

void from_json(const JSON& json, DocumentKind& kind) {
    if (!json.is_string()) throw DecodingError("expected a kind name");
    auto decoded = documentKindFromStored(json.get_ref<const std::string&>());
    if (!decoded) throw DecodingError("unknown kind " + json.get<std::string>());
    kind = *decoded;
}

} // namespace quillet
