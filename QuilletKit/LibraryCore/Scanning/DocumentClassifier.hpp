// Decides from a document's path where it came from, what it is, whether it is dependency
// code and which project folder it belongs to. Apart from probing folders for a ".git" or
// ".obsidian" entry it reads nothing from disk and never opens the document. One classifier
// serves one piece of work (a scan, a batch of file events) and is used by one task at a
// time: its caches (the markers, and what the rules read from each document folder) are
// never invalidated, so a fresh piece of work needs a fresh one.
#pragma once

#include "LibraryCore/Models/DocumentKind.hpp"
#include "LibraryCore/Models/DocumentSource.hpp"
#include "LibraryCore/Models/DocumentTier.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/UserDirectories.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quillet {

struct DocumentClassification {
    DocumentSource source = DocumentSource::other;
    DocumentKind kind = DocumentKind::other;
    DocumentTier tier = DocumentTier::primary; // never ignored or held
    std::optional<std::string> projectRoot;
    std::optional<std::string> projectName; // present exactly when projectRoot is

    bool operator==(const DocumentClassification&) const = default;
};

class DocumentClassifier {
public:
    // Reads the user's desktop, documents and downloads folders from the home folder's
    // user-dirs file.
    DocumentClassifier(std::shared_ptr<const ScanRuleMatcher> matcher, std::string home);
    DocumentClassifier(std::shared_ptr<const ScanRuleMatcher> matcher, std::string home,
                       UserDirectories directories);

    // `path` is an absolute file path; a relative one gets no marker and no project.
    DocumentClassification classify(std::string_view path);
    // The source `classify` gives, without the work that only the kind, the tier and the
    // project need: what a scan asks of every file it meets, changed or not.
    DocumentSource source(std::string_view path);

    // The path-only rules, exposed for reclassification and tests.
    DocumentSource source(std::string_view path, bool inVault, bool inRepository) const;
    static DocumentKind kind(std::string_view path, bool inVault);
    // Lower-cased ASCII words: camel-case humps and non-alphanumeric characters split them.
    static std::set<std::string> words(std::string_view text);

private:
    struct Marker {
        std::string root;
        bool isVault = false;
    };

    // What the source rules read from a document's folders alone, before its file name.
    struct FolderSource {
        bool appleNotes = false; // in the notes mirror
        bool worktree = false;   // in an agent's worktrees folder
        bool claude = false;     // below a folder named like an agent's
        bool cursor = false;
        bool codex = false;
        bool gemini = false;
        bool otherAgent = false;
        bool sessionStamp = false;           // a folder name carries a session's date and time
        std::optional<DocumentSource> place; // a cloud folder or a user folder
    };
    // Everything about a document that depends on its folder only, worked out once per folder
    // of a scan (thousands of documents share a few hundred folders).
    struct Folder {
        std::optional<Marker> marker;
        std::optional<std::string> projectRoot; // the marker's root, else the fallback
        FolderSource source;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    static bool isCacheable(std::string_view path);
    const std::optional<Marker>& marker(const std::string& folder);
    std::optional<std::string> fallbackProjectRoot(std::string_view folder) const;
    bool isContainer(std::string_view folder) const;
    FolderSource folderSource(std::string_view path) const;
    Folder folderOf(std::string_view path);
    // The folder facts of an absolute file path, from the cache; other paths are worked out
    // each time into `scratch`.
    const Folder& folder(std::string_view path, Folder& scratch);
    static DocumentSource source(const FolderSource& folder, std::string_view path, bool inVault,
                                 bool inRepository);

    std::string home_;
    std::shared_ptr<const ScanRuleMatcher> matcher_;
    UserDirectories userDirectories_;
    std::unordered_set<std::string> containers_;
    std::string mobileDocuments_;
    std::string cloudStorage_;
    std::string notesMirror_;
    std::unordered_map<std::string, std::optional<Marker>> markerCache_;
    std::unordered_map<std::string, Folder, TextHash, std::equal_to<>> folders_;
};

} // namespace quillet
