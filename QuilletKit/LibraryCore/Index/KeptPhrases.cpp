// Why the walk is exact. For one phrase the rank is -(w · g(f, D)), w the phrase's weight (one
// positive number per search), g = f(k1+1) / (f + k1(1 − b + b·D/a)), a the average row size. A
// row's reach is g with the average a₀ of the day its phrase was kept. With r = a/a₀ the two
// denominators' size parts differ by a factor between min(1, 1/r) and max(1, 1/r), so
// g ≤ reach · max(1, r). Rows are read by descending reach; a row read is handed out when its
// rank, computed exactly as the ranking functions compute it, is below the bound of every row not
// yet read (with a margin far wider than the rounding of either side), so no unread row can rank
// before it or equal it. A document sharing its holder's body is ranked, as the ranking function
// ranks it, by its own row and by the holder's count in title and body alone under that count's
// own weight w′; both are at most the holder's whole count, so with max(w, w′) in the bound every
// rank a read row gives a document is placed exactly, and the better of a document's two comes
// out first.
//
// For phrases joined by AND the rank is -(Σ wᵢ · g(fᵢ, D)) over the phrases, in the query's
// order, and only rows holding every phrase rank at all. A row is read from one phrase's list
// and its counts in the others are looked up by its id: it is then ranked exactly, or found to
// lack a phrase. A row not yet read from any list lies in each list i after the last row read
// there, so its score is at most Σ max(wᵢ, wᵢ′) · reachᵢ · max(1, a/a₀ᵢ) over those last rows:
// the bound of one phrase, summed. Once one list is read to its end, every row holding all the
// phrases was read. Each step reads from the list whose term of that sum is largest. Read from
// the connection's store rather than the tables, a list gives the same rows in the same order
// with the same counts and reaches: they are computed from the counts the chunks hold, as the
// writer computed the table's from the same counts.
//
// Restricted to some documents, the walk reads and bounds the rows as before and ranks only the
// rows that may rank one of them (its own, and its holder's where it shares a body): the rows it
// passes over lower the bound all the same, and each rank it hands out is still below that of
// every unread row, so the documents come in their places of the whole order. Looking each of
// those rows up instead ranks every one of them at once, as stepping through every row does.
#include "LibraryCore/Index/KeptPhrases.hpp"

#include "LibraryCore/Index/KeptChunk.hpp"
#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/Joined.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <set>

namespace quillet {

namespace {

// Wider than any rounding of g or of its bound, narrow enough to read hardly a row more.
constexpr double boundMargin = 1e-9;

const Database::Arguments& weightArguments() {
    static const Database::Arguments weights{KeptPhrases::titleWeight, KeptPhrases::pathWeight,
                                             KeptPhrases::bodyWeight, KeptPhrases::tagsWeight};
    return weights;
}

Database::Arguments withWeights(Database::Arguments arguments) {
    arguments.insert(arguments.end(), weightArguments().begin(), weightArguments().end());
    return arguments;
}

} // namespace

double KeptPhrases::reach(double frequency, double size, double averageSize) {
    return FullTextRank::rowPart(frequency, size, averageSize);
}

const std::vector<KeptPhrases::Phrase>& KeptPhrases::phrases() {
    if (!phrases_)
        phrases_ =
            db_.query("SELECT id, phrase FROM kept_phrases ORDER BY id", {}, [](const Statement::Row& row) {
                return Phrase{row.integer(0), row.text(1)};
            });
    return *phrases_;
}

bool KeptPhrases::isKept(const std::string& phrase) {
    const auto& kept = phrases();
    return std::any_of(kept.begin(), kept.end(), [&](const Phrase& found) { return found.text == phrase; });
}

void KeptPhrases::keep(const std::string& phrase, double now) {
    std::vector<Phrase> after = phrases();
    db_.transaction([&] {
        const auto known = std::find_if(after.begin(), after.end(),
                                        [&](const Phrase& found) { return found.text == phrase; });
        if (known != after.end()) {
            db_.run("UPDATE kept_phrases SET used = ? WHERE id = ?", {now, known->id});
            return;
        }
        const auto found = db_.queryOne(
            "SELECT documents_fts_phrase_rows(documents_fts, ?, ?, ?, ?, ?) FROM documents_fts "
            "WHERE documents_fts MATCH ? LIMIT 1",
            [&] {
                Database::Arguments arguments = withWeights({FullTextRank::everyRowOfThePhrase});
                arguments.emplace_back(phrase);
                return arguments;
            }(),
            [](const Statement::Row& row) { return FullTextRank::phraseRows(row.blobView(0)); });
        if (!found || found->rows.empty()) return;
        // The least recently searched go first, to make room.
        for (const std::int64_t id :
             db_.query("SELECT id FROM kept_phrases ORDER BY used DESC, id DESC LIMIT -1 "
                       "OFFSET ?",
                       {capacity - 1}, [](const Statement::Row& row) { return row.integer(0); })) {
            db_.run("DELETE FROM kept_phrase_rows WHERE phrase_id = ?", {id});
            db_.run("DELETE FROM kept_phrase_documents WHERE phrase_id = ?", {id});
            db_.run("DELETE FROM kept_phrase_counts WHERE key >= ? AND key < ?",
                    {KeptChunk::key(id, 0), KeptChunk::keyPast(id)});
            db_.run("DELETE FROM kept_phrases WHERE id = ?", {id});
            std::erase_if(after, [&](const Phrase& kept) { return kept.id == id; });
            // Whoever skips phrases it kept before must keep this one afresh when it comes again.
            ++timesLetGo_;
        }
        const double averageSize = found->totals.averageSize;
        const auto inTitleOrBody =
            std::count_if(found->rows.begin(), found->rows.end(),
                          [](const FullTextRank::PhraseRow& row) { return row.subsetFrequency > 0; });
        db_.run("INSERT INTO kept_phrases (phrase, average_size, rows, title_body_rows, used) VALUES (?, ?, "
                "?, ?, ?)",
                {phrase, averageSize, static_cast<std::int64_t>(found->rows.size()),
                 static_cast<std::int64_t>(inTitleOrBody), now});
        const std::int64_t id = db_.queryOne("SELECT last_insert_rowid()", {},
                                             [](const Statement::Row& row) { return row.integer(0); })
                                    .value_or(0);
        // The rows come in ascending order: each chunk of 64 documents is written once, whole.
        KeptChunk::Gathering chunks([&](std::int64_t phrase, std::int64_t chunk, const KeptChunk& gathered) {
            storeChunk(phrase, chunk, gathered);
        });
        for (const FullTextRank::PhraseRow& row : found->rows) {
            insertRow(id, row, averageSize);
            chunks.add(id, row.row, countsOf(row));
        }
        chunks.finish();
        after.push_back(Phrase{id, phrase});
    });
    phrases_ = std::move(after);
}

void KeptPhrases::insertRow(std::int64_t phrase, const FullTextRank::PhraseRow& row, double averageSize) {
    db_.run(
        "INSERT INTO kept_phrase_rows (phrase_id, reach, document, frequency, title_body_frequency, size) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {phrase, reach(row.frequency, row.size, averageSize), row.row, row.frequency, row.subsetFrequency,
         static_cast<std::int64_t>(row.size)});
}

