// How a full scan's cost per document changes as the library grows, against the cost of
// SQLite's own full-text writes in the same run.
//
//   scan_scale --work DIR [--sizes 10000,50000,200000] [--rounds N] [--no-recoll]
//              [--compare OTHER]
//
// For each size a home folder is generated under DIR (once; a second run reuses it): many
// projects, each a git checkout with README.md, index.md, CLAUDE.md and AGENTS.md and notes
// and docs whose names repeat from project to project, plus a notes vault with dated folders;
// wiki links between notes by repeated names, aliases on some translated notes, and about
// 30 % of the bodies in Chinese. Then, round after round and interleaved so that all see the
// same machine, three programs run as child processes over the same tree:
//   scan     this program's --scan-once: a fresh index, a full scan, shutdown
//   floor    this program's --floor-once: reads every Markdown file the scan indexes and
//            writes title, path and body into the same two full-text tables (trigram and
//            bigram, with the bigram text the index computes) in one transaction
//   recoll   recollindex over the same tree, Markdown only, when it is installed
//   other    with --compare, OTHER's --scan-once: another build of this program, so that an
//            earlier version of the scan is measured in the same rounds
// The medians per size go to stdout as one JSON line per size and a table: time per
// document, peak resident memory of each child, and the scan's ratio to the floor and to
// recoll.
#include "../bench/ChildRun.hpp"
#include "../bench/Corpus.hpp"
#include "LibraryCore/Index/CJKBigrams.hpp"
#include "LibraryCore/Service/LibraryService.hpp"
#include "LibraryCore/Store/Database.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quillet;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// --- the generated home --------------------------------------------------------------------

// Names that recur in every project or vault folder, as they do in real homes.
const std::vector<std::string> sharedNames = {"Roadmap",  "Architecture", "Setup",    "Meeting notes",
                                              "TODO",     "Changelog",    "Design",   "Notes",
                                              "会议记录", "周报",         "设计文档", "Glossary"};
const std::vector<std::string> projectFiles = {"README", "index", "CLAUDE", "AGENTS"};

struct Home {
    std::vector<bench::GeneratedDocument> documents;
};

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
    return from[random() % from.size()];
}

// Note names drawn from a small topic list, so the same name turns up in many projects.
std::string topicName(std::mt19937& random) {
    static const std::vector<std::string> topics = [] {
        std::vector<std::string> words;
        const auto& latin = bench::detail::latinContentWords();
        const auto& chinese = bench::detail::chineseContentWords();
        for (std::size_t i = 0; i < 120; ++i)
            words.push_back(latin[i % latin.size()] + (i >= latin.size() ? "-2" : ""));
        for (std::size_t i = 0; i < 60; ++i)
            words.push_back(chinese[i % chinese.size()]);
        return words;
    }();
    return pick(random, topics);
}

std::string linkLines(std::mt19937& random, const std::vector<std::string>& localNames) {
    std::string text;
    const int count = static_cast<int>(random() % 7);
    for (int i = 0; i < count; ++i) {
        const int roll = static_cast<int>(random() % 100);
        std::string target;
        if (roll < 25)
            target = pick(random, projectFiles);
        else if (roll < 50)
            target = pick(random, sharedNames);
        else if (roll < 85 && !localNames.empty())
            target = pick(random, localNames);
        else
            target = topicName(random);
        text += (i % 3 == 0 ? "See [[" : "- [[") + target + (random() % 5 == 0 ? "#Overview" : "") + "]]\n";
    }
    return text;
}

