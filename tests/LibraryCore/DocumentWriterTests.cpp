/*
 * Follows a document through the save cycle. DocumentWriter::load yields text with LF line ends,
 * the format to restore and a hash of the stored bytes; write encodes edited text back into that
 * format and returns the hash that the next write should expect. When the file no longer matches
 * the expected hash, write reports a conflict, and the tests then reload and combine both edits
 * with ThreeWayMerge. The beforeReplacing hook is shared by the whole process, so a test that sets
 * it must clear it again or set it in a forked child.
 */
#include "../Support/Unprivileged.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/ThreeWayMerge.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Unicode.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using namespace quillet;
using quillet::testing::runUnprivileged;
using quillet::testing::TemporaryDirectory;
using Error = DocumentWriter::WriteError;

namespace {

// Gives nothing when the action succeeds. Exceptions of other types are not caught here and fail
// the calling test.
std::optional<Error::Code> errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.code();
    }
    return std::nullopt;
}

// Hidden names count too, so a leftover temporary copy, whose name starts with a dot, raises the
// number.
std::size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

TEST(DocumentWriter, WritesBackInTheFormatItLoaded) {
    // The UTF-16 strings carry explicit lengths because they contain NUL bytes: "a\n" is the
    // 2-byte mark plus 2 bytes for each character, 6 in all, and "ab\n" is 8.
    const struct {
        const char* what;
        std::string bytes;     // as stored
        std::string edited;    // text after an edit, LF line ends
        std::string rewritten; // bytes the edit must produce
    } cases[] = {
        {"UTF-8 with BOM and CR LF", "\xEF\xBB\xBF# 标题\r\nline\r\n", "# 标题\nline\nmore\n",
         "\xEF\xBB\xBF# 标题\r\nline\r\nmore\r\n"},
        {"GB 18030 with CR LF", "\xD6\xD0\xCE\xC4\r\nx\r\n", "\xE4\xB8\xAD\xE6\x96\x87\nx\ny\n",
         "\xD6\xD0\xCE\xC4\r\nx\r\ny\r\n"},
        {"UTF-16 little-endian",
         std::string("\xFF\xFE"
                     "a\0\n\0",
                     6),
         "ab\n",
         std::string("\xFF\xFE"
                     "a\0b\0\n\0",
                     8)},
        {"plain UTF-8", "a\nb", "a\nc", "a\nc"},
        // Neither UTF-8 nor GB 18030: every byte outside the edit must survive the save.
        {"Latin-1 with CR LF",
         "Caf\xE9 cr\xE8me\r\nNa\xEFve fa\xE7"
         "ade\r\n",
         "Café crème\nNaïve façade\nGarçon\n",
         "Caf\xE9 cr\xE8me\r\nNa\xEFve fa\xE7"
         "ade\r\nGar\xE7on\r\n"},
        {"Windows-1252 punctuation",
         "He said \x93hi\x94 \x96 it costs \x80"
         "5, a fair price.\n",
         "He said “hi” – it costs €5, a fair price.\nDéjà vu…\n",
         "He said \x93hi\x94 \x96 it costs \x80"
         "5, a fair price.\nD\xE9j\xE0 vu\x85\n"},
        {"four Latin-1 bytes, too few to tell", "Caf\xE9", "Café olé", "Caf\xE9 ol\xE9"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the later count of one entry meaningful.
        TemporaryDirectory folder;
        const auto file = folder.write("doc.md", c.bytes);
        const auto loaded = DocumentWriter::load(file);
        ASSERT_TRUE(loaded) << c.what;
        EXPECT_EQ(loaded->text.find('\r'), std::string::npos) << c.what;
        // The hash is taken over the stored bytes, with byte order mark and CR included, and not
        // over the decoded text. That is how a change of line ends alone can be noticed.
        EXPECT_EQ(loaded->hash, SHA256::hex(c.bytes)) << c.what;

        // Unchanged text goes back byte for byte.
        const auto same = DocumentWriter::write(loaded->text, file, loaded->format, loaded->hash);
        EXPECT_EQ(TemporaryDirectory::read(file), c.bytes) << c.what;
        EXPECT_EQ(same, loaded->hash) << c.what;

        // The hash returned by the first write serves as the expected hash of the second, so a
        // caller can save repeatedly without loading again.
        const auto hash = DocumentWriter::write(c.edited, file, loaded->format, same);
        EXPECT_EQ(TemporaryDirectory::read(file), c.rewritten) << c.what;
        EXPECT_EQ(DocumentWriter::currentHash(file), hash) << c.what;
        EXPECT_EQ(entriesIn(folder.path()), 1u) << c.what << ": no temporary file is left behind";
    }
}

TEST(DocumentWriter, RefusesToOverwriteAChangedFile) {
    TemporaryDirectory folder;
    const auto file = folder.write("doc.md", "a\r\nb\r\n");
    // The format and hash loaded here stay in use below after the file has changed, which makes
    // them deliberately stale.
    const auto loaded = DocumentWriter::load(file);
    ASSERT_TRUE(loaded);

    folder.write("doc.md", "a\nb\n"); // same text, other line ends: a different file
    EXPECT_EQ(errorOf([&] { DocumentWriter::write("mine\n", file, loaded->format, loaded->hash); }),
              Error::conflict);
    EXPECT_EQ(TemporaryDirectory::read(file), "a\nb\n");

    std::filesystem::remove(file);
    // An expected hash also demands that the file still exists; a missing file counts as changed.
    EXPECT_EQ(errorOf([&] { DocumentWriter::write("mine\n", file, loaded->format, loaded->hash); }),
              Error::conflict);
    EXPECT_FALSE(std::filesystem::exists(file)) << "a deleted file is not recreated";

    const auto latin1 = TextEncoding::named("latin1");
    folder.write("doc.md", "caf\xE9");
    // The hash is fresh, so the conflict check passes and the refusal can come from the encoding
    // alone: Latin-1 has no bytes for these two characters. The file must be untouched afterwards.
    const auto current = DocumentWriter::currentHash(file);
    EXPECT_EQ(errorOf([&] {
                  DocumentWriter::write("中文", file, {*latin1, false, false}, current);
              }),
              Error::encodingFailed);
    EXPECT_EQ(TemporaryDirectory::read(file), "caf\xE9");
}

// Broken UTF-8 has no encoding to write back to: saving would turn its broken bytes into U+FFFD.
TEST(DocumentWriter, RefusesToSaveATextDecodedWithReplacements) {
    TemporaryDirectory folder;
    const std::string damaged = "# 笔记\n\n中文 and one broken byte: \xFF\n";
    const auto file = folder.write("doc.md", damaged);
    const auto loaded = DocumentWriter::load(file);
    ASSERT_TRUE(loaded);
    // The byte 0xFF occurs nowhere in valid UTF-8, so decoding had to replace it. The format
    // carries that fact from load to write, which refuses although the hash still matches.
    EXPECT_TRUE(loaded->format.isLossy);
    EXPECT_EQ(
        errorOf([&] { DocumentWriter::write(loaded->text + "more\n", file, loaded->format, loaded->hash); }),
        Error::encodingFailed);
    EXPECT_EQ(TemporaryDirectory::read(file), damaged);
}

namespace {

// Appends a line to the file as another program would (open, append, close) as soon as a save
// creates its temporary copy in the folder, that is after the save checked the hash and
// before it renames the copy over the file.
class AppendWhenTheCopyAppears {
public:
    // The watch is in place before the constructor returns, and so before the save under test
    // starts. If the thread reaches poll late, the creation event is already waiting in the queue.
    AppendWhenTheCopyAppears(const std::filesystem::path& file, std::string line)
        : inotify_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(inotify_, file.parent_path().c_str(), IN_CREATE);
        thread_ = std::thread([this, file, line = std::move(line)] {
            // The buffer is read through inotify_event pointers below, so it needs that type's
            // alignment.
            alignas(inotify_event) char buffer[4096];
            for (bool seen = false; !seen;) {
                pollfd ready{inotify_, POLLIN, 0};
                // Waits at most ten seconds for each batch of events, so a save that makes no copy
                // cannot hang the test; appended_ then stays false.
                if (::poll(&ready, 1, 10'000) <= 0) return; // no save came: give up
                const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
                if (length <= 0) return;
                // One read can deliver several events. Each is a fixed header followed by len
                // bytes of name, so the step to the next one is the sum of both.
                for (ssize_t at = 0; at < length;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // Events without a name have len 0 and no name to look at. The name filter
                    // keeps the creation of other files in the folder from triggering the append.
                    seen = seen || (event->len > 0 &&
                                    std::string_view(event->name).find("quillet") != std::string_view::npos);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            // Opened without O_CREAT, so a missing file is not created. O_APPEND places the line
            // at the end of whatever the file holds at the moment of the write.
            const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
                appended_ = true;
            if (fd >= 0) ::close(fd);
        });
    }
    ~AppendWhenTheCopyAppears() {
        // waitUntilAppended may have joined already, and joining twice throws. The descriptor is
        // closed after the join because the thread still polls and reads it until then.
        if (thread_.joinable()) thread_.join();
        ::close(inotify_);
    }
    // Call this once at most, since a second join throws. The join also orders the thread's write
    // to appended_ before this read, so a plain bool is enough.
    bool waitUntilAppended() {
        thread_.join();
        return appended_;
    }

private:
    // Set in the initializer list, before the constructor body starts the thread that uses it.
    int inotify_;
    std::thread thread_;
    bool appended_ = false;
};

} // namespace

// Another program appends while a save writes its copy. The save must not rename its copy over
// that line: it reports a conflict, and the three-way merge keeps both changes.
TEST(DocumentWriter, AChangeWhileTheCopyIsWrittenIsAConflictNotALoss) {
    TemporaryDirectory folder;
    const auto file = folder / "log.md";
    // Long lines, so that writing and flushing the copy outlasts the appender's reaction and
    // the merge stays small.
    std::string base = "# Log\n";
    // 64 lines of 64 KiB make about 4 MiB in few lines. The changing letter makes neighbouring
    // lines differ, so the merge can tell them apart.
    for (int k = 0; k < 64; ++k)
        base += std::string(64 * 1024, static_cast<char>('a' + k % 26)) + "\n";
    int conflicts = 0;
    // Whether the append lands before the save's last check depends on timing, so a single round
    // may pass without a conflict. Each round must keep both changes either way.
    for (int round = 0; round < 3; ++round) {
        folder.write("log.md", base);
        const auto loaded = DocumentWriter::load(file);
        ASSERT_TRUE(loaded);
        // Dropping the first 5 characters removes "# Log" and keeps its line end, so the first
        // line becomes "# Log, edited 0" in round 0 and the rest is unchanged.
        const std::string mine = "# Log, edited " + std::to_string(round) + loaded->text.substr(5);
        const std::string line = "appended " + std::to_string(round) + "\n";
        AppendWhenTheCopyAppears appender(file, line);
        bool conflicted = false;
        try {
            DocumentWriter::write(mine, file, loaded->format, loaded->hash);
        } catch (const Error& error) {
            ASSERT_EQ(error.code(), Error::conflict);
            conflicted = true;
        }
        // The append must be finished before the file is loaded or compared; otherwise the line
        // could arrive after the merge has read the file.
        ASSERT_TRUE(appender.waitUntilAppended());
        if (conflicted) {
            ++conflicts;
            const auto theirs = DocumentWriter::load(file);
            ASSERT_TRUE(theirs);
            // The loaded text is the common ancestor. One side changed the first line and the
            // other added a last line, so the edits do not overlap and no conflict may remain.
            const auto merged =
                ThreeWayMerge::merge(loaded->text, mine, theirs->text, "我的修改", "外部修改");
            EXPECT_EQ(merged.conflicts, 0);
            // Uses the hash from the reload, because the first one no longer matches the file and
            // would be refused again.
            DocumentWriter::write(merged.text, file, theirs->format, theirs->hash);
        }
        const std::string saved = TemporaryDirectory::read(file);
        EXPECT_TRUE(saved.starts_with("# Log, edited " + std::to_string(round))) << "round " << round;
        EXPECT_TRUE(saved.ends_with(line)) << "round " << round << ": the appended line was lost";
        EXPECT_EQ(entriesIn(folder.path()), 1u) << "no temporary file is left behind";
    }
    // Without this, a run in which no append ever hit the window would pass without having tested
    // the conflict path.
    EXPECT_GT(conflicts, 0) << "the appender never changed the file while a copy was written";
}

// The one moment no check can see: after the last look and before the rename. A line another
// program appended then follows the saved text; a change made in place goes back, and the save
// reports a conflict so the caller's merge keeps both.
TEST(DocumentWriter, AChangeInTheLastMomentBeforeTheRenameIsKept) {
    TemporaryDirectory folder;
    const auto file = folder / "plan.md";
    const std::string mine = "# Plan\n\nbody, edited\n";
    // Performs one complete save of the edited text, runs the given change inside the hook, and
    // returns whether a conflict was reported together with what the file holds at the end.
    const auto saveWhile = [&](const std::function<void(const std::filesystem::path&)>& change) {
        folder.write("plan.md", "# Plan\n\nbody\n");
        const auto loaded = DocumentWriter::load(file);
        int calls = 0; // once: putting the file back replaces it again
        DocumentWriter::beforeReplacing = [&](const std::filesystem::path& target) {
            if (calls++ == 0) change(target);
        };
        bool conflicted = false;
        try {
            DocumentWriter::write(mine, file, loaded->format, loaded->hash);
        } catch (const Error& error) {
            conflicted = error.code() == Error::conflict;
        }
        // The hook captures locals of this call by reference. Left in place, it would be called by
        // a later save after those locals are gone.
        DocumentWriter::beforeReplacing = nullptr;
        EXPECT_EQ(entriesIn(folder.path()), 1u);
        return std::pair(conflicted, TemporaryDirectory::read(file));
    };

    // The append is carried over behind the new text, so the caller has nothing to merge and no
    // conflict is reported.
    const auto [appendConflicted, appended] = saveWhile(
        [](const std::filesystem::path& target) { std::ofstream(target, std::ios::app) << "late line\n"; });
    EXPECT_FALSE(appendConflicted);
    EXPECT_EQ(appended, mine + "late line\n");

    const auto [rewriteConflicted, rewritten] = saveWhile([](const std::filesystem::path& target) {
        // Past the file system's clock tick, so the modification time moves.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Opened for both reading and writing, so the content is not truncated. Offset 2 is the
        // "P", and overwriting it leaves the length at 13 bytes, so the size alone cannot reveal
        // this change.
        std::fstream in(target, std::ios::in | std::ios::out | std::ios::binary);
        in.seekp(2);
        in << "X";
    });
    EXPECT_TRUE(rewriteConflicted);
    EXPECT_EQ(rewritten, "# Xlan\n\nbody\n");
    const auto theirs = DocumentWriter::load(file);
    const auto merged = ThreeWayMerge::merge("# Plan\n\nbody\n", mine, theirs->text, "我的修改", "外部修改");
    EXPECT_EQ(merged.text, "# Xlan\n\nbody, edited\n");
}

TEST(DocumentWriter, WithoutExpectedHashCreatesOrReplaces) {
    TemporaryDirectory folder;
    const auto file = folder / "new.md";
    // Passing no expected hash turns off the comparison with the current content: the first call
    // creates the file and the second replaces it unseen.
    DocumentWriter::write("one\n", file, TextFormat::utf8, std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(file), "one\n");
    DocumentWriter::write("two\n", file, TextFormat::utf8, std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(file), "two\n");
    EXPECT_THROW(DocumentWriter::write("x", folder / "missing/new.md", TextFormat::utf8, std::nullopt),
                 std::system_error)
        << "missing folders are not created";
}

TEST(DocumentWriter, ReplacementKeepsModeUserAttributesAndLinks) {
    TemporaryDirectory folder;
    const auto file = folder.write("doc.md", "old\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string origin = R"({"source":"/x/Report.docx"})";
    // Not every file system accepts user attributes, so the outcome is remembered instead of
    // asserted and the attribute check below depends on it.
    const bool attributes = ::setxattr(file.c_str(), "user.cn.ferrow.quillet.import-origin", origin.data(),
                                       origin.size(), 0) == 0;

    const auto hash =
        DocumentWriter::write("new\n", file, TextFormat::utf8, DocumentWriter::currentHash(file));
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-ID and sticky
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (attributes) {
        char value[256] = {};
        const auto size =
            ::getxattr(file.c_str(), "user.cn.ferrow.quillet.import-origin", value, sizeof value);
        EXPECT_EQ(std::string(value, size > 0 ? static_cast<std::size_t>(size) : 0), origin);
    }

    const auto link = folder / "link.md";
    std::filesystem::create_symlink(file, link);
    // The hash came from a save to the file itself and is accepted through the link, because both
    // lead to the same content. The link must stay a link while its target gets the new text.
    DocumentWriter::write("through\n", link, TextFormat::utf8, hash);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TemporaryDirectory::read(file), "through\n");
    // Skipping comes last, so the mode and link checks have run even where attributes are
    // unsupported.
    if (!attributes) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
}

// A rename needs only the folder's permission, so a save must look at the file's own: a file
// the user made read-only stays as it is, whether the save checks a hash or not.
TEST(DocumentWriter, RefusesToReplaceAFileTheUserMayNotWrite) {
    // Root passes permission checks regardless of the mode bits, so 0444 would refuse nothing if
    // the body ran as root.
    runUnprivileged([] {
        TemporaryDirectory folder;
        const auto file = folder.write("note.md", "# Kept\n");
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
        const auto link = folder / "link.md";
        std::filesystem::create_symlink(file, link);
        const auto loaded = DocumentWriter::load(file);
        ASSERT_TRUE(loaded);
        EXPECT_FALSE(DocumentWriter::isWritable(file));
        EXPECT_FALSE(DocumentWriter::isWritable(link));
        // Covers all four pairs of with or without a hash and direct path or link, because the
        // permission check must depend on neither.
        for (const std::optional<std::string>& expected :
             {std::optional(loaded->hash), std::optional<std::string>()})
            for (const auto& target : {file, link})
                EXPECT_EQ(
                    errorOf([&] { DocumentWriter::write("# Changed\n", target, loaded->format, expected); }),
                    Error::readOnly)
                    << target << (expected ? " with a hash" : " without a hash");
        EXPECT_EQ(TemporaryDirectory::read(file), "# Kept\n");
        // The two entries are the note and its link.
        EXPECT_EQ(entriesIn(folder.path()), 2u) << "no temporary copy is left";
        struct stat info;
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0444u);

        // Given its permission back, the same save goes through.
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        EXPECT_TRUE(DocumentWriter::isWritable(file));
        // The hash from the first load still fits: the refused saves changed no content, and chmod
        // does not touch it.
        DocumentWriter::write("# Changed\n", file, loaded->format, loaded->hash);
        EXPECT_EQ(TemporaryDirectory::read(file), "# Changed\n");
    });
}

// A rename would give the saved text a new inode that only this name reaches; the other names
// of a hard-linked file would silently keep the old text.
TEST(DocumentWriter, AFileWithOtherHardLinksIsWrittenThroughItsInode) {
    TemporaryDirectory folder;
    const auto file = folder.write("note.md", "# Old text, longer than the next\n");
    const auto other = folder / "elsewhere.md";
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    // Inode and link count are recorded now, to show at the end that the same inode was rewritten
    // and not replaced.
    struct stat before;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    std::optional<std::string> hash = DocumentWriter::currentHash(file);
    // The lengths shrink, grow and shrink again. Writing into an existing inode leaves the old
    // tail behind unless the file is also shortened: "# Short" over the longer first text would
    // show it.
    for (const std::string text : {"# Short\n", "# Longer again, with more than before\n", "# End\n"}) {
        hash = DocumentWriter::write(text, file, TextFormat::utf8, hash);
        EXPECT_EQ(TemporaryDirectory::read(other), text);
        EXPECT_EQ(DocumentWriter::currentHash(other), hash);
    }
    // Writes through the second name this time, so the result must not depend on which of the two
    // names is used.
    DocumentWriter::write("# Without a hash\n", other, TextFormat::utf8, std::nullopt);
    EXPECT_EQ(TemporaryDirectory::read(file), "# Without a hash\n");
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(entriesIn(folder.path()), 2u) << "no temporary copy is left";
}

// A save killed between writing its copy and renaming it leaves the copy in the user's folder;
// the next save of the same document removes it once it has lain there a while, and leaves
// alone what belongs to other files or may be another process's save in progress.
TEST(DocumentWriter, ASaveRemovesTheCopiesThatKilledSavesLeftBehind) {
    TemporaryDirectory folder;
    const auto file = folder.write("note.md", "# Note\n");
    // Empties the stdio buffers before the fork, so that parent and child do not both hold the
    // same pending output.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook runs when the copy is complete but not yet renamed, so exiting here imitates a
        // kill at that point. _exit skips destructors, which keeps the child from removing the
        // folder the parent still needs.
        DocumentWriter::beforeReplacing = [](const std::filesystem::path&) { ::_exit(0); };
        DocumentWriter::write("# Note\n\ntyped before the kill\n", file, TextFormat::utf8,
                              DocumentWriter::currentHash(file));
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Status 0 can come only from the hook; a save that ran to its end would leave with 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save was not cut short";
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path() != file) left.push_back(entry.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].filename().native().starts_with(".note.md.quillet-")) << left[0];
    EXPECT_EQ(TemporaryDirectory::read(file), "# Note\n") << "the kill came before the rename";

    // Has the shape of a leftover copy but belongs to a different document, so saving note.md must
    // not remove it.
    const auto otherFile = folder.write(".other.md.quillet-a1B2c3", "another document's copy");
    // Its suffix has seven characters where the name above has six, so a match on the prefix alone
    // would delete a file that is not a leftover copy.
    const auto unlike = folder.write(".note.md.quillet-a1B2c3d", "a name no save makes");
    const auto age = [](const std::filesystem::path& path) {
        // Moves access and modification time ten minutes into the past, so the test need not wait
        // for a file to become old.
        const struct timespec times[2] = {{std::time(nullptr) - 600, 0}, {std::time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    // Both are made old before the first save, so that their names, and not their age, are what
    // protects them.
    for (const auto& path : {otherFile, unlike})
        age(path);

    // Just left behind, it may still be another process's save: it stays.
    auto hash = DocumentWriter::write("# Note\n\nfirst save\n", file, TextFormat::utf8,
                                      DocumentWriter::currentHash(file));
    EXPECT_TRUE(std::filesystem::exists(left[0]));
    // Now old enough, the copy left by the child must disappear with the next save, while the two
    // equally old files stay.
    age(left[0]);
    DocumentWriter::write("# Note\n\nsecond save\n", file, TextFormat::utf8, hash);
    EXPECT_FALSE(std::filesystem::exists(left[0]));
    EXPECT_TRUE(std::filesystem::exists(otherFile));
    EXPECT_TRUE(std::filesystem::exists(unlike));
    EXPECT_EQ(TemporaryDirectory::read(file), "# Note\n\nsecond save\n");
}

TEST(DocumentWriter, CreateNeverOverwrites) {
    TemporaryDirectory folder;
    folder.write("Plan.md", "first");
    folder.write("Plan 2.md", "second");
    // Both "Plan.md" and "Plan 2.md" are taken, so the number goes on to 3. The CR LF is stored as
    // given, with no conversion of line ends.
    const auto third = DocumentWriter::create("Plan", folder.path(), "third\r\n");
    EXPECT_EQ(third, folder / "Plan 3.md");
    EXPECT_EQ(TemporaryDirectory::read(third), "third\r\n");
    EXPECT_EQ(TemporaryDirectory::read(folder / "Plan.md"), "first");

    // Creates the missing folders a and b on the way, unlike write, which fails when the folder
    // does not exist.
    const auto nested = DocumentWriter::create("Plan", folder / "a/b", "x");
    EXPECT_EQ(nested, folder / "a/b/Plan.md");
    EXPECT_EQ(errorOf([&] { DocumentWriter::create("Bad", folder.path(), "\xFF"); }), Error::encodingFailed);
}

TEST(DocumentWriter, SanitizedFileName) {
    // Outer white space goes first and leading dots after it, which is why ". x" keeps its space
    // as " x". A title left empty gets the fallback name. Slash and colon become hyphens,
    // backslash and asterisk stay, and 150 letters are cut to 120.
    const struct {
        std::string title;
        std::string name;
    } cases[] = {
        {"a/b:c", "a-b-c"}, {"  notes \n", "notes"}, {"...hidden", "hidden"},
        {". x", " x"},      {"", "未命名"},          {"   ", "未命名"},
        {"...", "未命名"},  {"-x\\y*", "-x\\y*"},    {std::string(150, 'a'), std::string(120, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentWriter::sanitizedFileName(c.title), c.name) << c.title;
}

TEST(DocumentWriter, SanitizedFileNameFitsTheFileNameLimit) {
    std::string emoji, chinese;
    // Each of these is two code points of 4 bytes, a hand and a skin tone. A cut between code
    // points could separate them, so the test needs characters built this way.
    for (int k = 0; k < 130; ++k)
        emoji += "👍🏽"; // 8 bytes, one character
    for (int k = 0; k < 130; ++k)
        chinese += "中";

    TemporaryDirectory folder;
    for (const std::string& title : {emoji, chinese}) {
        const std::string name = DocumentWriter::sanitizedFileName(title);
        // A file name may have 255 bytes on common Linux file systems, and the longest suffix
        // below, " 9999.assets", takes 12, which leaves 243.
        EXPECT_LE(name.size(), 243u);
        // Guards against cutting too much. Whole characters fit up to 30 times 8, or 240 bytes,
        // for the emoji and 81 times 3, or 243 bytes, for the Chinese title.
        EXPECT_GT(name.size(), 235u);
        EXPECT_EQ(title.rfind(name, 0), 0u) << "a prefix of whole characters";
        EXPECT_TRUE(unicode::isValidUTF8(name));
        // A remainder would mean that the last character was split, even where the result is still
        // valid UTF-8, as with a hand without its skin tone.
        EXPECT_EQ(name.size() % (title == emoji ? 8 : 3), 0u);
        for (const char* suffix : {" 9999.md", " 9999.assets"})
            EXPECT_NO_THROW(folder.write(name + suffix, "x")) << suffix;
        EXPECT_TRUE(std::filesystem::exists(folder / (name + " 9999.assets")));
    }
    // Titles that were already short enough are left alone.
    EXPECT_EQ(DocumentWriter::sanitizedFileName(std::string(80, 'a') + "中"), std::string(80, 'a') + "中");
}
