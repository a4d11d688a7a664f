// Every name under which a wiki link can reach a document of the library — file names and
// front-matter aliases of documents that are not ignored — answering which document a link
// means and which names to offer while a link is typed, without touching the database.
// An immutable value: built whole by `LibraryQueries::linkTargetIndex()`, copied freely and
// read from any thread. Invariants: `names` holds no two equal strings, `keys[i]` is the
// link key of `names[i]`, and ignored documents appear nowhere.
#pragma once

#include "LibraryCore/Links/LinkCandidate.hpp"
#include "LibraryCore/Links/LinkSuggestion.hpp"
#include "LibraryCore/Links/RankedCandidates.hpp"
#include "MarkdownText/WikiLinkSyntax.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet {

struct LinkTargetIndex {
    // Link key → the documents reachable under it: file-name rows first, then alias rows.
    std::unordered_map<std::string, std::vector<LinkCandidate>> byKey;
    // Display names, shortest first (by characters).
    std::vector<std::string> names;
    std::vector<std::string> keys;

    LinkTargetIndex() = default;
    // `names` already sorted; computes `keys`. The fields are not changed afterwards.
    LinkTargetIndex(std::unordered_map<std::string, std::vector<LinkCandidate>> byKey,
                    std::vector<std::string> names);
    LinkTargetIndex(const LinkTargetIndex& other);
    LinkTargetIndex& operator=(const LinkTargetIndex& other);
    LinkTargetIndex(LinkTargetIndex&&) noexcept = default;
    LinkTargetIndex& operator=(LinkTargetIndex&&) noexcept = default;

    static const LinkTargetIndex& empty();

    // The document the link points to from the given document, or nothing.
    std::optional<LinkCandidate> resolve(const WikiLink& link, std::string_view sourcePath,
                                         const std::optional<std::string>& sourceProject) const;
    // At most `limit` names containing the typed text (letter case ignored), those starting
    // with it first; an empty text gives the shortest names.
    std::vector<std::string> suggestions(std::string_view typed, std::size_t limit) const;

    // Completions for the text typed after "[[" in the document at `sourcePath`: documents whose
    // names start with the text before those that merely contain it, then nearer documents
    // (same folder, same project, primary), then shorter names and paths; at most `limit`.
    // The linking document and ignored documents are never offered.
    std::vector<LinkSuggestion> linkSuggestions(std::string_view query, std::string_view sourcePath,
                                                const std::optional<std::string>& sourceProject,
                                                std::size_t limit) const;
    // Does now the one-time work the first completion would do, so that it can run where a
    // delay does not show (the queries build the application's index off its main thread).
    void prepareCompletion() const;
    // The shortest link text that reaches the document at `path` from the linking document
    // (or, without one, that names it alone): its file name, then with as many of its
    // folders before it as it takes; all of them when nothing shorter is unambiguous.
    std::string linkTarget(std::string_view path, std::optional<std::string_view> from,
                           const std::optional<std::string>& sourceProject) const;

    // Sorts scratch names the way `names` is kept: exact duplicates dropped, then by length in
    // characters (equal lengths in text order, so rebuilds give the same list).
    static std::vector<std::string> sortedNames(std::vector<std::string> scratch);

    bool operator==(const LinkTargetIndex& other) const {
        return byKey == other.byKey && names == other.names && keys == other.keys;
    }

private:
    // Completion walks every name at each keystroke; these spare it a hash lookup per name.
    // Per name: the candidates of its key (null when none) and whether an earlier name has the
    // same key. They point into `byKey`, whose elements stay in place when the map moves, and
    // are made again for a copy.
    std::vector<const std::vector<LinkCandidate>*> candidatesOfName_;
    std::vector<bool> keyRepeated_;
    void prepare();

    // Every (name, document) pair completion can offer, with what does not depend on the typed
    // text or the linking document worked out once, ordered as the ranking orders documents
    // outside the linking document's folder and project. Built at the first completion and
    // shared by copies, which hold the same names and candidates. The link targets of the
    // names offered are worked out against each name's ranked documents, kept here too.
    struct Offers;
    struct OffersHolder {
        std::once_flag built;
        std::shared_ptr<const Offers> offers;
        std::mutex rankedMutex;
        std::unordered_map<std::string, std::unique_ptr<RankedCandidates>> ranked;
    };
    std::shared_ptr<OffersHolder> offers_;
    const Offers& offers() const;

    static bool resolves(std::string_view text, std::string_view path,
                         const std::vector<LinkCandidate>& candidates, std::optional<std::string_view> from,
                         const std::optional<std::string>& sourceProject);
};

} // namespace quillet