Home generateHome(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::lognormal_distribution<double> length(std::log(180.0), 0.8);
    Home home;
    auto body = [&](const std::vector<std::string>& localNames, const std::optional<std::string>& alias) {
        const bool chinese = unit(random) < 0.30;
        const auto words = static_cast<std::size_t>(std::clamp(length(random), 20.0, 3000.0));
        std::string text;
        if (alias) text += "---\naliases: [" + *alias + "]\n---\n";
        text += bench::generateText(random, chinese, words);
        text += "\n" + linkLines(random, localNames);
        return text;
    };
    auto add = [&](std::string path, std::string text) {
        home.documents.push_back({std::move(path), std::move(text)});
    };

    // Four fifths of the documents live in projects, the rest in a notes vault.
    const std::size_t vaultDocuments = size / 5;
    std::size_t project = 0;
    while (home.documents.size() < size - vaultDocuments) {
        const std::string folder = "Projects/" + std::string(project % 3 == 0 ? "work/" : "code/") +
                                   "project-" + std::to_string(project);
        const std::size_t notes = 8 + random() % 40;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < notes; ++i)
            names.push_back(i < 4 ? sharedNames[(project + i) % sharedNames.size()]
                                  : topicName(random) + (random() % 3 == 0 ? "" : "-" + std::to_string(i)));
        for (const auto& file : projectFiles)
            add(folder + "/" + file + ".md", body(names, std::nullopt));
        for (std::size_t i = 0; i < notes && home.documents.size() < size - vaultDocuments; ++i)
            add(folder + (i % 2 ? "/docs/" : "/notes/") + names[i] + ".md", body(names, std::nullopt));
        ++project;
    }
    std::size_t month = 0;
    while (home.documents.size() < size) {
        const std::string folder =
            "Notes/" + std::to_string(2015 + month / 12) + "/" + std::to_string(1 + month % 12);
        std::vector<std::string> names;
        for (int i = 0; i < 30; ++i)
            names.push_back(i < 2
                                ? sharedNames[(month + i) % sharedNames.size()]
                                : std::to_string(month) + "-" + std::to_string(i) + " " + topicName(random));
        for (std::size_t i = 0; i < names.size() && home.documents.size() < size; ++i) {
            // A translated note lists the name of the note it translates as its alias.
            std::optional<std::string> alias;
            if (i >= 2 && random() % 10 == 0) alias = pick(random, sharedNames);
            add(folder + "/" + names[i] + ".md", body(names, alias));
        }
        ++month;
    }
    return home;
}

void writeHome(const fs::path& root, const Home& home) {
    for (const auto& document : home.documents)
        bench::writeFile(root / document.relativePath, document.text);
    // Clutter the scan must skip: a .git folder makes each project a project, node_modules
    // brings dependency READMEs, and the vault is marked as one.
    for (const auto& entry : fs::directory_iterator(root / "Projects"))
        for (const auto& project : fs::directory_iterator(entry.path())) {
            bench::writeFile(project.path() / ".git/HEAD", "ref: refs/heads/main\n");
            bench::writeFile(project.path() / "node_modules/dep/README.md", "# dependency\n");
        }
    fs::create_directories(root / "Notes/.obsidian");
}

// --- the children ---------------------------------------------------------------------------

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int scanOnce(const std::string& databasePath, const std::string& root) {
    LibraryConfiguration configuration{{root}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    LibraryService service(databasePath, configuration, root, "", options);
    auto events = service.events().subscribe();
    service.start();
    service.scan(ScanMode::full);
    for (;;) {
        auto event = events->next(std::chrono::hours(2));
        if (!event) return 1;
        if (const auto* report = event->as<ScanReport>()) {
            std::printf("%lld\n", static_cast<long long>(report->inserted));
            break;
        }
    }
    service.shutdown();
    return 0;
}

// The files the scan indexes: Markdown outside hidden folders and node_modules.
std::vector<fs::path> markdownFiles(const fs::path& root) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with(".") || name == "node_modules")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && it->path().extension() == ".md") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

