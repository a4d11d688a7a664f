// Quitting right after typing: what reaches the file, and how long the quit takes.
//
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/quit_typing [ROUNDS]
//
// The real application (its window, the reader's page in QtWebEngine, the library service on
// SQLite) on a temporary home folder of twelve notes, scanned once as the first run does. Each
// round starts the application afresh on that library, in a process of its own as it always
// runs, opens one note in the page, puts the caret at the end of its paragraph, types
// " golf99hotel" followed by the round's number with one key every 8 ms (a quick typist), and
// triggers 退出 at once, as Ctrl+Q does. It then counts the typed characters missing from the
// file (a recovery copy does not count as saved), the recovery copies written, and the time
// from the quit to the end of the application (library stopped, database closed). Prints
// characters lost (goal 0) and the quit time's p50 and p95 (goal under one second), with the
// machine's load beside them. There is no peer: the figures are set against the goals.
#include "ChildRun.hpp"
#include "EndToEnd/PageCaret.hpp"
#include "EndToEnd/WalkFolders.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "QuilletApp/QuilletApp.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"
#include "Support/LibraryHub.hpp"
#include "Views/AppCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;
namespace fs = std::filesystem;

namespace {

const std::string noteText = "# 退出测试\n\n最后一段文字。\n";

std::size_t recoveryCopies() {
    std::error_code error;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(fs::path(LibraryLocation::supportFolder()) / "Recovery", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

struct Round {
    std::size_t typed = 0;
    std::size_t lost = 0;
    std::size_t copies = 0;
    double quitMs = 0;
    bool ok = false;
};

// The characters of `typed` that are not in the file after the paragraph's text, counted from
// the first one missing.
std::size_t lostCharacters(const std::string& file, const std::string& typed) {
    const std::string before = "# 退出测试\n\n最后一段文字。";
    if (file.rfind(before, 0) != 0) return typed.size();
    const std::string rest = file.substr(before.size());
    std::size_t kept = 0;
    while (kept < typed.size() && kept < rest.size() && rest[kept] == typed[kept])
        ++kept;
    return typed.size() - kept;
}

Round runRound(const fs::path& note, int number, bool firstRun, int libraryDocuments) {
    Round round;
    std::ofstream(note, std::ios::binary | std::ios::trunc) << noteText;
    QuilletApp app;
    app.start({});
    auto& model = app.model();
    if (firstRun) {
        if (!waitUntil([&] { return model.phase().kind == AppModel::Phase::Kind::welcome; }, 60000))
            return round;
        model.setPhase(AppModel::Phase::library());
        model.sync(ScanMode::full);
        if (!waitUntil([&] { return model.lastReport() && !model.scanProgress(); }, 120000)) return round;
    }
    if (!waitUntil(
            [&] {
                return model.phase().kind == AppModel::Phase::Kind::library &&
                       model.summary().total == libraryDocuments &&
                       std::any_of(
                           model.documents().begin(), model.documents().end(),
                           [&](const DocumentRecord& document) { return document.path == note.string(); });
            },
            60000))
        return round;
    // The note's file was written again before the start: the library has the current text.
    if (!testing::showEditable(app, note)) return round;
    QWidget* keys = testing::caretAtParagraphEnd(app, noteText);
    if (!keys) return round;

    const std::string typed = " golf99hotel" + std::to_string(number);
    const std::size_t copiesBefore = recoveryCopies();
    QSignalSpy finished(&app, &QuilletApp::finished);
    QTest::keyClicks(keys, QString::fromStdString(typed), Qt::NoModifier, 8);
    QElapsedTimer quitting;
    quitting.start();
    app.commands().action(CommandID::quit)->trigger();
    if (!waitUntil([&] { return finished.count() == 1; }, 60000)) return round;
    round.quitMs = static_cast<double>(quitting.nsecsElapsed()) / 1e6;
    round.typed = typed.size();
    round.lost = lostCharacters(readBytes(note), typed);
    round.copies = recoveryCopies() - copiesBefore;
    round.ok = true;
    return round;
}

// One round in a process of its own, as the application always is: prints its figures.
int runOneRound(int argc, char** argv, int number) {
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    QuilletApp::registerSchemes();
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillet");
    QApplication::setDesktopFileName("cn.ferrow.quillet");
    const fs::path note =
        fs::path(qEnvironmentVariable("HOME").toStdString()) / "Documents" / "notes" / "quit.md";
    const Round round = runRound(note, number, number == 1, 12);
    if (!round.ok) return 1;
    std::printf("%.3f %zu %zu %zu\n", round.quitMs, round.lost, round.typed, round.copies);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--round") return runOneRound(argc, argv, std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // A home of its own for every round: settings, the library and the web engine's profile
    // all live in it.
    const fs::path base = fs::temp_directory_path() / ("quit-typing-bench-" + std::to_string(getpid()));
    const fs::path home = base / "home";
    for (const char* folder : {".config", ".local/share", ".cache", "runtime"})
        fs::create_directories(home / folder);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path documents = home / "Documents";
    fs::create_directories(documents / "notes");
    for (int n = 1; n <= 11; ++n)
        std::ofstream(documents / ("note-" + std::to_string(n) + ".md"), std::ios::binary)
            << "# 笔记 " << n << "\n\n正文。\n";
    bench::ChildOptions options;
    options.environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                           "XDG_DATA_HOME=" + (home / ".local/share").string(),
                           "XDG_CACHE_HOME=" + (home / ".cache").string(),
                           "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
    options.timeoutSeconds = 300;

    std::vector<double> quitTimes;
    std::size_t typed = 0;
    std::size_t lost = 0;
    std::size_t copies = 0;
    std::size_t roundsLosing = 0;
    int failed = 0;
    for (int number = 1; number <= rounds; ++number) {
        const fs::path output = base / ("round-" + std::to_string(number) + ".txt");
        options.output = output.string();
        const auto run = bench::runChild({"/proc/self/exe", "--round", std::to_string(number)}, options);
        std::ifstream result(output);
        Round round;
        if (run && (result >> round.quitMs >> round.lost >> round.typed >> round.copies)) round.ok = true;
        if (!round.ok) {
            ++failed;
            std::fprintf(stderr, "round %d did not get to the quit\n", number);
            continue;
        }
        quitTimes.push_back(round.quitMs);
        typed += round.typed;
        lost += round.lost;
        copies += round.copies;
        roundsLosing += round.lost > 0;
        std::printf("round %2d: quit %7.1f ms, lost %zu of %zu characters, %zu recovery copies\n", number,
                    round.quitMs, round.lost, round.typed, round.copies);
        std::fflush(stdout);
    }
    std::printf("\nquit right after typing (8 ms per key), %zu rounds; load %s\n", quitTimes.size(),
                bench::loadAverage().c_str());
    std::printf("characters lost:      %zu of %zu (in %zu rounds)   goal 0\n", lost, typed, roundsLosing);
    std::printf("recovery copies:      %zu\n", copies);
    std::printf("quit time p50 / p95:  %.0f / %.0f ms              goal < 1000 ms\n",
                percentile(quitTimes, 0.5), percentile(quitTimes, 0.95));
    std::error_code ignored;
    fs::remove_all(base, ignored);
    return failed == 0 ? 0 : 1;
}
