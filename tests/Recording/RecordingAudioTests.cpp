// Compression of capture files to AAC and durations, against real files, real processes, a
// read-only folder and a full file system.
#include "Platform/Log.hpp"
#include "Recording/AudioFileReader.hpp"
#include "Recording/RecordingAudio.hpp"
#include "RecordingTestSupport.hpp"

#include <csignal>
#include <fstream>
#include <gmock/gmock.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillet;
using namespace quillet::test;
namespace fs = std::filesystem;

namespace {

struct LoggedLines {
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
    LoggedLines() {
        Logger::setSink([lines = lines](LogLevel level, std::string_view category, std::string_view message) {
            if (level == LogLevel::error && category == "recording") lines->emplace_back(message);
        });
    }
    ~LoggedLines() { Logger::setSink(nullptr); }
};

fs::path folderOf(const QTemporaryDir& dir) {
    return dir.path().toStdString();
}

// Runs `body` in a child process and returns its exit status (or -signal).
template <class Body> int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace

TEST(RecordingAudioCompress, ReplacesTheSourceByAnAACFileOfTheSameLength) {
    QTemporaryDir dir;
    const auto source = folderOf(dir) / "a.caf";
    const auto target = folderOf(dir) / "a.m4a";
    writePCM(source, 96000);
    // An older target is replaced, not appended to or kept.
    std::ofstream(target) << "an old, broken file";
    LoggedLines logged;

    EXPECT_TRUE(await(RecordingAudio::compress(source, target)));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_NEAR(RecordingAudio::duration(target), 2.0, 0.03);
    AudioFileReader reader(target);
    EXPECT_EQ(reader.processingFormat(), AudioFormat::standard(48000, 1));
    // 64 kbit/s for two seconds, with the container's few kilobytes around it.
    EXPECT_NEAR(static_cast<double>(fs::file_size(target)), 16000, 6000);
    EXPECT_TRUE(logged.lines->empty());
}

TEST(RecordingAudioCompress, AnEmptySourceGivesAnEmptyTarget) {
    QTemporaryDir dir;
    const auto source = folderOf(dir) / "empty.caf";
    const auto target = folderOf(dir) / "empty.m4a";
    writePCM(source, 0);
    EXPECT_TRUE(RecordingAudio::compressNow(source, target));
    EXPECT_FALSE(fs::exists(source));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(RecordingAudio::duration(target), 0);
}

TEST(RecordingAudioCompress, FailuresKeepTheSourceLeaveNoTargetAndAreLoggedOnce) {
    QTemporaryDir dir;
    LoggedLines logged;
    const auto missing = folderOf(dir) / "missing.caf";
    const auto target = folderOf(dir) / "missing.m4a";
    EXPECT_FALSE(RecordingAudio::compressNow(missing, target));
    EXPECT_FALSE(fs::exists(target));

    const auto text = folderOf(dir) / "notes.caf";
    std::ofstream(text) << "not audio at all";
    EXPECT_FALSE(RecordingAudio::compressNow(text, folderOf(dir) / "notes.m4a"));
    EXPECT_TRUE(fs::exists(text));
    EXPECT_FALSE(fs::exists(folderOf(dir) / "notes.m4a"));

    ASSERT_EQ(logged.lines->size(), 2u);
    for (const auto& line : *logged.lines)
        EXPECT_THAT(line, testing::StartsWith("转 m4a 失败："));
}

TEST(RecordingAudioCompress, ASourceThatCannotBeRemovedFailsAndOnlyTheSourceRemains) {
    QTemporaryDir dir;
    const auto locked = folderOf(dir) / "locked";
    const auto open = folderOf(dir) / "open";
    fs::create_directories(locked);
    fs::create_directories(open);
    const auto source = locked / "r.caf";
    const auto target = open / "r.m4a";
    writePCM(source, 48000);
    // Root may remove anything: the compression runs as an unprivileged user, who owns both
    // folders, with the source's folder read-only.
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        for (const auto& path : {folderOf(dir), locked, open, source})
            ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const int status = inChild([&] {
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 3;
        return RecordingAudio::compressNow(source, target) ? 1 : 0;
    });
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(status, 0) << "compress must fail";
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NEAR(RecordingAudio::duration(source), 1.0, 1e-9);
}

// The target on a file system that fills up. With one second of audio everything fits in the
// writer's buffers, so the failure shows only when the trailer is written and the file closed
// and synced; with twenty seconds it shows while writing. Either way the source survives.
TEST(RecordingAudioCompress, ATargetOnAFullFileSystemFailsAndKeepsTheSource) {
    for (const double seconds : {1.0, 20.0}) {
        QTemporaryDir dir;
        const auto source = folderOf(dir) / "full.caf";
        const auto mountPoint = folderOf(dir) / "tiny";
        fs::create_directories(mountPoint);
        writePCM(source, static_cast<std::size_t>(seconds * 48000));
        const int status = inChild([&] {
            // A private mount namespace: the tiny file system is seen by this process only.
            const int flags = geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
            if (unshare(flags) != 0) return 2;
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
            if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4k") != 0) return 2;
            const auto target = mountPoint / "full.m4a";
            const bool compressed = RecordingAudio::compressNow(source, target);
            if (fs::exists(target)) return 4;
            return compressed ? 1 : 0;
        });
        if (status == 2) {
            ADD_FAILURE() << "no private mount namespace here: this test needs root (CI) or user namespaces";
            return;
        }
        EXPECT_EQ(status, 0) << seconds << " s: 0 = failed cleanly, 1 = reported success, 4 = target left";
        EXPECT_TRUE(fs::exists(source)) << seconds << " s";
        EXPECT_NEAR(RecordingAudio::duration(source), seconds, 1e-9);
    }
}

TEST(RecordingAudioCompress, ACaptureFileWhoseWriterWasKilledStillReadsAndCompresses) {
    QTemporaryDir dir;
    const auto source = folderOf(dir) / "killed.caf";
    const pid_t writer = fork();
    if (writer == 0) {
        // Writes 0.1 s blocks in real time and flushes each, as the recorder's autosave does,
        // until it is killed.
        AudioFileWriter file(source, AudioFileWriter::Settings::capture());
        for (;;) {
            file.write(AudioBuffer::fromFloats(file.processingFormat(), sine(4800, 1, 48000, 0.2f)));
            file.flush();
            usleep(100000);
        }
    }
    // Killed once it has written a second and a half, however late a busy machine runs it.
    double seen = 0;
    const bool wrote = waitUntil([&] { return (seen = RecordingAudio::duration(source)) >= 1.5; }, 120);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    ASSERT_TRUE(wrote) << seen << " s written";

    const double captured = RecordingAudio::duration(source);
    EXPECT_GE(captured, seen);
    const auto target = folderOf(dir) / "killed.m4a";
    ASSERT_TRUE(RecordingAudio::compressNow(source, target));
    EXPECT_NEAR(RecordingAudio::duration(target), captured, 0.03);
}

TEST(RecordingAudioDuration, IsTheLengthOfWhatDecodesAndZeroForAnythingElse) {
    QTemporaryDir dir;
    const auto pcm = folderOf(dir) / "two.caf";
    writePCM(pcm, 96000);
    const auto slow = folderOf(dir) / "slow.caf";
    writePCM(slow, 22050, 44100);
    const auto text = folderOf(dir) / "text.m4a";
    std::ofstream(text) << "# not audio\n";
    const auto empty = folderOf(dir) / "empty.caf";
    std::ofstream{empty};
    struct Case {
        fs::path file;
        double seconds;
    } cases[] = {{pcm, 2.0},        {slow, 0.5}, {text, 0}, {empty, 0}, {folderOf(dir) / "missing.caf", 0},
                 {folderOf(dir), 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RecordingAudio::duration(c.file), c.seconds) << c.file;
}
