/*
 * Checks which documents the index offers for AI processing and for embedding, and how the
 * progress counts follow from that. Asking for jobs reserves nothing: a document leaves the queue
 * once its outcome or its vector is stored. The AI tests write outcomes straight into the table
 * and compare them with the fixture's clock, while the embedding tests store vectors through the
 * index.
 */
#include "IndexFixture.hpp"

#include <cstring>

namespace quillet {
namespace {

using testing::IndexFixture;
using Ids = std::vector<std::int64_t>;

class JobQueueTest : public IndexFixture {
protected:
    // The size of 100 is the base for the edit cases below.
    std::string body = std::string(100, 'x'); // 100 bytes

    void SetUp() override { index.apply({upsert("/n/a.md", body)}, {}); }

    void recordOutcome(const std::string& hash, std::int64_t size, int status, int attempts,
                       double processedAt) {
        // The document has one outcome row, so each case replaces the one before. The size is that
        // of the text when it was processed.
        reader.run("INSERT OR REPLACE INTO ai_state (document_id, content_hash, size, status, attempts, "
                   "processed_at) "
                   "VALUES (1, ?, ?, ?, ?, ?)",
                   {hash, size, status, attempts, processedAt});
    }
    Ids due() {
        Ids ids;
        for (const auto& job : index.nextAIJobs(6))
            ids.push_back(job.id);
        return ids;
    }
};

TEST_F(JobQueueTest, AIDueRulesFollowTheClock) {
    const std::string hash = SHA256::hex(body);
    EXPECT_EQ(due(), Ids{1}) << "never processed";

    struct Case {
        const char* name;
        std::string storedHash;
        std::int64_t storedSize;
        int status;
        int attempts;
        double age; // seconds since processing
        bool expected;
    };
    const std::string old = "0000";
    // A failure is tried again after a wait of between 9 and 11 minutes, but not after a third
    // attempt. An edit that is small waits until an age between 6 and 8 days. A large one is due
    // at once, and it has to exceed a fifth: from 125 to 100 bytes is 25 of 125, exactly a fifth,
    // and still waits.
    for (const Case& c : {
             Case{"done, same hash", hash, 100, 0, 1, 1e6, false},
             Case{"failed 9 minutes ago", hash, 100, 2, 1, 540, false},
             Case{"failed 11 minutes ago", hash, 100, 2, 1, 660, true},
             Case{"failed three times", hash, 100, 2, 3, 660, false},
             Case{"small edit, 6 days ago", old, 90, 0, 1, 6 * 86400, false},
             Case{"small edit, 8 days ago", old, 90, 0, 1, 8 * 86400, true},
             Case{"a fifth changed exactly", old, 125, 0, 1, 60, false},
             Case{"large edit, a minute ago", old, 50, 0, 1, 60, true},
         }) {
        recordOutcome(c.storedHash, c.storedSize, c.status, c.attempts, now - c.age);
        EXPECT_EQ(due() == Ids{1}, c.expected) << c.name;
        const JobProgress progress = index.aiProgressCounts();
        EXPECT_EQ(progress.total, 1);
        // Done here means not due now, so a failure that is waiting or has used up its attempts
        // counts as done too.
        EXPECT_EQ(progress.done, c.expected ? 0 : 1) << c.name;
    }
}

TEST_F(JobQueueTest, OnlyPrimaryDocumentsWithContentAreJobs) {
    index.apply({upsert("/n/empty.md", ""), upsert("/n/unread.md", std::nullopt), upsert("/n/copy.md", body),
                 upsert("/n/ignored.md", "ignored")},
                {});
    index.setIgnored({idOf("/n/ignored.md")}, true);
    // A source name the code does not know must not cost the document its job.
    reader.run("UPDATE documents SET source = 'somethingNew' WHERE path = '/n/copy.md'");

    const auto jobs = index.nextAIJobs(6);
    // The jobs left are a.md and its copy. The empty, the unread and the ignored document give
    // none and are missing from the total as well.
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs)
        EXPECT_EQ(job.body, body) << "a sharer gets the holder's body";
    EXPECT_TRUE(jobs[0].source == DocumentSource::other || jobs[1].source == DocumentSource::other)
        << "an unknown stored source reads as other";
    EXPECT_EQ(index.aiProgressCounts(), (JobProgress{0, 2}));
}

// The vectors are made outside the writer; a document removed meanwhile takes nothing of
// the batch with it and leaves no vector behind.
TEST_F(JobQueueTest, AVectorForADocumentRemovedMeanwhileIsDropped) {
    index.apply({upsert("/n/b.md", "other body")}, {});
    const auto jobs = index.nextEmbeddingJobs(48);
    ASSERT_EQ(jobs.size(), 2u);
    // The jobs were taken before this removal, so one of the entries below names a document that
    // no longer exists.
    index.apply({}, {"/n/b.md"});

    std::vector<EmbeddingEntry> entries;
    for (const auto& job : jobs)
        entries.push_back({job.id, job.hash, "model", std::vector<float>(4, 1.0f)});
    EXPECT_NO_THROW(index.storeEmbeddings(entries));
    EXPECT_EQ(ids("SELECT document_id FROM embeddings"), Ids{1});
}

TEST_F(JobQueueTest, EmbeddingsArePackedFloatsAndLeaveTheQueue) {
    index.apply({upsert("/n/b.md", "# Title\n\n正文")}, {});
    EXPECT_EQ(index.nextEmbeddingJobs(48).size(), 2u);
    EXPECT_EQ(index.embeddingProgressCounts(), (JobProgress{0, 2}));

    std::vector<float> vector(384, 0.0f);
    vector[0] = 1.0f;
    // The hash is that of the current text, so the document counts as embedded and leaves the
    // queue.
    index.storeEmbeddings({{1, SHA256::hex(body), "model", vector}});
    const Bytes stored = reader
                             .queryOne("SELECT vector FROM embeddings WHERE document_id = 1", {},
                                       [](const Statement::Row& row) { return row.blob(0); })
                             .value_or(Bytes{});
    // 384 floats of 4 bytes each make 1536 bytes, with no header.
    EXPECT_EQ(stored.size(), 1536u);
    // As a 32-bit float 1.0 is 0x3F800000, stored with the lowest byte first.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0x00, 0x00, 0x80, 0x3F}))
        << "little-endian 1.0";

    const auto jobs = index.nextEmbeddingJobs(48);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, 2);
    EXPECT_EQ(index.embeddingProgressCounts(), (JobProgress{1, 2}));
}

} // namespace
} // namespace quillet
