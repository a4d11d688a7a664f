// A library service over a temporary home folder, with helpers that wait (with a deadline) for
// events and index states, and read the index through a connection of their own.
#pragma once

#include "../Support/Eventually.hpp"
#include "../Support/TemporaryDirectory.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"
#include "Platform/Log.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace quillet::testing {

using namespace std::chrono_literals;

// Captures log lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        Logger::setSink([this](LogLevel, std::string_view, std::string_view message) {
            std::lock_guard<std::mutex> guard(mutex_);
            lines_.emplace_back(message);
        });
    }
    ~LogCapture() { Logger::setSink({}); }

    bool contains(std::string_view text) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Every line so far, for failure messages.
    std::string text() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string all;
        for (const auto& line : lines_)
            all += line + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ServiceHarness {
public:
    ServiceHarness() {
        std::filesystem::create_directories(home());
        databasePath_ = (temp_ / "support/Index.sqlite").string();
    }
    ~ServiceHarness() { close(); }

    const TemporaryDirectory& temp() const { return temp_; }
    std::string home() const { return (temp_ / "home").string(); }
    std::string path(std::string_view relative) const { return home() + "/" + std::string(relative); }
    const std::string& databasePath() const { return databasePath_; }

    std::filesystem::path write(std::string_view relative, std::string_view text) const {
        return temp_.write("home/" + std::string(relative), text);
    }

    LibraryConfiguration configuration() const {
        LibraryConfiguration configuration;
        configuration.roots = {home()};
        configuration.rules = ScanRules::defaultRules();
        configuration.filter = ImportFilter::defaultFilter();
        return configuration;
    }

    LibraryService& open(LibraryService::Options options = {}) {
        return open(configuration(), std::move(options));
    }
    LibraryService& open(const LibraryConfiguration& configuration, LibraryService::Options options = {}) {
        close();
        // The vectors for search by meaning live in the user's data folder; not the business here.
        options.embedding = BackgroundEmbedding::off;
        service_ = std::make_unique<LibraryService>(databasePath_, configuration, home(), notesContainer,
                                                    std::move(options));
        events_ = service_->events().subscribe();
        return *service_;
    }
    void close() {
        service_.reset();
        events_.reset();
    }
    LibraryService& service() { return *service_; }
    // The Notes container the next service is given ("" for none).
    std::string notesContainer;

    // The next event the predicate accepts; earlier ones are dropped.
    std::optional<LibraryEvent> waitForEvent(const std::function<bool(const LibraryEvent&)>& accept,
                                             std::chrono::milliseconds limit = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = events_->next(std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()));
            if (event && accept(*event)) return event;
        }
        return std::nullopt;
    }
    std::optional<ScanReport> waitForScanFinished(std::chrono::milliseconds limit = 15s) {
        auto event = waitForEvent(
            [](const LibraryEvent& e) { return e.kind() == LibraryEvent::Kind::scanFinished; }, limit);
        if (!event) return std::nullopt;
        return *event->as<ScanReport>();
    }
    ScanReport scan(ScanMode mode) {
        service_->scan(mode);
        auto report = waitForScanFinished();
        if (!report) ADD_FAILURE() << "no scanFinished";
        return report.value_or(ScanReport());
    }
    void dropEvents() { events_->drain(); }
    // Every change announced until none came for `quiet`.
    std::vector<LibraryEvent::DocumentsChanged> changesSoFar(std::chrono::milliseconds quiet = 200ms) {
        std::vector<LibraryEvent::DocumentsChanged> changes;
        while (auto event = waitForEvent([](const LibraryEvent&) { return true; }, quiet))
            if (const auto* change = event->as<LibraryEvent::DocumentsChanged>()) changes.push_back(*change);
        return changes;
    }
    // The stored record, read through the service; the test fails when there is none.
    DocumentRecord record(std::int64_t id) {
        auto found = service_->queries([&](LibraryQueries& q) { return q.document(id); });
        if (!found) throw std::runtime_error("no record");
        return *found;
    }

    // --- the index, read on a connection of the test's own ----------------------------------
    Database reader() const { return Database(databasePath_, Database::Access::readOnly); }
    std::optional<std::int64_t> idOf(const std::string& path) const {
        Database db = reader();
        return db.queryOne("SELECT id FROM documents WHERE path = ?", {path},
                           [](const Statement::Row& row) { return row.integer(0); });
    }
    std::optional<std::string> column(const std::string& path, const std::string& name) const {
        Database db = reader();
        // The column name comes from the test itself, never from outside input.
        auto value = db.queryOne("SELECT " + name + " FROM documents WHERE path = ?", {path},
                                 [](const Statement::Row& row) { return row.optionalText(0); });
        return value ? *value : std::nullopt;
    }
    std::int64_t documentCount() const {
        Database db = reader();
        return *db.queryOne("SELECT COUNT(*) FROM documents", {},
                            [](const Statement::Row& row) { return row.integer(0); });
    }
    std::optional<std::string> meta(const std::string& key) const {
        Database db = reader();
        return db.queryOne("SELECT value FROM meta WHERE key = ?", {key},
                           [](const Statement::Row& row) { return row.text(0); });
    }
    void setMeta(const std::string& key, const std::optional<std::string>& value) const {
        Database db(databasePath_);
        if (value)
            db.run("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)", {key, *value});
        else
            db.run("DELETE FROM meta WHERE key = ?", {key});
    }

private:
    TemporaryDirectory temp_;
    std::string databasePath_;
    std::unique_ptr<LibraryService> service_;
    std::shared_ptr<LibraryEventStream::Subscription> events_;
};

// A pre-scan that holds the scan until the test lets it go, returning the given paths.
class GatedPreScan : public PreScanProvider {
public:
    explicit GatedPreScan(std::vector<std::string> paths = {}) : paths_(std::move(paths)) {}

    std::vector<std::string> markdownPaths(const std::vector<std::string>&,
                                           std::chrono::milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, 15s, [&] { return open_; });
        return paths_;
    }
    void waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, 15s, [&] { return entered_; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::vector<std::string> paths_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

// The code of the write error an operation throws; a test failure when it throws none.
inline DocumentWriter::WriteError::Code writeErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DocumentWriter::WriteError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no WriteError";
    return DocumentWriter::WriteError::Code(-1);
}

} // namespace quillet::testing
