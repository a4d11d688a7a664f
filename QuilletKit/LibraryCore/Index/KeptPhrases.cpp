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
#include "LibraryCore/Index/KeptPhrases.hpp"

#include "LibraryCore/Store/FullTextRank.hpp"
#include "Platform/Joined.hpp"

#include <algorithm>
#include <limits>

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
            db_.run("DELETE FROM kept_phrases WHERE id = ?", {id});
            std::erase_if(after, [&](const Phrase& kept) { return kept.id == id; });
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
        for (const FullTextRank::PhraseRow& row : found->rows)
            insertRow(id, row, averageSize);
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
    }
}

void KeptPhrases::letAllGo() {
    if (phrases().empty()) return;
    db_.execute("DELETE FROM kept_phrase_rows; DELETE FROM kept_phrases");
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
}

// MARK: - Walk

std::optional<KeptPhrases::Walk>
KeptPhrases::Walk::open(Database& db, const std::string& phrase,
                        const std::vector<std::pair<std::int64_t, std::int64_t>>& sharers) {
    const bool present =
        db.queryOne("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'kept_phrases'", {},
                    [](const Statement::Row&) { return true; })
            .value_or(false);
    if (!present) return std::nullopt;
    struct Kept {
        std::int64_t id;
        double averageSize;
        std::int64_t rows;
        std::int64_t titleBodyRows;
    };
    const auto kept =
        db.queryOne("SELECT id, average_size, rows, title_body_rows FROM kept_phrases WHERE phrase = ?",
                    {phrase}, [](const Statement::Row& row) {
                        return Kept{row.integer(0), row.real(1), row.integer(2), row.integer(3)};
                    });
    if (!kept || kept->rows <= 0 || !(kept->averageSize > 0)) return std::nullopt;
    // The totals bm25() reads, through the phrase's own query.
    Database::Arguments arguments = withWeights({FullTextRank::totalsOnly});
    arguments.emplace_back(phrase);
    const auto totals = db.queryOne("SELECT documents_fts_phrase_rows(documents_fts, ?, ?, ?, ?, ?) FROM "
                                    "documents_fts WHERE documents_fts MATCH ? LIMIT 1",
                                    arguments, [](const Statement::Row& row) {
                                        return FullTextRank::phraseRows(row.blobView(0)).totals;
                                    });
    if (!totals || !(totals->averageSize > 0)) return std::nullopt;

    Walk walk;
    walk.rows_ = kept->rows;
    walk.weight_ = FullTextRank::phraseWeight(totals->rows, kept->rows);
    walk.titleBodyWeight_ = FullTextRank::phraseWeight(totals->rows, kept->titleBodyRows);
    walk.averageSize_ = totals->averageSize;
    // A row's rank part is at most its reach times this; a sharer's, through its holder's title
    // and body, at most the holder's, as that count is at most the whole count.
    walk.reachFactor_ = std::max(1.0, totals->averageSize / kept->averageSize) * (1 + boundMargin);
    walk.boundWeight_ = sharers.empty() ? walk.weight_ : std::max(walk.weight_, walk.titleBodyWeight_);
    for (const auto& [sharer, holder] : sharers)
        walk.sharersByHolder_.emplace_back(holder, sharer);
    std::sort(walk.sharersByHolder_.begin(), walk.sharersByHolder_.end());
    walk.cursor_ =
        &db.prepare("SELECT reach, document, frequency, size, title_body_frequency FROM kept_phrase_rows "
                    "WHERE phrase_id = ? ORDER BY reach DESC, document");
    walk.cursor_->bind({kept->id});
    walk.readOne();
    return walk;
}

KeptPhrases::Walk::Walk(Walk&& other) noexcept
    : cursor_(std::exchange(other.cursor_, nullptr)), exhausted_(other.exhausted_), weight_(other.weight_),
      titleBodyWeight_(other.titleBodyWeight_), boundWeight_(other.boundWeight_),
      averageSize_(other.averageSize_), reachFactor_(other.reachFactor_), nextReach_(other.nextReach_),
      rows_(other.rows_), sharersByHolder_(std::move(other.sharersByHolder_)),
      handedOut_(std::move(other.handedOut_)), read_(std::move(other.read_)) {}

KeptPhrases::Walk::~Walk() {
    if (cursor_ != nullptr) cursor_->reset();
}

// Takes the row the cursor holds into the rows read, with the documents sharing its body, and
// moves the cursor on.
bool KeptPhrases::Walk::readOne() {
    if (exhausted_) return false;
    if (!cursor_->step()) {
        exhausted_ = true;
        return false;
    }
    nextReach_ = cursor_->real(0);
    const std::int64_t row = cursor_->integer(1);
    const double size = static_cast<double>(cursor_->integer(3));
    read_.push(Entry{FullTextRank::onePhraseRank(weight_, cursor_->real(2), size, averageSize_), row});
    const double titleBodyFrequency = cursor_->real(4);
    if (titleBodyFrequency > 0 && !sharersByHolder_.empty()) {
        const double rank =
            FullTextRank::onePhraseRank(titleBodyWeight_, titleBodyFrequency, size, averageSize_);
        for (auto at = std::lower_bound(sharersByHolder_.begin(), sharersByHolder_.end(),
                                        std::pair(row, std::numeric_limits<std::int64_t>::min()));
             at != sharersByHolder_.end() && at->first == row; ++at)
            read_.push(Entry{rank, at->second});
    }
    return true;
}

std::optional<std::int64_t> KeptPhrases::Walk::next() {
    // The row last read is in `read_`; every row still unread has a reach of at most its reach.
    // A sharer may be met twice, through its own row and its holder's: the better comes first.
    for (;;) {
        if (read_.empty() && exhausted_) return std::nullopt;
        if (!read_.empty()) {
            // The best rank any unread row can have.
            const double unreadBest = -(boundWeight_ * nextReach_ * reachFactor_);
            if (exhausted_ || read_.top().rank < unreadBest) {
                const std::int64_t row = read_.top().row;
                read_.pop();
                if (!sharersByHolder_.empty() && !handedOut_.insert(row).second) continue;
                return row;
            }
        }
        readOne();
    }
}

} // namespace quillet