KeptChunk::Counts KeptPhrases::countsOf(const FullTextRank::PhraseRow& row) {
    return {row.frequency, row.subsetFrequency, static_cast<std::int32_t>(row.size)};
}

std::optional<KeptChunk> KeptPhrases::readChunk(Database& db, std::int64_t phrase, std::int64_t chunk) {
    const auto stored = db.queryOne("SELECT bits, counts FROM kept_phrase_counts WHERE key = ?",
                                    {KeptChunk::key(phrase, chunk)}, [](const Statement::Row& row) {
                                        KeptChunk found;
                                        found.bits = static_cast<std::uint64_t>(row.integer(0));
                                        found.counts = std::string(row.blobView(1));
                                        return found;
                                    });
    if (!stored) return KeptChunk();
    if (!stored->consistent()) return std::nullopt;
    return stored;
}

KeptPhrases::Chunks KeptPhrases::Chunks::read(Database& db, std::int64_t phrase, std::int64_t rows) {
    Chunks read;
    read.counts.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)) * KeptChunk::entrySize);
    const std::int64_t first = KeptChunk::key(phrase, 0);
    db.forEach("SELECT key, bits, counts FROM kept_phrase_counts WHERE key >= ? AND key < ? ORDER BY key",
               {first, KeptChunk::keyPast(phrase)}, [&](const Statement::Row& row) {
                   const auto bits = static_cast<std::uint64_t>(row.integer(1));
                   const std::string_view counts = row.blobView(2);
                   const bool consistent = KeptChunk::consistent(bits, counts);
                   read.chunks.push_back(
                       {row.integer(0) - first, bits,
                        static_cast<std::uint32_t>(read.counts.size() / KeptChunk::entrySize), consistent});
                   if (consistent) read.counts += counts;
                   read.consistent = read.consistent && consistent;
               });
    // Looked up by number, each chunk is found in one read rather than a search: where the
    // documents' ids are about as dense as a library's are, so that the index stays small.
    if (!read.chunks.empty() &&
        read.chunks.back().number < 64 * static_cast<std::int64_t>(read.chunks.size()) + 4096)
        read.places.resize(static_cast<std::size_t>(read.chunks.back().number) + 1, 0);
    if (read.places.empty()) return read;
    for (std::size_t place = 0; place < read.chunks.size(); ++place)
        read.places[static_cast<std::size_t>(read.chunks[place].number)] =
            static_cast<std::uint32_t>(place + 1);
    return read;
}

std::optional<KeptChunk::Counts> KeptPhrases::Chunks::find(std::int64_t document) const {
    const std::int64_t number = KeptChunk::chunkOf(document);
    const Chunk* at = nullptr;
    if (!places.empty()) {
        const auto place = static_cast<std::uint64_t>(number);
        if (number < 0 || place >= places.size() || places[place] == 0) return std::nullopt;
        at = &chunks[places[place] - 1];
    } else {
        const auto found =
            std::lower_bound(chunks.begin(), chunks.end(), number,
                             [](const Chunk& chunk, std::int64_t key) { return chunk.number < key; });
        if (found == chunks.end() || found->number != number) return std::nullopt;
        at = &*found;
    }
    const std::string_view entries(counts.data() + std::size_t{at->firstEntry} * KeptChunk::entrySize,
                                   static_cast<std::size_t>(std::popcount(at->bits)) * KeptChunk::entrySize);
    return KeptChunk::find(at->bits, entries, KeptChunk::bitOf(document));
}

KeptPhrases::ReachOrder::ReachOrder(std::shared_ptr<const Chunks> chunks, double averageSize)
    : chunks_(std::move(chunks)) {
    rows_.reserve(chunks_->counts.size() / KeptChunk::entrySize);
    for (const Chunks::Chunk& chunk : chunks_->chunks) {
        std::uint32_t entry = chunk.firstEntry;
        for (std::uint64_t bits = chunk.bits; bits != 0; bits &= bits - 1, ++entry) {
            const KeptChunk::Counts counts = KeptChunk::entry(chunks_->counts, entry);
            rows_.push_back({reach(counts.frequency, counts.size, averageSize),
                             chunk.number * 64 + std::countr_zero(bits), entry});
        }
    }
}

