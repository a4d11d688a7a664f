// What the library loses when the files change under it: a generated library is scanned, the
// user's state is given to part of it (stars, tags, folders, read marks, earlier versions),
// and then a helper thread, first during a full scan and again while the library only
// watches, renames and moves folders, deletes and recreates files, makes folders unreadable
// and readable again, while two more threads append lines to files that are being saved
// through the document writer. Afterwards it counts:
//   lost identities   documents (neither deleted nor recreated) no longer under their id at
//                     the path they moved to;
//   lost user state   documents whose star, tags, folders, read mark or earlier versions are
//                     not what they were;
//   phantom rows      stored paths with no file;
//   missing rows      files of the library with no row;
//   lost lines        appended lines missing from the saved files.
// Then it times cancelScan (until scanFinished), shutdown and reset during first full scans of
// the same library and prints p50/p95.
//
// Before all that, a disk unplugged while the library is closed: a folder mounted below the
// root (a bind mount, in a mount namespace of the benchmark's own) is scanned and given stars
// and tags, unmounted, scanned twice with only its empty mount point left, mounted again and
// scanned: the same four counts, where a row of the absent disk is no phantom while it is
// away, and every one of its documents must come back under its id with its state.
//
//   fault_scan [--documents N] [--watch-seconds S] [--trials N] [--work DIR] [--keep]
//
// Run as root, it runs itself again as uid and gid 65534 (setpriv), since root reads folders
// whatever their permissions say. The work folder (default: a new one under /tmp) holds the
// library and the indexes; it is removed at the end unless --keep.
#include "../bench/Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"
#include "LibraryCore/Scanning/DocumentWriter.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quillet;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Settings {
    std::size_t documents = 20000;
    double watchSeconds = 20;
    int trials = 10;
    std::string work;
    bool keep = false;
};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

struct UserState {
    bool starred = false;
    std::int64_t tags = 0;
    std::int64_t collections = 0;
    bool opened = false;
    std::optional<std::string> seenHash;
    std::int64_t snapshots = 0;
};

// The document rows and the user's state, read on a connection of the benchmark's own.
class IndexView {
public:
    explicit IndexView(const std::string& path) : db_(path, Database::Access::readOnly) {}

    std::map<std::string, std::int64_t> ids() {
        std::map<std::string, std::int64_t> result;
        db_.forEach("SELECT path, id FROM documents", {},
                    [&](const Statement::Row& row) { result.emplace(row.text(0), row.integer(1)); });
        return result;
    }

    std::optional<UserState> state(std::int64_t id) {
        auto state =
            db_.queryOne("SELECT starred, opened_at IS NOT NULL, seen_hash FROM documents WHERE id = ?", {id},
                         [](const Statement::Row& row) {
                             UserState s;
                             s.starred = row.integer(0) == 1;
                             s.opened = row.integer(1) == 1;
                             s.seenHash = row.optionalText(2);
                             return s;
                         });
        if (!state) return std::nullopt;
        const auto count = [&](const char* sql) {
            return *db_.queryOne(sql, {id}, [](const Statement::Row& row) { return row.integer(0); });
        };
        state->tags = count("SELECT COUNT(*) FROM document_tags WHERE document_id = ?");
        state->collections = count("SELECT COUNT(*) FROM collection_documents WHERE document_id = ?");
        state->snapshots = count("SELECT COUNT(*) FROM snapshots WHERE document_id = ?");
        return state;
    }

    // Changes whenever a row is written or removed.
    std::string fingerprint() {
        return *db_.queryOne(
            "SELECT COUNT(*) || ':' || TOTAL(id) || ':' || TOTAL(size) || ':' || TOTAL(mtime) "
            "FROM documents",
            {}, [](const Statement::Row& row) { return row.text(0); });
    }

private:
    Database db_;
};

// The library on disk as the helper changed it: where every tracked document is now.
struct Library {
    fs::path root;
    std::map<std::string, std::int64_t> idOf; // current path → id at the baseline
    std::map<std::string, UserState> stateOf; // current path → the user's state
    std::set<std::string> recreated;          // current paths deleted and written again
    std::vector<std::string> units;           // top-level folders the helper may move
    std::set<std::string> closed;             // folders that are unreadable right now
    std::mutex mutex;

