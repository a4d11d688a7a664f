// The test side of the Notes database's stored formats: a protocol-buffers writer, gzip
// wrapping, and builders for note messages (text plus attribute runs) and table documents.
// Written from the wire format alone, so the reader is checked against an independent writer.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace quillet::testing {

using ByteList = std::vector<std::uint8_t>;

// Copies the bytes one for one, so UTF-8 text stays UTF-8 and an embedded zero byte is kept.
inline ByteList bytesOf(std::string_view text) {
    return ByteList(text.begin(), text.end());
}

// Appends fields in call order, without sorting or merging repeats, so a test decides the exact
// byte layout. Each writing call returns the writer itself, which lets calls be chained even on a
// temporary.
class ProtoWriter {
public:
    ProtoWriter& varint(std::uint64_t field, std::uint64_t value) {
        key(field, 0);
        raw(value);
        return *this;
    }
    // Wire type 2 is the key, the payload's byte count as a varint, then the payload. For example,
    // field 2 holding "a" becomes 0x12 0x01 0x61.
    ProtoWriter& bytes(std::uint64_t field, const ByteList& payload) {
        key(field, 2);
        raw(payload.size());
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
        return *this;
    }
    ProtoWriter& text(std::uint64_t field, std::string_view payload) {
        return bytes(field, bytesOf(payload));
    }
    // The nested bytes are copied at this moment, so the inner message must be complete before it
    // is passed; later additions to it do not reach this writer.
    ProtoWriter& message(std::uint64_t field, const ProtoWriter& nested) {
        return bytes(field, nested.bytes_);
    }
    ProtoWriter& fixed64(std::uint64_t field, std::uint64_t value) {
        key(field, 1);
        // Shifting out the lowest byte first gives the little-endian order of the wire format
        // whatever the host's byte order.
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    ProtoWriter& fixed32(std::uint64_t field, std::uint32_t value) {
        key(field, 5);
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Appends bytes as they are, for malformed input.
    ProtoWriter& append(const ByteList& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    const ByteList& data() const { return bytes_; }

private:
    // The low three bits carry the wire type and the rest the field number. Field 16 with type 2
    // gives 130, which no longer fits in seven bits and takes two bytes, 0x82 0x01.
    void key(std::uint64_t field, int type) { raw(field << 3 | static_cast<std::uint64_t>(type)); }
    void raw(std::uint64_t value) {
        // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
        // becomes 0xAC 0x02. The last byte is written after the loop, so zero still produces one
        // byte.
        while (value >= 0x80) {
            bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        bytes_.push_back(static_cast<std::uint8_t>(value));
    }
    ByteList bytes_;
};

// A complete gzip member (zlib's own gzip writer: header, raw DEFLATE body, trailer).
inline ByteList gzipped(const ByteList& input, int level = 6) {
    // The empty braces zero the allocator fields, which tells zlib to use its default allocation
    // functions.
    z_stream stream{};
    // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound is asked for after initialisation because it depends on the stream's settings. A
    // buffer of that size lets one call to deflate take the whole input.
    ByteList output(deflateBound(&stream, input.size()) + 32);
    // zlib's input pointer is not const by default, but deflate only reads through it.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    // With Z_FINISH, Z_STREAM_END is the result that says the trailer has been written; Z_OK would
    // mean that the output space ran out first.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

// One attribute run of a note message.
struct NoteRun {
    std::uint64_t length = 0;
    // Optional because style 0 differs from no style: a present 0 is written out, while an absent
    // style leaves no field.
    std::optional<std::int64_t> style;
    std::int64_t indent = 0;
    std::optional<std::uint64_t> checklistDone; // field 2 of the checklist message
    bool quote = false;
    std::uint64_t weight = 0;
    bool strikethrough = false;
    std::string link;
    std::string attachmentID;
    // Has an effect only beside a non-empty attachmentID, since both go into the same nested
    // message.
    std::optional<std::string> attachmentUTI;

    ProtoWriter encoded() const {
        ProtoWriter run;
        run.varint(1, length);
        // The paragraph message appears only if it has something to hold. The optionals are tested
        // for presence, so a style of 0 or a checklist that is not done still creates one.
        if (style || indent || checklistDone || quote) {
            ProtoWriter paragraph;
            // The cast keeps the two's-complement bits, so a negative style becomes a ten-byte
            // varint.
            if (style) paragraph.varint(1, static_cast<std::uint64_t>(*style));
            if (indent) paragraph.varint(4, static_cast<std::uint64_t>(indent));
            if (checklistDone) paragraph.message(5, ProtoWriter().text(1, "uuid").varint(2, *checklistDone));
            if (quote) paragraph.varint(8, 1);
            run.message(2, paragraph);
        }
        if (weight) run.varint(5, weight);
        if (strikethrough) run.varint(7, 1);
        if (!link.empty()) run.text(9, link);
        if (!attachmentID.empty()) {
            ProtoWriter information;
            information.text(1, attachmentID);
            if (attachmentUTI) information.text(2, *attachmentUTI);
            run.message(12, information);
        }
        return run;
    }
};

// UTF-16 length of UTF-8 text, for run lengths.
inline std::uint64_t units(std::string_view utf8) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(utf8[i]);
        // Continuation bytes have the form 10xxxxxx and belong to a character already counted at
        // its lead byte.
        if ((byte & 0xC0) == 0x80) continue;
        // A four-byte sequence lies beyond U+FFFF and needs a surrogate pair. "a字😀" is eight bytes
        // long and gives 1 + 1 + 2 = 4 units.
        count += byte >= 0xF0 ? 2 : 1;
    }
    return count;
}

// A note message: field 2 the text, field 5 the runs.
inline ProtoWriter noteMessage(std::string_view text, const std::vector<NoteRun>& runs) {
    ProtoWriter note;
    note.text(2, text);
    // Runs go out in the given order, and their lengths are not checked against the text, so a
    // test can also build a mismatch.
    for (const NoteRun& run : runs)
        note.message(5, run.encoded());
    return note;
}

// The stored body: a message whose field 2 holds a message whose field 3 is the note.
inline ByteList storedBody(const ProtoWriter& note) {
    return gzipped(ProtoWriter().message(2, ProtoWriter().message(3, note)).data());
}

// A table document: rows by columns of cell texts (one plain run each). `skipRowEntry` adds an
// ordering entry with an unknown identifier before that row, leaving a gap.
struct NoteTable {
    std::vector<std::vector<std::string>> cells;
    // When false, the table's map lacks its "cellColumns" entry, though the cell objects are still
    // written.
    bool withCellColumns = true;
    // A zero-based row index; a value at or past the row count adds no entry.
    std::optional<std::size_t> gapBeforeRow;
    // May be smaller than `cells`: a cell with no entry here, or an empty one, gets the single
    // plain run.
    std::vector<std::vector<std::vector<NoteRun>>> runs; // optional runs per cell
};

// Objects refer to each other by their position in `objects`, so each one is pushed before
// anything that points to it, and the table itself comes last. The result is not compressed,
// unlike that of storedBody.
inline ByteList tableDocument(const NoteTable& table) {
    std::vector<ProtoWriter> objects;
    std::vector<std::string> keys{"crRows", "crColumns", "cellColumns", "self"};
    std::vector<std::string> types{"com.apple.notes.ICTable", "com.apple.notes.CRTableColumn"};
    std::vector<ByteList> identifiers;
    const auto reference = [](std::size_t object) { return ProtoWriter().varint(6, object); };
    const auto newIdentifier = [&] {
        identifiers.push_back(bytesOf("uuid-" + std::to_string(identifiers.size())));
        return identifiers.size() - 1;
    };
    // An object that carries an identifier index through its custom map.
    const auto identified = [&](std::size_t identifier) {
        // The numbers are positions in the lists above: 1 selects types[1] and 3 selects the key
        // "self". The identifier is likewise stored as an index into `identifiers`.
        objects.push_back(ProtoWriter().message(
            13, ProtoWriter().varint(1, 1).message(
                    3, ProtoWriter().varint(1, 3).message(2, ProtoWriter().varint(2, identifier)))));
        return objects.size() - 1;
    };
    // An ordered set listing `count` fresh ordering identifiers, mapped to fresh element ids.
    const auto orderedSet = [&](std::size_t count, std::optional<std::size_t> gapBefore,
                                std::vector<std::size_t>& elementObjects) {
        ProtoWriter array;
        ProtoWriter contents;
        for (std::size_t i = 0; i < count; ++i) {
            // This text is never added to `identifiers`, and `contents` gets no entry for it, so
            // it takes a place in the order without leading to an element.
            if (gapBefore && *gapBefore == i) array.message(2, ProtoWriter().text(2, "not-an-identifier"));
            // Each element uses two identifiers and two objects. A first set of two rows fills
            // objects 0 to 3, leaves 1 and 3 in elementObjects, and becomes object 4.
            const std::size_t ordering = newIdentifier();
            array.message(2, ProtoWriter().bytes(2, identifiers[ordering]));
            const std::size_t element = newIdentifier();
            const std::size_t key = identified(ordering);
            const std::size_t value = identified(element);
            elementObjects.push_back(value);
            contents.message(1, ProtoWriter().message(1, reference(key)).message(2, reference(value)));
        }
        objects.push_back(ProtoWriter().message(
            16, ProtoWriter().message(1, ProtoWriter().message(1, array).message(2, contents))));
        return objects.size() - 1;
    };

    const std::size_t rowCount = table.cells.size();
    // The first row sets the width, so the other rows must have at least as many cells. With no
    // rows the width is zero and front() is not called.
    const std::size_t columnCount = rowCount ? table.cells.front().size() : 0;
    std::vector<std::size_t> rowObjects, columnObjects;
    // Both sets must exist before the cells, because the dictionaries below use the element
    // objects collected here as their keys.
    const std::size_t rows = orderedSet(rowCount, table.gapBeforeRow, rowObjects);
    const std::size_t columns = orderedSet(columnCount, std::nullopt, columnObjects);

    ProtoWriter columnDictionary;
    for (std::size_t c = 0; c < columnCount; ++c) {
        // The cells are stored by column: the outer dictionary maps a column to an inner one,
        // which maps each row to the note object just pushed.
        ProtoWriter cellDictionary;
        for (std::size_t r = 0; r < rowCount; ++r) {
            const std::string& text = table.cells[r][c];
            std::vector<NoteRun> runs{NoteRun{units(text)}};
            if (r < table.runs.size() && c < table.runs[r].size() && !table.runs[r][c].empty())
                runs = table.runs[r][c];
            objects.push_back(ProtoWriter().message(10, noteMessage(text, runs)));
            cellDictionary.message(
                1,
                ProtoWriter().message(1, reference(rowObjects[r])).message(2, reference(objects.size() - 1)));
        }
        objects.push_back(ProtoWriter().message(6, cellDictionary));
        columnDictionary.message(
            1,
            ProtoWriter().message(1, reference(columnObjects[c])).message(2, reference(objects.size() - 1)));
    }
    objects.push_back(ProtoWriter().message(6, columnDictionary));
    const std::size_t cellColumns = objects.size() - 1;

    ProtoWriter tableMap;
    // Type 0 is the table type, and the keys 0, 1 and 2 below are the positions of "crRows",
    // "crColumns" and "cellColumns" in `keys`.
    tableMap.varint(1, 0);
    tableMap.message(3, ProtoWriter().varint(1, 0).message(2, reference(rows)));
    tableMap.message(3, ProtoWriter().varint(1, 1).message(2, reference(columns)));
    if (table.withCellColumns)
        tableMap.message(3, ProtoWriter().varint(1, 2).message(2, reference(cellColumns)));
    objects.push_back(ProtoWriter().message(13, tableMap));

    ProtoWriter data;
    // Written in vector order, since a reference is nothing more than a position in this sequence.
    for (const ProtoWriter& object : objects)
        data.message(3, object);
    for (const std::string& key : keys)
        data.text(4, key);
    for (const std::string& type : types)
        data.text(5, type);
    for (const ByteList& identifier : identifiers)
        data.bytes(6, identifier);
    return ProtoWriter().message(2, ProtoWriter().message(3, data)).data();
}

} // namespace quillet::testing
