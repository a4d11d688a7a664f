/*
 * Checks link completion: which documents are offered for typed text, in what order, what gets
 * written between the brackets, and how an open "[[" is found before the caret. The small tests
 * build a LinkTargetIndex through indexOf and compare its answers with lists written by hand. The
 * large one fills an index with random documents and compares linkSuggestions with rankedPlainly,
 * a slow second implementation of the same ranking. A change to the ranking rules therefore has to
 * be made in both places.
 */
#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkTrigger.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"
#include "LibraryCore/Scanning/PathText.hpp"
#include "LibraryCore/Scanning/ScanRuleMatcher.hpp"
#include "Platform/Unicode.hpp"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace quillet {
namespace {

// Input for indexOf. The defaults let a test name just an id and a path, which gives a primary
// document with no aliases and no project.
struct Document {
    std::int64_t id;
    std::string path;
    std::vector<std::string> aliases = {};
    DocumentTier tier = DocumentTier::primary;
    std::optional<std::string> project = {};
};

// Built the way the queries build it: file-name rows first, then alias rows.
LinkTargetIndex indexOf(const std::vector<Document>& documents) {
    std::unordered_map<std::string, std::vector<LinkCandidate>> byKey;
    std::vector<std::string> names;
    for (const Document& d : documents) {
        // An ignored document gets no file-name row here, but the alias loop below has no such
        // check, so its aliases still enter the index. The lookup has to drop those candidates by
        // tier.
        if (d.tier == DocumentTier::ignored) continue;
        byKey[LinkKey::forFile(d.path)].push_back({d.id, d.path, d.project, d.tier, true});
        // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is taken as
        // the name. The next line cuts at the last dot: "/p/a/Weekly Plan.md" gives "Weekly Plan".
        const std::string file = d.path.substr(d.path.rfind('/') + 1);
        names.push_back(file.substr(0, file.rfind('.')));
    }
    for (const Document& d : documents)
        for (const std::string& alias : d.aliases) {
            // The closing false marks a row reached through an alias; file-name rows carry true.
            // An alias equal to another file's name lands under the same key, which is what makes
            // a bare name ambiguous.
            byKey[LinkKey::normalize(alias)].push_back({d.id, d.path, d.project, d.tier, false});
            names.push_back(alias);
        }
    return LinkTargetIndex(std::move(byKey), LinkTargetIndex::sortedNames(std::move(names)));
}

// Joins the link text and the path it leads to, so one comparison checks the order, the text and
// the document together.
std::vector<std::string> markups(const std::vector<LinkSuggestion>& suggestions) {
    std::vector<std::string> out;
    for (const auto& suggestion : suggestions)
        out.push_back(suggestion.markup() + " " + suggestion.path);
    return out;
}

TEST(LinkSuggestions, RankThenClosenessThenLength) {
    const LinkTargetIndex index = indexOf({
        {1, "/p/archive/Plan.md"},
        {2, "/p/a/Weekly Plan.md", {"WP"}},
        {3, "/p/Plans.md"},
        {4, "/p/Plan.md"},
        {5, "/p/a/x.md"},
        {6, "/p/Planner.md", {}, DocumentTier::dependency},
    });
    // Four names start with "pla". The three primary ones go by name length and then path length:
    // "/p/Plan.md" has 10 characters and "/p/archive/Plan.md" 18. Planner follows because a
    // dependency is less close, and Weekly Plan is last because it merely contains the text. The
    // archived Plan needs its folder, since the bare name already leads to "/p/Plan.md".
    EXPECT_EQ(markups(index.linkSuggestions("pla", "/p/a/x.md", std::nullopt, 50)),
              (std::vector<std::string>{
                  "[[Plan]] /p/Plan.md",
                  "[[archive/Plan|Plan]] /p/archive/Plan.md",
                  "[[Plans]] /p/Plans.md",
                  "[[Planner]] /p/Planner.md",
                  "[[Weekly Plan]] /p/a/Weekly Plan.md",
              }))
        << "a name starting with the text beats one containing it, even in the linking folder";
    // The typed text is normalized like the keys, so the leading space and the capital don't
    // matter. Both names start with "w" and belong to one document, so the shorter one comes
    // first.
    EXPECT_EQ(markups(index.linkSuggestions(" W", "/p/a/x.md", std::nullopt, 50)),
              (std::vector<std::string>{"[[Weekly Plan|WP]] /p/a/Weekly Plan.md",
                                        "[[Weekly Plan]] /p/a/Weekly Plan.md"}))
        << "a document is listed under its alias and under its file name";
    // Six documents less the linking one leave five file names, and the alias WP makes six
    // entries.
    const auto all = index.linkSuggestions("", "/p/a/x.md", std::nullopt, 50);
    ASSERT_EQ(all.size(), 6u) << "the linking document is never offered";
    EXPECT_EQ(all.front().name, "WP") << "an empty text matches everything, nearest first";
    EXPECT_EQ(index.linkSuggestions("", "/p/a/x.md", std::nullopt, 2).size(), 2u);
    EXPECT_TRUE(index.linkSuggestions("pla", "/p/a/x.md", std::nullopt, 0).empty());
    EXPECT_TRUE(index.linkSuggestions("zzz", "/p/a/x.md", std::nullopt, 50).empty());
}

TEST(LinkSuggestions, ProjectAndTierOrderDocumentsOutsideTheFolder) {
    const LinkTargetIndex index = indexOf({
        {1, "/q/Plan.md", {}, DocumentTier::held},
        {2, "/p/x/y/Plan.md", {}, DocumentTier::primary, "/p"},
        {3, "/r/Plan.md", {}, DocumentTier::primary},
        {4, "/s/Plan.md", {}, DocumentTier::ignored},
    });
    std::vector<std::string> paths;
    // The project's document comes first although its path is the longest. Then the primary one
    // outside the project goes before the held one, and the ignored one is left out.
    for (const auto& suggestion : index.linkSuggestions("plan", "/p/doc.md", std::string("/p"), 50))
        paths.push_back(suggestion.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/x/y/Plan.md", "/r/Plan.md", "/q/Plan.md"}));
}

// The ranking written out plainly: every (name, document) pair that matches, sorted whole.
// Completion skips most pairs for speed and must offer exactly what this offers.
std::vector<std::pair<std::string, std::string>>
rankedPlainly(const LinkTargetIndex& index, std::string_view typed, std::string_view sourcePath,
              const std::optional<std::string>& project, std::size_t limit) {
    // One offer with its sort keys. The order field is the position at which the pair was added;
    // as the last key it leaves no ties, so the unstable std::sort still gives a fixed result.
    struct Pair {
        int rank, closeness;
        std::size_t nameLength, pathLength, order;
        std::string name, path;
    };
    const auto fileName = [](const std::string& path) {
        std::string name = path.substr(path.rfind('/') + 1);
        const std::size_t dot = name.rfind('.');
        // Removes a known Markdown extension, whatever its letter case. Another suffix stays part
        // of the name, and so does a dot in first place, so a file called ".md" keeps its name.
        if (dot != std::string::npos && dot != 0 &&
            ScanRuleMatcher::markdownExtensions().contains(unicode::asciiLowercased(name.substr(dot + 1))))
            name.resize(dot);
        return name;
    };
    const std::string query = LinkKey::normalize(typed);
    std::vector<Pair> pairs;
    std::set<std::string> keysSeen;
    for (std::size_t i = 0; i < index.keys.size(); ++i) {
        const std::string& key = index.keys[i];
        // Names that differ just in letter case, such as "Plan" and "plan", share a key, so the
        // same key can come up more than once in the parallel lists keys and names.
        const bool repeated = !keysSeen.insert(key).second;
        int rank = 0;
        // Rank 0 is a key that starts with the text, rank 1 one that holds it further on. Every
        // key starts with an empty text, so then all have rank 0.
        if (!key.starts_with(query)) {
            if (key.find(query) == std::string::npos) continue;
            rank = 1;
        }
        const auto found = index.byKey.find(key);
        if (found == index.byKey.end()) continue;
        std::vector<std::pair<std::string, std::string>> ofThisName;
        for (const LinkCandidate& candidate : found->second) {
            if (candidate.tier == DocumentTier::ignored || candidate.path == sourcePath) continue;
            bool underFileName = candidate.byFileName;
            // A document whose alias normalizes to its own file name has two rows under this key.
            // Both count as file-name rows here, so it is offered under the name of the file and
            // not under the alias's spelling.
            for (const LinkCandidate& other : found->second)
                underFileName = underFileName || (other.byFileName && other.path == candidate.path);
            // The file name is the same for each spelling of the key, so a repeated key would
            // offer the document again. An alias is shown as spelled in names[i] and may come up
            // once per spelling.
            if (underFileName && repeated) continue;
            const std::string name = underFileName ? fileName(candidate.path) : index.names[i];
            // Drops an alias row that would repeat a pair already made for this entry. It relies
            // on file-name rows standing first under a key: only alias rows are checked, so a
            // file-name row coming after its alias would be listed twice.
            if (!candidate.byFileName && std::find(ofThisName.begin(), ofThisName.end(),
                                                   std::pair(candidate.path, name)) != ofThisName.end())
                continue;
            ofThisName.emplace_back(candidate.path, name);
            // 0 is the linking document's own folder, 1 its project, 2 another primary document, 3
            // the rest. Without a source project step 1 can't apply, even to candidates that have
            // no project either.
            const int closeness = pathtext::parent(candidate.path) == pathtext::parent(sourcePath) ? 0
                                  : project && candidate.projectRoot == project                    ? 1
                                  : candidate.tier == DocumentTier::primary                        ? 2
                                                                                                   : 3;
            // Lengths count characters as a reader sees them: "计划" is 2, not its 6 UTF-8 bytes.
            pairs.push_back({rank, closeness, unicode::graphemeCount(name),
                             unicode::graphemeCount(candidate.path), pairs.size(), name, candidate.path});
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(a.rank, a.closeness, a.nameLength, a.pathLength, a.path, a.order) <
               std::tie(b.rank, b.closeness, b.nameLength, b.pathLength, b.path, b.order);
    });
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t k = 0; k < std::min(limit, pairs.size()); ++k)
        out.emplace_back(pairs[k].name, pairs[k].path);
    return out;
}

TEST(LinkSuggestions, OfferWhatTheWholeRankingOffersForEveryTextSourceAndLimit) {
    // Names shared across folders and projects, letter case that differs between files of one
    // name, aliases equal to other files' names, every tier, documents outside any project.
    std::mt19937 random(7);
    const std::vector<std::string> words = {"Plan",        "plan",     "README", "Readme", "notes",
                                            "Weekly Plan", "项目计划", "计划",   "周报",   "re",
                                            "Pré",         "a b",      "TODO",   "x"};
    // Primary stands twice, so it comes up in about two of five draws.
    const std::vector<DocumentTier> tiers = {DocumentTier::primary, DocumentTier::primary, DocumentTier::held,
                                             DocumentTier::dependency, DocumentTier::ignored};
    std::vector<Document> documents;
    std::set<std::string> paths;
    // Runs until 600 different paths exist. A repeated path is thrown away but its id is used up,
    // so ids have gaps. The parts allow 9 × 4 × 14 × 31 × 2 = 31248 paths, far more than needed.
    for (std::int64_t id = 1; documents.size() < 600; ++id) {
        const std::size_t project = random() % 9;
        const std::string root = "/home/u/p" + std::to_string(project);
        std::string path = root + "/" + std::to_string(random() % 4) + "/" + words[random() % words.size()];
        if (random() % 3 == 0) path += " " + std::to_string(random() % 30);
        path += random() % 7 == 0 ? ".markdown" : ".md";
        if (!paths.insert(path).second) continue;
        Document document{id, path};
        // A bare word often equals some file's name; the next line's longer form mostly does not.
        // A document can get both aliases.
        if (random() % 5 == 0) document.aliases.push_back(words[random() % words.size()]);
        if (random() % 9 == 0) document.aliases.push_back(words[random() % words.size()] + " alias");
        document.tier = tiers[random() % tiers.size()];
        // Folder p0 stands for documents outside any project.
        if (project != 0) document.project = root;
        documents.push_back(std::move(document));
    }
    const LinkTargetIndex index = indexOf(documents);

    std::vector<std::string> texts = {"",  " ",  "p",    "P",   "pl", "re", "RE",
                                      "e", "计", "项目", "a b", "#",  "zz"};
    for (int k = 0; k < 40; ++k) {
        const std::string& name = index.names[random() % index.names.size()];
        // Offsets and lengths are in bytes, so a slice can start or end inside a Chinese
        // character. Such broken text must still get the same answer from both sides.
        const std::size_t from = random() % name.size();
        texts.push_back(name.substr(from, 1 + random() % 4));
    }
    struct Source {
        std::string path;
        std::optional<std::string> project;
    };
    // In turn: a document that is in the index and must not be offered to itself, a new one inside
    // a project, one without a project, and one in a folder and project no document belongs to.
    const std::vector<Source> sources = {{documents[3].path, documents[3].project},
                                         {"/home/u/p2/1/new.md", std::string("/home/u/p2")},
                                         {"/home/u/p0/0/loose.md", std::nullopt},
                                         {"/elsewhere/today.md", std::string("/elsewhere")}};
    int compared = 0;
    for (const Source& source : sources)
        for (const std::string& text : texts)
            for (const std::size_t limit :
                 {std::size_t(1), std::size_t(7), std::size_t(50), std::size_t(5000)}) {
                std::vector<std::pair<std::string, std::string>> offered;
                for (const LinkSuggestion& s :
                     index.linkSuggestions(text, source.path, source.project, limit))
                    offered.emplace_back(s.name, s.path);
                ASSERT_EQ(offered, rankedPlainly(index, text, source.path, source.project, limit))
                    << "text \"" << text << "\" from " << source.path << ", limit " << limit;
                ++compared;
            }
    // 4 sources × 53 texts (13 fixed and 40 cut from names) × 4 limits make 848 comparisons. The
    // check fails if the loops are cut down so far that they prove little.
    EXPECT_GT(compared, 800);
    const LinkTargetIndex copy = index;
    EXPECT_EQ(copy.linkSuggestions("pl", sources[1].path, sources[1].project, 50).size(), 50u)
        << "a copy answers from the same prepared pairs";
}

TEST(LinkTarget, TheShortestTextThatReachesTheDocument) {
    // Seen from folder a, the bare name means the Plan.md in that folder, so the one in b needs
    // its folder in front. Without a source neither is nearer and b's still needs it; seen from b
    // it does not.
    const LinkTargetIndex pair = indexOf({{1, "/p/a/Plan.md"}, {2, "/p/b/Plan.md"}, {3, "/p/a/x.md"}});
    const auto suggestions = pair.linkSuggestions("plan", "/p/a/x.md", std::nullopt, 50);
    EXPECT_EQ(markups(suggestions),
              (std::vector<std::string>{"[[Plan]] /p/a/Plan.md", "[[b/Plan|Plan]] /p/b/Plan.md"}));
    EXPECT_EQ(pair.linkTarget("/p/b/Plan.md", std::nullopt, std::nullopt), "b/Plan");
    EXPECT_EQ(pair.linkTarget("/p/b/Plan.md", "/p/b/x.md", std::nullopt), "Plan");

    const LinkTargetIndex single = indexOf({{2, "/p/b/Plan.md"}});
    EXPECT_EQ(single.linkTarget("/p/b/Plan.md", std::nullopt, std::nullopt), "Plan");

    const LinkTargetIndex aliased = indexOf({{2, "/p/b/Plan.md"}, {5, "/p/c/Roadmap.md", {"Plan"}}});
    EXPECT_EQ(aliased.linkTarget("/p/b/Plan.md", std::nullopt, std::nullopt), "b/Plan")
        << "another document's alias makes the bare name ambiguous";

    // Both paths end in "a/Plan", so one folder is not enough and the target grows by another, to
    // "y/a/Plan".
    const LinkTargetIndex deep = indexOf({{1, "/x/a/Plan.md"}, {2, "/y/a/Plan.md"}});
    EXPECT_EQ(deep.linkTarget("/y/a/Plan.md", std::nullopt, std::nullopt), "y/a/Plan");
    EXPECT_EQ(deep.linkTarget("/Plan.md", std::nullopt, std::nullopt), "Plan")
        << "a document the index does not know, directly under the root, gets its name";
}

TEST(LinkTrigger, FindsTheOpenLinkBeforeTheCaret) {
    struct Case {
        std::u16string text;
        std::optional<LinkTrigger::Open> expected;
    };
    // 120 code units, brackets included, is the furthest a link may reach back from the caret; one
    // more "a" gives no result.
    const std::u16string reach = u"[[" + std::u16string(118, u'a');
    // Positions count UTF-16 code units: the emoji takes two, so the brackets after "`code` 😀 "
    // start at 10. A "#", a "|", a closing bracket or a line break, U+2028 included, ends the
    // search for a name, and so does an unclosed backtick before the brackets.
    for (const Case& c : {
             Case{u"see [[Weekly Pl", LinkTrigger::Open{4, "Weekly Pl"}},
             Case{u"[[Plan]] and [[Ot", LinkTrigger::Open{13, "Ot"}},
             Case{u"x [[", LinkTrigger::Open{2, ""}},
             Case{u"`code` 😀 [[计划", LinkTrigger::Open{10, "计划"}},
             Case{u"a\n[[b", LinkTrigger::Open{2, "b"}},
             Case{reach, LinkTrigger::Open{0, std::string(118, 'a')}},
             Case{reach + u"a", std::nullopt},
             Case{u"a [x", std::nullopt},
             Case{u"[", std::nullopt},
             Case{u"[[Plan#He", std::nullopt},
             Case{u"[[Plan|al", std::nullopt},
             Case{u"[[a]b", std::nullopt},
             Case{u"`[[Pl", std::nullopt},
             Case{u"[[Pl\nan", std::nullopt},
             Case{u"[[Pl\u2028an", std::nullopt},
         }) {
        EXPECT_EQ(LinkTrigger::find(c.text, c.text.size()), c.expected) << c.text.size();
    }
    // With the caret at 5 just "[[Pla" is read, so the closing brackets behind it don't count.
    EXPECT_EQ(LinkTrigger::find(u"[[Plan]] x", 5), (LinkTrigger::Open{0, "Pla"})) << "the caret, not the end";
    EXPECT_EQ(LinkTrigger::find(u"[[ab", 5), std::nullopt) << "a caret past the end";
}

} // namespace
} // namespace quillet