    void moved(const std::string& from, const std::string& to) {
        const auto remap = [&](auto& map) {
            std::remove_reference_t<decltype(map)> next;
            for (auto& [path, value] : map)
                next.emplace(path.starts_with(from + "/") ? to + path.substr(from.size()) : path, value);
            map.swap(next);
        };
        remap(idOf);
        remap(stateOf);
        std::set<std::string> again;
        for (const std::string& path : recreated)
            again.insert(path.starts_with(from + "/") ? to + path.substr(from.size()) : path);
        recreated.swap(again);
    }
};

// Renames and moves folders, deletes and recreates files, closes folders for a while.
class Helper {
public:
    Helper(Library& library, std::uint32_t seed) : library_(library), random_(seed) {}

    void run(const std::function<bool()>& keepGoing) {
        std::vector<std::pair<Clock::time_point, std::string>> reopen;
        while (keepGoing()) {
            const auto now = Clock::now();
            for (auto it = reopen.begin(); it != reopen.end();) {
                if (it->first > now) {
                    ++it;
                    continue;
                }
                ::chmod(it->second.c_str(), 0755);
                {
                    std::lock_guard<std::mutex> guard(library_.mutex);
                    library_.closed.erase(it->second);
                }
                it = reopen.erase(it);
            }
            switch (std::uniform_int_distribution<int>(0, 9)(random_)) {
            case 0:
            case 1:
            case 2:
                moveFolder();
                break;
            case 3:
                if (auto folder = closeFolder())
                    reopen.emplace_back(now + std::chrono::milliseconds(
                                                  std::uniform_int_distribution<int>(300, 2000)(random_)),
                                        *folder);
                break;
            default:
                deleteAndRecreate();
                break;
            }
            ++operations;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 60)(random_)));
        }
        for (const auto& [when, folder] : reopen) {
            ::chmod(folder.c_str(), 0755);
            std::lock_guard<std::mutex> guard(library_.mutex);
            library_.closed.erase(folder);
        }
    }

    std::int64_t operations = 0;

private:
    std::optional<std::string> openUnit() {
        std::lock_guard<std::mutex> guard(library_.mutex);
        std::vector<std::string> open;
        for (const std::string& unit : library_.units)
            if (!library_.closed.contains(unit)) open.push_back(unit);
        if (open.empty()) return std::nullopt;
        return open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(random_)];
    }

    // A top-level folder renamed (a new name that sorts before or after the old one) or moved
    // into another folder, or a folder inside one moved up.
    void moveFolder() {
        const auto unit = openUnit();
        if (!unit) return;
        const std::string root = library_.root.string();
        const int kind = std::uniform_int_distribution<int>(0, 2)(random_);
        std::string from = *unit, to;
        const std::string number = std::to_string(++moves_);
        if (kind == 0) {
            to = root + "/a" + number + "-" + fs::path(*unit).filename().string();
        } else if (kind == 1) {
            to = root + "/z" + number + "-" + fs::path(*unit).filename().string();
        } else {
            const auto other = openUnit();
            if (!other || *other == *unit) return;
            to = *other + "/nested-" + number; // moved one level down, into another folder
        }
        std::error_code error;
        fs::rename(from, to, error);
        if (error) return;
        std::lock_guard<std::mutex> guard(library_.mutex);
        library_.moved(from, to);
        auto& units = library_.units;
        units.erase(
            std::remove_if(units.begin(), units.end(),
                           [&](const std::string& u) { return u == from || u.starts_with(from + "/"); }),
            units.end());
        if (kind != 2) units.push_back(to);
        // A folder moved inside another one travels with it from now on.
        ++movedFolders;
    }

    std::optional<std::string> closeFolder() {
        const auto unit = openUnit();
        if (!unit) return std::nullopt;
        {
            std::lock_guard<std::mutex> guard(library_.mutex);
            library_.closed.insert(*unit);
        }
        if (::chmod(unit->c_str(), 0) != 0) {
            std::lock_guard<std::mutex> guard(library_.mutex);
            library_.closed.erase(*unit);
            return std::nullopt;
        }
        ++closedFolders;
        return unit;
    }

    void deleteAndRecreate() {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(library_.mutex);
            if (library_.idOf.empty()) return;
            auto it = library_.idOf.begin();
            std::advance(it,
                         std::uniform_int_distribution<std::size_t>(0, library_.idOf.size() - 1)(random_));
            for (const std::string& folder : library_.closed)
                if (it->first.starts_with(folder + "/")) return;
            path = it->first;
            library_.recreated.insert(path);
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return;
        fs::remove(path);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 40)(random_)));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        ++recreatedFiles;
    }