// The next batch of the order: twice as many rows as are sorted, at least a thousand.
void KeptPhrases::ReachOrder::sortBatch() {
    const auto before = [](const Row& left, const Row& right) {
        return left.reach > right.reach || (left.reach == right.reach && left.document < right.document);
    };
    const std::size_t end = std::min(rows_.size(), sorted_ + std::max<std::size_t>(1024, sorted_));
    const auto at = [&](std::size_t place) { return rows_.begin() + static_cast<std::ptrdiff_t>(place); };
    if (end < rows_.size()) std::nth_element(at(sorted_), at(end), rows_.end(), before);
    std::sort(at(sorted_), at(end), before);
    sorted_ = end;
}

void KeptPhrases::ChunkStore::follow(Database& db) {
    // Read inside the walk's statements, the version is that of the state they read.
    const std::int64_t version = db.dataVersion();
    if (version == version_) return;
    kept_.clear();
    orders_.clear();
    bytes_ = 0;
    version_ = version;
}

void KeptPhrases::ChunkStore::makeRoom(std::size_t bytes) {
    if (bytes_ + bytes > bytesKept) {
        kept_.clear();
        orders_.clear();
        bytes_ = 0;
    }
    bytes_ += bytes;
}

std::shared_ptr<const KeptPhrases::Chunks> KeptPhrases::ChunkStore::chunks(Database& db, std::int64_t phrase,
                                                                           std::int64_t rows) {
    follow(db);
    if (const auto found = kept_.find(phrase); found != kept_.end()) return found->second;
    auto read = std::make_shared<const Chunks>(Chunks::read(db, phrase, rows));
    makeRoom(read->bytes());
    kept_.emplace(phrase, read);
    return read;
}

std::shared_ptr<KeptPhrases::ReachOrder> KeptPhrases::ChunkStore::reachOrder(Database& db,
                                                                             std::int64_t phrase,
                                                                             double averageSize,
                                                                             std::int64_t rows) {
    const std::shared_ptr<const Chunks> read = chunks(db, phrase, rows);
    if (!read->consistent) return nullptr;
    if (const auto found = orders_.find(phrase); found != orders_.end()) return found->second;
    auto order = std::make_shared<ReachOrder>(read, averageSize);
    makeRoom(order->bytes());
    // Room made may have let the chunks go; the order holds what it needs of them.
    orders_.emplace(phrase, order);
    return order;
}

// The chunk as stored, or, where its counts do not match its bits, as the phrase's rows have it.
KeptChunk KeptPhrases::storedChunk(std::int64_t phrase, std::int64_t chunk) {
    if (std::optional<KeptChunk> stored = readChunk(db_, phrase, chunk)) return std::move(*stored);
    KeptChunk rebuilt;
    db_.forEach(
        "SELECT document, frequency, title_body_frequency, size FROM kept_phrase_rows WHERE phrase_id = ? "
        "AND document >= ? AND document < ?",
        {phrase, chunk * 64, chunk * 64 + 64}, [&](const Statement::Row& row) {
            rebuilt.insert(KeptChunk::bitOf(row.integer(0)),
                           {row.real(1), row.real(2), static_cast<std::int32_t>(row.integer(3))});
        });
    return rebuilt;
}

void KeptPhrases::storeChunk(std::int64_t phrase, std::int64_t chunk, const KeptChunk& stored) {
    const auto bits = static_cast<std::int64_t>(stored.bits);
    db_.run("INSERT INTO kept_phrase_documents (phrase_id, chunk, bits) VALUES (?, ?, ?) "
            "ON CONFLICT (phrase_id, chunk) DO UPDATE SET bits = excluded.bits",
            {phrase, chunk, bits});
    db_.run("INSERT INTO kept_phrase_counts (key, bits, counts) VALUES (?, ?, ?) "
            "ON CONFLICT (key) DO UPDATE SET bits = excluded.bits, counts = excluded.counts",
            {KeptChunk::key(phrase, chunk), bits,
             SQLValue::blob(Bytes(stored.counts.begin(), stored.counts.end()))});
}

void KeptPhrases::written(std::int64_t row) {
    const auto& kept = phrases();
    if (kept.empty()) return;
    // One query of every kept phrase, restricted to the row: each phrase's count in it.
    std::vector<std::string> texts;
    for (const Phrase& phrase : kept)
        texts.push_back(phrase.text);
    Database::Arguments arguments = withWeights({FullTextRank::thisRowOfEachPhrase});
    arguments.emplace_back(joined(texts, " OR "));
    arguments.emplace_back(row);
    const auto found = db_.queryOne(
        "SELECT documents_fts_phrase_rows(documents_fts, ?, ?, ?, ?, ?) FROM documents_fts WHERE "
        "documents_fts "
        "MATCH ? AND rowid = ?",
        arguments, [](const Statement::Row& result) { return FullTextRank::phraseRows(result.blobView(0)); });
    if (!found) return;
    for (std::size_t index = 0; index < kept.size() && index < found->rows.size(); ++index) {
        FullTextRank::PhraseRow counted = found->rows[index];
        if (counted.frequency <= 0) continue;
        counted.row = row;
        const std::int64_t id = kept[index].id;
        const double averageSize = db_.queryOne("UPDATE kept_phrases SET rows = rows + 1, title_body_rows = "
                                                "title_body_rows + ? WHERE id = ? "
                                                "RETURNING average_size",
                                                {std::int64_t{counted.subsetFrequency > 0 ? 1 : 0}, id},
                                                [](const Statement::Row& result) { return result.real(0); })
                                       .value_or(1.0);
        insertRow(id, counted, averageSize);
        KeptChunk chunk = storedChunk(id, KeptChunk::chunkOf(row));
        chunk.insert(KeptChunk::bitOf(row), countsOf(counted));
        storeChunk(id, KeptChunk::chunkOf(row), chunk);
    }
}