int floorOnce(const std::string& databasePath, const std::string& root) {
    Database db(databasePath);
    db.execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    db.execute("CREATE VIRTUAL TABLE documents_fts USING fts5(title, path, body, tokenize = 'trigram');"
               "CREATE VIRTUAL TABLE documents_cjk USING fts5(text, content = '', detail = 'none', "
               "tokenize = 'unicode61');");
    std::int64_t rowid = 0;
    db.transaction([&] {
        for (const fs::path& file : markdownFiles(root)) {
            std::ifstream stream(file, std::ios::binary);
            std::string body((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            const std::string title = file.stem().string();
            ++rowid;
            db.run("INSERT INTO documents_fts (rowid, title, path, body) VALUES (?, ?, ?, ?)",
                   {rowid, title, file.string(), body});
            db.run("INSERT INTO documents_cjk (rowid, text) VALUES (?, ?)",
                   {rowid, CJKBigrams::text(title + "\n" + body + "\n")});
        }
    });
    std::printf("%lld\n", static_cast<long long>(rowid));
    return 0;
}

// --- the runs -------------------------------------------------------------------------------

void removeDatabase(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(path + suffix);
}

// A recoll configuration that indexes plain text only (its own mapping reads .md as such), with its data kept
// in `folder`.
std::string recollConfiguration(const fs::path& folder, const fs::path& root) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "recoll.conf") << "topdirs = " << root.string() << "\n"
                                          << "skippedNames+ = node_modules .git .obsidian\n"
                                          << "indexedmimetypes = text/plain\n"
                                          << "loglevel = 1\n";
    return folder.string();
}

bool hasProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

struct Figures {
    std::vector<double> scan, floor, recoll, other, scanPeak, floorPeak, recollPeak, otherPeak;
};

