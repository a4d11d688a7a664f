// The Apple Notes mirror's export pass over a generated Notes database of 10,000 notes (in 40
// folders of two accounts) and 2,000 picture attachments: the first pass, an unchanged pass
// (the goal is under one second, writing only the manifest) and a pass after 1 % of the notes
// changed, each with the files it wrote. Rounds run in fresh folders; medians are printed.
//
//     build/bench/notes_mirror_bench [rounds]
#include "ChildRun.hpp"
#include "LibraryCore/AppleNotes/AppleNotesExporter.hpp"
#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "NoteStoreBuilder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quillet;
using testing::NoteStoreBuilder;

// Builds a synthetic NoteStore database with its media files, then exports it to one mirror folder
// three times: into an empty mirror, again with nothing altered, and once more after some note
// bodies are rewritten. The passes of a round share the container and the mirror, so their order
// matters: each starts from what the previous one left on disk. Every round gets its own container
// and home folder under one temporary root, which keeps a first pass from finding earlier output.
constexpr int noteCount = 10'000;
// Should divide noteCount evenly, because build() gives a picture to each note whose number is a
// multiple of the quotient: 10,000 / 2,000 = 5, so notes 0, 5, 10 and so on. With 3,000 the
// quotient would be 3 and 3,334 notes would get one.
constexpr int attachmentCount = 2'000;
constexpr int changedCount = noteCount / 100;

// The runs describe the text in order, so whatever is appended to the text needs a run of the same
// length in testing::units. The revision number appears in the first line, which makes revision 1
// differ from revision 0 for the same note.
testing::ByteList body(int note, int revision, const std::string& attachment) {
    std::string text = "笔记 " + std::to_string(note) + " 第 " + std::to_string(revision) + " 版\n";
    std::vector<testing::NoteRun> runs{{.length = testing::units(text), .style = 0}};
    for (int paragraph = 0; paragraph < 8; ++paragraph) {
        const std::string line = "这是第 " + std::to_string(paragraph) + " 段，some English words as well.\n";
        text += line;
        // Paragraphs 0, 3 and 6 get style 100, the other five -1.
        runs.push_back({.length = testing::units(line), .style = paragraph % 3 == 0 ? 100 : -1});
    }
    // The picture takes one placeholder character in the text, and its run of length 1 carries the
    // identifier that build() also gives the attachment row.
    if (!attachment.empty()) {
        text += "\uFFFC";
        runs.push_back({.length = 1, .attachmentID = attachment, .attachmentUTI = "public.jpeg"});
    }
    return testing::storedBody(testing::noteMessage(text, runs));
}

