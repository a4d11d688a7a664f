/*
 * Keeps one rendered Markdown text and builds the messages that fill the page from it. A reload
 * stores the new text, renders it with the document's cache, sends the page a full reset and then
 * reports the new blocks; a resync sends the same payload without rendering. Both read
 * `prepared_`, so its text and its blocks have to change together.
 */
#include "Reader/ShownDocument.hpp"

#include "MarkdownRendering/MarkdownRenderer.hpp"

#include <QVariantList>
#include <unordered_set>

namespace quillet {

QVariantMap loadPayload(const std::string& text, const LiveRendering& rendering, bool editable) {
    // Indexed by the block kind's enumerator value, so both must keep the same order: value 2 goes
    // out as "list".
    static const char* kinds[] = {"p", "h", "list", "quote", "code", "table", "atom"};
    QVariantList blocks;
    blocks.reserve(static_cast<qsizetype>(rendering.blocks.size()));
    for (const auto& block : rendering.blocks) {
        blocks.push_back(QVariantMap{
            {QStringLiteral("h"), QString::fromStdString(block.html)},
            {QStringLiteral("s"), static_cast<qint64>(block.range.lowerBound)},
            {QStringLiteral("e"), static_cast<qint64>(block.range.upperBound)},
            {QStringLiteral("l"), static_cast<qint64>(block.line)},
            {QStringLiteral("k"), QString::fromLatin1(kinds[static_cast<int>(block.kind)])},
        });
    }
    return {{QStringLiteral("text"), QString::fromStdString(text)},
            {QStringLiteral("blocks"), blocks},
            {QStringLiteral("editable"), editable}};
}

ShownDocument::ShownDocument(DocumentRecord record, PreparedDocument prepared)
    : record_(std::move(record)), prepared_(std::move(prepared)) {}

std::shared_ptr<EditorControlling> ShownDocument::ensureEditor() {
    // An empty result is not remembered, so the next call asks again; an editor once made is kept.
    if (!editor_ && makeEditor) editor_ = makeEditor(record_, prepared_.loaded);
    return editor_;
}

QVariantMap ShownDocument::loadPayload() const {
    return quillet::loadPayload(prepared_.loaded.text, prepared_.rendering, prepared_.isEditable);
}

void ShownDocument::reload(const std::string& text, const std::optional<DocumentWriter::Loaded>& loaded) {
    if (loaded) prepared_.loaded = *loaded;
    // A given base forces a rendering even for equal text, as the line above may just have made
    // them equal.
    if (text == prepared_.loaded.text && !loaded) return;
    prepared_.loaded.text = text;
    auto previous = prepared_.rendering.blocks;
    prepared_.rendering = MarkdownRenderer::renderLive(text, prepared_.options, prepared_.cache.get());
    // Blocks the page did not have before count as inserted.
    std::unordered_set<std::string> known;
    for (const auto& old : previous)
        known.insert(old.html);
    std::vector<LiveBlock> inserted;
    // Compared by HTML alone, so a block that only moved is not reported: from A, B to B, C, A
    // only C is.
    for (const auto& block : prepared_.rendering.blocks)
        if (!known.contains(block.html)) inserted.push_back(block);
    if (send) send({{QStringLiteral("reset"), loadPayload()}});
    if (onRendered) onRendered(prepared_.rendering, inserted);
}

void ShownDocument::resync(std::optional<std::int64_t> sequence) {
    QVariantMap reply{{QStringLiteral("reset"), loadPayload()}};
    if (sequence) reply.insert(QStringLiteral("seq"), static_cast<qint64>(*sequence));
    if (send) send(reply);
}

} // namespace quillet
