// How long renaming a note takes when many documents link to it, and whether only the links
// changed.
//
//   rename_bench [--documents N] [--links L] [--rounds R]
//
// Writes a generated library of N documents (default 20,000), one note "Old.md", and appends
// to L of them (default 500) a line with a wiki link and a relative Markdown link to it; every
// tenth of those also mentions "[[Old]]" inside an inline code span, which is code, not a
// link. The library is indexed by the service (a full scan, then the watcher stays on).
//
// Each round renames the note through `LibraryService::renameDocument` (Old → New, then back
// in the next round) and, on a fresh copy of the library, runs the peer
//   rg -l Old | xargs sed -i 's/\[\[Old\]\]/[[New]]/g; s#notes/Old\.md#notes/New.md#g'
// followed by `mv` of the note. After each, every file of the tree is compared with what a
// rename should leave: the links rewritten, the code span and every other byte as they were.
// Prints per round the time and the number of files that differ, then medians and the ratio.
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LibraryCore/Service/LibraryService.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

using namespace quillet;
using Clock = std::chrono::steady_clock;

namespace {

const std::string notePath = "project-0/notes/Old.md";
const std::string noteText = "# Old\n\nThe old plan, kept for its links.\n";

std::string linkLine(const std::string& name) {
    return "\nSee [[" + name + "]] for the plan, or [the note](../../project-0/notes/" + name + ".md).\n";
}
const std::string codeLine = "Write `[[Old]]` to link it.\n";

struct Library {
    std::map<std::string, std::string> base; // relative path → text without the link line
    std::vector<std::string> linking;        // relative paths with the link line
};

Library generate(std::size_t documents, std::size_t links) {
    Library library;
    bench::CorpusOptions options;
    options.documents = documents;
    for (auto& document : bench::generateCorpus(options))
        library.base.emplace(std::move(document.relativePath), std::move(document.text));
    std::mt19937 random(31);
    std::vector<std::string> paths;
    for (const auto& entry : library.base)
        paths.push_back(entry.first);
    std::shuffle(paths.begin(), paths.end(), random);
    paths.resize(std::min(links, paths.size()));
    std::sort(paths.begin(), paths.end());
    library.linking = std::move(paths);
    return library;
}

// What the tree should hold when the note is called `name`.
std::map<std::string, std::string> expectedTree(const Library& library, const std::string& name) {
    std::map<std::string, std::string> tree = library.base;
    for (std::size_t k = 0; k < library.linking.size(); ++k)
        tree[library.linking[k]] += linkLine(name) + (k % 10 == 0 ? codeLine : "");
    tree["project-0/notes/" + name + ".md"] = noteText;
    return tree;
}

void writeTree(const std::filesystem::path& root, const std::map<std::string, std::string>& tree) {
    for (const auto& [relative, text] : tree)
        bench::writeFile(root / relative, text);
}

// Files that differ from the expected tree, missing ones and unexpected Markdown files included.
std::size_t differingFiles(const std::filesystem::path& root,
                           const std::map<std::string, std::string>& tree) {
    std::size_t differing = 0;
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        ++seen;
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        const auto expected = tree.find(relative);
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (expected == tree.end() || expected->second != bytes) ++differing;
    }
    return differing + (tree.size() > seen ? tree.size() - seen : 0);
}

} // namespace

int main(int argc, char** argv) {
    std::size_t documents = 20000, links = 500;
    int rounds = 4;
    for (int k = 1; k + 1 < argc; k += 2) {
        if (!std::strcmp(argv[k], "--documents")) documents = std::strtoul(argv[k + 1], nullptr, 10);
        if (!std::strcmp(argv[k], "--links")) links = std::strtoul(argv[k + 1], nullptr, 10);
        if (!std::strcmp(argv[k], "--rounds")) rounds = std::atoi(argv[k + 1]);
    }
    std::string folder = (std::filesystem::temp_directory_path() / "rename_bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return 1;
    const std::filesystem::path root = std::filesystem::path(folder) / "library";
    const std::filesystem::path copy = std::filesystem::path(folder) / "copy";

    const Library library = generate(documents, links);
    const auto treeOld = expectedTree(library, "Old");
    const auto treeNew = expectedTree(library, "New");
    writeTree(root, treeOld);
    std::printf("library: %zu files, %zu linking to the note; load average %s\n", treeOld.size(),
                library.linking.size(), bench::loadAverage().c_str());

    LibraryService::Options options;
    options.embedding = BackgroundEmbedding::off;
    LibraryConfiguration configuration{
        {root.string()}, ScanRules::defaultRules(), ImportFilter::defaultFilter()};
    LibraryService service(folder + "/support/Index.sqlite", configuration, folder, "", options);
    auto events = service.events().subscribe();
    service.start();
    service.scan(ScanMode::full);
    const auto scanStarted = Clock::now();
    while (auto event = events->next(std::chrono::minutes(30)))
        if (event->as<ScanReport>()) break;
    std::printf("indexed in %.1f s\n", std::chrono::duration<double>(Clock::now() - scanStarted).count());
    const auto id =
        service.queries([&](LibraryQueries& q) { return q.document((root / notePath).string()); });
    if (!id) {
        std::fprintf(stderr, "the note was not indexed\n");
        return 1;
    }

    std::vector<double> ours, peer;
    for (int round = 0; round < rounds; ++round) {
        const bool forth = round % 2 == 0;
        const std::string to = forth ? "New" : "Old";
        const auto started = Clock::now();
        const auto result = service.renameDocument(id->id, to);
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        const std::size_t oursDiffering = differingFiles(root, forth ? treeNew : treeOld);

        // The peer always renames Old to New, on a fresh copy of the library as it was.
        std::filesystem::remove_all(copy);
        writeTree(copy, treeOld);
        const std::string command =
            "cd '" + copy.string() +
            "' && rg -l Old | xargs sed -i 's/\\[\\[Old\\]\\]/[[New]]/g; s#notes/Old\\.md#notes/New.md#g'"
            " && mv project-0/notes/Old.md project-0/notes/New.md";
        const auto run = bench::runChild({"sh", "-c", command});
        if (run) peer.push_back(run->seconds * 1000);
        const std::size_t peerDiffering = differingFiles(copy, treeNew);

        std::printf(
            "round %d  renameDocument %-3s→ %-3s %8.1f ms  updated %lld skipped %zu  files differing %zu"
            "   |  rg | xargs sed %8.1f ms  files differing %zu\n",
            round + 1, forth ? "Old" : "New", to.c_str(), ours.back(),
            static_cast<long long>(result.updatedDocuments), result.skipped.size(), oursDiffering,
            run ? run->seconds * 1000 : -1.0, peerDiffering);
        std::fflush(stdout);
        // Let the watcher hear the rewritten files before the next round.
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    const double oursMedian = bench::median(ours);
    const double peerMedian = bench::median(peer);
    std::printf("median renameDocument %.1f ms   rg | xargs sed %.1f ms   ratio %.1f   load average %s\n",
                oursMedian, peerMedian, oursMedian / std::max(peerMedian, 1e-6),
                bench::loadAverage().c_str());
    service.shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
