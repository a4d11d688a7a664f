// Whole-path rules are prefix comparisons; name rules look only at a folder's trailing
// components. A folder's reachability is computed once per path (recursively up to its root)
// and remembered; the lock is never held while a decision is computed, so two threads may
// compute the same entry and the later store wins.
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"

#include "LibraryCore/AppleNotes/AppleNotesMirror.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <fnmatch.h>

namespace quillet {
namespace {

// Once the cache holds more entries than this, isReachable empties it before storing the next one.
constexpr std::size_t reachableCacheLimit = 20000;

// Folder types that the desktop presents as single documents. Linux has no registry of
// such types, so the list holds the common ones by their extension.
const std::unordered_set<std::string>& packageExtensions() {
    // Entries must be in lower case, because the extension is lower-cased before the lookup:
    // "App.dSYM" is found as "dsym".
    static const std::unordered_set<std::string> extensions = {
        "app",
        "appex",
        "framework",
        "bundle",
        "plugin",
        "kext",
        "xpc",
        "photoslibrary",
        "photolibrary",
        "musiclibrary",
        "tvlibrary",
        "imovielibrary",
        "fcpbundle",
        "logicx",
        "band",
        "xcodeproj",
        "xcworkspace",
        "xcarchive",
        "playground",
        "sparsebundle",
        "dsym",
        "pkg",
        "mpkg",
        "rtfd",
        "pages",
        "numbers",
        "key",
        "docset",
        "qlgenerator",
        "mdimporter",
        "prefpane",
        "saver",
        "nib",
        "storyboardc",
        "pvm",
        "vmwarevm",
        "utm",
        // Further bundle types the desktop also never opens as folders.
        "wdgt",
        "scptd",
        "workflow",
        "action",
        "component",
        "vst",
        "vst3",
    };
    return extensions;
}

std::string_view trimmedRule(std::string_view rule) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!rule.empty() && isBlank(rule.front()))
        rule.remove_prefix(1);
    while (!rule.empty() && isBlank(rule.back()))
        rule.remove_suffix(1);
    return rule;
}

// Names are compared with regard to letter case. fnmatch runs without flags, so "*" also matches a
// name with a leading dot. It needs zero-terminated text, hence the copy of the view.
bool matchesComponent(const ScanRuleMatcher::Component& component, std::string_view name) {
    if (!component.isWildcard) return component.text == name;
    const std::string text(name);
    return fnmatch(component.text.c_str(), text.c_str(), 0) == 0;
}

// The extension after the last "." of a file name, lower-cased; nothing when the name has
// no "." or a "/" follows it.
std::optional<std::string> lowercasedExtension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return std::nullopt;
    // "README.MD" gives "md". A name that ends in a dot gives an empty extension, not nothing,
    // which is why isPackage tests for empty text.
    const std::string_view extension = path.substr(dot + 1);
    return unicode::lowercased(extension);
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::string ScanRuleMatcher::notesMirrorPath(std::string_view home) {
    return AppleNotesMirror::directory(home);
}

const std::unordered_set<std::string>& ScanRuleMatcher::markdownExtensions() {
    static const std::unordered_set<std::string> extensions = {"md",   "markdown", "mdown", "mkd",
                                                               "mkdn", "mdwn",     "mdc"};
    return extensions;
}

// A file called just ".md" counts as Markdown too, since the extension is whatever follows the
// last dot, even when that dot comes first.
bool ScanRuleMatcher::isMarkdown(std::string_view path) {
    const auto extension = lowercasedExtension(path);
    return extension && markdownExtensions().count(*extension) > 0;
}

ScanRuleMatcher::Compiled ScanRuleMatcher::compile(const std::vector<std::string>& rules,
                                                   std::string_view home) {
    Compiled compiled;
    for (const std::string& line : rules) {
        std::string rule(trimmedRule(line));
        if (rule.empty() || rule.front() == '#') continue;
        // Trailing slashes would defeat the text comparisons in PathText. One character is always
        // left, so "/" stays the root folder and "~/" becomes "~" in time for the next test.
        while (rule.size() >= 2 && rule.back() == '/')
            rule.pop_back();
        if (rule == "~")
            rule = std::string(home);
        else if (rule.rfind("~/", 0) == 0)
            rule = std::string(home) + rule.substr(1);
        if (rule.front() == '/') {
            compiled.paths.push_back(std::move(rule));
            continue;
        }
        NamePattern pattern;
        for (std::string_view component : pathtext::components(rule)) {
            const bool wildcard = component.find_first_of("*?[") != std::string_view::npos;
            pattern.push_back({std::string(component), wildcard});
        }
        if (!pattern.empty()) compiled.names.push_back(std::move(pattern));
    }
    return compiled;
}

