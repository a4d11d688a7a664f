// Writes the library the MCP benchmark serves: a generated corpus of Markdown notes under
// <home>/notes and its index at the tool's default place for that home.
// Usage: mcp_bench_library <home folder> [documents]
#include "Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/LibraryLocation.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace quillet;

// Works in two passes: every note is written to disk first, then each is read back through the
// library's own reader and indexed. Exits with 2 when the home folder is missing from the
// arguments and 1 when an exception ends the run.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mcp_bench_library <home folder> [documents]\n");
        return 2;
    }
    try {
        const std::filesystem::path home = argv[1];
        bench::CorpusOptions options;
        // Text that does not start with a number parses as 0, not as the default count.
        if (argc > 2) options.documents = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
        const std::filesystem::path notes = home / "notes";
        std::vector<std::string> paths;
        for (const bench::GeneratedDocument& document : bench::generateCorpus(options)) {
            bench::writeFile(notes / document.relativePath, document.text);
            paths.push_back((notes / document.relativePath).string());
        }
        const std::filesystem::path database = home / LibraryLocation::supportRelativePath / "Index.sqlite";
        // SQLite creates a missing database file but not its missing parent folders, so this has
        // to come before the index opens.
        std::filesystem::create_directories(database.parent_path());
        LibraryIndex index(database.string(), [] { return Date::now().secondsSince1970; });
        std::vector<DocumentUpsert> batch;
        for (const std::string& path : paths) {
            DocumentUpsert upsert;
            upsert.file = *FileStat::read(path);
            upsert.content = DocumentReader::read(upsert.file);
            batch.push_back(std::move(upsert));
            // Caps how many document contents are held at once; 600 notes go in as 256, 256 and a
            // last 88 after the loop.
            if (batch.size() == 256) {
                index.apply(batch, {});
                batch.clear();
            }
        }
        if (!batch.empty()) index.apply(batch, {});
        std::printf("%zu notes under %s\n", paths.size(), notes.string().c_str());
    } catch (const std::exception& failure) {
        // Notes and batches already written stay in the home folder.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