void build(const std::filesystem::path& container) {
    NoteStoreBuilder db(container);
    db.database().transaction([&] {
        const std::int64_t accounts[] = {db.account("ACC-A", "iCloud"), db.account("ACC-B", "工作")};
        std::vector<std::int64_t> folders;
        for (int folder = 0; folder < 40; ++folder)
            folders.push_back(db.folder("文件夹 " + std::to_string(folder), {}, accounts[folder % 2]));
        for (int note = 0; note < noteCount; ++note) {
            std::string attachment;
            if (note % (noteCount / attachmentCount) == 0) {
                attachment = "IMG-" + std::to_string(note);
                const std::string media = "MEDIA-" + std::to_string(note);
                const auto path = container / "Accounts/ACC-A/Media" / media / "photo.jpg";
                std::filesystem::create_directories(path.parent_path());
                // The letter follows the note number, so neighbouring pictures differ: note 0 is
                // filled with 'a', note 5 with 'f'.
                std::ofstream(path) << std::string(20'000, static_cast<char>('a' + note % 26));
                db.attachment(
                    {.id = attachment, .uti = "public.jpeg", .media = db.media(media, "photo.jpg")});
            }
            db.note({.id = "NOTE-" + std::to_string(note),
                     .title = "笔记 " + std::to_string(note),
                     .folder = folders[static_cast<std::size_t>(note % 40)],
                     .modified = 1000 + note,
                     .body = body(note, 0, attachment)});
        }
    });
}

// Steps by 10,000 / 100 = 100, touching notes 0, 100, up to 9,900. These are multiples of 5 too,
// so each had a picture, and its new body no longer refers to it.
void change(const std::filesystem::path& container) {
    Database db((container / "NoteStore.sqlite").string());
    db.transaction([&] {
        for (int note = 0; note < noteCount; note += noteCount / changedCount) {
            const testing::ByteList bytes = body(note, 1, "");
            db.run(
                "UPDATE ZICNOTEDATA SET ZDATA = ? WHERE Z_PK = (SELECT ZNOTEDATA FROM ZICCLOUDSYNCINGOBJECT "
                "WHERE ZIDENTIFIER = ?)",
                {Bytes(bytes.begin(), bytes.end()), "NOTE-" + std::to_string(note)});
            // The date moves along with the body, as for a real edit: note 100 goes from 1100 to
            // 1101.
            db.run("UPDATE ZICCLOUDSYNCINGOBJECT SET ZMODIFICATIONDATE1 = ZMODIFICATIONDATE1 + 1 WHERE "
                   "ZIDENTIFIER = ?",
                   {"NOTE-" + std::to_string(note)});
        }
    });
}

struct Figure {
    double seconds = 0;
    AppleNotesExporter::Activity activity;
};

// The clock starts before the store is opened, so opening counts. The exporter is new for every
// pass and carries nothing over in memory.
Figure timedPass(const std::filesystem::path& container, const std::string& mirror) {
    const auto started = std::chrono::steady_clock::now();
    AppleNotesStore store(container.string());
    AppleNotesExporter exporter(mirror);
    exporter.exportFrom(store);
    // Braced initialisers run left to right, so the time is taken before the activity is read.
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
            exporter.activity()};
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and is raised to one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string pattern = (std::filesystem::temp_directory_path() / "notes-mirror-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root must be made from pattern afterwards.
    if (!::mkdtemp(pattern.data())) return 1;
    const std::filesystem::path root = pattern;

    std::printf("notes_mirror_bench: %d notes, %d attachments, %d changed; %d rounds\n", noteCount,
                attachmentCount, changedCount, rounds);
    const char* names[] = {"first pass", "unchanged pass", "after 1 % changed"};
    std::vector<double> seconds[3];
    AppleNotesExporter::Activity activity[3];
    for (int round = 0; round < rounds; ++round) {
        const auto container = root / ("container-" + std::to_string(round));
        const std::string mirror =
            AppleNotesMirror::directory((root / ("home-" + std::to_string(round))).string());
        build(container);
        Figure figures[3];
        figures[0] = timedPass(container, mirror);
        figures[1] = timedPass(container, mirror);
        change(container);
        figures[2] = timedPass(container, mirror);
        for (int kind = 0; kind < 3; ++kind) {
            seconds[kind].push_back(figures[kind].seconds);
            // Overwritten each round: the summary pairs median times with the last round's counts.
            activity[kind] = figures[kind].activity;
            std::printf("  round %d %-18s %8.3f s  notes written %5lld  attachments copied %5lld\n",
                        round + 1, names[kind], figures[kind].seconds,
                        static_cast<long long>(figures[kind].activity.notesWritten),
                        static_cast<long long>(figures[kind].activity.attachmentsCopied));
        }
        std::filesystem::remove_all(container);
    }
    std::printf("medians (+ the manifest, written by every pass):\n");
    for (int kind = 0; kind < 3; ++kind)
        std::printf("  %-18s %8.3f s  notes written %5lld  attachments copied %5lld\n", names[kind],
                    bench::median(seconds[kind]), static_cast<long long>(activity[kind].notesWritten),
                    static_cast<long long>(activity[kind].attachmentsCopied));
    // The verdict is only printed; the exit status is 0 either way.
    std::printf("unchanged pass goal (under 1 s): %s\n", bench::median(seconds[1]) < 1.0 ? "met" : "missed");
    std::filesystem::remove_all(root);
    return 0;
}