ScanRuleMatcher::ScanRuleMatcher(const ScanRules& rules, std::vector<std::string> roots,
                                 const std::string& home)
    : roots_(std::move(roots)), notesMirror_(notesMirrorPath(home)) {
    Compiled excluded = compile(rules.excluded, home);
    excludedPaths_ = std::move(excluded.paths);
    excludedNames_ = std::move(excluded.names);

    std::vector<std::string> includedRules = rules.included;
    // The notes mirror goes in as if it were an included rule, so it also joins coveringPaths_
    // and, when it lies inside a root, gets its passage folders.
    includedRules.push_back(notesMirror_);
    Compiled included = compile(includedRules, home);
    includedPaths_ = std::move(included.paths);
    includedNames_ = std::move(included.names);

    Compiled dependencies = compile(rules.dependencies, home);
    dependencyPaths_ = std::move(dependencies.paths);
    dependencyNames_ = std::move(dependencies.names);

    // The folders between a root and an included path inside it: the way through an
    // excluded area that leads to an included folder.
    for (const std::string& path : includedPaths_) {
        const auto root = longestPrefix(roots_, path);
        if (!root) continue;
        // For the root "/r" and the included path "/r/a/b/c" this stores "/r/a/b" and "/r/a". The
        // root itself is left out, and an included path outside all roots adds nothing.
        for (std::string_view folder = pathtext::parent(path); folder.size() > root->size();
             folder = pathtext::parent(folder))
            passageDirectories_.emplace(folder);
    }

    // Roots and included paths protect against excluded paths in the same way, so isBlocked and
    // shouldEnter look at them in one list.
    coveringPaths_ = includedPaths_;
    coveringPaths_.insert(coveringPaths_.end(), roots_.begin(), roots_.end());
}

// The nearest enclosing entry: with "/a" and "/a/b" in the list, "/a/b/c" gives "/a/b" and "/a/bc"
// gives "/a".
std::optional<std::string> ScanRuleMatcher::longestPrefix(const std::vector<std::string>& list,
                                                          std::string_view path) {
    const std::string* best = nullptr;
    for (const std::string& entry : list) {
        if (!pathtext::isAtOrUnder(path, entry)) continue;
        if (!best || entry.size() > best->size()) best = &entry;
    }
    return best ? std::optional<std::string>(*best) : std::nullopt;
}

std::optional<std::string> ScanRuleMatcher::root(std::string_view containing) const {
    return longestPrefix(roots_, containing);
}

// The pattern "build/out" matches "/x/build/out" but not "/x/build/out/y". The size test comes
// first because the unsigned subtraction below would wrap around for a longer pattern.
bool ScanRuleMatcher::hasSuffix(const std::vector<std::string_view>& components, const NamePattern& pattern) {
    if (pattern.size() > components.size()) return false;
    const std::size_t offset = components.size() - pattern.size();
    for (std::size_t k = 0; k < pattern.size(); ++k)
        if (!matchesComponent(pattern[k], components[offset + k])) return false;
    return true;
}

// Decides on this one folder, assuming its parents were entered; isReachable checks the whole
// chain. The order matters: roots come first, then the mirror, where only hidden folders are
// refused, then folders that are, or lead to, a root or an included path. Only what remains is
// subject to the exclusions.
bool ScanRuleMatcher::shouldEnter(std::string_view directory) const {
    if (contains(roots_, directory)) return true;
    if (pathtext::isUnder(directory, notesMirror_))
        return pathtext::lastComponent(directory).substr(0, 1) != ".";
    for (const std::string& covering : coveringPaths_)
        if (covering == directory || pathtext::isUnder(covering, directory)) return true;
    // With "node_modules" excluded and "/r/node_modules/a/b" included, the walk has to pass
    // through "/r/node_modules". Its other child "/r/node_modules/c" matches no rule by its own
    // name, so it is the blocked parent that keeps it out.
    if (isRestricted(pathtext::parent(directory))) return false;
    return !isBlocked(directory);
}

