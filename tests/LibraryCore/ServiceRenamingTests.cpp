// Renaming a document with its incoming links and linking mentions, through the service on
// real files and a real index. The files live outside the watched roots, so no file event races
// with the service's own re-index.
#include "../Support/Unprivileged.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "ServiceSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::testing;

namespace {

// Writes and indexes the files in order (targets before the documents linking to them).
std::vector<DocumentRecord> indexed(ServiceHarness& h,
                                    std::initializer_list<std::pair<std::string, std::string>> files) {
    // Records come back in the order of the list, so a test can address docs[0], docs[1] and so on
    // by position.
    std::vector<DocumentRecord> records;
    for (const auto& [relative, text] : files) {
        // Goes through temp() and not h.write, which would put the file under the home folder, the
        // one root the harness configures.
        const auto path = h.temp().write(relative, text);
        auto record = h.service().indexFile(path.string());
        // Throws because GoogleTest's fatal assertions need a function returning void; the
        // exception fails the test just as well and names the file.
        if (!record) throw std::runtime_error("not indexed: " + relative);
        records.push_back(*record);
    }
    return records;
}

std::string readBytes(const std::string& path) {
    return TemporaryDirectory::read(path);
}

} // namespace

// Four documents link to Old.md, each in its own way: from inside itself, by wiki link, by
// Markdown link, and from a path that can no longer be read. One rename has to treat each of them
// differently.
TEST(ServiceRename, RewritesTheLinkingDocumentsAndSkipsTheUnreadable) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto docs = indexed(h, {
                                     {"n/Old.md", "# Old\nself [[Old#Top]]\n"},
                                     {"n/a.md", "see [[Old]] and [[Other]]\n"},
                                     {"n/b.md", "see [Old](Old.md \"t\") and `[[Old]]`\n"},
                                     {"n/c.md", "[[Old]]\n"},
                                 });
    // These refer to copies taken at indexing time, so old.path goes on naming the place before
    // the rename while old.id still finds the renamed record.
    const DocumentRecord &old = docs[0], &a = docs[1], &b = docs[2], &c = docs[3];
    // Only old and a are marked read; b is left unread, so both states can be checked after the
    // rewrite.
    service.markRead({old.id, a.id});
    ASSERT_TRUE(h.record(b.id).isUnread);
    // c cannot be read any more: a folder stands where the file was.
    std::filesystem::remove(c.path);
    // The index still holds the link from c, so the rename tries to rewrite it, and the folder
    // makes the read fail.
    std::filesystem::create_directory(c.path);
    // Clears what indexing and markRead announced, so that the last change looked at below comes
    // from the rename.
    h.dropEvents();

    // The name is given without an extension; ".md" is carried over from the old file.
    const auto result = service.renameDocument(old.id, "New");
    const std::string newPath = h.temp().string() + "/n/New.md";
    EXPECT_EQ(result.document.id, old.id);
    EXPECT_EQ(result.document.path, newPath);
    EXPECT_EQ(result.updatedDocuments, 2) << "the self-link is rewritten but not counted";
    EXPECT_EQ(result.skipped, std::vector<std::string>{c.path});

    EXPECT_FALSE(std::filesystem::exists(old.path));
    // The fragment "#Top" survives the rewrite, and the heading "# Old" stays because it is text
    // and not a link.
    EXPECT_EQ(readBytes(newPath), "# Old\nself [[New#Top]]\n");
    EXPECT_EQ(readBytes(a.path), "see [[New]] and [[Other]]\n");
    // Only the destination of the Markdown link changes: its label and its title "t" are kept, and
    // the wiki link inside the code span is no link at all.
    EXPECT_EQ(readBytes(b.path), "see [Old](New.md \"t\") and `[[Old]]`\n");

    EXPECT_FALSE(h.record(a.id).isUnread) << "a read source stays read";
    EXPECT_FALSE(h.record(a.id).isChanged);
    EXPECT_TRUE(h.record(b.id).isUnread) << "an unread source stays unread";
    EXPECT_FALSE(result.document.isUnread || result.document.isChanged);

    const auto changes = h.changesSoFar();
    ASSERT_FALSE(changes.empty());
    // The skipped c is missing from the set, while the renamed document is in it although
    // updatedDocuments leaves it out.
    EXPECT_EQ(changes.back().changed, (std::set<std::int64_t>{old.id, a.id, b.id}));
    EXPECT_TRUE(changes.back().contentChanged.empty());

    // The rewritten links resolve to the renamed document again.
    const auto incoming = service.queries([&](LibraryQueries& q) { return q.incomingLinkTargets(old.id); });
    EXPECT_EQ(incoming.size(), 3u);
}

