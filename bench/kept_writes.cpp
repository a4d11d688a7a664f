// What kept phrases add to the writes of an editor's saves and a few watched changes: a
// generated library, then the same documents rewritten in small batches (below the size at which
// a batch lets the kept phrases go), once with no phrase kept and once with common phrases kept,
// on fresh copies of one index, interleaved round after round. Processor time of this thread.
//
//   kept_writes --work DIR [--documents N] [--rewrite N] [--batch N] [--kept N] [--rounds N]
//
// Defaults: 3,000 documents, 1,500 rewritten in batches of 8, 16 phrases kept (the generated
// corpus's common words of the search benchmark's query classes), 3 rounds. Prints, per round
// and as medians, the milliseconds per document written without and with the kept phrases.
#include "ChildRun.hpp"
#include "Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/ThreadClock.hpp"
#include "QueryClasses.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace quillet;

namespace {

// `work` is the one setting without a default; `parse` ends the program if it stays empty.
struct Options {
    std::string work;
    std::size_t documents = 3000;
    std::size_t rewrite = 1500;
    std::size_t batch = 8;
    std::size_t kept = 16;
    int rounds = 3;
};

// Never returns, so `parse` can call it in the middle of an expression chain without handling a
// result.
[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kept_writes --work DIR [--documents N] [--rewrite N] [--batch N] [--kept N] "
                         "[--rounds N]\n");
    std::exit(2);
}

// Takes the arguments in pairs of name and value. A name without a value, or one it doesn't know,
// ends in `usage`. The batch size and the round count are raised to at least 1: a batch of 0 would
// keep the rewrite loop from advancing, and no rounds would leave the medians without values.
Options parse(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (index + 1 >= argc) usage();
        const std::string value = argv[++index];
        if (argument == "--work")
            options.work = value;
        else if (argument == "--documents")
            options.documents = std::stoul(value);
        else if (argument == "--rewrite")
            options.rewrite = std::stoul(value);
        else if (argument == "--batch")
            options.batch = std::max<std::size_t>(1, std::stoul(value));
        else if (argument == "--kept")
            options.kept = std::stoul(value);
        else if (argument == "--rounds")
            options.rounds = std::max(1, std::stoi(value));
        else
            usage();
    }
    if (options.work.empty()) usage();
    return options;
}