public:
    std::int64_t movedFolders = 0, closedFolders = 0, recreatedFiles = 0;

private:
    Library& library_;
    std::mt19937 random_;
    int moves_ = 0;
};

// Appends numbered lines to files while another thread saves them through the document
// writer, as an editor does; counts the appended lines that did not survive.
class SaveAndAppend {
public:
    SaveAndAppend(std::vector<fs::path> files, std::string phase)
        : files_(std::move(files)), prefix_("appended line " + std::move(phase) + " ") {}

    void run(const std::function<bool()>& keepGoing) {
        std::thread appender([&] {
            std::mt19937 random(11);
            while (keepGoing()) {
                const fs::path& file = files_[random() % files_.size()];
                const std::string line = prefix_ + std::to_string(appended_) + "\n";
                const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                if (descriptor >= 0) {
                    if (::write(descriptor, line.data(), line.size()) == static_cast<ssize_t>(line.size()))
                        ++appended_;
                    ::close(descriptor);
                }
                std::this_thread::sleep_for(2ms);
            }
        });
        std::mt19937 random(13);
        while (keepGoing()) {
            const fs::path& file = files_[random() % files_.size()];
            const auto loaded = DocumentWriter::load(file);
            if (!loaded) continue;
            std::string text = loaded->text;
            const std::size_t end = text.find('\n');
            text.replace(0, end, "# saved " + std::to_string(saves));
            try {
                DocumentWriter::write(text, file, loaded->format, loaded->hash);
                ++saves;
            } catch (const DocumentWriter::WriteError&) {
                ++conflicts; // the editor merges and tries again; the next round does
            } catch (const std::exception&) {
            }
            std::this_thread::sleep_for(5ms);
        }
        appender.join();
    }

    std::int64_t lostLines() const {
        std::int64_t present = 0;
        for (const fs::path& file : files_) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);)
                if (line.starts_with(prefix_)) ++present;
        }
        return appended_ - present;
    }

    std::int64_t appended() const { return appended_; }
    std::int64_t saves = 0, conflicts = 0;

private:
    std::vector<fs::path> files_;
    std::string prefix_;
    std::atomic<std::int64_t> appended_{0};
};

struct Counts {
    std::int64_t lostIdentities = 0, lostUserState = 0, phantomRows = 0, missingRows = 0, lostLines = 0;
    std::int64_t tracked = 0, withState = 0;
};

std::optional<LibraryEvent> nextOf(LibraryEventStream::Subscription& events, LibraryEvent::Kind kind,
                                   std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        auto event =
            events.next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (event && event->kind() == kind) return event;
    }
    return std::nullopt;
}

// Waits until no scan runs and the index has not changed for eight seconds (one batch of a
// rescan can take seconds on a loaded machine, and commits only at its end).
void settle(LibraryService& service, const std::string& databasePath) {
    IndexView view(databasePath);
    std::string last;
    int still = 0;
    while (still < 16) {
        std::this_thread::sleep_for(500ms);
        const std::string now = view.fingerprint();
        still = (now == last && !service.isScanning()) ? still + 1 : 0;
        last = now;
    }
}

