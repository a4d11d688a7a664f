// Puts a corpus already written under a root into an index the way the scanner would: each
// file read back from disk and stored through the writer in batches of 1000. Shared by the benchmark programs
// and the tests that need a library of realistic size.
#pragma once

#include "Corpus.hpp"
#include "LibraryCore/Index/LibraryIndex.hpp"
#include "LibraryCore/Scanning/DocumentReader.hpp"
#include "LibraryCore/Scanning/FileStat.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quillet::bench {

// How the documents are filed: as notes of code repositories, one per folder under the root
// (what the search benchmarks and tests count on), or as plain files that no source rule
// claims, which is how a scan of a home folder without repositories or vaults leaves them.
enum class Filing { repositoryNotes, plainFiles };

inline void indexCorpus(LibraryIndex& index, const std::filesystem::path& root,
                        const std::vector<GeneratedDocument>& corpus,
                        Filing filing = Filing::repositoryNotes) {
    std::vector<DocumentUpsert> batch;
    auto flush = [&] {
        index.apply(batch, {});
        batch.clear();
    };
    for (const auto& document : corpus) {
        const std::string path = (root / document.relativePath).string();
        const auto stat = FileStat::read(path);
        if (!stat) continue;
        const std::string project = document.relativePath.substr(0, document.relativePath.find('/'));
        DocumentUpsert upsert;
        upsert.file = *stat;
        upsert.content = DocumentReader::read(*stat);
        if (filing == Filing::repositoryNotes) {
            upsert.classification.source = DocumentSource::codeRepo;
            upsert.classification.kind = DocumentKind::note;
            upsert.classification.projectRoot = (root / project).string();
            upsert.classification.projectName = project;
        }
        upsert.isBaseline = true;
        batch.push_back(std::move(upsert));
        if (batch.size() == 1000) flush();
    }
    if (!batch.empty()) flush();
}

} // namespace quillet::bench