// A rename must not reach through a linking document the user made read-only: its folder would
// let the rewrite replace it. It is skipped and stays byte for byte as it was.
TEST(ServiceRename, LeavesALinkingDocumentTheUserMayNotWrite) {
    // Root is not held back by permission bits, so under root the chmod below would have no effect
    // on the outcome.
    runUnprivileged([] {
        ServiceHarness h;
        LibraryService& service = h.open();
        const auto docs = indexed(
            h, {{"n/Old.md", "# Old\n"}, {"n/locked.md", "see [[Old]]\n"}, {"n/open.md", "[[Old]]\n"}});
        // Mode 0444 takes away writing but leaves reading, so the link can still be found and only
        // the write is ruled out.
        ASSERT_EQ(::chmod(docs[1].path.c_str(), 0444), 0);

        const auto result = service.renameDocument(docs[0].id, "New");
        EXPECT_EQ(result.skipped, std::vector<std::string>{docs[1].path});
        EXPECT_EQ(result.updatedDocuments, 1);
        EXPECT_EQ(readBytes(docs[1].path), "see [[Old]]\n");
        EXPECT_EQ(readBytes(docs[2].path), "[[New]]\n");
    });
}

// The wanted name is cleaned first and then given the old file's extension, even when the user
// typed one. The first three cases rename the same document in a row, each starting from the name
// the case before left; this works because the id outlives every rename.
TEST(ServiceRename, NewNamesAreMadeSafeAndKeepTheExtension) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto docs = indexed(h, {{"n/Plan.md", "# Plan\n"}, {"n/notes.md", "x\n"}, {"n/readme", "r\n"}});
    const std::string folder = h.temp().string() + "/n/";
    struct Case {
        std::int64_t id;
        std::string name;
        std::string fileName;
    };
    for (const Case& c : {
             // "/" and ":" each become "-", so "a/b:c" turns into "a-b-c" plus ".md". Of " .. "
             // nothing usable remains and a fixed name steps in, "report.md" gets a second ".md",
             // and "readme" has no extension to pass on.
             Case{docs[0].id, "a/b:c", "a-b-c.md"},
             Case{docs[0].id, " .. ", "未命名.md"},
             Case{docs[0].id, "report.md", "report.md.md"},
             Case{docs[2].id, "README", "README"},
         }) {
        const auto result = service.renameDocument(c.id, c.name);
        EXPECT_EQ(result.document.path, folder + c.fileName) << c.name;
        EXPECT_TRUE(std::filesystem::exists(folder + c.fileName)) << c.name;
    }

    // The four renames above announced changes of their own; they must be gone before the silence
    // of the next one can be checked.
    h.dropEvents();
    // "notes" plus the kept ".md" is the present file name, so the record must come back equal to
    // the one from indexing.
    const auto unchanged = service.renameDocument(docs[1].id, "notes");
    EXPECT_EQ(unchanged.document, docs[1]);
    EXPECT_EQ(unchanged.updatedDocuments, 0);
    EXPECT_TRUE(unchanged.skipped.empty());
    EXPECT_TRUE(h.changesSoFar().empty()) << "a rename to the same name announces nothing";
    EXPECT_EQ(writeErrorOf([&] { service.renameDocument(987654, "x"); }),
              DocumentWriter::WriteError::notFound);
}

// Each refusal must leave the files' bytes alone and announce nothing. The first two files differ
// only in letter case, so the test needs a file system that tells case apart; elsewhere the second
// write would land in the first file.
TEST(ServiceRename, NeverReplacesAnotherFile) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto docs =
        indexed(h, {{"n/plan.md", "lower\n"}, {"n/Plan.md", "upper\n"}, {"n/Other.md", "other\n"}});
    h.dropEvents();

    // On a file system that tells letter case apart, "Plan.md" is a different file.
    EXPECT_EQ(writeErrorOf([&] { service.renameDocument(docs[0].id, "Plan"); }),
              DocumentWriter::WriteError::alreadyExists);
    EXPECT_EQ(writeErrorOf([&] { service.renameDocument(docs[0].id, "Other"); }),
              DocumentWriter::WriteError::alreadyExists);
    EXPECT_EQ(readBytes(docs[0].path), "lower\n");
    EXPECT_EQ(readBytes(docs[1].path), "upper\n");
    EXPECT_EQ(readBytes(docs[2].path), "other\n");
    EXPECT_TRUE(h.changesSoFar().empty());

    // A second name of the same file, spelt the other way, is still another name: renaming
    // onto it would leave both names and call it done.
    const auto linked = indexed(h, {{"k/plan.md", "one file\n"}});
    const std::string second = h.temp().string() + "/k/Plan.md";
    // A hard link gives two names to one inode, so comparing inodes alone would take the target
    // for the source itself. POSIX rename() between two such names reports success and does
    // nothing.
    ASSERT_EQ(::link(linked[0].path.c_str(), second.c_str()), 0);
    EXPECT_EQ(writeErrorOf([&] { service.renameDocument(linked[0].id, "Plan"); }),
              DocumentWriter::WriteError::alreadyExists);
    EXPECT_EQ(readBytes(linked[0].path), "one file\n");
    EXPECT_EQ(readBytes(second), "one file\n");

    // A true change of letter case goes through.
    const auto alone = indexed(h, {{"m/plan.md", "alone\n"}});
    // No other entry in folder m bears the new name, so here the only difference from the refused
    // cases is that the target is free.
    const auto result = service.renameDocument(alone[0].id, "Plan");
    EXPECT_EQ(result.document.id, alone[0].id);
    EXPECT_EQ(result.document.path, h.temp().string() + "/m/Plan.md");
    EXPECT_EQ(readBytes(result.document.path), "alone\n");
    EXPECT_FALSE(std::filesystem::exists(alone[0].path));
}