Counts count(Library& library, const std::string& databasePath, const SaveAndAppend& saving) {
    Counts counts;
    IndexView view(databasePath);
    const auto stored = view.ids();
    std::lock_guard<std::mutex> guard(library.mutex);
    for (const auto& [path, id] : library.idOf) {
        if (library.recreated.contains(path)) continue;
        ++counts.tracked;
        const auto found = stored.find(path);
        if (found == stored.end() || found->second != id) ++counts.lostIdentities;
    }
    for (const auto& [path, before] : library.stateOf) {
        if (library.recreated.contains(path)) continue;
        ++counts.withState;
        const auto found = stored.find(path);
        const auto now = found == stored.end() ? std::nullopt : view.state(found->second);
        if (!now || now->starred != before.starred || now->tags != before.tags ||
            now->collections != before.collections || now->opened != before.opened ||
            now->seenHash != before.seenHash || now->snapshots < before.snapshots)
            ++counts.lostUserState;
    }
    // A few examples of each go to stderr, to show where to look.
    std::error_code error;
    for (const auto& [path, id] : stored)
        if (!fs::exists(path, error) && ++counts.phantomRows <= 3)
            std::fprintf(stderr, "phantom row %s (id %lld)\n", path.c_str(), static_cast<long long>(id));
    for (const auto& [path, id] : library.idOf)
        if (fs::exists(path, error) && !stored.contains(path) && ++counts.missingRows <= 3)
            std::fprintf(stderr, "missing row %s (id %lld before)\n", path.c_str(),
                         static_cast<long long>(id));
    counts.lostLines = saving.lostLines();
    return counts;
}

void print(const char* phase, const Counts& counts, const Helper& helper, const SaveAndAppend& saving,
           double duration) {
    std::printf(
        "%-9s lost identities %lld of %lld, lost user state %lld of %lld, phantom rows %lld, missing rows "
        "%lld, lost appended lines %lld of %lld (saves %lld, conflicts %lld); helper: %lld folders moved, "
        "%lld closed, %lld files recreated, %.1f s\n",
        phase, static_cast<long long>(counts.lostIdentities), static_cast<long long>(counts.tracked),
        static_cast<long long>(counts.lostUserState), static_cast<long long>(counts.withState),
        static_cast<long long>(counts.phantomRows), static_cast<long long>(counts.missingRows),
        static_cast<long long>(counts.lostLines), static_cast<long long>(saving.appended()),
        static_cast<long long>(saving.saves), static_cast<long long>(saving.conflicts),
        static_cast<long long>(helper.movedFolders), static_cast<long long>(helper.closedFolders),
        static_cast<long long>(helper.recreatedFiles), duration);
    std::fflush(stdout);
}

