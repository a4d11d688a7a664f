// Decides which folders a crawl enters, which files are indexable, which files are
// dependency code and which root holds a path. Compiled once from the user's rules, the
// roots and the home folder and never changed afterwards (a configuration change builds a new
// matcher), so it is shared freely between threads; only its two caches are guarded.
// Included patterns open a way through excluded areas, hidden folders are skipped unless a
// rule names them, and package folders (applications, photo libraries, project bundles) are
// never entered.
#pragma once

#include "LibraryCore/Models/ScanRules.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillet {

class ScanRuleMatcher {
public:
    struct Component {
        std::string text;
        bool isWildcard = false; // matched with fnmatch, otherwise by exact equality
        bool operator==(const Component&) const = default;
    };
    using NamePattern = std::vector<Component>;

    ScanRuleMatcher(const ScanRules& rules, std::vector<std::string> roots, const std::string& home);
    ScanRuleMatcher(const ScanRuleMatcher&) = delete;
    ScanRuleMatcher& operator=(const ScanRuleMatcher&) = delete;

    // A crawl descends into this folder.
    bool shouldEnter(std::string_view directory) const;
    // A Markdown file under a root, in a folder the rules reach.
    bool isIndexableFile(std::string_view file) const;
    // The folder lies under a root and the rules reach it.
    bool isIndexableDirectory(std::string_view directory) const;
    // The file lies in dependency code.
    bool isDependency(std::string_view file) const;
    std::optional<std::string> root(std::string_view containing) const;

    const std::vector<std::string>& roots() const { return roots_; }
    const std::string& notesMirror() const { return notesMirror_; }

    // The longest entry of the list that equals the path or that the path lies under; the
    // first of equally long entries wins.
    static std::optional<std::string> longestPrefix(const std::vector<std::string>& list,
                                                    std::string_view path);
    // The file name ends in one of `markdownExtensions`, compared lower-cased.
    static bool isMarkdown(std::string_view path);
    static const std::unordered_set<std::string>& markdownExtensions();

    // The Apple Notes mirror folder below a home folder, which every matcher includes.
    static std::string notesMirrorPath(std::string_view home);

private:
    struct Compiled {
        std::vector<std::string> paths;
        std::vector<NamePattern> names;
    };
    static Compiled compile(const std::vector<std::string>& rules, std::string_view home);

    bool isRestricted(std::string_view below) const;
    bool isBlocked(std::string_view directory) const;
    bool isPackage(std::string_view extension) const;
    bool isReachable(std::string_view directory, std::string_view root) const;
    static bool hasSuffix(const std::vector<std::string_view>& components, const NamePattern& pattern);

    std::vector<std::string> roots_;
    std::vector<std::string> excludedPaths_;
    std::vector<std::string> includedPaths_;
    std::unordered_set<std::string> passageDirectories_;
    std::vector<std::string> coveringPaths_;
    std::vector<std::string> dependencyPaths_;
    std::vector<NamePattern> excludedNames_;
    std::vector<NamePattern> includedNames_;
    std::vector<NamePattern> dependencyNames_;
    std::string notesMirror_;

    mutable std::mutex lock_;
    mutable std::unordered_map<std::string, bool> reachableCache_;
};

} // namespace quillet