// A mention becomes a link that leads to the right document and still shows the words the author
// wrote. Two files named Plan.md and a title that differs from its file name make both halves of
// that visible.
TEST(ServiceLinkMentions, WritesLinksThatReachTheMentionedDocument) {
    ServiceHarness h;
    LibraryService& service = h.open();
    const auto docs =
        indexed(h, {
                       {"m/p/Plan.md", "# Plan\n"},
                       {"m/q/Plan.md", "# Plan\nanother plan\n"},
                       {"m/roadmap.md", "# 项目计划\n"},
                       {"m/q/notes.md", "My plan is ready.\n"},
                       {"m/notes2.md", "---\ntitle: x\n---\n项目计划 and the Roadmap, `roadmap`\n"},
                   });
    const DocumentRecord &plan = docs[0], &roadmap = docs[2], &notes = docs[3], &notes2 = docs[4];
    service.markRead({notes.id});
    h.dropEvents();

    // From m/q the bare name reaches m/q/Plan.md, so the link names the folder.
    EXPECT_EQ(service.linkMentions(plan.id, notes.id), 1);
    // The mention "plan" matches Plan whatever its case, and the part after the bar keeps the
    // lower-case word in the sentence.
    EXPECT_EQ(readBytes(notes.path), "My [[p/Plan|plan]] is ready.\n");
    EXPECT_FALSE(h.record(notes.id).isUnread) << "a read source stays read";
    const auto changes = h.changesSoFar();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().changed, std::set<std::int64_t>{notes.id});
    const auto incoming = service.queries([&](LibraryQueries& q) { return q.incomingLinkTargets(plan.id); });
    EXPECT_TRUE(incoming.contains(notes.id)) << "the written link resolves to the mentioned document";

    // Two mentions count: the title 项目计划 and the file name. The title needs an alias because the
    // link target is "roadmap"; "Roadmap" differs from the target only in case and is bracketed as
    // it stands. The front matter and the code span are left alone.
    EXPECT_EQ(service.linkMentions(roadmap.id, notes2.id), 2);
    EXPECT_EQ(readBytes(notes2.path),
              "---\ntitle: x\n---\n[[roadmap|项目计划]] and the [[Roadmap]], `roadmap`\n");
    EXPECT_TRUE(h.record(notes2.id).isUnread) << "an unread source stays unread";
}

TEST(ServiceLinkMentions, WritesNothingWithoutMentionsOrAfterAChangeOnDisk) {
    ServiceHarness h;
    // The hook is fixed when the service opens, but it looks this variable up on each call, so the
    // test can switch the interference on and off later.
    std::function<void(const std::string&)> meanwhile;
    LibraryService::Options options;
    options.beforeLinkWrite = [&](const std::string& path) {
        if (meanwhile) meanwhile(path);
    };
    LibraryService& service = h.open(std::move(options));
    const auto docs =
        indexed(h, {{"m/Plan.md", "# Plan\n"}, {"m/a.md", "nothing here\n"}, {"m/b.md", "the plan\n"}});
    struct stat before {};
    ::stat(docs[1].path.c_str(), &before);
    h.dropEvents();

    EXPECT_EQ(service.linkMentions(docs[0].id, docs[1].id), 0);
    struct stat after {};
    ::stat(docs[1].path.c_str(), &after);
    // The same inode speaks against a replacement file, the same nanoseconds against a write in
    // place.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(h.changesSoFar().empty());

    // The temporary stream is closed at the end of the statement, so the edit is on disk before
    // the hook returns and the service goes on to write.
    meanwhile = [](const std::string& path) { std::ofstream(path) << "edited\n"; };
    EXPECT_EQ(writeErrorOf([&] { service.linkMentions(docs[0].id, docs[2].id); }),
              DocumentWriter::WriteError::conflict);
    EXPECT_EQ(readBytes(docs[2].path), "edited\n") << "the edit made meanwhile is kept";
    EXPECT_TRUE(h.changesSoFar().empty());

    meanwhile = nullptr;
    // Either id may be the unknown one: first the document to be edited, then the one mentioned.
    EXPECT_EQ(writeErrorOf([&] { service.linkMentions(docs[0].id, 987654); }),
              DocumentWriter::WriteError::notFound);
    EXPECT_EQ(writeErrorOf([&] { service.linkMentions(987654, docs[2].id); }),
              DocumentWriter::WriteError::notFound);
}
