#include "LibraryCore/Links/LinkKey.hpp"
#include "LibraryCore/Links/LinkTrigger.hpp"
#include "LibraryCore/Queries/LinkTargetIndex.hpp"

#include <gtest/gtest.h>

namespace quillet {
namespace {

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
        if (d.tier == DocumentTier::ignored) continue;
        byKey[LinkKey::forFile(d.path)].push_back({d.id, d.path, d.project, d.tier, true});
        const std::string file = d.path.substr(d.path.rfind('/') + 1);
        names.push_back(file.substr(0, file.rfind('.')));
    }
    for (const Document& d : documents)
        for (const std::string& alias : d.aliases) {
            byKey[LinkKey::normalize(alias)].push_back({d.id, d.path, d.project, d.tier, false});
            names.push_back(alias);
        }
    return LinkTargetIndex(std::move(byKey), LinkTargetIndex::sortedNames(std::move(names)));
}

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
    EXPECT_EQ(markups(index.linkSuggestions("pla", "/p/a/x.md", std::nullopt, 50)),
              (std::vector<std::string>{
                  "[[Plan]] /p/Plan.md",
                  "[[archive/Plan|Plan]] /p/archive/Plan.md",
                  "[[Plans]] /p/Plans.md",
                  "[[Planner]] /p/Planner.md",
                  "[[Weekly Plan]] /p/a/Weekly Plan.md",
              }))
        << "a name starting with the text beats one containing it, even in the linking folder";
    EXPECT_EQ(markups(index.linkSuggestions(" W", "/p/a/x.md", std::nullopt, 50)),
              (std::vector<std::string>{"[[Weekly Plan|WP]] /p/a/Weekly Plan.md",
                                        "[[Weekly Plan]] /p/a/Weekly Plan.md"}))
        << "a document is listed under its alias and under its file name";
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
    for (const auto& suggestion : index.linkSuggestions("plan", "/p/doc.md", std::string("/p"), 50))
        paths.push_back(suggestion.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/p/x/y/Plan.md", "/r/Plan.md", "/q/Plan.md"}));
}

TEST(LinkTarget, TheShortestTextThatReachesTheDocument) {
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
    const std::u16string reach = u"[[" + std::u16string(118, u'a');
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
    EXPECT_EQ(LinkTrigger::find(u"[[Plan]] x", 5), (LinkTrigger::Open{0, "Pla"})) << "the caret, not the end";
    EXPECT_EQ(LinkTrigger::find(u"[[ab", 5), std::nullopt) << "a caret past the end";
}

} // namespace
} // namespace quillet