LibraryConfiguration configurationFor(const fs::path& root) {
    return LibraryConfiguration{{root.string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
}

LibraryService::Options quietOptions() {
    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    return options;
}

// One fault phase: the helper and the savers run until `done` says so.
Counts faultPhase(const char* name, Library& library, LibraryService& service,
                  const std::string& databasePath, const std::vector<fs::path>& savedFiles,
                  const std::function<bool()>& done, std::uint32_t seed) {
    Helper helper(library, seed);
    SaveAndAppend saving(savedFiles, name);
    std::atomic<bool> stop{false};
    const auto keepGoing = [&] { return !stop.load(); };
    const auto started = Clock::now();
    std::thread helping([&] { helper.run(keepGoing); });
    std::thread savingThread([&] { saving.run(keepGoing); });
    while (!done())
        std::this_thread::sleep_for(50ms);
    stop = true;
    helping.join();
    savingThread.join();
    const double duration = seconds(Clock::now() - started);
    settle(service, databasePath);
    const Counts counts = count(library, databasePath, saving);
    print(name, counts, helper, saving, duration);
    return counts;
}

int runAll(const Settings& settings) {
    const fs::path work = settings.work;
    const fs::path root = work / "library";
    const fs::path home = work / "home";
    fs::create_directories(home);
    bench::CorpusOptions corpusOptions;
    corpusOptions.documents = settings.documents;
    corpusOptions.duplicateShare = 0.10;
    auto started = Clock::now();
    bench::writeCorpusTree(root, bench::generateCorpus(corpusOptions), 5);
    std::vector<fs::path> savedFiles;
    for (int k = 0; k < 8; ++k) {
        savedFiles.push_back(root / "saved" / ("draft-" + std::to_string(k) + ".md"));
        bench::writeFile(savedFiles.back(), "# draft " + std::to_string(k) + "\n\nsome text\n");
    }
    std::fprintf(stderr, "library of %zu documents written in %.1f s under %s\n", settings.documents,
                 seconds(Clock::now() - started), root.c_str());

    const std::string databasePath = (work / "Index.sqlite").string();
    Library library;
    library.root = root;
    {
        LibraryService service(databasePath, configurationFor(root), home.string(), "", quietOptions());
        auto events = service.events().subscribe();
        service.start();
        started = Clock::now();
        service.scan(ScanMode::full);
        if (!nextOf(*events, LibraryEvent::Kind::scanFinished, 60min)) return 1;
        std::fprintf(stderr, "baseline full scan %.1f s\n", seconds(Clock::now() - started));

        // Every 25th document gets a star, and some of those tags, a folder, a read mark and an
        // earlier version.
        IndexView view(databasePath);
        library.idOf = view.ids();
        std::vector<std::int64_t> starred, tagged, filed;
        std::vector<std::string> edited;
        std::size_t k = 0;
        for (const auto& [path, id] : library.idOf) {
            if (path.find("/saved/") != std::string::npos || ++k % 25 != 0) continue;
            service.setStarred(id, true);
            starred.push_back(id);
            if (k % 50 == 0) tagged.push_back(id);
            if (k % 75 == 0) filed.push_back(id);
            if (k % 100 == 0) service.markOpened(id);
            if (k % 150 == 0) edited.push_back(path);
        }
        {
            LibraryIndex writer(databasePath);
            writer.addTag("项目", tagged);
            writer.addDocuments(filed, writer.createCollection("收藏", std::nullopt, std::nullopt));
        }
        for (const std::string& path : edited)
            std::ofstream(path, std::ios::app) << "\nedited once\n";
        settle(service, databasePath);
        for (const auto& [path, id] : library.idOf)
            if (std::find(starred.begin(), starred.end(), id) != starred.end())
                library.stateOf[path] = *view.state(id);
        for (const std::string& path : edited)
            library.stateOf[path] = *view.state(library.idOf[path]);
        std::erase_if(library.idOf,
                      [](const auto& entry) { return entry.first.find("/saved/") != std::string::npos; });
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.is_directory() && entry.path().filename().string().starts_with("project-"))
                library.units.push_back(entry.path().string());

        // During a full scan.
        service.scan(ScanMode::full);
        std::atomic<bool> finished{false};
        std::thread waiter([&] {
            nextOf(*events, LibraryEvent::Kind::scanFinished, 60min);
            finished = true;
        });
        const Counts duringScan = faultPhase(
            "scan", library, service, databasePath, savedFiles, [&] { return finished.load(); }, 1);
        waiter.join();

        // While watching only.
        const auto deadline = Clock::now() + std::chrono::duration<double>(settings.watchSeconds);
        const Counts watching = faultPhase(
            "watching", library, service, databasePath, savedFiles, [&] { return Clock::now() >= deadline; },
            2);
        std::printf(
            "{\"scan\":{\"lostIdentities\":%lld,\"lostUserState\":%lld,\"phantomRows\":%lld,"
            "\"missingRows\":%lld,\"lostLines\":%lld},",
            static_cast<long long>(duringScan.lostIdentities),
            static_cast<long long>(duringScan.lostUserState), static_cast<long long>(duringScan.phantomRows),
            static_cast<long long>(duringScan.missingRows), static_cast<long long>(duringScan.lostLines));
        std::printf("\"watching\":{\"lostIdentities\":%lld,\"lostUserState\":%lld,\"phantomRows\":%lld,"
                    "\"missingRows\":%lld,\"lostLines\":%lld}}\n",
                    static_cast<long long>(watching.lostIdentities),
                    static_cast<long long>(watching.lostUserState),
                    static_cast<long long>(watching.phantomRows),
                    static_cast<long long>(watching.missingRows), static_cast<long long>(watching.lostLines));
        std::fflush(stdout);
    }

    // Latencies, each during the first full scan of a fresh index, 1 to 4 s into it.
    std::mt19937 random(5);
    std::map<std::string, std::vector<double>> latencies;
    for (int trial = 0; trial < settings.trials; ++trial) {
        for (const char* what : {"cancelScan", "shutdown", "reset"}) {
            const std::string path =
                (work / ("latency-" + std::to_string(trial) + "-" + what + ".sqlite")).string();
            auto service = std::make_unique<LibraryService>(path, configurationFor(root), home.string(), "",
                                                            quietOptions());
            auto events = service->events().subscribe();
            service->start();
            service->scan(ScanMode::full);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(1000, 4000)(random)));
            const auto asked = Clock::now();
            const std::string kind = what;
            if (kind == "cancelScan") {
                service->cancelScan();
                nextOf(*events, LibraryEvent::Kind::scanFinished, 60s);
            } else if (kind == "shutdown") {
                service->shutdown();
            } else {
                service->reset();
            }
            latencies[kind].push_back(seconds(Clock::now() - asked));
            service.reset();
            for (const char* suffix : {"", "-wal", "-shm"})
                fs::remove(path + suffix);
        }
    }
    std::printf("{");
    bool first = true;
    for (const auto& [kind, values] : latencies) {
        std::printf("%s\"%s\":{\"p50\":%.3f,\"p95\":%.3f,\"max\":%.3f,\"n\":%zu}", first ? "" : ",",
                    kind.c_str(), percentile(values, 0.5), percentile(values, 0.95),
                    *std::max_element(values.begin(), values.end()), values.size());
        first = false;
    }
    std::printf("}\n");
    return 0;
}

