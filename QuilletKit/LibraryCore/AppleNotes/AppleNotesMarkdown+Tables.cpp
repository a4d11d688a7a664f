// Tables of notes: a replicated object graph in the attachment's own data. Rows and columns
// are ordered sets whose array lists ordering identifiers; a dictionary maps those to the
// identifiers that the cells' row and column objects carry. Cells are small notes, rendered
// with the note conversion and flattened to one line. Unresolvable references leave cells
// empty; only a missing table object or an empty grid gives nothing.
#include "LibraryCore/AppleNotes/AppleNotesMarkdown.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <map>

namespace quillet {
namespace {

// An object counts as a table only when its entry in the type list equals this text exactly.
constexpr std::string_view tableType = "com.apple.notes.ICTable";

// The object graph as flat lists. Objects don't hold each other: references, map keys, types and
// identifiers are all positions in one of these lists, so each list must keep its stored order and
// length.
struct Document {
    std::vector<ProtoMessage> objects;
    std::vector<std::string> keys;
    std::vector<std::string> types;
    std::vector<ProtoMessage::Bytes> identifiers;

    // The object an object reference points to (its field 6), when it lies in the list.
    const ProtoMessage* resolve(const std::optional<ProtoMessage>& reference) const {
        if (!reference) return nullptr;
        const auto index = reference->integer(6);
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= objects.size()) return nullptr;
        // The pointer reaches into `objects`, so it holds only while this Document lives and the
        // list is left unchanged.
        return &objects[static_cast<std::size_t>(*index)];
    }

    // The identifier index of an object: its custom map's first entry's value's field 2.
    static std::optional<std::int64_t> identifierIndex(const ProtoMessage* object) {
        // A null object is accepted so that callers can pass the result of `resolve` straight in.
        if (!object) return std::nullopt;
        auto map = object->message(13);
        if (!map) return std::nullopt;
        const auto entries = map->messages(3);
        if (entries.empty()) return std::nullopt;
        auto value = entries.front().message(2);
        if (!value) return std::nullopt;
        return value->integer(2);
    }

    // The custom map's field 1 is a position in `types`. A missing or out-of-range number means
    // "not a table", not an error.
    bool isTable(const ProtoMessage& object) const {
        auto map = object.message(13);
        if (!map) return false;
        const auto type = map->integer(1);
        return type && *type >= 0 && static_cast<std::uint64_t>(*type) < types.size() &&
               types[static_cast<std::size_t>(*type)] == tableType;
    }

    // Maps identifier indexes to row or column positions. The array gives each listed identifier
    // its place, then the dictionary copies that place to the identifier the cells use. If the
    // array lists identifiers 5 and 7, the result starts as 5→0, 7→1; a dictionary pair 7→9 adds
    // 9→1, and a cell carrying 9 lands in position 1.
    std::map<std::int64_t, std::int64_t> order(const ProtoMessage* holder) const {
        std::map<std::int64_t, std::int64_t> positions;
        if (!holder) return positions;
        auto set = holder->message(16);
        if (!set) return positions;
        auto ordering = set->message(1);
        if (!ordering) return positions;
        if (auto array = ordering->message(1)) {
            std::int64_t position = 0;
            for (const ProtoMessage& entry : array->messages(2)) {
                if (const ProtoMessage::Bytes* bytes = entry.lastBytes(2)) {
                    const auto found = std::find(identifiers.begin(), identifiers.end(), *bytes);
                    if (found != identifiers.end()) positions[found - identifiers.begin()] = position;
                }
                // The position advances even when an entry could not be matched, so the entries
                // after it keep their places and the gap shows as an empty row or column.
                ++position;
            }
        }
        if (auto contents = ordering->message(2)) {
            for (const ProtoMessage& element : contents->messages(1)) {
                const auto key = identifierIndex(resolve(element.message(1)));
                const auto value = identifierIndex(resolve(element.message(2)));
                if (!key || !value) continue;
                // A pair whose key has no position yet is dropped; inventing a position would
                // shift or enlarge the grid.
                if (auto known = positions.find(*key); known != positions.end())
                    positions[*value] = known->second;
            }
        }
        return positions;
    }
};

// Number of rows or columns needed to hold the largest position, not the number of identifiers,
// since two identifiers may share a position and positions may have gaps. Positions 0 and 2 give
// 3; an empty map gives 0.
std::int64_t extent(const std::map<std::int64_t, std::int64_t>& positions) {
    std::int64_t largest = -1;
    for (const auto& [identifier, position] : positions)
        largest = std::max(largest, position);
    return largest + 1;
}

// Walks from the root through field 2 and field 3 to the message that holds the lists, and gives
// nothing if a step is missing. Keys and types are compared as text and so are repaired to UTF-8;
// identifiers stay raw bytes because `order` matches them byte for byte.
std::optional<Document> document(std::span<const std::uint8_t> data) {
    auto root = ProtoMessage::parse(data);
    if (!root) return std::nullopt;
    auto object = root->message(2);
    if (!object) return std::nullopt;
    auto contents = object->message(3);
    if (!contents) return std::nullopt;
    Document document;
    document.objects = contents->messages(3);
    for (const auto& bytes : contents->allBytes(4))
        document.keys.push_back(repairedUTF8(bytes));
    for (const auto& bytes : contents->allBytes(5))
        document.types.push_back(repairedUTF8(bytes));
    document.identifiers = contents->allBytes(6);
    return document;
}

} // namespace

