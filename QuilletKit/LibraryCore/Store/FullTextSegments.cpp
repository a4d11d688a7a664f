// The layout read here, as the table's version 4 writes it:
//   structure (row 10): a 4-byte cookie, then varints: levels, segments, write count; for each
//     level, from the newest: segments being merged, segments; for each segment, from the
//     oldest: its id, first and last leaf page.
//   leaf page (row id << 37 | page): two big-endian 16-bit offsets (the first row id on the page
//     where a list continues onto it, 0 for none; where the page's index of terms begins), then
//     terms and their lists, then the index: a varint per term, each its offset after the one
//     before. The first term on a page is stored whole (length, bytes), the others after the
//     bytes they share with the one before (shared, length, bytes); each key starts with '0'.
//   list of a term: for each row, its id (the first of the list and of each page whole, the
//     others after the one before), then twice the size of its positions (plus 1 where the
//     entry replaces older ones), then the positions: for each column, a varint 1 and the
//     column's number (none before column 0), then each offset after the one before plus 2.
//   The term index (`documents_fts_idx`) gives, for each segment, the first key of each page
//     that begins a term, with the page's number doubled.
#include "LibraryCore/Store/FullTextSegments.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sqlite3.h>

namespace quillet {

namespace {

constexpr int pageBits = 31 + 5 + 1; // page number, height and index flag below the segment's id
constexpr std::int64_t supportedVersion = 4;

bool readSmall(const unsigned char*& at, const unsigned char* end, std::uint32_t& value) {
    std::uint64_t wide = 0;
    if (!FullTextSegments::readVarint(at, end, wide) || wide > 0xffffffffu) return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
}

// A varint, read here where it is one or two bytes, as most of a list's are: the general reading
// is a call of its own.
[[gnu::always_inline]] inline bool shortVarint(const unsigned char*& at, const unsigned char* end,
                                               std::uint64_t& value) {
    if (at < end && at[0] < 0x80) {
        value = at[0];
        ++at;
        return true;
    }
    if (end - at >= 2 && at[1] < 0x80) {
        value = (std::uint64_t{at[0] & 0x7fu} << 7) | at[1];
        at += 2;
        return true;
    }
    return FullTextSegments::readVarint(at, end, value);
}

std::uint32_t bigEndian16(const unsigned char* at) {
    return (static_cast<std::uint32_t>(at[0]) << 8) | at[1];
}

// How many varints end in [at, end): each ends with a byte below 0x80. Eight bytes at a time,
// their high bits gathered into one byte by a multiplication.
std::uint32_t varintEnds(const unsigned char* at, const unsigned char* end) {
    std::uint32_t ends = 0;
    for (; end - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        ends += static_cast<std::uint32_t>((((~word & 0x8080808080808080ull) >> 7) * 0x0101010101010101ull) >>
                                           56);
    }
    for (; at < end; ++at)
        ends += *at < 0x80 ? 1 : 0;
    return ends;
}

// The instances of a list in each column, from its start.
bool countPositions(const unsigned char* at, const unsigned char* end, FullTextSegments::Counts& counts) {
    counts.fill(0);
    return FullTextSegments::countInstances(at, end, 0, counts);
}

// A phrase's trigram as the index keys it: after the main index's mark, upper case folded to
// lower case as the tokenizer folds it.
std::string trigramKey(std::string_view trigram) {
    std::string key = "0";
    for (const char c : trigram)
        key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

bool printableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}
} // namespace

bool FullTextSegments::readVarint(const unsigned char*& at, const unsigned char* end, std::uint64_t& value) {
    std::uint64_t result = 0;
    for (int index = 0; index < 9; ++index) {
        if (at >= end) return false;
        const unsigned char byte = *at++;
        if (index == 8) {
            value = (result << 8) | byte;
            return true;
        }
        result = (result << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            value = result;
            return true;
        }
    }
    return false;
}

bool FullTextSegments::countInstances(const unsigned char* at, const unsigned char* end, std::size_t column,
                                      Counts& counts) {
    // A varint of 1 (a byte 1 where a varint starts) and the column's number start a column; every
    // other varint is an instance.
    if (at == end) return true;
    if (end[-1] >= 0x80 || column >= countedColumns) return false;
    const unsigned char* columnStart = at;
    for (const unsigned char* from = at; from < end;) {
        const auto* one =
            static_cast<const unsigned char*>(std::memchr(from, 1, static_cast<std::size_t>(end - from)));
        if (one == nullptr) break;
        if (one != columnStart && one[-1] >= 0x80) {
            from = one + 1; // the last byte of a longer varint
            continue;
        }
        counts[column] += varintEnds(columnStart, one);
        if (end - one < 2 || one[1] >= countedColumns) return false;
        column = one[1];
        from = columnStart = one + 2;
    }
    counts[column] += varintEnds(columnStart, end);
    return true;
}

bool FullTextSegments::readable(std::string_view phrase) {
    return phrase.size() == 3 && printableAscii(phrase);
}

FullTextSegments::Statements::~Statements() {
    for (sqlite3_stmt* statement : {version_, structure_, pageOfTerm_, pageAfterTerm_})
        sqlite3_finalize(statement);
}

sqlite3_stmt* FullTextSegments::Statements::prepared(sqlite3_stmt*& slot, const char* sql) {
    if (slot == nullptr &&
        sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
        sqlite3_finalize(slot);
        slot = nullptr;
    }
    return slot;
}

FullTextSegments::FullTextSegments(sqlite3* connection, Statements* kept)
    : connection_(connection), own_(kept == nullptr ? std::make_unique<Statements>(connection) : nullptr),
      statements_(kept == nullptr ? own_.get() : kept) {}

std::optional<FullTextSegments> FullTextSegments::open(sqlite3* connection, Statements* kept) {
    if (sqlite3_txn_state(connection, "main") == SQLITE_TXN_WRITE) return std::nullopt;
    FullTextSegments reader(connection, kept);
    sqlite3_stmt* version = reader.statements_->prepared(
        reader.statements_->version_, "SELECT v FROM documents_fts_config WHERE k = 'version'");
    if (version == nullptr) return std::nullopt;
    const bool supported =
        sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int64(version, 0) == supportedVersion;
    sqlite3_reset(version);
    if (!supported || !reader.readStructure()) return std::nullopt;
    if (reader.statements_->prepared(reader.statements_->pageOfTerm_,
                                     "SELECT pgno FROM documents_fts_idx WHERE segid = ?1 AND term <= ?2 "
                                     "ORDER BY term DESC LIMIT 1") == nullptr)
        return std::nullopt;
    return reader;
}

FullTextSegments::FullTextSegments(FullTextSegments&& other) noexcept
    : connection_(other.connection_), blob_(other.blob_), own_(std::move(other.own_)),
      statements_(other.statements_), segments_(std::move(other.segments_)), buffers_(other.buffers_) {
    other.blob_ = nullptr;
}

FullTextSegments::Buffers& FullTextSegments::threadBuffers() {
    thread_local Buffers buffers;
    return buffers;
}

FullTextSegments::~FullTextSegments() {
    Buffers& buffers = *buffers_;
    if (buffers.entries.capacity() * sizeof(Entry) + buffers.positions.capacity() + buffers.spill.capacity() >
        keptBytes)
        buffers = Buffers();
    sqlite3_blob_close(blob_);
}

bool FullTextSegments::readStructure() {
    sqlite3_stmt* statement =
        statements_->prepared(statements_->structure_, "SELECT block FROM documents_fts_data WHERE id = ?1");
    if (statement == nullptr) return false;
    sqlite3_bind_int64(statement, 1, structureRow);
    std::optional<std::vector<Segment>> segments;
    if (sqlite3_step(statement) == SQLITE_ROW)
        segments = segmentsOf(std::string_view(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                                               static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
    else
        segments = segmentsOf({});
    sqlite3_reset(statement);
    if (!segments) return false;
    segments_ = std::move(*segments);
    return true;
}

std::optional<std::vector<FullTextSegments::Segment>>
FullTextSegments::segmentsOf(std::string_view structure) {
    const auto* at = reinterpret_cast<const unsigned char*>(structure.data());
    const unsigned char* const end = at + structure.size();
    // A later structure marks itself with 0xff after the cookie.
    if (structure.size() < 5 || at[4] == 0xff) return std::nullopt;
    at += 4;
    std::uint64_t levels = 0, segments = 0, writes = 0;
    if (!readVarint(at, end, levels) || !readVarint(at, end, segments) || !readVarint(at, end, writes))
        return std::nullopt;
    std::vector<std::vector<Segment>> byLevel;
    std::uint64_t counted = 0;
    for (std::uint64_t level = 0; level < levels; ++level) {
        std::uint64_t merging = 0, inLevel = 0;
        if (!readVarint(at, end, merging) || !readVarint(at, end, inLevel) || inLevel > segments)
            return std::nullopt;
        std::vector<Segment>& inThisLevel = byLevel.emplace_back();
        for (std::uint64_t index = 0; index < inLevel; ++index) {
            std::uint64_t id = 0, first = 0, last = 0;
            if (!readVarint(at, end, id) || !readVarint(at, end, first) || !readVarint(at, end, last) ||
                id >= (std::uint64_t{1} << 16) || last >= (std::uint64_t{1} << 31))
                return std::nullopt;
            inThisLevel.push_back({static_cast<std::int64_t>(id), static_cast<std::int64_t>(first),
                                   static_cast<std::int64_t>(last)});
        }
        counted += inLevel;
    }
    if (at != end || counted != segments) return std::nullopt;
    // Level 0 is the newest, and within a level the last segment.
    std::vector<Segment> newestFirst;
    for (const std::vector<Segment>& level : byLevel)
        for (auto segment = level.rbegin(); segment != level.rend(); ++segment)
            if (segment->firstPage > 0 && segment->lastPage >= segment->firstPage)
                newestFirst.push_back(*segment);
    return newestFirst;
}

std::optional<std::vector<std::int64_t>> FullTextSegments::segmentPages(std::string_view structure) {
    const std::optional<std::vector<Segment>> segments = segmentsOf(structure);
    if (!segments) return std::nullopt;
    std::vector<std::int64_t> pages;
    for (const Segment& segment : *segments)
        pages.push_back(segment.lastPage - segment.firstPage + 1);
    return pages;
}

bool FullTextSegments::readPage(std::int64_t segment, std::int64_t page) {
    const sqlite3_int64 row = (segment << pageBits) + page;
    int code = blob_ == nullptr
                   ? sqlite3_blob_open(connection_, "main", "documents_fts_data", "block", row, 0, &blob_)
                   : sqlite3_blob_reopen(blob_, row);
    if (code != SQLITE_OK) {
        sqlite3_blob_close(blob_);
        blob_ = nullptr;
        return false;
    }
    buffers_->page.resize(static_cast<std::size_t>(sqlite3_blob_bytes(blob_)));
    return buffers_->page.size() >= 4 &&
           sqlite3_blob_read(blob_, buffers_->page.data(), static_cast<int>(buffers_->page.size()), 0) ==
               SQLITE_OK;
}

std::optional<std::int64_t> FullTextSegments::firstPage(const Segment& segment, const std::string& term,
                                                        sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, segment.id);
    sqlite3_bind_blob(statement, 2, term.data(), static_cast<int>(term.size()), SQLITE_STATIC);
    const int code = sqlite3_step(statement);
    const std::int64_t page = code == SQLITE_ROW ? sqlite3_column_int64(statement, 0) >> 1 : 0;
    sqlite3_reset(statement);
    if (code != SQLITE_ROW && code != SQLITE_DONE) return std::nullopt;
    return page;
}

FullTextSegments::TermPages& FullTextSegments::termPagesOf(const Segment& segment, const std::string& term) {
    for (TermPages& pages : termPages_)
        if (pages.segment == segment.id && pages.term == term) return pages;
    return termPages_.emplace_back(TermPages{segment.id, term, std::nullopt, std::nullopt});
}

std::optional<std::int64_t> FullTextSegments::termPage(const Segment& segment, const std::string& term) {
    TermPages& pages = termPagesOf(segment, term);
    if (!pages.first) pages.first = firstPage(segment, term, statements_->pageOfTerm_);
    return pages.first;
}

std::optional<std::int64_t> FullTextSegments::pageAfter(const Segment& segment, const std::string& term) {
    TermPages& pages = termPagesOf(segment, term);
    if (pages.after) return pages.after;
    // Prepared here: most readers have no use for it.
    sqlite3_stmt* statement = statements_->prepared(
        statements_->pageAfterTerm_,
        "SELECT pgno FROM documents_fts_idx WHERE segid = ?1 AND term > ?2 ORDER BY term LIMIT 1");
    if (statement == nullptr) return std::nullopt;
    const std::optional<std::int64_t> next = firstPage(segment, term, statement);
    if (!next) return std::nullopt;
    pages.after = *next == 0 ? segment.lastPage + 1 : *next;
    return pages.after;
}

std::optional<std::int64_t> FullTextSegments::listPages(const Segment& segment, const std::string& term) {
    const std::optional<std::int64_t> first = termPage(segment, term);
    const std::optional<std::int64_t> ends = pageAfter(segment, term);
    if (!first || !ends) return std::nullopt;
    return std::max<std::int64_t>(*ends - std::max(segment.firstPage, *first), 0);
}

std::optional<std::int64_t> FullTextSegments::firstRowOn(const Segment& segment, std::int64_t page) {
    if (!readPage(segment.id, page)) return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(buffers_->page.data());
    const std::size_t size = buffers_->page.size();
    const std::size_t firstRow = bigEndian16(data);
    if (bigEndian16(data + 2) != size || firstRow < 4 || firstRow >= size) return std::nullopt;
    const unsigned char* at = data + firstRow;
    std::uint64_t row = 0;
    if (!readVarint(at, data + size, row) || row > std::uint64_t{std::numeric_limits<std::int64_t>::max()})
        return std::nullopt;
    return static_cast<std::int64_t>(row);
}

std::optional<std::int64_t> FullTextSegments::pageOfRow(const Segment& segment, const std::string& term,
                                                        std::int64_t listPage, std::int64_t firstRow,
                                                        std::int64_t row) {
    const std::optional<std::int64_t> ends = pageAfter(segment, term);
    if (!ends) return std::nullopt;
    // The pages that go on with the list, looked at first where the row would be were the list's
    // rows spread evenly over them, as a common trigram's mostly are, then halved: mostly the last
    // page, the page guessed and the one beside it, where halving alone read five or more of a
    // list of some seventy pages, for each list of each range of a search ranked in parts. A
    // page where no row begins, or that does not parse, counts as beyond the row: the page found
    // is always one where reading may begin.
    constexpr int guesses = 3;
    std::int64_t low = listPage + 1, high = std::min(*ends - 1, segment.lastPage);
    std::int64_t rowBelow = firstRow;     // the first row on the page before `low`, or the list's
    std::optional<std::int64_t> rowAbove; // the first row on the page after `high`, where read
    std::optional<std::int64_t> found;
    for (int probe = 0; low <= high; ++probe) {
        std::int64_t page = low + (high - low) / 2;
        if (probe == 0) {
            page = high; // a range of the list's last rows begins there
        } else if (probe <= guesses && rowAbove && *rowAbove > rowBelow && row >= rowBelow) {
            const double share =
                static_cast<double>(row - rowBelow) / static_cast<double>(*rowAbove - rowBelow);
            const auto guessed = static_cast<std::int64_t>(static_cast<double>(low - 1) +
                                                           share * static_cast<double>(high - low + 2));
            page = std::clamp(guessed, low, high);
        }
        const std::optional<std::int64_t> first = firstRowOn(segment, page);
        if (first && *first <= row) {
            found = page;
            low = page + 1;
            rowBelow = *first;
        } else {
            high = page - 1;
            if (first) rowAbove = *first;
        }
    }
    return found;
}

bool FullTextSegments::segmentEntries(const Segment& segment, const std::string& term, Range range, Keep keep,
                                      std::vector<Entry>& into) {
    const std::size_t firstEntry = into.size();
    const std::optional<std::int64_t> listPage = termPage(segment, term);
    if (!listPage) return false;
    const std::int64_t page = std::max(segment.firstPage, *listPage);
    if (page > segment.lastPage) return true;

    if (!readPage(segment.id, page)) return false;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(buffers_->page.data());
    std::size_t pageSize = buffers_->page.size();

    // The term among the page's terms.
    std::size_t leafEnd = bigEndian16(data + 2);
    if (leafEnd < 4 || leafEnd > pageSize) return false;
    const unsigned char* index = data + leafEnd;
    const unsigned char* const pageEnd = data + pageSize;
    std::string key;
    std::size_t termOffset = 0;
    std::optional<std::size_t> start;
    std::size_t end = leafEnd;
    for (bool firstTerm = true; index < pageEnd; firstTerm = false) {
        std::uint32_t delta = 0;
        if (!readSmall(index, pageEnd, delta)) return false;
        termOffset += delta;
        if (termOffset < 4 || termOffset >= leafEnd) return false;
        if (start) {
            end = termOffset;
            break;
        }
        const unsigned char* at = data + termOffset;
        std::uint32_t shared = 0, length = 0;
        if (!firstTerm && !readSmall(at, data + leafEnd, shared)) return false;
        if (!readSmall(at, data + leafEnd, length) || shared > key.size() ||
            length > static_cast<std::size_t>(data + leafEnd - at))
            return false;
        key.resize(shared);
        key.append(reinterpret_cast<const char*>(at), length);
        if (key == term)
            start = static_cast<std::size_t>(at + length - data);
        else if (key > term)
            return true;
    }
    if (!start) return true;

    // The list, from its start to the next term or the page's end, and on over the next pages
    // while none begins another term. Entries before the range are passed over, and the list is
    // left at the first row after it.
    std::int64_t row = 0;
    std::uint32_t remaining = 0; // bytes of the last entry's positions on the pages after
    bool spilling = false;       // the last entry is in the range, its positions in the spill
    bool wholeRow = true;        // the next row id is whole, not after the one before
    bool past = false;           // a row after the range was met
    // The last entry, once all its positions were read, on the page read last or (`onPage`
    // false) in the spill. Kept, the positions of an entry on the page are where the page went
    // in `positions`, whole, when the first entry on it was kept: one copy a page rather than
    // one an entry.
    std::optional<std::size_t> pageKeptAt; // of the page read last
    auto finish = [&](const unsigned char* at, std::size_t size, bool onPage) {
        if (keep == Keep::rows) return true;
        if (keep == Keep::counts) return countPositions(at, at + size, into.back().counts);
        std::string& positions = buffers_->positions;
        std::size_t offset = 0;
        if (onPage) {
            if (!pageKeptAt) {
                pageKeptAt = positions.size();
                positions.append(buffers_->page);
            }
            offset = *pageKeptAt + static_cast<std::size_t>(at - data);
        } else {
            offset = positions.size();
            positions.append(reinterpret_cast<const char*>(at), size);
        }
        into.back().counts[0] = static_cast<std::uint32_t>(offset);
        into.back().counts[1] = static_cast<std::uint32_t>(size);
        return positions.size() <= std::numeric_limits<std::uint32_t>::max();
    };
    // Whether a row in the range is read: the rows of `only` come in ascending order, as the
    // list's do.
    std::size_t onlyAt = 0;
    const std::int64_t* const only = range.only != nullptr ? range.only->data() : nullptr;
    const std::size_t onlySize = range.only != nullptr ? range.only->size() : 0;
    auto wanted = [&](std::int64_t row) {
        while (onlyAt < onlySize && only[onlyAt] < row)
            ++onlyAt;
        return onlyAt < onlySize && only[onlyAt] == row;
    };
    auto decode = [&](std::size_t from, std::size_t to) {
        const unsigned char* at = data + from;
        const unsigned char* const stop = data + to;
        while (at < stop) {
            std::uint64_t value = 0;
            std::uint32_t size = 0;
            // An entry's step from the row before and its size are mostly a byte each.
            if (stop - at >= 2 && at[0] < 0x80 && at[1] < 0x80) {
                value = at[0];
                size = at[1];
                at += 2;
            } else if (!FullTextSegments::readVarint(at, stop, value) || !readSmall(at, stop, size)) {
                return false;
            }
            const auto next =
                static_cast<std::int64_t>(wholeRow ? value : static_cast<std::uint64_t>(row) + value);
            if (!wholeRow && next <= row) return false;
            row = next;
            wholeRow = false;
            if (row >= range.to) {
                past = true;
                return true;
            }
            const std::uint32_t positions = size >> 1;
            const auto here = static_cast<std::uint32_t>(std::min<std::size_t>(positions, stop - at));
            spilling = false;
            if (range.holds(row) && (only == nullptr || wanted(row))) {
                if (into.size() > firstEntry && row <= into.back().row) return false;
                into.push_back({row, positions > 0, {}});
                if (here == positions) {
                    if (!finish(at, positions, true)) return false;
                } else {
                    buffers_->spill.assign(reinterpret_cast<const char*>(at), here);
                    spilling = true;
                }
            }
            at += here;
            remaining = positions - here;
        }
        return true;
    };
    // Where the list goes on over further pages and the range begins after its first row, the
    // pages holding only rows before the range are passed over, this one among them: the reading
    // goes on at the last page where a row at or before the range's first begins (each page's
    // first row id is whole), its first bytes the positions of an entry before the range. A range
    // of the last rows of a common trigram would otherwise decode every entry of the list before
    // it, and every range after the first the entries of the list's first page.
    std::int64_t resumeAt = 0; // no page: the reading goes on here, then at the next
    if (end == leafEnd) {
        const unsigned char* at = data + *start;
        std::uint64_t first = 0;
        if (!FullTextSegments::readVarint(at, data + end, first)) return false;
        if (range.from > static_cast<std::int64_t>(first)) {
            resumeAt =
                pageOfRow(segment, term, page, static_cast<std::int64_t>(first), range.from).value_or(0);
            // The look read other pages in this one's place.
            if (resumeAt == 0) {
                if (!readPage(segment.id, page)) return false;
                data = reinterpret_cast<const unsigned char*>(buffers_->page.data());
                if (buffers_->page.size() != pageSize) return false;
            }
        }
    }
    if (resumeAt == 0 && !decode(*start, end)) return false;
    for (std::int64_t next = std::max(resumeAt, page + 1);
         !past && end == leafEnd && next <= segment.lastPage; ++next) {
        if (!readPage(segment.id, next)) return false;
        pageKeptAt.reset();
        data = reinterpret_cast<const unsigned char*>(buffers_->page.data());
        pageSize = buffers_->page.size();
        leafEnd = bigEndian16(data + 2);
        if (leafEnd < 4 || leafEnd > pageSize) return false;
        end = leafEnd;
        if (leafEnd < pageSize) {
            const unsigned char* at = data + leafEnd;
            std::uint32_t first = 0;
            if (!readSmall(at, data + pageSize, first) || first < 4 || first >= leafEnd) return false;
            end = first;
        }
        const std::size_t firstRow = bigEndian16(data);
        if (firstRow != 0 && (firstRow < 4 || firstRow > end)) return false;
        // The bytes before the first row id go on with the last entry's positions.
        const std::size_t carried = (firstRow != 0 ? firstRow : end) - 4;
        if (resumeAt == next) {
            // The reading resumes here, at a row (see above): the bytes carried are passed over.
            if (firstRow == 0 || spilling) return false;
            remaining = static_cast<std::uint32_t>(carried);
        }
        if (carried > remaining || (carried < remaining && (firstRow != 0 || end != leafEnd))) return false;
        remaining -= static_cast<std::uint32_t>(carried);
        if (spilling) {
            buffers_->spill.append(reinterpret_cast<const char*>(data + 4), carried);
            if (remaining == 0) {
                spilling = false;
                if (!finish(reinterpret_cast<const unsigned char*>(buffers_->spill.data()),
                            buffers_->spill.size(), false))
                    return false;
            }
        }
        if (firstRow != 0) {
            wholeRow = true;
            if (!decode(firstRow, end)) return false;
        }
    }
    return past || remaining == 0;
}

template <class Expect, class Visit>
bool FullTextSegments::newestEntries(const std::string& term, Range range, Keep keep, Expect&& expect,
                                     Visit&& visit) {
    // Each segment's entries, newest segment first, then merged: of a row's entries the newest
    // counts, and one without positions leaves the row out.
    std::vector<Entry>& all = buffers_->entries;
    all.clear();
    std::vector<std::pair<std::size_t, std::size_t>> bySegment; // [begin, end) in `all`
    for (const Segment& segment : segments_) {
        const std::size_t begin = all.size();
        if (!segmentEntries(segment, term, range, keep, all)) return false;
        bySegment.emplace_back(begin, all.size());
    }
    if (segments_.size() == 1) {
        // A merged index's one segment holds each row once, in order.
        expect(all.size());
        for (const Entry& entry : all)
            if (entry.holds) visit(entry);
        return true;
    }
    std::vector<std::size_t> byFirstRow;
    for (std::size_t segment = 0; segment < bySegment.size(); ++segment)
        if (bySegment[segment].first < bySegment[segment].second) byFirstRow.push_back(segment);
    auto firstRow = [&](std::size_t segment) { return all[bySegment[segment].first].row; };
    auto lastRow = [&](std::size_t segment) { return all[bySegment[segment].second - 1].row; };
    std::sort(byFirstRow.begin(), byFirstRow.end(),
              [&](std::size_t left, std::size_t right) { return firstRow(left) < firstRow(right); });
    // Segments mostly hold ranges of rows apart from each other's: the chain of those that follow
    // one another is read as one list, and the few whose rows reach across it (rows written
    // again since) are merged into it row by row.
    std::vector<std::size_t> chain, across;
    for (const std::size_t segment : byFirstRow)
        if (chain.empty() || firstRow(segment) > lastRow(chain.back()))
            chain.push_back(segment);
        else
            across.push_back(segment);
    std::vector<std::size_t> acrossAt;
    for (const std::size_t segment : across)
        acrossAt.push_back(bySegment[segment].first);
    expect(all.size());
    std::size_t link = 0, at = chain.empty() ? 0 : bySegment[chain.front()].first;
    for (;;) {
        // The least row next, of the newest segment (the lowest number) holding it.
        const Entry* next = nullptr;
        std::size_t nextSegment = 0;
        if (link < chain.size()) {
            next = &all[at];
            nextSegment = chain[link];
        }
        for (std::size_t member = 0; member < across.size(); ++member) {
            if (acrossAt[member] == bySegment[across[member]].second) continue;
            const Entry& entry = all[acrossAt[member]];
            if (next == nullptr || entry.row < next->row ||
                (entry.row == next->row && across[member] < nextSegment)) {
                next = &entry;
                nextSegment = across[member];
            }
        }
        if (next == nullptr) break;
        const std::int64_t row = next->row;
        if (next->holds) visit(*next);
        if (link < chain.size() && all[at].row == row && ++at == bySegment[chain[link]].second &&
            ++link < chain.size())
            at = bySegment[chain[link]].first;
        for (std::size_t member = 0; member < across.size(); ++member)
            if (acrossAt[member] < bySegment[across[member]].second && all[acrossAt[member]].row == row)
                ++acrossAt[member];
    }
    return true;
}

std::optional<std::vector<FullTextSegments::Row>>
FullTextSegments::phraseRows(std::string_view phrase, std::int64_t from, std::int64_t to) {
    if (!readable(phrase)) return std::nullopt;
    std::vector<Row> rows;
    if (!newestEntries(
            trigramKey(phrase), Range{from, to}, Keep::counts,
            [&](std::size_t entries) { rows.reserve(entries); },
            [&](const Entry& entry) {
                rows.push_back({entry.row, entry.counts});
            }))
        return std::nullopt;
    return rows;
}

std::vector<int> FullTextSegments::coverOffsets(std::string_view phrase) {
    std::vector<int> offsets;
    const int size = static_cast<int>(phrase.size());
    if (size < 4 || !printableAscii(phrase)) return offsets;
    for (int at = 0; at + 3 < size; at += 3)
        offsets.push_back(at);
    offsets.push_back(size - 3);
    return offsets;
}

namespace {

// The next position of a list (see FullTextSegments::decodePositions) after `position`; false
// where the list does not parse. Inline: each of a common phrase's rows reads dozens.
[[gnu::always_inline]] inline bool nextPosition(const unsigned char*& at, const unsigned char* end,
                                                std::uint64_t& position) {
    std::uint64_t value = 0;
    if (!shortVarint(at, end, value)) return false;
    if (value == 1) {
        // A column's number and its first instance start the instances of each column after the
        // first: a row's list mostly starts with them, the first instance in the body.
        std::uint64_t column = 0, start = 0;
        if (!shortVarint(at, end, column) || !shortVarint(at, end, start) || start < 2 || column > 0x7fffffff)
            return false;
        position = FullTextSegments::positionKey(column, start - 2);
        return true;
    }
    if (value < 2) return false;
    position += value - 2;
    return true;
}

} // namespace

bool FullTextSegments::decodePositions(const unsigned char* at, const unsigned char* end,
                                       std::uint64_t position, std::vector<std::uint64_t>& into) {
    while (at < end) {
        if (!nextPosition(at, end, position)) return false;
        into.push_back(position);
    }
    return true;
}

bool FullTextSegments::countAlignedLists(std::span<const PositionList> lists, std::span<const int> offsets,
                                         Counts& counts) {
    if (lists.empty() || lists.size() != offsets.size()) return true;
    // The starts the shortest list allows, each kept while every other list holds its trigram at
    // its offset from there: each list is read once, its positions met with the starts as it is
    // decoded, and no further once no start is left.
    std::size_t first = 0;
    for (std::size_t list = 1; list < lists.size(); ++list)
        if (lists[list].end - lists[list].at < lists[first].end - lists[first].at) first = list;
    // The cover of a phrase of up to six characters is two trigrams, and a row mostly holds a
    // few of the shorter's instances: those are met with the other list where they were decoded,
    // each counted as it is met.
    if (lists.size() == 2) {
        constexpr std::size_t few = 32;
        std::array<std::uint64_t, few> held;
        std::size_t count = 0;
        const auto firstOffset = static_cast<std::uint64_t>(offsets[first]);
        const unsigned char* at = lists[first].at;
        std::uint64_t position = positionKey(0, 0);
        while (at < lists[first].end && count < few) {
            if (!nextPosition(at, lists[first].end, position)) return false;
            if ((position & 0xffffffffu) >= firstOffset) held[count++] = position - firstOffset;
        }
        if (at == lists[first].end) {
            const std::size_t other = 1 - first;
            const auto offset = static_cast<std::uint64_t>(offsets[other]);
            at = lists[other].at;
            position = positionKey(0, 0);
            std::size_t read = 0;
            while (at < lists[other].end && read < count) {
                if (!nextPosition(at, lists[other].end, position)) return false;
                while (read < count && held[read] + offset < position)
                    ++read;
                if (read < count && held[read] + offset == position) {
                    const std::uint64_t column = held[read++] >> 32;
                    if (column >= countedColumns) return false;
                    ++counts[static_cast<std::size_t>(column)];
                }
            }
            return true;
        }
    }
    thread_local std::vector<std::uint64_t> starts;
    starts.clear();
    if (!decodePositions(lists[first].at, lists[first].end, positionKey(0, 0), starts)) return false;
    const auto firstOffset = static_cast<std::uint64_t>(offsets[first]);
    std::size_t kept = 0;
    for (const std::uint64_t position : starts)
        if ((position & 0xffffffffu) >= firstOffset) starts[kept++] = position - firstOffset;
    starts.resize(kept);
    for (std::size_t list = 0; list < lists.size() && !starts.empty(); ++list) {
        if (list == first) continue;
        const auto offset = static_cast<std::uint64_t>(offsets[list]);
        const unsigned char* at = lists[list].at;
        std::uint64_t position = positionKey(0, 0);
        std::size_t read = 0;
        kept = 0;
        while (at < lists[list].end && read < starts.size()) {
            if (!nextPosition(at, lists[list].end, position)) return false;
            while (read < starts.size() && starts[read] + offset < position)
                ++read;
            if (read < starts.size() && starts[read] + offset == position) starts[kept++] = starts[read++];
        }
        starts.resize(kept);
    }
    for (const std::uint64_t start : starts) {
        const std::uint64_t column = start >> 32;
        if (column >= countedColumns) return false;
        ++counts[static_cast<std::size_t>(column)];
    }
    return true;
}

bool FullTextSegments::countAligned(std::span<const std::vector<std::uint64_t>> positions,
                                    std::span<const int> offsets, Counts& counts) {
    if (positions.empty() || positions.size() != offsets.size()) return true;
    thread_local std::vector<std::size_t> next;
    next.assign(offsets.size(), 0);
    for (const std::uint64_t start : positions[0]) {
        bool aligned = true;
        for (std::size_t trigram = 1; trigram < offsets.size() && aligned; ++trigram) {
            const std::vector<std::uint64_t>& found = positions[trigram];
            const std::uint64_t wanted = start + static_cast<std::uint64_t>(offsets[trigram]);
            std::size_t& at = next[trigram];
            while (at < found.size() && found[at] < wanted)
                ++at;
            aligned = at < found.size() && found[at] == wanted;
        }
        if (!aligned) continue;
        const std::uint64_t column = start >> 32;
        if (column >= countedColumns) return false;
        ++counts[static_cast<std::size_t>(column)];
    }
    return true;
}

std::optional<FullTextSegments::CoverRows>
FullTextSegments::coverRows(std::string_view phrase, std::int64_t from, std::int64_t to, Lists lists) {
    const std::vector<int> offsets = coverOffsets(phrase);
    if (offsets.empty()) return std::nullopt;
    // Each list's newest entries, the positions of the cover's kept; each list after the first
    // is read only in the rows every one before it holds. Read in the rows alone, the phrase's
    // other trigrams leave out rows holding the cover without the phrase before their
    // positions are decoded.
    struct Held {
        std::int64_t row;
        std::uint32_t positionsAt, positionsSize;
    };
    std::vector<std::string> keys;
    for (const int offset : offsets)
        keys.push_back(trigramKey(phrase.substr(static_cast<std::size_t>(offset), 3)));
    if (lists == Lists::everyTrigram)
        for (std::size_t offset = 0; offset + 3 <= phrase.size(); ++offset)
            if (std::find(offsets.begin(), offsets.end(), static_cast<int>(offset)) == offsets.end())
                keys.push_back(trigramKey(phrase.substr(offset, 3)));
    // The first list read is read whole, the others in its rows: the shortest first, as the
    // largest segment spans them, which most of the rows are in.
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto largest =
        std::max_element(segments_.begin(), segments_.end(), [](const Segment& left, const Segment& right) {
            return left.lastPage - left.firstPage < right.lastPage - right.firstPage;
        });
    if (largest != segments_.end()) {
        std::vector<std::int64_t> pages;
        for (const std::string& key : keys) {
            const std::optional<std::int64_t> spanned = listPages(*largest, key);
            if (!spanned) return std::nullopt;
            pages.push_back(*spanned);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t left, std::size_t right) { return pages[left] < pages[right]; });
    }
    std::vector<std::vector<Held>> held(offsets.size());
    std::vector<std::int64_t> holding, listRows;
    buffers_->positions.clear();
    for (std::size_t step = 0; step < order.size(); ++step) {
        const std::size_t list = order[step];
        const Range range{from, to, step == 0 ? nullptr : &holding};
        listRows.clear();
        const bool read =
            list < offsets.size()
                ? newestEntries(
                      keys[list], range, Keep::positions,
                      [&](std::size_t entries) { held[list].reserve(entries); },
                      [&](const Entry& entry) {
                          held[list].push_back({entry.row, entry.positionsAt(), entry.positionsSize()});
                          listRows.push_back(entry.row);
                      })
                : newestEntries(
                      keys[list], range, Keep::rows, [](std::size_t) {},
                      [&](const Entry& entry) { listRows.push_back(entry.row); });
        if (!read) return std::nullopt;
        holding.swap(listRows);
        if (holding.empty()) break;
    }

    CoverRows found;
    found.holdingCover = static_cast<std::int64_t>(holding.size());
    found.rows.reserve(holding.size());
    std::vector<std::size_t> at(offsets.size(), 0);
    std::vector<PositionList> inRow(offsets.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffers_->positions.data());
    for (const std::int64_t row : holding) {
        for (std::size_t trigram = 0; trigram < offsets.size(); ++trigram) {
            const std::vector<Held>& list = held[trigram];
            std::size_t& next = at[trigram];
            while (next < list.size() && list[next].row < row)
                ++next;
            if (next == list.size() || list[next].row != row) return std::nullopt;
            const unsigned char* start = bytes + list[next].positionsAt;
            inRow[trigram] = {start, start + list[next].positionsSize};
        }
        Row holds{row, {}};
        if (!countAlignedLists(inRow, offsets, holds.counts)) return std::nullopt;
        if (std::any_of(holds.counts.begin(), holds.counts.end(),
                        [](std::uint32_t count) { return count > 0; }))
            found.rows.push_back(holds);
    }
    return found;
}

} // namespace quillet
