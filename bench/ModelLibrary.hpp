// What the application benchmarks share: a generated library in a temporary home, laid out as
// a finished scan of that home would leave it; waiting on the main thread and launching the
// model; and the document list's statements run by the sqlite3 command-line tool, for comparison.
#pragma once

#include "CorpusIndex.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Queries/LibraryQueries.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/AppModel.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillet::bench {

inline void runUntil(const std::function<bool()>& condition) {
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Launches the model on the library and waits until its start-up scan is over.
inline void launch(AppModel& model) {
    bool launched = false;
    [](AppModel& m, bool& flag) -> QCoro::Task<> {
        co_await m.launch();
        flag = true;
    }(model, launched);
    runUntil([&] { return launched; });
    runUntil([&] { return !model.service()->isScanning(); });
}

// Points HOME, the XDG folders and the settings at `home`. Call before the application object
// is made; `useSettings` after it.
inline void useHome(const std::string& home) {
    std::filesystem::create_directories(home + "/.config");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
}
inline void useSettings(const std::string& home) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(home + "/.config"));
}

// The corpus written under `home` and indexed; returns the document ids.
inline std::vector<std::int64_t> buildLibrary(const std::string& home, std::size_t count,
                                              Filing filing = Filing::plainFiles) {
    CorpusOptions corpus;
    corpus.documents = count;
    auto documents = generateCorpus(corpus);
    auto database = LibraryLocation::defaultDatabasePath();
    std::filesystem::create_directories(std::filesystem::path(database).parent_path());
    for (const auto& document : documents)
        writeFile(std::filesystem::path(home) / document.relativePath, document.text);
    LibraryIndex index(database);
    indexCorpus(index, home, documents, filing);
    Database db(database);
    db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
           {std::string("scan.scannedRoots"), "[\"" + home + "\"]"});
    return db.query("SELECT id FROM documents", {}, [](const Statement::Row& row) { return row.integer(0); });
}

// The list's statements for all documents run by the sqlite3 tool: the page plus one row, and
// the count. Milliseconds by the tool's own timer.
inline double sqliteListLoad(const std::string& database, int limit) {
    auto where = LibraryQueries::condition(DocumentFilter::all(), "documents").text;
    std::string page = "SELECT " + LibraryQueries::columns("documents") + " FROM documents WHERE " + where +
                       " ORDER BY mtime DESC LIMIT " + std::to_string(limit + 1) + ";";
    std::string count = "SELECT COUNT(*) FROM documents WHERE " + where + ";";
    QProcess tool;
    tool.start("sqlite3", {"-readonly", "-cmd", ".timer on", QString::fromStdString(database)});
    tool.waitForStarted();
    tool.write(QByteArray::fromStdString(page + "\n" + count + "\n"));
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    double total = 0;
    for (const auto& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        if (!line.startsWith("Run Time: real ")) continue;
        total += line.mid(15).section(' ', 0, 0).toDouble() * 1000.0;
    }
    return total;
}

} // namespace quillet::bench