// Makes an upsert for one version of a document. Path, modification time and file key depend only
// on the root, the document and `inode`, so two calls that differ only in `text` describe the same
// file with new content: size, hash, title, metadata and body come from the text.
DocumentUpsert upsertOf(const std::string& root, const bench::GeneratedDocument& document, std::int64_t inode,
                        const std::string& text) {
    DocumentUpsert upsert;
    upsert.file.path = root + "/" + document.relativePath;
    upsert.file.size = static_cast<std::int64_t>(text.size());
    upsert.file.modifiedAt = 1'700'000'000.0 + static_cast<double>(inode);
    upsert.file.fileKey = "2049:" + std::to_string(inode);
    DocumentReader::Content content;
    content.hash = SHA256::hex(text);
    content.title =
        DocumentReader::extractTitle(text).value_or(DocumentReader::defaultTitle(upsert.file.path));
    content.metadata = MetadataExtractor::extract(text, upsert.file.path);
    content.body = text;
    upsert.content = std::move(content);
    upsert.isBaseline = true;
    return upsert;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    const std::filesystem::path work = options.work;
    std::filesystem::create_directories(work);
    // Only a prefix for the documents' paths; the folder itself isn't created here.
    const std::string root = (work / "root").string();
    const std::string base = (work / "base.sqlite").string();
    const std::string copy = (work / "round.sqlite").string();

    const auto corpus = bench::generateCorpus({.documents = options.documents});
    std::vector<DocumentUpsert> written, rewritten;
    for (std::size_t index = 0; index < corpus.size(); ++index) {
        // Shared by both versions of a document, so that the rewrite updates the stored one
        // instead of looking like another file.
        const auto inode = static_cast<std::int64_t>(index + 1);
        written.push_back(upsertOf(root, corpus[index], inode, corpus[index].text));
        // Asking for more rewrites than there are documents simply rewrites them all. The appended
        // line, such as `the plan, revised 7`, gives each rewritten text a new hash, so it counts
        // as changed content.
        if (index < options.rewrite)
            rewritten.push_back(
                upsertOf(root, corpus[index], inode,
                         corpus[index].text + "\n\nthe plan, revised " + std::to_string(index)));
    }
    // SQLite's side files must go with the database, since a log left from an earlier run doesn't
    // belong to the new file. Removing a file that doesn't exist is no error here.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(base + suffix);
    {
        // The inner scope closes the index before the rounds copy it. Only the main file is
        // copied, and SQLite folds its write-ahead log into that file when the last connection
        // closes.
        LibraryIndex index(base);
        for (std::size_t first = 0; first < written.size(); first += 256)
            index.apply(std::vector<DocumentUpsert>(written.begin() + static_cast<std::ptrdiff_t>(first),
                                                    written.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                          written.size(), first + 256))),
                        {});
    }
    // The common words the search benchmark's generated queries search, alone and joined.
    std::vector<std::string> phrases;
    // Filters repeated words while `phrases` keeps the order in which they first appear, so the
    // cut to `--kept` below picks the same ones for the same queries.
    std::set<std::string> seen;
    for (const bench::QueryClassQueries& queryClass : bench::queryClasses()) {
        // Queries of the other classes are passed over.
        if (queryClass.queryClass != bench::QueryClass::latinWord &&
            queryClass.queryClass != bench::QueryClass::twoLatinWords)
            continue;
        for (const std::string& query : queryClass.generated)
            for (std::size_t start = 0; start < query.size();) {
                // Without a further space `find` returns its largest value, which the minimum
                // turns into the end of the query. For `the plan` the first word runs from 0 to 3
                // and the second from 4 to 8; `start` then becomes 9 and the loop ends.
                const std::size_t end = std::min(query.find(' ', start), query.size());
                const std::string word = query.substr(start, end - start);
                // Words under three bytes are dropped, as are the empty ones that two spaces in a
                // row would give. The double quotes are part of the phrase as it is passed on.
                if (word.size() >= 3 && seen.insert(word).second) phrases.push_back("\"" + word + "\"");
                start = end + 1;
            }
    }
    // The minimum matters because `resize` would otherwise pad a short list with empty phrases.
    phrases.resize(std::min(phrases.size(), options.kept));

    std::printf("%zu documents, %zu rewritten in batches of %zu; %zu phrases kept\n", written.size(),
                rewritten.size(), options.batch, phrases.size());
    std::printf("%6s %12s %12s %14s %10s\n", "round", "none ms/doc", "kept ms/doc", "kept - none",
                "kept rows");
    std::vector<double> without, with;
    for (int round = 1; round <= options.rounds; ++round) {
        // Indexed by `keeping`: 0 is the run without kept phrases, 1 the run with them.
        double perDocument[2] = {0, 0};
        std::int64_t keptRows = 0;
        for (int keeping = 0; keeping < 2; ++keeping) {
            // The old copy has to go first, because `copy_file` fails when its target exists. The
            // index of the previous pass is already closed, as it lives only inside the loop body.
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(copy + suffix);
            std::filesystem::copy_file(base, copy);
            LibraryIndex index(copy);
            if (keeping == 1) {
                // Done before the clock starts, so the measurement covers what kept phrases cost
                // during the writes and not the cost of setting them up. The rows are also counted
                // here, before any rewrite changes them.
                for (const std::string& phrase : phrases)
                    index.keepPhrase(phrase);
                keptRows = index.db()
                               .queryOne("SELECT count(*) FROM kept_phrase_rows", {},
                                         [](const Statement::Row& row) { return row.integer(0); })
                               .value_or(0);
            }
            const double started = ThreadClock::milliseconds();
            // With the defaults this makes 188 calls, the last with the four documents left over
            // after 187 full batches.
            for (std::size_t first = 0; first < rewritten.size(); first += options.batch)
                index.apply(std::vector<DocumentUpsert>(
                                rewritten.begin() + static_cast<std::ptrdiff_t>(first),
                                rewritten.begin() + static_cast<std::ptrdiff_t>(
                                                        std::min(rewritten.size(), first + options.batch))),
                            {});
            perDocument[keeping] =
                (ThreadClock::milliseconds() - started) / static_cast<double>(rewritten.size());
        }
        without.push_back(perDocument[0]);
        with.push_back(perDocument[1]);
        std::printf("%6d %12.3f %12.3f %14.3f %10lld\n", round, perDocument[0], perDocument[1],
                    perDocument[1] - perDocument[0], static_cast<long long>(keptRows));
    }
    // The last column is the difference of the two medians, which need not be the median of the
    // differences above it. Rounds of 1, 2, 3 without and 4, 6, 3.5 with would print 2 here,
    // although the middle difference is 3.
    std::printf("%6s %12.3f %12.3f %14.3f\n", "median", bench::median(without), bench::median(with),
                bench::median(with) - bench::median(without));
    // Removes both databases with their side files; the work folder stays.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(copy + suffix);
        std::filesystem::remove(base + suffix);
    }
    return 0;
}
