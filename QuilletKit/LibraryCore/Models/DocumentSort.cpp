/*
 * Maps each sort order to its stored and display names through one table, and reads a sort back
 * from text or JSON by searching the stored names.
 */
#include "LibraryCore/Models/DocumentSort.hpp"

namespace quillet {

namespace {

struct SortNames {
    std::string_view stored;
    std::string_view display;
};

// Indexed by enum value, so the rows must keep the enum's order. A row missing at the end would
// still compile and give empty names.
constexpr std::array<SortNames, 4> sortNames{{
    {"modified", "修改时间"},
    {"title", "名称"},
    {"opened", "最近打开"},
    {"size", "大小"},
}};

} // namespace

std::string_view storedName(DocumentSort sort) {
    return sortNames[static_cast<std::size_t>(sort)].stored;
}
std::string_view displayName(DocumentSort sort) {
    return sortNames[static_cast<std::size_t>(sort)].display;
}

std::optional<DocumentSort> documentSortFromStored(std::string_view name) {
    for (DocumentSort sort : allDocumentSorts)
        if (storedName(sort) == name) return sort;
    return std::nullopt;
}

void to_json(JSON& json, DocumentSort sort) {
    json = storedName(sort);
}

void from_json(const JSON& json, DocumentSort& sort) {
    // Checked first because get_ref on another JSON type throws the JSON library's own error
    // instead of DecodingError.
    if (!json.is_string()) throw DecodingError("expected a sort name");
    auto decoded = documentSortFromStored(json.get_ref<const std::string&>());
    if (!decoded) throw DecodingError("unknown sort " + json.get<std::string>());
    // Assigned only after both checks, so a failed decode leaves the caller's sort unchanged.
    sort = *decoded;
}

} // namespace quillet