void KeptPhrases::letAllGo() {
    if (phrases().empty()) return;
    db_.execute("DELETE FROM kept_phrase_rows; DELETE FROM kept_phrase_documents; DELETE FROM "
                "kept_phrase_counts; DELETE FROM kept_phrases");
    phrases_.emplace();
    ++timesLetGo_;
}

void KeptPhrases::removing(std::int64_t row) {
    if (phrases().empty()) return;
    // Each kept phrase's row of the document is sought by the phrase first.
    db_.run("UPDATE kept_phrases SET rows = rows - 1, title_body_rows = title_body_rows - (SELECT "
            "r.title_body_frequency > 0 FROM kept_phrase_rows r WHERE r.phrase_id = kept_phrases.id AND "
            "r.document = ?1) WHERE EXISTS (SELECT 1 FROM kept_phrase_rows r WHERE r.phrase_id = "
            "kept_phrases.id AND r.document = ?1)",
            {row});
    db_.run("DELETE FROM kept_phrase_rows WHERE phrase_id IN (SELECT id FROM kept_phrases) AND document = ?",
            {row});
    const std::int64_t chunkIndex = KeptChunk::chunkOf(row);
    for (const std::int64_t phrase : db_.query(
             "SELECT phrase_id FROM kept_phrase_documents WHERE phrase_id IN (SELECT id FROM kept_phrases) "
             "AND chunk = ? AND bits & (1 << ?) != 0",
             {chunkIndex, static_cast<std::int64_t>(KeptChunk::bitOf(row))},
             [](const Statement::Row& found) { return found.integer(0); })) {
        KeptChunk chunk = storedChunk(phrase, chunkIndex);
        chunk.erase(KeptChunk::bitOf(row));
        storeChunk(phrase, chunkIndex, chunk);
    }
}

// MARK: - Walk

void KeptPhrases::Walk::setBit(std::vector<std::uint64_t>& bits, std::int64_t row) {
    if (row < 0) return; // no row has such an id
    const auto at = static_cast<std::uint64_t>(row);
    if (at / 64 >= bits.size()) bits.resize(at / 64 + 1, 0);
    bits[at / 64] |= std::uint64_t{1} << (at % 64);
}

