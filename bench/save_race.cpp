// How many lines another program appends to a document are lost while the document is saved.
//
//   save_race [--seconds S] [--rounds R] [--folder DIR]
//
// One thread appends a numbered line every 0.2 ms to a Markdown file (open, append, close, as
// a logging script does) while the main thread saves the file over and over as the editor
// does: edit the first line, write with the hash of the version it started from; on a
// conflict, load the file, merge three ways and carry on with the merged text. When the time
// is up the appender stops, and every line it appended must be in the file.
//
// Two savers take turns, R rounds of S seconds each (defaults 3 and 3):
//   guarded  DocumentWriter::write with the expected hash
//   peer     the hash checked once before the copy is written: currentHash, then
//            DocumentWriter::write without a hash (a plain check-then-replace save)
// Per round: saves, conflicts, lines appended and lines lost; then the medians of both.
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Scanning/ThreeWayMerge.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

enum class Saver { guarded, peer };

struct Round {
    long saves = 0;
    long conflicts = 0;
    long appended = 0;
    long lost = 0;
};

std::string appendedLine(long number) {
    return "appended line " + std::to_string(number) + "\n";
}

// Appends numbered lines until told to stop; returns how many it wrote.
long appendLines(const std::filesystem::path& file, const std::atomic<bool>& stop) {
    long count = 0;
    auto next = Clock::now();
    while (!stop.load()) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0) {
            const std::string line = appendedLine(count);
            if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) ++count;
            ::close(fd);
        }
        next += std::chrono::microseconds(200);
        std::this_thread::sleep_until(next);
    }
    return count;
}

std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string withFirstLine(const std::string& text, const std::string& first) {
    const std::size_t end = text.find('\n');
    return first + (end == std::string::npos ? std::string("\n") : text.substr(end));
}

std::string save(Saver saver, const std::string& text, const std::filesystem::path& file,
                 const DocumentWriter::Loaded& base) {
    if (saver == Saver::guarded) return DocumentWriter::write(text, file, base.format, base.hash);
    if (DocumentWriter::currentHash(file) != base.hash)
        throw DocumentWriter::WriteError(DocumentWriter::WriteError::conflict);
    return DocumentWriter::write(text, file, base.format, std::nullopt);
}

Round runRound(Saver saver, const std::filesystem::path& folder, double seconds) {
    const std::filesystem::path file = folder / "journal.md";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "# Journal\n\nKept by hand and by a script.\n";
    Round round;
    std::atomic<bool> stop{false};
    std::thread appender([&] { round.appended = appendLines(file, stop); });

    std::optional<DocumentWriter::Loaded> base = DocumentWriter::load(file);
    std::string text = base ? base->text : std::string();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (base && Clock::now() < end) {
        text = withFirstLine(text, "# Journal, save " + std::to_string(round.saves));
        try {
            const std::string hash = save(saver, text, file, *base);
            base = DocumentWriter::Loaded{text, base->format, hash};
            ++round.saves;
        } catch (const DocumentWriter::WriteError&) {
            ++round.conflicts;
            const auto theirs = DocumentWriter::load(file);
            if (!theirs) break;
            text = ThreeWayMerge::merge(base->text, text, theirs->text, "我的修改", "外部修改").text;
            base = theirs;
        }
    }
    stop = true;
    appender.join();

    std::unordered_set<std::string> lines;
    std::istringstream saved(read(file));
    for (std::string line; std::getline(saved, line);)
        lines.insert(line + "\n");
    for (long k = 0; k < round.appended; ++k)
        if (!lines.contains(appendedLine(k))) ++round.lost;
    return round;
}

long median(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void printMedians(const char* name, const std::vector<Round>& rounds) {
    std::vector<long> saves, conflicts, appended, lost;
    for (const Round& r : rounds) {
        saves.push_back(r.saves);
        conflicts.push_back(r.conflicts);
        appended.push_back(r.appended);
        lost.push_back(r.lost);
    }
    std::printf("median %-8s saves %6ld  conflicts %5ld  appended %6ld  lost %6ld\n", name, median(saves),
                median(conflicts), median(appended), median(lost));
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    int rounds = 3;
    std::filesystem::path folder;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (!std::strcmp(argv[k], "--seconds"))
            seconds = std::atof(argv[k + 1]);
        else if (!std::strcmp(argv[k], "--rounds"))
            rounds = std::atoi(argv[k + 1]);
        else if (!std::strcmp(argv[k], "--folder"))
            folder = argv[k + 1];
    }
    const bool ownFolder = folder.empty();
    if (ownFolder) {
        std::string pattern = (std::filesystem::temp_directory_path() / "save_race-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return 1;
        folder = pattern;
    }

    std::vector<Round> guarded, peer;
    for (int k = 0; k < rounds; ++k) {
        for (const Saver saver : {Saver::peer, Saver::guarded}) {
            const Round r = runRound(saver, folder, seconds);
            (saver == Saver::guarded ? guarded : peer).push_back(r);
            std::printf("round %d %-8s saves %6ld  conflicts %5ld  appended %6ld  lost %6ld\n", k + 1,
                        saver == Saver::guarded ? "guarded" : "peer", r.saves, r.conflicts, r.appended,
                        r.lost);
            std::fflush(stdout);
        }
    }
    printMedians("peer", peer);
    printMedians("guarded", guarded);
    if (ownFolder) std::filesystem::remove_all(folder);
    return 0;
}