int measure(const fs::path& work, const std::vector<std::size_t>& sizes, int rounds, bool withRecoll,
            const std::string& other) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    withRecoll = withRecoll && hasProgram("recollindex");
    std::printf("%8s %9s %9s %9s %8s %9s %9s %8s %9s %9s %7s %9s %9s %8s\n", "docs", "scan s", "ms/doc",
                "peak MB", "floor s", "ms/doc", "peak MB", "×floor", "recoll s", "peak MB", "×recoll",
                "other s", "peak MB", "×floor");
    for (std::size_t size : sizes) {
        const fs::path root = work / ("home-" + std::to_string(size));
        if (!fs::exists(root / ".generated")) {
            // Generated by a child: a child started later inherits this process's peak resident
            // memory as its own, so the home must never be held here.
            fs::remove_all(root);
            const auto started = Clock::now();
            if (!bench::runChild({self, "--generate-once", std::to_string(size), root.string()}) ||
                !fs::exists(root / ".generated")) {
                std::fprintf(stderr, "could not generate %s\n", root.c_str());
                return 1;
            }
            std::fprintf(stderr, "generated %zu documents under %s in %.1f s\n", size, root.c_str(),
                         seconds(Clock::now() - started));
        }
        const std::string database = (work / ("scan-" + std::to_string(size) + ".sqlite")).string();
        const std::string floorDatabase = (work / ("floor-" + std::to_string(size) + ".sqlite")).string();
        const fs::path recollFolder = work / ("recoll-" + std::to_string(size));
        Figures figures;
        for (int round = 0; round < rounds; ++round) {
            removeDatabase(database);
            const auto scanned = bench::runChild({self, "--scan-once", database, root.string()});
            removeDatabase(floorDatabase);
            const auto floored = bench::runChild({self, "--floor-once", floorDatabase, root.string()});
            if (!scanned || !floored) {
                std::fprintf(stderr, "scan_scale: a %s run failed\n", scanned ? "floor" : "scan");
                return 1;
            }
            figures.scan.push_back(scanned->seconds);
            figures.scanPeak.push_back(scanned->peakMB);
            figures.floor.push_back(floored->seconds);
            figures.floorPeak.push_back(floored->peakMB);
            std::string recollLine;
            if (withRecoll) {
                const auto recolled =
                    bench::runChild({"recollindex", "-c", recollConfiguration(recollFolder, root), "-z"});
                if (recolled) {
                    figures.recoll.push_back(recolled->seconds);
                    figures.recollPeak.push_back(recolled->peakMB);
                    char text[64];
                    std::snprintf(text, sizeof text, "  recoll %.2f s", recolled->seconds);
                    recollLine = text;
                }
            }
            if (!other.empty()) {
                removeDatabase(database);
                if (const auto compared = bench::runChild({other, "--scan-once", database, root.string()})) {
                    figures.other.push_back(compared->seconds);
                    figures.otherPeak.push_back(compared->peakMB);
                    char text[64];
                    std::snprintf(text, sizeof text, "  other %.2f s", compared->seconds);
                    recollLine += text;
                }
            }
            std::fprintf(stderr, "%zu round %d: scan %.2f s (%.0f MB)  floor %.2f s%s\n", size, round + 1,
                         scanned->seconds, scanned->peakMB, floored->seconds, recollLine.c_str());
        }
        const double documents = static_cast<double>(size);
        const double scan = bench::median(figures.scan), floor = bench::median(figures.floor),
                     recoll = bench::median(figures.recoll);
        std::printf("%8zu %9.2f %9.3f %9.0f %8.2f %9.3f %9.0f %8.2f", size, scan, scan / documents * 1000,
                    bench::median(figures.scanPeak), floor, floor / documents * 1000,
                    bench::median(figures.floorPeak), scan / floor);
        if (!figures.recoll.empty())
            std::printf(" %9.2f %9.0f %7.2f", recoll, bench::median(figures.recollPeak), scan / recoll);
        else
            std::printf(" %9s %9s %7s", "-", "-", "-");
        if (!figures.other.empty())
            std::printf(" %9.2f %9.0f %8.2f\n", bench::median(figures.other),
                        bench::median(figures.otherPeak), bench::median(figures.other) / floor);
        else
            std::printf(" %9s %9s %8s\n", "-", "-", "-");
        std::fflush(stdout);
        removeDatabase(database);
        removeDatabase(floorDatabase);
        fs::remove_all(recollFolder);
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: scan_scale --work DIR [--sizes 10000,50000,200000] [--rounds N] "
                         "[--no-recoll] [--compare OTHER]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--scan-once") return scanOnce(arguments[1], arguments[2]);
    if (arguments.size() == 3 && arguments[0] == "--floor-once") return floorOnce(arguments[1], arguments[2]);
    if (arguments.size() == 3 && arguments[0] == "--generate-once") {
        const fs::path root = arguments[2];
        writeHome(root, generateHome(static_cast<std::size_t>(std::stoul(arguments[1])), 42));
        std::ofstream(root / ".generated") << arguments[1] << "\n";
        return 0;
    }

    fs::path work;
    std::vector<std::size_t> sizes{10'000, 50'000, 200'000};
    int rounds = 3;
    bool withRecoll = true;
    std::string other;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        if (arguments[k] == "--work" && k + 1 < arguments.size())
            work = arguments[++k];
        else if (arguments[k] == "--sizes" && k + 1 < arguments.size()) {
            sizes.clear();
            std::stringstream list(arguments[++k]);
            std::string item;
            while (std::getline(list, item, ','))
                sizes.push_back(static_cast<std::size_t>(std::stoul(item)));
        } else if (arguments[k] == "--rounds" && k + 1 < arguments.size())
            rounds = std::max(1, std::stoi(arguments[++k]));
        else if (arguments[k] == "--no-recoll")
            withRecoll = false;
        else if (arguments[k] == "--compare" && k + 1 < arguments.size())
            other = fs::absolute(arguments[++k]).string();
        else
            return usage();
    }
    if (work.empty() || sizes.empty()) return usage();
    fs::create_directories(work);
    return measure(fs::absolute(work), sizes, rounds, withRecoll, other);
}