std::optional<KeptPhrases::Walk>
KeptPhrases::Walk::open(Database& db, const std::vector<std::string>& phrases,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& sharersByHolder,
                        std::size_t wanted, const std::optional<std::vector<std::int64_t>>& among,
                        ChunkStore* store, const std::set<std::string, std::less<>>* known) {
    if (phrases.empty() || std::ssize(phrases) > capacity) return std::nullopt;
    std::set<std::string, std::less<>> tables;
    if (known != nullptr) {
        for (const char* name : {"kept_phrases", "kept_phrase_documents", "kept_phrase_counts"})
            if (known->contains(std::string_view(name))) tables.emplace(name);
    } else {
        for (std::string& name : db.query("SELECT name FROM sqlite_schema WHERE type = 'table' AND name IN "
                                          "('kept_phrases', 'kept_phrase_documents', 'kept_phrase_counts')",
                                          {}, [](const Statement::Row& row) { return row.text(0); }))
            tables.insert(std::move(name));
    }
    if (!tables.contains("kept_phrases")) return std::nullopt;
    Walk walk;
    for (const std::string& phrase : phrases) {
        const auto id = db.queryOne("SELECT id FROM kept_phrases WHERE phrase = ?", {phrase},
                                    [](const Statement::Row& row) { return row.integer(0); });
        if (!id) return std::nullopt;
        walk.lists_.push_back(List{.id = *id});
    }
    // Each list's first row is stepped to before the counts are read: every statement then reads
    // the one state of the index that holds while any of them is open.
    for (std::size_t index = 0; index < walk.lists_.size(); ++index) {
        List& list = walk.lists_[index];
        // A statement of its own for each phrase of the query.
        list.cursor =
            &db.prepare("SELECT reach, document, frequency, size, title_body_frequency FROM kept_phrase_rows "
                        "WHERE phrase_id = ? ORDER BY reach DESC, document" +
                        (index == 0 ? std::string() : " /* phrase " + std::to_string(index + 1) + " */"));
        list.cursor->bind({list.id});
        list.held = list.cursor->step();
        walk.exhausted_ = walk.exhausted_ || !list.held;
    }
    struct Kept {
        double averageSize;
        std::int64_t rows;
        std::int64_t titleBodyRows;
    };
    std::vector<Kept> kept;
    for (const List& list : walk.lists_) {
        const auto found =
            db.queryOne("SELECT average_size, rows, title_body_rows FROM kept_phrases WHERE id = ?",
                        {list.id}, [](const Statement::Row& row) {
                            return Kept{row.real(0), row.integer(1), row.integer(2)};
                        });
        if (!found || found->rows <= 0 || !(found->averageSize > 0)) return std::nullopt;
        kept.push_back(*found);
    }
    const auto totals = FullTextRank::tableTotals(db);
    if (!totals || !(totals->averageSize > 0)) return std::nullopt;

    walk.database_ = &db;
    walk.store_ = store;
    walk.averageSize_ = totals->averageSize;
    walk.wanted_ = wanted;
    walk.wholeCost_ = walk.nextCheck_ = walk.eachCost_ = std::numeric_limits<double>::infinity();
    walk.knowsDocuments_ = tables.contains("kept_phrase_documents");
    walk.knowsCounts_ = tables.contains("kept_phrase_counts");
    if (walk.knowsCounts_) walk.chunksCost_ = 0;
    for (const Kept& found : kept) {
        walk.stepCost_ += static_cast<double>(found.rows);
        // A phrase has rows in at most as many chunks as it has rows, or as the index has chunks.
        if (walk.knowsCounts_)
            walk.chunksCost_ +=
                chunkStepCost * static_cast<double>(std::min(found.rows, totals->rows / 64 + 1));
    }
    // Where the connection's store holds every list's rows (reading them into it first), the
    // walk reads and looks them up there.
    double wholeRankCost = 0;
    bool inMemory = false;
    if (store != nullptr && walk.knowsCounts_ && walk.lists_.size() > 1 && !among) {
        inMemory = true;
        for (std::size_t index = 0; index < walk.lists_.size() && inMemory; ++index) {
            List& list = walk.lists_[index];
            list.order = store->reachOrder(db, list.id, kept[index].averageSize, kept[index].rows);
            inMemory = list.order != nullptr;
        }
        if (inMemory) {
            walk.readCost_ = memoryReadCost;
            walk.lookupCost_ = memoryLookupCost;
            walk.placeCost_ = rankCost;
        } else {
            for (List& list : walk.lists_)
                list.order.reset();
        }
    }
    if (walk.lists_.size() > 1) {
        walk.wholeCost_ = std::min(walk.stepCost_, walk.chunksCost_);
        // Reading every row at once ranks every row that all lists hold, as many as the phrases'
        // shares of all rows make of them.
        double every = std::max(1.0, static_cast<double>(totals->rows));
        for (const Kept& found : kept)
            every *= std::min(1.0, static_cast<double>(found.rows) / std::max<double>(1, totals->rows));
        wholeRankCost = rankCost * every;
        if (inMemory) walk.wholeCost_ += wholeRankCost;
    }
    for (std::size_t index = 0; index < walk.lists_.size(); ++index) {
        List& list = walk.lists_[index];
        list.rows = kept[index].rows;
        // A quarter of its chunks: by then the rows sought are likely to meet in the chunks read.
        list.lookupsBeforeChunks = static_cast<std::size_t>(std::min(list.rows, totals->rows / 64 + 1) / 4);
        walk.weights_.push_back(FullTextRank::phraseWeight(totals->rows, kept[index].rows));
        walk.titleBodyWeights_.push_back(FullTextRank::phraseWeight(totals->rows, kept[index].titleBodyRows));
        // A row's rank part is at most its reach times this; a sharer's, through its holder's
        // title and body, at most the holder's, as that count is at most the whole count.
        list.reachFactor = std::max(1.0, totals->averageSize / kept[index].averageSize) * (1 + boundMargin);
        list.boundWeight = sharersByHolder.empty()
                               ? walk.weights_.back()
                               : std::max(walk.weights_.back(), walk.titleBodyWeights_.back());
    }
    walk.frequencies_.resize(walk.lists_.size());
    walk.titleBodyFrequencies_.resize(walk.lists_.size());
    walk.sharersByHolder_ = sharersByHolder;
    for (const auto& [holder, sharer] : sharersByHolder)
        setBit(walk.holders_, holder);
    if (among) {
        walk.restricted_ = true;
        walk.candidateRows_ = *among;
        for (const std::int64_t document : *among)
            setBit(walk.among_, document);
        // The documents come ascending, and so do the holders: merged, not sorted again.
        const auto documents = static_cast<std::ptrdiff_t>(walk.candidateRows_.size());
        for (const auto& [holder, sharer] : sharersByHolder)
            if (hasBit(walk.among_, sharer)) walk.candidateRows_.push_back(holder);
        std::inplace_merge(walk.candidateRows_.begin(), walk.candidateRows_.begin() + documents,
                           walk.candidateRows_.end());
        walk.candidateRows_.erase(std::unique(walk.candidateRows_.begin(), walk.candidateRows_.end()),
                                  walk.candidateRows_.end());
        for (const std::int64_t row : walk.candidateRows_)
            setBit(walk.candidates_, row);
        walk.eachCost_ = lookupCost * static_cast<double>(walk.candidateRows_.size());
        // Where they share chunks of 64 documents, two or more to a chunk, each chunk is read once
        // instead.
        std::size_t chunks = 0;
        for (std::size_t at = 0; at < walk.candidateRows_.size(); ++at)
            chunks += at == 0 || KeptChunk::chunkOf(walk.candidateRows_[at]) !=
                                     KeptChunk::chunkOf(walk.candidateRows_[at - 1]);
        const double chunksCost = chunkCost * static_cast<double>(chunks);
        if (walk.knowsCounts_ && walk.candidateRows_.size() >= 2 * chunks && chunksCost < walk.eachCost_) {
            walk.eachCost_ = chunksCost;
            for (List& list : walk.lists_)
                list.lookupsBeforeChunks = 0;
        }
        walk.wholeCost_ = std::min({walk.stepCost_, walk.chunksCost_, walk.eachCost_});
    }
    // The walk by reach first weighs reading every row at once when it has cost a share of it.
    walk.nextCheck_ = walk.wholeCost_ * checkShare;
    if (walk.lists_.size() > 1 || walk.restricted_) {
        walk.lookup_.reset(
            &db.prepare("SELECT frequency, title_body_frequency, size FROM kept_phrase_rows WHERE "
                        "phrase_id = ?2 AND document = ?1"));
        // Read by reach, about one row in this share is one the walk may rank, where the phrases'
        // rows and the documents wanted are no likelier to meet than any others: a row read from
        // one list holds each other phrase as often as that phrase's share of all rows, and is
        // among the candidates as often as they are. Each row read is also sought in the others.
        // Where reading by reach the rows wanted would then cost at least as much as reading
        // every row at once (ranking them all), the walk does that instead.
        const double all = std::max(1.0, static_cast<double>(totals->rows));
        const double wantedShare =
            walk.restricted_ ? static_cast<double>(walk.candidateRows_.size()) / all : 1.0;
        double others = 0;
        for (std::size_t read = 0; read < walk.lists_.size(); ++read) {
            double holding = 1;
            for (std::size_t other = 0; other < walk.lists_.size(); ++other)
                if (other != read)
                    holding *= std::min(1.0, static_cast<double>(walk.lists_[other].rows) / all);
            others = std::max(others, holding);
        }
        const double share = others * wantedShare;
        const double rankedWhole = inMemory ? 0.0 : wholeRankCost * wantedShare;
        if ((walk.restricted_ && walk.candidateRows_.empty()) ||
            (walk.readCost_ + walk.lookupCost_ + walk.placeCost_) *
                    static_cast<double>(std::max<std::size_t>(wanted, 1)) >=
                share * (walk.wholeCost_ + rankedWhole)) {
            walk.readWhole();
            return walk;
        }
    }
    for (std::size_t index = 0; index < walk.lists_.size() && !walk.exhausted_; ++index)
        walk.readOne(index);
    return walk;
}

