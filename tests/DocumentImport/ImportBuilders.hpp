// Short builders for imported documents in tests.
#pragma once

#include "DocumentImport/ImportedDocument.hpp"

namespace quillet::testing {

using Flags = InlineStyle::Flags;

// Without flags and link this is plain text. An absent link is nullopt, which is not the same
// value as an empty address.
inline ImportInline text(std::string s, Flags flags = {}, std::optional<std::string> link = std::nullopt) {
    return ImportInline::text(std::move(s), flags, std::move(link));
}
// A break carries a style like text does, so a test can place it inside a bold or linked run and
// check on which side of the closing marker it lands.
inline ImportInline br(Flags flags = {}, std::optional<std::string> link = std::nullopt) {
    return ImportInline::lineBreak(InlineStyle(flags, std::move(link)));
}
inline ImportInline math(std::string tex) {
    return ImportInline(ImportInline::Math{std::move(tex)});
}
inline ImportInline footnote(std::int64_t n) {
    return ImportInline(ImportInline::Footnote{n});
}
// Takes the bare asset name. The folder is given to the writer later, which puts it in front, as
// in Note.assets/photo 1.png.
inline ImportInline assetImage(std::string name, std::string alt = "") {
    return ImportInline(
        ImportInline::Image{ImportInline::ImageSource::asset(std::move(name)), std::move(alt)});
}
inline ImportInline urlImage(std::string url, std::string alt = "") {
    return ImportInline(ImportInline::Image{ImportInline::ImageSource::url(std::move(url)), std::move(alt)});
}
inline ImportBlock para(ImportInlines inlines) {
    return ImportBlock::paragraph(std::move(inlines));
}
inline ImportBlock para(std::string s) {
    return ImportBlock::paragraph({text(std::move(s))});
}
// The checked value has three states: nullopt is an ordinary item, false an open box and true a
// ticked one.
inline ImportListItem item(std::vector<ImportBlock> blocks, std::optional<bool> checked = std::nullopt) {
    return ImportListItem{std::move(blocks), checked};
}
inline ImportBlock bullets(std::vector<ImportListItem> items) {
    return ImportBlock::list(ImportList(false, 1, std::move(items)));
}
inline ImportBlock numbered(std::int64_t start, std::vector<ImportListItem> items) {
    return ImportBlock::list(ImportList(true, start, std::move(items)));
}
// The column span comes before the row span, so cell(blocks, 2) is two columns wide and one row
// high.
inline ImportCell cell(std::vector<ImportBlock> blocks, std::int64_t colspan = 1, std::int64_t rowspan = 1) {
    return ImportCell{std::move(blocks), colspan, rowspan};
}
// One paragraph, with both spans left to the defaults of ImportCell.
inline ImportCell cell(std::string s) {
    return ImportCell{{para(std::move(s))}};
}
inline ImportBlock table(std::vector<std::vector<ImportCell>> rows) {
    ImportTable t;
    t.rows = std::move(rows);
    return ImportBlock::table(std::move(t));
}
inline ImportedDocument doc(std::vector<ImportBlock> blocks) {
    return ImportedDocument(std::move(blocks));
}

} // namespace quillet::testing