// Flattens a cell's note to one line, because a pipe table row cannot span lines. Attachments
// inside cells are dropped. The text "a", line feed, "b|c" becomes "a b\|c".
std::string AppleNotesMarkdown::cell(const Content& content) {
    const auto noAttachments = [](const std::string&, const std::string&) {
        return AttachmentOutput::none();
    };
    std::string text;
    bool firstLine = true;
    for (const Line& line : split(content, noAttachments)) {
        if (!firstLine) text += " ";
        text += inlineMarkdown(line.segments);
        firstLine = false;
    }
    std::string escaped;
    for (char c : text) {
        // Escaping runs over the finished Markdown, so a pipe inside a link destination is covered
        // as well.
        if (c == '|') escaped += '\\';
        escaped += c;
    }
    return std::string(unicode::trimmed(escaped, unicode::isSpaceOrTab));
}

// Takes the first table object, reads the row order, the column order and the cell dictionary from
// its map, fills a grid by position and writes it out with the first row as the header.
std::optional<std::string> AppleNotesMarkdown::table(std::span<const std::uint8_t> mergeableData) {
    const auto doc = document(mergeableData);
    if (!doc) return std::nullopt;
    const auto tableObject = std::find_if(doc->objects.begin(), doc->objects.end(),
                                          [&](const ProtoMessage& object) { return doc->isTable(object); });
    if (tableObject == doc->objects.end()) return std::nullopt;
    const auto map = tableObject->message(13);
    if (!map) return std::nullopt;

    std::map<std::int64_t, std::int64_t> rowOrder;
    std::map<std::int64_t, std::int64_t> columnOrder;
    const ProtoMessage* cellColumns = nullptr;
    for (const ProtoMessage& entry : map->messages(3)) {
        const auto key = entry.integer(1);
        // The map names its entries by position in the key list; entries with a bad position or
        // another name are passed over.
        if (!key || *key < 0 || static_cast<std::uint64_t>(*key) >= doc->keys.size()) continue;
        const std::string& name = doc->keys[static_cast<std::size_t>(*key)];
        if (name == "crRows")
            rowOrder = doc->order(doc->resolve(entry.message(2)));
        else if (name == "crColumns")
            columnOrder = doc->order(doc->resolve(entry.message(2)));
        else if (name == "cellColumns")
            cellColumns = doc->resolve(entry.message(2));
    }
    const std::int64_t rows = extent(rowOrder);
    const std::int64_t columns = extent(columnOrder);
    if (rows < 1 || columns < 1) return std::nullopt;

    // The grid is sized by the extents of the same two maps that supply the positions below, so a
    // position found there is always inside it. Cells that nothing fills stay empty strings.
    std::vector<std::vector<std::string>> grid(static_cast<std::size_t>(rows),
                                               std::vector<std::string>(static_cast<std::size_t>(columns)));
    if (cellColumns) {
        if (auto dictionary = cellColumns->message(6)) {
            for (const ProtoMessage& column : dictionary->messages(1)) {
                // Cells are stored by column first and then by row, while the grid is indexed by
                // row first.
                const auto columnID = Document::identifierIndex(doc->resolve(column.message(1)));
                const auto columnAt = columnID ? columnOrder.find(*columnID) : columnOrder.end();
                if (columnAt == columnOrder.end()) continue;
                const ProtoMessage* cells = doc->resolve(column.message(2));
                const auto cellDictionary = cells ? cells->message(6) : std::nullopt;
                if (!cellDictionary) continue;
                for (const ProtoMessage& element : cellDictionary->messages(1)) {
                    const auto rowID = Document::identifierIndex(doc->resolve(element.message(1)));
                    const auto rowAt = rowID ? rowOrder.find(*rowID) : rowOrder.end();
                    // A cell whose row has no known position is skipped alone; the rest of its
                    // column is still read.
                    if (rowAt == rowOrder.end()) continue;
                    const ProtoMessage* value = doc->resolve(element.message(2));
                    const auto note = value ? value->message(10) : std::nullopt;
                    if (!note || !note->lastBytes(2)) continue;
                    if (auto cellContent = content(*note))
                        grid[static_cast<std::size_t>(rowAt->second)]
                            [static_cast<std::size_t>(columnAt->second)] = cell(*cellContent);
                }
            }
        }
    }

    std::string separator = "|";
    for (std::int64_t column = 0; column < columns; ++column)
        separator += " --- |";
    std::string text;
    for (std::size_t row = 0; row < grid.size(); ++row) {
        // Pipe tables need the separator right after the header row, so it is written just before
        // the second row.
        if (row == 1) text += "\n" + separator;
        if (row > 0) text += "\n";
        text += "| ";
        for (std::size_t column = 0; column < grid[row].size(); ++column) {
            if (column) text += " | ";
            text += grid[row][column];
        }
        text += " |";
    }
    // With a single row the loop never reaches the separator, and without it the row would not
    // read as a table. One row of "a" and "b" gives "| a | b |" followed by "| --- | --- |".
    if (grid.size() == 1) text += "\n" + separator;
    return text;
}

} // namespace quillet