KeptPhrases::Walk::~Walk() {
    release();
}

void KeptPhrases::Walk::release() noexcept {
    for (List& list : lists_)
        if (list.cursor != nullptr) list.cursor->reset();
}

void KeptPhrases::Walk::Reset::operator()(Statement* statement) const noexcept {
    statement->reset();
}

double KeptPhrases::Walk::unreadBest() const {
    // A row no list has handed over yet lies, in every list, at or after the last row read.
    double score = 0;
    for (const List& list : lists_)
        score += list.boundWeight * list.lastReach * list.reachFactor;
    return -score;
}

// The ranks of a row holding every phrase, with each phrase's counts in `frequencies_` and
// `titleBodyFrequencies_`: its own, and its holder's for each document sharing its body.
void KeptPhrases::Walk::place(std::int64_t row, double size) {
    cost_ += placeCost_;
    add(FullTextRank::rowRank(weights_, frequencies_, size, averageSize_), row);
    if (!hasBit(holders_, row) || !std::all_of(titleBodyFrequencies_.begin(), titleBodyFrequencies_.end(),
                                               [](double frequency) { return frequency > 0; }))
        return;
    const auto first = std::lower_bound(sharersByHolder_.begin(), sharersByHolder_.end(),
                                        std::pair(row, std::numeric_limits<std::int64_t>::min()));
    if (first == sharersByHolder_.end() || first->first != row) return;
    const double rank = FullTextRank::rowRank(titleBodyWeights_, titleBodyFrequencies_, size, averageSize_);
    for (auto at = first; at != sharersByHolder_.end() && at->first == row; ++at)
        add(rank, at->second);
}

// Takes the next row of the list: with its counts in the other lists, when it holds every
// phrase, it is ranked, and the documents sharing its body with it.
bool KeptPhrases::Walk::readOne(std::size_t index) {
    List& list = lists_[index];
    std::int64_t row = 0;
    double size = 0;
    if (list.order) {
        const ReachOrder::Row* read = list.order->at(list.place);
        if (read == nullptr) {
            exhausted_ = true;
            return false;
        }
        ++list.place;
        list.lastReach = read->reach;
        row = read->document;
        const KeptChunk::Counts counts = list.order->counts(*read);
        size = static_cast<double>(counts.size);
        frequencies_[index] = counts.frequency;
        titleBodyFrequencies_[index] = counts.titleBodyFrequency;
    } else {
        if (!std::exchange(list.held, false) && !list.cursor->step()) {
            exhausted_ = true;
            return false;
        }
        Statement& cursor = *list.cursor;
        list.lastReach = cursor.real(0);
        row = cursor.integer(1);
        size = static_cast<double>(cursor.integer(3));
        frequencies_[index] = cursor.real(2);
        titleBodyFrequencies_[index] = cursor.real(4);
    }
    ++rowsRead_;
    cost_ += readCost_;
    // A row that can rank none of the documents wanted only lowers the bound.
    if (restricted_ && !hasBit(candidates_, row)) return true;
    if (lists_.size() > 1) {
        // A row is met once in every list that holds it; its first meeting decides.
        if (hasBit(readRows_, row)) return true;
        setBit(readRows_, row);
        double ignored = 0;
        for (std::size_t other = 0; other < lists_.size(); ++other)
            if (other != index && !lookUp(other, row, ignored)) return true; // not every phrase: no hit
    }
    place(row, size);
    return true;
}

bool KeptPhrases::Walk::lookUp(std::size_t index, std::int64_t row, double& size) {
    List& looked = lists_[index];
    if (looked.order) {
        cost_ += lookupCost_;
        const std::optional<KeptChunk::Counts> counts = looked.order->chunks()->find(row);
        if (!counts) return false;
        frequencies_[index] = counts->frequency;
        titleBodyFrequencies_[index] = counts->titleBodyFrequency;
        size = static_cast<double>(counts->size);
        return true;
    }
    if (looked.documentsRead && !looked.holds(row)) return false;
    if (knowsCounts_) {
        // The row's chunk of 64 documents answers for it once read, and for the others of the
        // chunk later; it is read once enough rows of the list were sought.
        const std::int64_t chunk = KeptChunk::chunkOf(row);
        const bool readsChunks = looked.lookups++ >= looked.lookupsBeforeChunks;
        auto at = looked.chunks.find(chunk);
        if (at != looked.chunks.end()) {
            cost_ += chunkLookupCost;
        } else if (readsChunks) {
            cost_ += chunkCost;
            at = looked.chunks.emplace(chunk, readChunk(*database_, looked.id, chunk)).first;
        }
        if (at != looked.chunks.end() && at->second) {
            const std::optional<KeptChunk::Counts> counts = at->second->find(KeptChunk::bitOf(row));
            if (!counts) return false;
            frequencies_[index] = counts->frequency;
            titleBodyFrequencies_[index] = counts->titleBodyFrequency;
            size = static_cast<double>(counts->size);
            return true;
        }
    }
    return seekRow(index, row, size);
}

