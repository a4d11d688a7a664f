// Source rules run from the most specific (agent folders and names) to the most general
// (places, then repositories); kind rules from prompt files to notes. The user's desktop,
// documents and downloads folders are the desktop's (possibly localised) user folders; the
// macOS cloud folders below ~/Library keep their place, for libraries synced from a Mac.
#include "LibraryCore/Scanning/DocumentClassifier.hpp"

#include "LibraryCore/Scanning/PathText.hpp"
#include "Platform/Regex.hpp"
#include "Platform/Unicode.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <sys/stat.h>

namespace quillet {
namespace {

using Names = std::initializer_list<std::string_view>;

// Compared with lower-cased folder names, so entries must be written in lower case.
const std::array<std::string_view, 11> otherAgentDirectories = {
    ".windsurf", ".kiro",    ".specstory", ".continue", ".roo",   ".clinerules",
    ".junie",    ".augment", ".trae",      ".amazonq",  ".qoder",
};
// One of these counts as a worktree owner only when the very next folder is "worktrees".
const std::array<std::string_view, 3> worktreeOwners = {".claude", ".codex", ".cursor"};

// The container names below the home folder besides the desktop's user folders.
const std::array<std::string_view, 16> homeContainerNames = {
    "Projects",  "Developer", "Code",   "code", "src", "repos", "Repos", "workspace",
    "Workspace", "GitHub",    "github", "dev",  "Dev", "work",  "Work",  "Sites",
};

// Finds a date from 1900 to 2099 followed by a time to the second, such as "2025-03-04_09-15-00"
// or "20250304091500". The lookarounds reject a stamp that is part of a longer run of digits. The
// digit ranges are coarse, so a month of 19 still matches.
const Regex& sessionStamp() {
    static const Regex regex(
        R"((?<!\d)(?:19|20)\d{2}-?[01]\d-?[0-3]\d[-_T ]?[0-2]\d[-_.]?[0-5]\d[-_.]?[0-5]\d(?!\d))");
    return regex;
}

// Anchored at the start only: "2025.03.04 review" matches, and so does any name that begins with
// eight digits.
const Regex& leadingDate() {
    static const Regex regex(R"(^\d{4}[-_.]?\d{2}[-_.]?\d{2})");
    return regex;
}

bool isOneOf(std::string_view value, Names names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

template <typename Container> bool containsAny(const Container& set, Names names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return set.count(std::string(n)) > 0; });
}

// A case-sensitive substring test, so callers with Latin needles pass text that is already
// lower-cased.
bool mentions(std::string_view text, Names needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// Any kind of entry counts, so a ".git" that is a file, as in linked worktrees and submodules,
// marks a repository just as a folder does.
bool entryExists(const std::string& folder, const char* name) {
    struct stat info;
    return lstat((folder + "/" + name).c_str(), &info) == 0;
}

} // namespace

// The home path is copied, not moved, because forHome() reads it in the same argument list and the
// evaluation order there is unspecified.
DocumentClassifier::DocumentClassifier(std::shared_ptr<const ScanRuleMatcher> matcher, std::string home)
    : DocumentClassifier(matcher, home, UserDirectories::forHome(home)) {}

// The derived paths read home_, not the parameter, which has been moved from by then. This relies
// on home_ being declared before them in the class, since members are initialised in declaration
// order.
DocumentClassifier::DocumentClassifier(std::shared_ptr<const ScanRuleMatcher> matcher, std::string home,
                                       UserDirectories directories)
    : home_(std::move(home)), matcher_(std::move(matcher)), userDirectories_(std::move(directories)),
      mobileDocuments_(home_ + "/Library/Mobile Documents"), cloudStorage_(home_ + "/Library/CloudStorage"),
      notesMirror_(ScanRuleMatcher::notesMirrorPath(home_)) {
    // Containers are folders that hold projects without being one by themselves. The upward
    // searches for a marker and for a fallback root both stop at them.
    containers_ = {home_, mobileDocuments_, cloudStorage_, mobileDocuments_ + "/com~apple~CloudDocs"};
    for (const auto* folder :
         {&userDirectories_.desktop, &userDirectories_.documents, &userDirectories_.downloads})
        if (*folder) containers_.insert(**folder);
    // Compared exactly as spelled, unlike the agent folder names, which is why several names
    // appear in two cases.
    for (std::string_view name : homeContainerNames)
        containers_.insert(home_ + "/" + std::string(name));
    if (matcher_)
        for (const std::string& root : matcher_->roots())
            containers_.insert(root);
}

// Beyond the fixed set, direct children of the two cloud folders count, and so does a "Documents"
// folder one level deeper in Mobile Documents. With "Mobile Documents/X/Documents/Trip/a.md" and
// no marker, the project is therefore "Trip", not "X" or "Documents".
bool DocumentClassifier::isContainer(std::string_view folder) const {
    if (containers_.count(std::string(folder))) return true;
    const std::string_view up = pathtext::parent(folder);
    if (up == mobileDocuments_ || up == cloudStorage_) return true;
    return pathtext::lastComponent(folder) == "Documents" && pathtext::parent(up) == mobileDocuments_;
}

// Finds the nearest marked folder by recursing towards the root, and caches the answer for each
// folder on the way, including the answer that there is none. Siblings then stop at the first
// folder already known. The returned reference stays valid because an unordered_map does not move
// its elements when it grows.
const std::optional<DocumentClassifier::Marker>& DocumentClassifier::marker(const std::string& folder) {
    if (auto found = markerCache_.find(folder); found != markerCache_.end()) return found->second;
    std::optional<Marker> result;
    // The home folder is not probed, so a ".git" lying there does not turn everything below it
    // into one repository.
    if (folder == "/" || folder == home_ || folder.empty() || folder.front() != '/') {
        result = std::nullopt;
    } else if (entryExists(folder, ".git")) {
        // Tested before ".obsidian", so a vault that is itself a git repository counts as a
        // repository, and its files do not get the vault rules of source() and kind().
        result = Marker{.root = folder, .isVault = false};
    } else if (entryExists(folder, ".obsidian")) {
        result = Marker{.root = folder, .isVault = true};
    } else if (!isContainer(folder)) {
        // A container has been probed by now and may carry a marker itself, but nothing above it
        // is considered.
        result = marker(std::string(pathtext::parent(folder)));
    }
    return markerCache_[folder] = std::move(result);
}

// Climbs until the parent is a container and returns the folder just below it. For
// "/home/u/Projects/app/docs" with home "/home/u", the first parent, "app", is no container; the
// next, "Projects", is, so the result is "/home/u/Projects/app". A file directly in a container
// has no project.
std::optional<std::string> DocumentClassifier::fallbackProjectRoot(std::string_view folder) const {
    std::string_view current = folder;
    for (;;) {
        // A relative path never reaches "/", so running out of slashes ends the loop for it.
        if (current == "/" || isContainer(current) || current.find('/') == std::string_view::npos)
            return std::nullopt;
        const std::string_view up = pathtext::parent(current);
        if (isContainer(up)) return std::string(current);
        current = up;
    }
}

// Paths whose folders are exactly the components before the last "/": absolute ones that do
// not end in "/". Only these share cached folder facts by their parent.
bool DocumentClassifier::isCacheable(std::string_view path) {
    return !path.empty() && path.front() == '/' && path.back() != '/';
}

// The result is cached for the whole parent folder, so nothing here may depend on the file's own
// name; rules about the name belong in source().
DocumentClassifier::FolderSource DocumentClassifier::folderSource(std::string_view path) const {
    const auto components = pathtext::components(path);
    std::vector<std::string> folders;
    // Stops before the last component, which is the file. Writing k + 1 on the left also avoids
    // unsigned wrap-around when there are no components.
    for (std::size_t k = 0; k + 1 < components.size(); ++k)
        folders.push_back(unicode::lowercased(components[k]));
    const auto hasFolder = [&](std::string_view folderName) {
        return std::find(folders.begin(), folders.end(), folderName) != folders.end();
    };

    FolderSource result;
    result.appleNotes = pathtext::isUnder(path, notesMirror_);
    // Looks at neighbouring pairs: ".claude/worktrees/x/a.md" matches, ".claude/x/worktrees/a.md"
    // does not.
    for (std::size_t k = 0; k + 1 < folders.size() && !result.worktree; ++k)
        result.worktree =
            std::find(worktreeOwners.begin(), worktreeOwners.end(), folders[k]) != worktreeOwners.end() &&
            folders[k + 1] == "worktrees";
    result.claude = hasFolder(".claude");
    result.cursor = hasFolder(".cursor");
    result.codex = hasFolder(".codex");
    result.gemini = hasFolder(".gemini");
    result.otherAgent = std::any_of(otherAgentDirectories.begin(), otherAgentDirectories.end(), hasFolder);
    for (std::size_t k = 0; k + 1 < components.size() && !result.sessionStamp; ++k)
        result.sessionStamp = sessionStamp().search(components[k]);
    // The first match wins, so a user folder that lies inside a cloud folder reports the cloud.
    // Likewise a downloads folder inside the documents folder reports downloads. User folders that
    // are switched off are skipped.
    if (pathtext::isUnder(path, mobileDocuments_))
        result.place = DocumentSource::iCloudDrive;
    else if (pathtext::isUnder(path, cloudStorage_))
        result.place = DocumentSource::cloudStorage;
    else if (userDirectories_.downloads && pathtext::isUnder(path, *userDirectories_.downloads))
        result.place = DocumentSource::downloads;
    else if (userDirectories_.desktop && pathtext::isUnder(path, *userDirectories_.desktop))
        result.place = DocumentSource::desktop;
    else if (userDirectories_.documents && pathtext::isUnder(path, *userDirectories_.documents))
        result.place = DocumentSource::documents;
    return result;
}

DocumentClassifier::Folder DocumentClassifier::folderOf(std::string_view path) {
    Folder result;
    const std::string parent(pathtext::parent(path));
    result.marker = marker(parent);
    result.projectRoot =
        result.marker ? std::optional<std::string>(result.marker->root) : fallbackProjectRoot(parent);
    result.source = folderSource(path);
    return result;
}

const DocumentClassifier::Folder& DocumentClassifier::folder(std::string_view path, Folder& scratch) {
    // The returned reference points into the caller's scratch, which must outlive its use.
    if (!isCacheable(path)) return scratch = folderOf(path);
    // Every path with this parent has the same folders, so the first one met stands for all.
    const std::string_view parent = pathtext::parent(path);
    if (auto found = folders_.find(parent); found != folders_.end()) return found->second;
    // Later insertions may rehash the map but leave this reference valid.
    return folders_.emplace(std::string(parent), folderOf(path)).first->second;
}

DocumentClassification DocumentClassifier::classify(std::string_view path) {
    // Notes in the mirror are settled here, without probing folders or asking the matcher; the
    // mirror itself serves as their project.
    if (pathtext::isUnder(path, notesMirror_))
        return {DocumentSource::appleNotes, DocumentKind::note, DocumentTier::primary, notesMirror_,
                "备忘录"};

    Folder scratch;
    const Folder& facts = folder(path, scratch);
    // At most one of these two flags is true, and both are false when no marker was found.
    const bool inVault = facts.marker && facts.marker->isVault;
    const bool inRepository = facts.marker && !facts.marker->isVault;
    DocumentClassification result;
    result.projectRoot = facts.projectRoot;
    result.source = source(facts.source, path, inVault, inRepository);
    result.kind = kind(path, inVault);
    // Without a matcher every document is primary.
    result.tier = matcher_ && matcher_->isDependency(path) ? DocumentTier::dependency : DocumentTier::primary;
    if (result.projectRoot) result.projectName = std::string(pathtext::lastComponent(*result.projectRoot));
    return result;
}

// Shares the folder cache with classify(), so whichever runs first for a folder spares the other
// the probing.
DocumentSource DocumentClassifier::source(std::string_view path) {
    if (pathtext::isUnder(path, notesMirror_)) return DocumentSource::appleNotes;
    Folder scratch;
    const Folder& facts = folder(path, scratch);
    const bool inVault = facts.marker && facts.marker->isVault;
    return source(facts.source, path, inVault, facts.marker && !inVault);
}

// Works from the path text alone: folder facts are derived anew on each call, and neither the disk
// nor the caches are touched.
DocumentSource DocumentClassifier::source(std::string_view path, bool inVault, bool inRepository) const {
    return source(folderSource(path), path, inVault, inRepository);
}

// The order of the tests is the rule, and the first match decides. "CLAUDE.md" below
// ".claude/worktrees" is appWorkspace, because the worktree test precedes the Claude one.
DocumentSource DocumentClassifier::source(const FolderSource& folder, std::string_view path, bool inVault,
                                          bool inRepository) {
    // The last component, as `pathtext::components` would give it, without listing them all.
    std::string_view last = path;
    while (!last.empty() && last.back() == '/')
        last.remove_suffix(1);
    last.remove_prefix(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
    const std::string name = unicode::lowercased(last);

    if (folder.appleNotes) return DocumentSource::appleNotes;
    if (folder.worktree) return DocumentSource::appWorkspace;
    if (folder.claude || name == "claude.md" || name == "claude.local.md") return DocumentSource::claudeCode;
    if (folder.cursor || name.ends_with(".mdc")) return DocumentSource::cursor;
    if (folder.codex) return DocumentSource::codex;
    if (name == "agents.md" || name == "agents.override.md") return DocumentSource::agentsMD;
    if (folder.gemini || name == "gemini.md") return DocumentSource::gemini;
    if (folder.otherAgent || name == "copilot-instructions.md" || name.ends_with(".prompt.md") ||
        name.ends_with(".instructions.md") || name.starts_with(".aider"))
        return DocumentSource::otherAgent;
    // Ahead of the stamp and the place, so a vault in a cloud folder stays obsidian, and so does a
    // dated folder inside a vault.
    if (inVault) return DocumentSource::obsidian;
    if (folder.sessionStamp) return DocumentSource::appWorkspace;
    if (folder.place) return *folder.place;
    // Comes after the place, so a repository in the downloads folder is still reported as
    // downloads.
    if (inRepository) return DocumentSource::codeRepo;
    return DocumentSource::other;
}

// "MeetingNotes2025Plan" gives "meeting", "notes2025" and "plan": a capital splits after a
// lower-case letter or a digit, but a digit does not split after a letter. Runs of capitals stay
// together, so "PRDDraft" is the single word "prddraft".
std::set<std::string> DocumentClassifier::words(std::string_view text) {
    std::set<std::string> result;
    std::string current;
    const auto finish = [&] {
        if (!current.empty()) result.insert(std::move(current));
        // A moved-from string has unspecified contents, so it is emptied before the next word.
        current.clear();
    };
    const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    char previous = 0;
    for (char c : text) {
        // The bytes of non-ASCII characters count as separators, so Chinese text yields no words;
        // kind() searches for Chinese terms as substrings instead.
        if (!isLower(c) && !isUpper(c) && !isDigit(c)) {
            finish();
        } else {
            if (isUpper(c) && (isLower(previous) || isDigit(previous))) finish();
            current.push_back(isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c);
        }
        previous = c;
    }
    finish();
    return result;
}

// Runs from specific to general and returns at the first match, so moving a block changes results
// for names that fit several kinds.
DocumentKind DocumentClassifier::kind(std::string_view path, bool inVault) {
    const auto components = pathtext::components(path);
    const std::string_view fileName = components.empty() ? std::string_view() : components.back();
    const std::string_view base = pathtext::withoutExtension(fileName);
    const std::string lowerBase = unicode::lowercased(base);
    const std::string lowerPath = unicode::lowercased(path);
    std::set<std::string> folders;
    for (std::size_t k = 0; k + 1 < components.size(); ++k)
        folders.insert(unicode::lowercased(components[k]));
    const std::set<std::string> w = words(base);

    if (isOneOf(lowerBase, {"claude", "claude.local", "agents", "agents.override", "gemini",
                            "copilot-instructions", "skill"}))
        return DocumentKind::prompt;
    // Needs the full file name, since the base has lost its extension.
    if (unicode::lowercased(fileName).ends_with(".mdc")) return DocumentKind::prompt;
    // The needles start and end with a slash, so they match whole folder names, and only where
    // something precedes the first one in the path.
    if (mentions(lowerPath, {"/.cursor/rules/", "/.claude/commands/", "/.claude/agents/", "/.claude/skills/",
                             "/.github/prompts/", "/.github/instructions/", "/.clinerules/",
                             "/.windsurf/rules/", "/.kiro/steering/"}))
        return DocumentKind::prompt;
    if (containsAny(w, {"prompt", "prompts"}) || mentions(base, {"提示词", "指令"}))
        return DocumentKind::prompt;

    if (lowerBase.starts_with("readme")) return DocumentKind::readme;

    // "ReleaseNotes" is caught here because both words are present; the later note rule would
    // otherwise claim it for "notes".
    if (w.count("changelog") || lowerBase == "changes" || lowerBase == "history" ||
        (w.count("release") && w.count("notes")) ||
        mentions(base, {"更新日志", "变更记录", "版本记录", "更新记录"}))
        return DocumentKind::changelog;

    // Precedes the design rule, so "design-plan" is a plan.
    if (mentions(lowerPath, {"/.claude/plans/"}) ||
        containsAny(w, {"plan", "plans", "todo", "todos", "roadmap", "tasks", "task", "backlog", "milestone",
                        "milestones"}) ||
        mentions(base, {"计划", "规划", "待办", "路线图", "任务", "排期", "里程碑"}))
        return DocumentKind::plan;

    // Design documents, by the folder and file names projects give them (design, decision-record
    // and request-for-comments folders).
    if (mentions(lowerPath, {"/.kiro/specs/", "/specs/", "/spec/", "/adr/", "/adrs/", "/rfcs/", "/rfc/"}) ||
        containsAny(w, {"spec", "specs", "prd", "rfc", "adr", "design", "requirements", "requirement",
                        "proposal", "architecture"}) ||
        mentions(base, {"方案", "需求", "规格", "设计", "架构", "策划", "提案"}))
        return DocumentKind::design;

    // A leading date makes a log only if no earlier rule matched: "2025-03-04 design review" is
    // design, while "2025-03-04 meeting" is a log and never reaches the note rule.
    if (leadingDate().search(base) ||
        containsAny(folders, {"daily", "journal", "journals", "logs", "diary", "日志", "日记"}) ||
        containsAny(
            w, {"log", "logs", "journal", "diary", "daily", "weekly", "standup", "retro", "retrospective"}) ||
        mentions(base, {"日志", "日记", "日报", "周报", "月报", "复盘"}))
        return DocumentKind::log;

    // Inside a vault this is the last stop, so a vault file never ends as other.
    if (inVault || containsAny(folders, {"notes", "note", "笔记", "memo", "memos"}) ||
        containsAny(w, {"note", "notes", "meeting", "memo", "minutes"}) ||
        mentions(base, {"笔记", "会议", "纪要", "备忘", "随笔", "读书"}))
        return DocumentKind::note;

    return DocumentKind::other;
}

} // namespace quillet