// --- the unplugged disk ------------------------------------------------------------------

bool writeProcFile(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.flush();
    return out.good();
}

// A mount namespace of this process's own, where bind mounts touch nothing outside it: as
// root directly, as another user inside a user namespace where it is root.
bool enterOwnMountNamespace() {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0) return false;
    } else {
        const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The scans of one service over the library, each until it finished.
bool scanned(const std::string& databasePath, const fs::path& root, const fs::path& home,
             std::initializer_list<ScanMode> modes, const std::function<void(LibraryService&)>& then = {}) {
    LibraryService service(databasePath, configurationFor(root), home.string(), "", quietOptions());
    auto events = service.events().subscribe();
    service.start();
    for (ScanMode mode : modes) {
        service.scan(mode);
        if (!nextOf(*events, LibraryEvent::Kind::scanFinished, 10min)) return false;
    }
    if (then) then(service);
    return true;
}

// The disk's documents compared with what they were before it went; rows whose file is
// missing count as phantoms unless they lie on the disk while it is away.
Counts countDisk(const std::string& databasePath, const std::map<std::string, std::int64_t>& idOf,
                 const std::map<std::string, UserState>& stateOf, const std::string& diskFolder, bool away) {
    Counts counts;
    IndexView view(databasePath);
    const auto stored = view.ids();
    for (const auto& [path, id] : idOf) {
        ++counts.tracked;
        const auto found = stored.find(path);
        if (found == stored.end() || found->second != id) ++counts.lostIdentities;
        if (found == stored.end() && (away || fs::exists(path))) ++counts.missingRows;
    }
    for (const auto& [path, before] : stateOf) {
        ++counts.withState;
        const auto found = stored.find(path);
        const auto now = found == stored.end() ? std::nullopt : view.state(found->second);
        if (!now || now->starred != before.starred || now->tags != before.tags) ++counts.lostUserState;
    }
    std::error_code error;
    for (const auto& [path, id] : stored)
        if (!fs::exists(path, error) && !(away && path.starts_with(diskFolder + "/"))) ++counts.phantomRows;
    return counts;
}

// Runs in a child of its own (the mount namespace must not reach the rest of the run); prints
// one JSON line. Exit status 0 when it ran.
int unpluggedDisk(const fs::path& work, std::size_t documents) {
    if (!enterOwnMountNamespace()) {
        std::fprintf(stderr, "unplugged disk: no mount namespace of its own (%s); case skipped\n",
                     std::strerror(errno));
        return 3;
    }
    const fs::path root = work / "unplugged" / "home", disk = work / "unplugged" / "disk";
    const fs::path mountPoint = root / "Documents" / "disk";
    fs::create_directories(mountPoint);
    for (std::size_t k = 0; k < documents; ++k) {
        const std::string n = std::to_string(k);
        bench::writeFile(disk / ("folder-" + std::to_string(k % 7)) / ("note-" + n + ".md"),
                         "# Note " + n + "\n\nwords of note " + n + "\n");
        if (k % 4 == 0) bench::writeFile(root / "plain" / ("plain-" + n + ".md"), "# Plain " + n + "\n");
    }
    const auto mount = [&] {
        return ::mount(disk.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
    };
    if (!mount()) {
        std::fprintf(stderr, "unplugged disk: bind mount failed: %s\n", std::strerror(errno));
        return 3;
    }
    const std::string databasePath = (work / "unplugged" / "Index.sqlite").string();
    const std::string diskFolder = mountPoint.string();
    std::map<std::string, std::int64_t> idOf;
    std::map<std::string, UserState> stateOf;
    const bool baseline =
        scanned(databasePath, root, work / "unplugged", {ScanMode::full}, [&](LibraryService& service) {
            IndexView view(databasePath);
            std::vector<std::int64_t> tagged;
            for (const auto& [path, id] : view.ids()) {
                if (!path.starts_with(diskFolder + "/")) continue;
                idOf[path] = id;
                if (id % 5 == 0) service.setStarred(id, true);
                if (id % 10 == 0) tagged.push_back(id);
            }
            service.addTag("移动硬盘", tagged);
            for (const auto& [path, id] : idOf)
                stateOf[path] = *view.state(id);
        });
    if (!baseline || ::umount2(mountPoint.c_str(), 0) != 0) return 1;
    const bool away =
        scanned(databasePath, root, work / "unplugged", {ScanMode::changesOnly, ScanMode::full});
    const Counts whileAway = countDisk(databasePath, idOf, stateOf, diskFolder, true);
    if (!away || !mount()) return 1;
    const bool back = scanned(databasePath, root, work / "unplugged", {ScanMode::full});
    const Counts afterReturn = countDisk(databasePath, idOf, stateOf, diskFolder, false);
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    if (!back) return 1;
    const auto json = [](const Counts& c) {
        return "{\"lostIdentities\":" + std::to_string(c.lostIdentities) +
               ",\"lostUserState\":" + std::to_string(c.lostUserState) +
               ",\"phantomRows\":" + std::to_string(c.phantomRows) +
               ",\"missingRows\":" + std::to_string(c.missingRows) + "}";
    };
    std::printf("{\"unpluggedDisk\":{\"documents\":%zu,\"whileAway\":%s,\"afterReturn\":%s}}\n", idOf.size(),
                json(whileAway).c_str(), json(afterReturn).c_str());
    std::fflush(stdout);
    return 0;
}

// The unplugged-disk case in a forked child, before any thread exists.
void runUnpluggedDisk(const Settings& settings) {
    std::string pattern = (fs::temp_directory_path() / "fault_scan-disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(unpluggedDisk(pattern, std::min<std::size_t>(settings.documents, 2000)));
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
        std::fprintf(stderr, "unplugged disk: the case failed (status %d)\n", status);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

int usage() {
    std::fprintf(
        stderr, "usage: fault_scan [--documents N] [--watch-seconds S] [--trials N] [--work DIR] [--keep]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const bool hasValue = k + 1 < arguments.size();
        if (arguments[k] == "--documents" && hasValue)
            settings.documents = std::stoul(arguments[++k]);
        else if (arguments[k] == "--watch-seconds" && hasValue)
            settings.watchSeconds = std::stod(arguments[++k]);
        else if (arguments[k] == "--trials" && hasValue)
            settings.trials = std::stoi(arguments[++k]);
        else if (arguments[k] == "--work" && hasValue)
            settings.work = arguments[++k];
        else if (arguments[k] == "--keep")
            settings.keep = true;
        else
            return usage();
    }
    // Mounting needs root (or a user namespace), which the rest gives up.
    if (!::getenv("FAULT_SCAN_DROPPED")) runUnpluggedDisk(settings);
    if (::geteuid() == 0) {
        // Root reads every folder; the unreadable ones only mean something to an ordinary user.
        ::setenv("FAULT_SCAN_DROPPED", "1", 1);
        std::vector<std::string> command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                            fs::read_symlink("/proc/self/exe").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv2;
        for (std::string& argument : command)
            argv2.push_back(argument.data());
        argv2.push_back(nullptr);
        if (::chdir("/") != 0) return 1;
        ::execvp(argv2[0], argv2.data());
        std::perror("setpriv");
        return 1;
    }
    bool madeWork = false;
    if (settings.work.empty()) {
        std::string pattern = (fs::temp_directory_path() / "fault_scan-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return 1;
        settings.work = pattern;
        madeWork = true;
    }
    const int status = runAll(settings);
    if (!settings.keep && madeWork) {
        std::error_code ignored;
        // Folders the helper closed are open again by now; remove_all needs that.
        fs::remove_all(settings.work, ignored);
    }
    return status;
}