bool KeptPhrases::Walk::seekRow(std::size_t index, std::int64_t row, double& size) {
    List& looked = lists_[index];
    cost_ += lookupCost;
    lookup_->bind({row, looked.id});
    // The statement is reset by the next binding, or at the end of the walk.
    if (!lookup_->step()) {
        // A list that lacks many of the rows met elsewhere tells which it holds instead.
        if (knowsDocuments_ && ++looked.misses == missesBeforeDocuments) readDocuments(looked);
        return false;
    }
    frequencies_[index] = lookup_->real(0);
    titleBodyFrequencies_[index] = lookup_->real(1);
    size = static_cast<double>(lookup_->integer(2));
    return true;
}

void KeptPhrases::Walk::readDocuments(List& list) {
    database_->forEach("SELECT chunk, bits FROM kept_phrase_documents WHERE phrase_id = ?", {list.id},
                       [&](const Statement::Row& row) {
                           const auto chunk = static_cast<std::size_t>(row.integer(0));
                           if (chunk >= list.documents.size()) list.documents.resize(chunk + 1, 0);
                           list.documents[chunk] = static_cast<std::uint64_t>(row.integer(1));
                       });
    list.documentsRead = true;
}

// Steps a statement of each list through its rows in the ascending order of the key each row's
// first column gives, all together, and meets each key that every list has a row at, with the
// statements standing on those rows. The statements are reset at the end.
template <class Arguments, class KeyOf, class Meet>
void KeptPhrases::Walk::stepTogether(const std::string& sql, const Arguments& arguments, const KeyOf& keyOf,
                                     const Meet& meet) {
    std::vector<Statement*> cursors;
    for (std::size_t index = 0; index < lists_.size(); ++index) {
        // A statement of its own for each list.
        cursors.push_back(&database_->prepare(sql + " /* phrase " + std::to_string(index + 1) + " */"));
        cursors.back()->bind(arguments(lists_[index]));
    }
    struct Reset {
        std::vector<Statement*>& cursors;
        ~Reset() {
            for (Statement* cursor : cursors)
                cursor->reset();
        }
    } reset{cursors};
    std::vector<std::int64_t> heads(lists_.size());
    auto step = [&](std::size_t index) {
        if (!cursors[index]->step()) return false;
        heads[index] = keyOf(lists_[index], cursors[index]->integer(0));
        return true;
    };
    bool more = true;
    for (std::size_t index = 0; index < lists_.size() && more; ++index)
        more = step(index);
    while (more) {
        // The furthest head; every other list steps up to it.
        const std::int64_t key = *std::max_element(heads.begin(), heads.end());
        bool everywhere = true;
        for (std::size_t index = 0; index < lists_.size() && more; ++index) {
            while (more && heads[index] < key)
                more = step(index);
            everywhere = everywhere && more && heads[index] == key;
        }
        if (!more) break;
        if (!everywhere) continue;
        meet(key, cursors);
        more = step(0);
    }
}

// Every row read from now on is ranked, unordered, and handed out in rank order once all are.
void KeptPhrases::Walk::beginWhole() {
    whole_ = true;
    read_.clear();
    nextRead_ = sortedRead_ = 0;
}

// Every row holding all the phrases, met by stepping through the lists in document order
// together, and ranked: for phrases whose rows mostly lack one another, where walking
// by reach would read nearly all of them and look each up.
void KeptPhrases::Walk::readWhole() {
    if (eachCost_ < std::min(stepCost_, chunksCost_)) {
        lookUpEach();
        return;
    }
    if (chunksCost_ < stepCost_) {
        stepThroughChunks();
        return;
    }
    beginWhole();
    stepTogether(
        "SELECT document, frequency, title_body_frequency, size FROM kept_phrase_rows WHERE phrase_id = ? "
        "ORDER BY document",
        [](const List& list) { return Database::Arguments{list.id}; },
        [](const List&, std::int64_t document) { return document; },
        [&](std::int64_t document, const std::vector<Statement*>& cursors) {
            if (restricted_ && !hasBit(candidates_, document)) return;
            for (std::size_t index = 0; index < lists_.size(); ++index) {
                frequencies_[index] = cursors[index]->real(1);
                titleBodyFrequencies_[index] = cursors[index]->real(2);
            }
            place(document, static_cast<double>(cursors.front()->integer(3)));
        });
}

