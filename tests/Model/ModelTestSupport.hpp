// What the model tests share: a temporary home with its own XDG folders and settings file, a
// clock moved by hand, doubles of the reader and the editor, and a way to let the event loop
// and the background calls run until a condition holds.
#pragma once

#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Model/AppModel.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/LibraryHub.hpp"
#include "Support/TimerSource.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillet::testing {

class ManualTimerSource final : public TimerSource {
public:
    QFuture<void> sleep(std::chrono::milliseconds delay, const TaskCancellation& cancellation) override {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending_.push_back({now_ + delay, promise});
        cancellation.onCancel([promise] { finish(*promise); });
        return promise->future();
    }

    // Moves the clock on and ends every sleep that is due.
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        std::vector<Pending> waiting;
        for (auto& entry : pending_) {
            if (entry.due <= now_) {
                finish(*entry.promise);
            } else if (!entry.promise->future().isFinished()) {
                waiting.push_back(entry);
            }
        }
        pending_ = std::move(waiting);
    }

    int waitingSleeps() const {
        int count = 0;
        for (const auto& entry : pending_)
            if (!entry.promise->future().isFinished()) ++count;
        return count;
    }

private:
    struct Pending {
        std::chrono::milliseconds due;
        std::shared_ptr<QPromise<void>> promise;
    };
    static void finish(QPromise<void>& promise) {
        if (!promise.future().isFinished()) promise.finish();
    }
    std::chrono::milliseconds now_{0};
    std::vector<Pending> pending_;
};

class EditorDouble final : public EditorControlling {
public:
    explicit EditorDouble(DocumentRecord record) : record_(std::move(record)) {}
    DocumentRecord document() const override { return record_; }
    void setDocument(const DocumentRecord& record) override {
        record_ = record;
        ++documentsSet;
    }
    QCoro::Task<> externalFileChanged() override {
        ++externalChanges;
        co_return;
    }

    int documentsSet = 0;
    int externalChanges = 0;

private:
    DocumentRecord record_;
};

class ReaderDouble final : public ReaderControlling {
public:
    std::optional<DocumentRecord> document() const override { return shown; }
    void markMissing() override { ++missingMarks; }
    void update(const DocumentRecord& record) override { updates.push_back(record); }
    QCoro::Task<> reload(const DocumentRecord& record, const LinkTargetIndex&) override {
        reloads.push_back(record);
        co_return;
    }
    void clear() override { shown.reset(); }

    std::optional<DocumentRecord> shown;
    int missingMarks = 0;
    std::vector<DocumentRecord> updates;
    std::vector<DocumentRecord> reloads;
};

// Runs the event loop until `condition` holds; false after `timeout`.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        BackgroundCall::pool().waitForDone(2);
    }
    return true;
}

// Lets every background call finish and every queued continuation run.
inline void settle() {
    int quietRounds = 0;
    QElapsedTimer timer;
    timer.start();
    while (quietRounds < 10 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bool idle = BackgroundCall::pool().activeThreadCount() == 0;
        BackgroundCall::pool().waitForDone(2);
        quietRounds = idle ? quietRounds + 1 : 0;
    }
    QCoreApplication::processEvents();
}

// A home folder of its own, with the XDG folders and the settings file inside it. The process
// environment points there for the life of the fixture.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = std::filesystem::temp_directory_path() /
                    ("quillet-model-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(base);
        home = base.string();
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/.local/share");
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(home + "/.config"));
        LibraryHub::reset();
        LibraryServiceOptions options;
        options.embedding = BackgroundEmbedding::off;
        LibraryHub::setOptions(options);
        timers = std::make_shared<ManualTimerSource>();
        reader = std::make_shared<ReaderDouble>();
    }

    void TearDown() override {
        settle();
        model.reset();
        if (auto service = LibraryHub::reset()) service->shutdown();
        settle();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }

    AppModel& makeModel() {
        model = std::make_unique<AppModel>(AppModel::Environment{reader, timers});
        return *model;
    }

    std::string databasePath() const { return LibraryLocation::defaultDatabasePath(); }

    std::string writeNote(const std::string& relative, const std::string& body) {
        std::filesystem::path file = std::filesystem::path(home) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << body;
        return file.string();
    }

    // Notes written and indexed as a finished full scan of the home folder would leave them.
    void writeLibrary(const std::vector<std::pair<std::string, std::string>>& notes) {
        std::filesystem::create_directories(std::filesystem::path(databasePath()).parent_path());
        LibraryIndex index(databasePath());
        std::vector<DocumentUpsert> upserts;
        for (const auto& [relative, body] : notes) {
            DocumentUpsert upsert;
            upsert.file = *FileStat::read(writeNote(relative, body));
            upsert.content = DocumentReader::read(upsert.file);
            upserts.push_back(std::move(upsert));
        }
        index.apply(upserts, {});
        Database db(databasePath());
        db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)",
               {std::string("scan.scannedRoots"), "[\"" + home + "\"]"});
    }

    void numberedLibrary(int count) {
        std::vector<std::pair<std::string, std::string>> notes;
        for (int n = 0; n < count; ++n)
            notes.push_back({"notes/note-" + std::to_string(n) + ".md",
                             "# Note " + std::to_string(n) + "\n\nbody " + std::to_string(n) + "\n"});
        writeLibrary(notes);
    }

    // Launches and waits until the launch and the service's start-up work are over.
    void launch(AppModel& target) {
        bool done = false;
        [](AppModel& m, bool& flag) -> QCoro::Task<> {
            co_await m.launch();
            flag = true;
        }(target, done);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        if (auto service = target.service()) {
            ASSERT_TRUE(waitUntil([&] { return !service->isScanning(); }));
        }
        settle();
    }

    // Lets pending reloads run: the clock passes every delay, and their work finishes.
    void runReloads() {
        for (int round = 0; round < 3; ++round) {
            timers->advance(std::chrono::seconds(3));
            settle();
        }
    }

    std::int64_t idOf(const std::string& relative) {
        auto service = model->service();
        auto path = home + "/" + relative;
        auto record = service->queries([&](LibraryQueries& queries) { return queries.document(path); });
        return record ? record->id : -1;
    }

    std::string home;
    std::shared_ptr<ManualTimerSource> timers;
    std::shared_ptr<ReaderDouble> reader;
    std::unique_ptr<AppModel> model;

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
};

} // namespace quillet::testing