bool ScanRuleMatcher::isBlocked(std::string_view directory) const {
    // The longer path wins, and a tie goes to the covering path. With the root "/r" and "/r/a"
    // excluded, "/r/a/x" is blocked; with "/r/a/b" included as well, "/r/a/b/c" passes on to the
    // name rules.
    if (const auto excluded = longestPrefix(excludedPaths_, directory)) {
        const auto covering = longestPrefix(coveringPaths_, directory);
        if (!covering || covering->size() < excluded->size()) return true;
    }
    const auto components = pathtext::components(directory);
    // Only a path such as "/" has no components; leaving here keeps the back() calls below valid.
    if (components.empty()) return false;
    // An included name lifts both the excluded names and the rule for hidden folders, but neither
    // the path exclusion above nor the package test below.
    const bool namedIncluded = std::any_of(includedNames_.begin(), includedNames_.end(),
                                           [&](const NamePattern& p) { return hasSuffix(components, p); });
    if (!namedIncluded) {
        for (const NamePattern& pattern : excludedNames_)
            if (hasSuffix(components, pattern)) return true;
        if (components.back().front() == '.') return true; // hidden folders
    }
    if (const auto extension = lowercasedExtension(components.back())) return isPackage(*extension);
    return false;
}

bool ScanRuleMatcher::isPackage(std::string_view extension) const {
    return !extension.empty() && packageExtensions().count(std::string(extension)) > 0;
}

// Tells whether a folder at or below a passage lies in an excluded area. It walks up and the first
// finding decides: an included path or a root frees the folder, a blocked folder restricts it.
// Away from all passages the answer is false at once, since the walk never enters a blocked folder
// there.
bool ScanRuleMatcher::isRestricted(std::string_view below) const {
    const bool onPassage = std::any_of(passageDirectories_.begin(), passageDirectories_.end(),
                                       [&](const std::string& p) { return pathtext::isAtOrUnder(below, p); });
    if (!onPassage || contains(roots_, below)) return false;
    std::string_view current = below;
    for (;;) {
        if (current == "/" || contains(includedPaths_, current)) return false;
        if (isBlocked(current)) return true;
        const std::string_view up = pathtext::parent(current);
        // A path without "/" is its own parent, so the first test keeps the loop from running
        // forever.
        if (up == current || contains(roots_, up)) return false;
        current = up;
    }
}

// A folder is reachable when it and each folder between it and the root may be entered. The cache
// key leaves out the root: both callers here pass the longest root containing the folder, and the
// folders between the two have that same longest root.
bool ScanRuleMatcher::isReachable(std::string_view directory, std::string_view root) const {
    if (directory == root) return true;
    // A path no longer than the root, yet different from it, cannot lie below it; this ends the
    // recursion for paths outside the root.
    if (directory.size() <= root.size()) return false;
    const std::string key(directory);
    {
        // The block releases the lock before the recursion, which takes the same mutex again and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        if (auto found = reachableCache_.find(key); found != reachableCache_.end()) return found->second;
    }
    const bool reachable = shouldEnter(directory) && isReachable(pathtext::parent(directory), root);
    std::lock_guard<std::mutex> guard(lock_);
    // Dropping everything costs only time, as a missing entry is computed again from the rules.
    if (reachableCache_.size() > reachableCacheLimit) reachableCache_.clear();
    reachableCache_[key] = reachable;
    return reachable;
}

// The extension is tested first because it needs no walk up the folders. A file directly in a root
// passes, as its parent is the root itself.
bool ScanRuleMatcher::isIndexableFile(std::string_view file) const {
    if (!isMarkdown(file)) return false;
    const auto root = longestPrefix(roots_, file);
    return root && isReachable(pathtext::parent(file), *root);
}

bool ScanRuleMatcher::isIndexableDirectory(std::string_view directory) const {
    const auto root = longestPrefix(roots_, directory);
    return root && isReachable(directory, *root);
}

bool ScanRuleMatcher::isDependency(std::string_view file) const {
    for (const std::string& path : dependencyPaths_)
        if (pathtext::isUnder(file, path)) return true;
    auto folders = pathtext::components(file);
    // The file's own name is dropped, so a file called like a dependency folder does not count as
    // one.
    if (!folders.empty()) folders.pop_back();
    for (const NamePattern& pattern : dependencyNames_) {
        if (pattern.size() > folders.size()) continue;
        for (std::size_t start = 0; start + pattern.size() <= folders.size(); ++start) {
            bool all = true;
            for (std::size_t k = 0; k < pattern.size() && all; ++k)
                all = matchesComponent(pattern[k], folders[start + k]);
            if (all) return true;
        }
    }
    return false;
}

} // namespace quillet