// The same rows met through the lists' chunks of 64 documents, stepped through in order together:
// one step answers for every row of a chunk, and the rows of a chunk are those whose bits are set
// in every list's. A chunk whose counts do not match its bits has its rows sought one by one.
void KeptPhrases::Walk::stepThroughChunks() {
    chunksStepped_ = true;
    beginWhole();
    // At most as many rows as the rarest phrase has, and their sharers.
    read_.reserve(static_cast<std::size_t>(
        std::min_element(lists_.begin(), lists_.end(), [](const List& left, const List& right) {
            return left.rows < right.rows;
        })->rows));
    // Each list's chunks, read while the lists' statements stand on their first rows: all of one
    // state of the index.
    std::vector<std::shared_ptr<const Chunks>> chunks;
    for (const List& list : lists_)
        chunks.push_back(list.order ? list.order->chunks()
                         : store_ != nullptr
                             ? store_->chunks(*database_, list.id, list.rows)
                             : std::make_shared<const Chunks>(Chunks::read(*database_, list.id, list.rows)));
    // Where each list stands in its chunks, and in the one met: the rows of a chunk come in
    // ascending order, so each entry is found by passing over the bits below it.
    struct Stand {
        std::size_t chunk = 0;
        std::uint64_t unpassed = 0; // bits not passed yet
        std::size_t place = 0;      // of the first of them
    };
    std::vector<Stand> stands(lists_.size());
    auto numberAt = [&](std::size_t index) { return chunks[index]->chunks[stands[index].chunk].number; };
    auto ended = [&](std::size_t index) { return stands[index].chunk == chunks[index]->chunks.size(); };
    for (;;) {
        // The furthest head; every other list steps up to it.
        std::int64_t chunk = std::numeric_limits<std::int64_t>::min();
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            if (ended(index)) return;
            chunk = std::max(chunk, numberAt(index));
        }
        bool everywhere = true;
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            while (!ended(index) && numberAt(index) < chunk)
                ++stands[index].chunk;
            if (ended(index)) return;
            everywhere = everywhere && numberAt(index) == chunk;
        }
        if (!everywhere) continue;
        std::uint64_t rows = ~std::uint64_t{0};
        if (restricted_) {
            const auto word = static_cast<std::size_t>(chunk);
            rows = word < candidates_.size() ? candidates_[word] : 0;
        }
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            const Chunks::Chunk& met = chunks[index]->chunks[stands[index].chunk];
            stands[index].unpassed = met.bits;
            stands[index].place = met.firstEntry;
            if (met.consistent) rows &= met.bits;
        }
        for (; rows != 0; rows &= rows - 1) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(rows));
            const std::int64_t row = chunk * 64 + bit;
            double size = 0;
            bool everyPhrase = true;
            for (std::size_t index = 0; index < lists_.size() && everyPhrase; ++index) {
                Stand& stand = stands[index];
                if (!chunks[index]->chunks[stand.chunk].consistent) {
                    everyPhrase = seekRow(index, row, size);
                    continue;
                }
                for (; static_cast<unsigned>(std::countr_zero(stand.unpassed)) < bit; ++stand.place)
                    stand.unpassed &= stand.unpassed - 1;
                const KeptChunk::Counts counts = KeptChunk::entry(chunks[index]->counts, stand.place);
                stand.unpassed &= stand.unpassed - 1;
                ++stand.place;
                frequencies_[index] = counts.frequency;
                titleBodyFrequencies_[index] = counts.titleBodyFrequency;
                size = static_cast<double>(counts.size);
            }
            if (everyPhrase) place(row, size);
        }
        for (Stand& stand : stands)
            ++stand.chunk;
    }
}

// Every row that may rank a document wanted, looked up in each list by its id, the rarest phrase
// first, and ranked when it holds them all, as stepping through every row ranks them.
void KeptPhrases::Walk::lookUpEach() {
    lookedUpEach_ = true;
    beginWhole();
    std::vector<std::size_t> order(lists_.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        return lists_[left].rows < lists_[right].rows;
    });
    for (const std::int64_t row : candidateRows_) {
        double size = 0;
        if (std::all_of(order.begin(), order.end(),
                        [&](std::size_t index) { return lookUp(index, row, size); }))
            place(row, size);
    }
}

std::optional<std::int64_t> KeptPhrases::Walk::next() {
    // A sharer may be met twice, through its own row and its holder's: the better comes first.
    // Rows handed out before every row was read are the first of the whole order, so they are
    // passed over there.
    const bool several = lists_.size() > 1 || !sharersByHolder_.empty() || restricted_;
    for (;;) {
        if (whole_) {
            if (nextRead_ == read_.size()) return std::nullopt;
            if (nextRead_ == sortedRead_) {
                // The best of the rest, a batch at a time: most walks hand out the first alone.
                const std::size_t batch = std::max<std::size_t>(wanted_, 256);
                sortedRead_ = nextRead_ + std::min(batch, read_.size() - nextRead_);
                const auto at = [&](std::size_t place) {
                    return read_.begin() + static_cast<std::ptrdiff_t>(place);
                };
                std::partial_sort(at(nextRead_), at(sortedRead_), read_.end());
            }
            const std::int64_t row = read_[nextRead_++].row;
            if (several && !handedOut_.insert(row).second) continue;
            return row;
        }
        if (read_.empty() && exhausted_) return std::nullopt;
        if (!read_.empty() && (exhausted_ || read_.front().rank < unreadBest())) {
            const std::int64_t row = read_.front().row;
            std::pop_heap(read_.begin(), read_.end(), std::greater<Entry>());
            read_.pop_back();
            if (several && !handedOut_.insert(row).second) continue;
            ++handed_;
            return row;
        }
        // Each time the walk has cost as much again as stepping through every row would, it
        // foresees the cost of the rows still wanted from what the rows handed out cost, and
        // steps through every row where that is cheaper.
        if (cost_ >= nextCheck_) {
            const double missing = static_cast<double>(wanted_ > handed_ ? wanted_ - handed_ : wanted_);
            if (handed_ == 0 || cost_ / static_cast<double>(handed_) * missing > wholeCost_) {
                readWhole();
                continue;
            }
            nextCheck_ += wholeCost_ * checkShare;
        }
        // The list whose bound weighs most in the best unread score lowers it most.
        std::size_t widest = 0;
        double widestBound = -1;
        for (std::size_t index = 0; index < lists_.size(); ++index) {
            const double bound =
                lists_[index].boundWeight * lists_[index].lastReach * lists_[index].reachFactor;
            if (bound > widestBound) {
                widest = index;
                widestBound = bound;
            }
        }
        readOne(widest);
    }
}

} // namespace quillet
