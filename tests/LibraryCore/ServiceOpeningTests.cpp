// Opening an index of an earlier format: the service answers reads from the file as it was
// stored while it brings the file to the current format, and a step that fails leaves the file
// as it was.
#include "../Support/OlderIndexFormat.hpp"
#include "LibraryCore/Store/Schema.hpp"
#include "ServiceSupport.hpp"

using namespace quillet;
using namespace quillet::testing;

namespace {

// What the window reads first, through the service.
struct Reads {
    std::vector<std::int64_t> listed;
    std::int64_t count = 0;
    std::vector<std::int64_t> found;
    std::int64_t total = 0;
    bool operator==(const Reads&) const = default;
};

Reads readThrough(LibraryService& service) {
    return service.queries([](LibraryQueries& q) {
        Reads reads;
        for (const DocumentRecord& record : q.documents(DocumentFilter::all(), DocumentSort::title, 100))
            reads.listed.push_back(record.id);
        reads.count = q.count(DocumentFilter::all());
        for (const SearchHit& hit : q.search("plan", std::nullopt, 50, LibraryQueries::Snippets::included))
            reads.found.push_back(hit.document.id);
        reads.total = q.summary().total;
        return reads;
    });
}

int versionThrough(LibraryService& service) {
    return service.queries([](LibraryQueries& q) { return q.schemaVersion(); });
}

// A scanned library of a few notes, its service closed again.
void writeScannedLibrary(ServiceHarness& h) {
    h.write("notes/plan.md", "# Plan\n\nthe plan for the week\n");
    h.write("notes/周报.md", "# 周报\n\n本周的计划 plan\n");
    h.write("notes/other.md", "# Other\n\nnothing to see\n");
    h.write("projects/app/README.md", "# App\n\nthe release plan\n");
    h.open();
    h.scan(ScanMode::full);
    h.close();
}

// Holds the index's write lock while it lives: the writer's migration waits for it.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) : db_(path) { db_.execute("BEGIN IMMEDIATE"); }
    void release() {
        if (held_) db_.execute("ROLLBACK");
        held_ = false;
    }
    ~WriteLock() { release(); }

private:
    Database db_;
    bool held_ = true;
};

} // namespace

// Each older format the readers read: while the migration waits for the file, the service is
// there, reads find what the file held, and start waits for it; afterwards the same reads find
// the same and the file is of the current format, a write included.
TEST(ServiceOpening, AnOlderIndexIsReadAsStoredWhileItIsBroughtToTheCurrentFormat) {
    for (int version = Schema::oldestReadVersion; version < Schema::version; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        ServiceHarness h;
        writeScannedLibrary(h);
        const Reads stored = readThrough(h.open());
        ASSERT_EQ(stored.listed.size(), 4u);
        ASSERT_EQ(stored.found.size(), 3u);
        h.close();
        takeIndexBackTo(h.databasePath(), version);

        WriteLock lock(h.databasePath());
        LibraryService& service = h.open(); // returns while the migration waits
        EXPECT_EQ(versionThrough(service), version);
        EXPECT_EQ(readThrough(service), stored);
        const auto state = service.stateWhileOpening();
        ASSERT_TRUE(state.has_value());
        EXPECT_TRUE(state->hasBaseline);
        lock.release();

        EXPECT_EQ(service.start(), *state);
        EXPECT_EQ(service.stateWhileOpening(), std::nullopt);
        EXPECT_EQ(versionThrough(service), Schema::version);
        EXPECT_EQ(readThrough(service), stored);
        service.setStarred(stored.listed.front(), true);
        EXPECT_TRUE(h.record(stored.listed.front()).isStarred);
    }
}

// A migration that fails leaves the file as it was: reads of it were answered meanwhile, then
// start and every write throw the migration's error, and closing the service writes nothing.
TEST(ServiceOpening, AnOlderIndexThatCannotBeBroughtUpToDateIsLeftAsItWas) {
    ServiceHarness h;
    writeScannedLibrary(h);
    takeIndexBackTo(h.databasePath(), 8);
    // The name the documents table is rebuilt under is taken.
    Database(h.databasePath()).execute("CREATE TABLE documents_rebuilt (id INTEGER)");
    const auto starred = [&] {
        return *h.reader().queryOne("SELECT count(*) FROM documents WHERE starred = 1", {},
                                    [](const Statement::Row& row) { return row.integer(0); });
    };

    WriteLock lock(h.databasePath());
    LibraryService& service = h.open();
    const Reads stored = readThrough(service);
    EXPECT_EQ(stored.listed.size(), 4u);
    lock.release();

    EXPECT_THROW(service.start(), DatabaseError);
    EXPECT_THROW(service.setStarred(stored.listed.front(), true), DatabaseError);
    EXPECT_THROW(readThrough(service), DatabaseError);
    h.close();
    Database db = h.reader();
    EXPECT_EQ(Schema::userVersion(db), 8);
    EXPECT_EQ(h.documentCount(), 4);
    EXPECT_EQ(starred(), 0);
}
