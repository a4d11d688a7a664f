/*
 * Checks what the read side reports about links between documents: outgoing links, backlinks,
 * unlinked mentions, graphs, degrees and the index that turns link text into documents. The tests
 * write through `index`, then read back through `queries`, both from the shared fixture. Links and
 * aliases are taken from each body by the real extractor, so a change in parsing can fail these
 * tests too. Ignoring a document is a separate write made after it was added, and several tests
 * use it to show that the document drops out.
 */
#include "LibraryCore/Links/MetadataExtractor.hpp"
#include "QueriesFixture.hpp"

#include <map>

namespace quillet::testing {
namespace {

class LinkQueriesTest : public QueriesTest {
protected:
    // Adds a document with the links and aliases of its body, as the scanner would.
    std::int64_t addLinked(const std::string& path, const std::string& body, double modifiedAt = 1'000'000) {
        TestDocument sample;
        sample.path = path;
        sample.title = std::filesystem::path(path).stem().string();
        sample.body = body;
        sample.modifiedAt = modifiedAt;
        DocumentUpsert document = upsert(sample);
        document.content->metadata = MetadataExtractor::extract(body, path);
        index.apply({document}, {});
        return index.fingerprint(path)->id;
    }

    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Keeps only the two ends of each edge and sorts, so comparisons do not depend on the order a
    // query returns. Duplicates stay in, so an edge returned twice fails the test.
    static Pairs pairs(const std::vector<LinkEdge>& edges) {
        Pairs result;
        for (const auto& edge : edges)
            result.emplace_back(edge.from, edge.to);
        return sorted(result);
    }
    static Pairs sorted(Pairs values) {
        std::sort(values.begin(), values.end());
        return values;
    }
};

TEST_F(LinkQueriesTest, OutgoingLinksBacklinksAndIncomingTargets) {
    const auto b = addLinked("/lib/B.md", "# B\n");
    const auto a = addLinked(
        "/lib/A.md", "see [[B]] here\n\n  also [[b|the bee]] and [[A]] and [[Missing]]  \n![[B#Part]]\n");
    const auto ignored = addLinked("/lib/C.md", "[[B]]\n");
    index.setIgnored({ignored}, true);

    const auto outgoing = queries.outgoingLinks(a);
    ASSERT_EQ(outgoing.size(), 5u);
    EXPECT_EQ(outgoing[0].target, "B");
    EXPECT_EQ(outgoing[0].line, 1);
    ASSERT_TRUE(outgoing[0].document);
    EXPECT_EQ(outgoing[0].document->id, b);
    const auto missing =
        std::find_if(outgoing.begin(), outgoing.end(), [](auto& l) { return l.target == "Missing"; });
    ASSERT_NE(missing, outgoing.end());
    EXPECT_FALSE(missing->document);
    EXPECT_EQ(outgoing.back().kind, LinkKind::embed);
    EXPECT_EQ(outgoing.back().anchor, "Part");

    // One backlink per link row; the ignored source and the document's own link are left out.
    const auto backlinks = queries.backlinks(b);
    ASSERT_EQ(backlinks.size(), 3u);
    EXPECT_EQ(backlinks[0].source.id, a);
    EXPECT_EQ((std::vector<std::int64_t>{backlinks[0].line, backlinks[1].line, backlinks[2].line}),
              (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(backlinks[1].context, "also [[b|the bee]] and [[A]] and [[Missing]]");
    EXPECT_TRUE(queries.backlinks(a).empty());

    // Link texts to rewrite on a rename include the document's own link to itself.
    const auto incoming = queries.incomingLinkTargets(a);
    EXPECT_EQ(incoming.at(a), (std::set<std::string>{"A"}));
    // Targets keep their letter case but lose label and anchor: [[B]] and ![[B#Part]] both give B
    // and merge in the set, [[b|the bee]] gives b.
    EXPECT_EQ(queries.incomingLinkTargets(b).at(a), (std::set<std::string>{"B", "b"}));
}

TEST_F(LinkQueriesTest, UnlinkedMentionsStopAtTheLimitNewestFirst) {
    const auto target = addLinked("/lib/Quarterly Plan.md", "# Quarterly Plan\n");
    // Each document is newer than the one before, so a limit of 30 keeps m34 down to m5 and cuts
    // m4 to m0.
    for (int i = 0; i < 35; ++i)
        addLinked("/lib/m" + std::to_string(i) + ".md",
                  "notes on the Quarterly Plan for " + std::to_string(i), 1'000'000 + i);
    // The newest of all, so it would head the list if documents that already link to the target
    // were let through.
    const auto linking = addLinked("/lib/linked.md", "[[Quarterly Plan]] and the Quarterly Plan", 2'000'000);

    const auto mentions = queries.unlinkedMentions(target, 30);
    ASSERT_EQ(mentions.size(), 30u);
    EXPECT_EQ(mentions.front().source.title, "m34");
    EXPECT_EQ(mentions.back().source.title, "m5");
    for (const auto& mention : mentions) {
        EXPECT_NE(mention.source.id, linking);
        EXPECT_NE(mention.source.id, target);
    }
    EXPECT_TRUE(queries.unlinkedMentions(target, 0).empty());
    EXPECT_TRUE(queries.unlinkedMentions(99999, 30).empty());
}

TEST_F(LinkQueriesTest, MentionSnippetsAndNames) {
    const auto quoted = addLinked("/lib/say.md", "x");
    // The title comes from the heading; it holds double quotes, which stay inside one phrase.
    index.apply({[&] {
                    // Applying the same path again updates the document in place, so the id in
                    // `quoted` still names it below.
                    TestDocument sample{"/lib/say.md", "Say \"Hi\" now", "x"};
                    return upsert(sample);
                }()},
                {});
    // Between these letters and the name stand 12 characters (" text", the line break, "about "),
    // so 18 of the 40 fit into the 30 before the name.
    const std::string before(40, 'a');
    addLinked("/lib/one.md", before + " text\nabout Say \"Hi\" now\n\nand more after it");
    addLinked("/lib/two.md", "start of body, then say \"hi\" NOW in lower case");

    auto mentions = queries.unlinkedMentions(quoted, 30);
    std::map<std::string, std::string> snippets;
    for (const auto& mention : mentions)
        snippets[mention.source.title] = mention.snippet;
    ASSERT_EQ(snippets.size(), 2u);
    // 30 characters before the name, 100 in all, line breaks become single spaces.
    EXPECT_EQ(snippets["one"], std::string(18, 'a') + " text about Say \"Hi\" now and more after it");
    // The full-text match ignores case, the position search does not: the body's start.
    EXPECT_EQ(snippets["two"], "start of body, then say \"hi\" NOW in lower case");

    // Names shorter than three characters never search.
    const auto tiny = addLinked("/lib/ab.md", "# ab\n");
    addLinked("/lib/three.md", "ab ab ab");
    EXPECT_TRUE(queries.unlinkedMentions(tiny, 30).empty());
}

TEST_F(LinkQueriesTest, LocalGraphsGrowByLevelsUpToTheLimit) {
    const auto c = addLinked("/lib/C.md", "[[D]]\n");
    const auto b = addLinked("/lib/B.md", "[[C]] [[A]]\n");
    const auto a = addLinked("/lib/A.md", "[[B]]\n[[B]]\n[[B]] [[C]] [[Hidden]]\n");
    const auto d = addLinked("/lib/D.md", "");
    const auto hidden = addLinked("/lib/Hidden.md", "[[A]]");
    index.setIgnored({hidden}, true);

    auto [nodes1, edges1] = queries.localGraph(a, 0, 120); // depth 0 reads as 1
    EXPECT_EQ(nodes1.size(), 3u);
    // A→B three times is one edge, B→A another; B→C is between two neighbours: not found yet.
    EXPECT_EQ(pairs(edges1), sorted({{a, b}, {a, c}, {b, a}}));

    auto [nodes2, edges2] = queries.localGraph(a, 2, 120);
    EXPECT_EQ(nodes2.size(), 4u); // D joins through C
    EXPECT_EQ(pairs(edges2), sorted({{a, b}, {a, c}, {b, a}, {b, c}, {c, d}}));

    // The limit counts the starting document too. With 1 no neighbour fits, and an edge goes when
    // one of its ends is missing.
    auto [alone, none] = queries.localGraph(a, 2, 1);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].id, a);
    EXPECT_TRUE(none.empty());

    // A degree counts distinct neighbours, not links: A and B link to each other four times in
    // all, which adds one to each. C has A, B and D. An unknown id gets no entry, not a zero.
    const auto degrees = queries.linkDegrees({a, b, c, d, 424242});
    EXPECT_EQ(degrees.at(a), 2); // B and C; the ignored document does not count
    EXPECT_EQ(degrees.at(b), 2);
    EXPECT_EQ(degrees.at(c), 3);
    EXPECT_EQ(degrees.count(424242), 0u);
    EXPECT_TRUE(queries.linkDegrees({}).empty());

    const LinkGraph graph = queries.libraryGraph(LibraryQueries::Orphans::omitted, 2);
    EXPECT_EQ(graph.nodes.size(), 2u);
    EXPECT_EQ(graph.nodes[0].id, c); // degree 3 first
    EXPECT_EQ(graph.omitted, 2);
    EXPECT_EQ(queries.libraryGraph(LibraryQueries::Orphans::included, 100).nodes.size(), 4u);
}

TEST_F(LinkQueriesTest, TheTargetIndexHoldsFileNamesAndAliasesOfVisibleDocuments) {
    const auto first = addLinked("/lib/one/Plan.md", "---\naliases: [Roadmap]\n---\n");
    const auto second = addLinked("/lib/two/Plan.md", "");
    const auto hidden = addLinked("/lib/Secret.md", "---\naliases: [Hidden Name]\n---\n");
    index.setIgnored({hidden}, true);

    const LinkTargetIndex targets = queries.linkTargetIndex();
    EXPECT_EQ(targets.names, (std::vector<std::string>{"Plan", "Roadmap"}));
    // Keys are lower case while names keep their spelling; the two Plan files share one key and
    // one name.
    ASSERT_EQ(targets.byKey.at("plan").size(), 2u);
    EXPECT_EQ(targets.byKey.at("roadmap").at(0).id, first);
    EXPECT_EQ(targets.byKey.count("secret"), 0u);
    EXPECT_EQ(targets.byKey.count("hidden name"), 0u);

    WikiLink link;
    link.target = "Plan";
    // Both Plan files match, and the one in the linking document's folder wins. Notes.md was never
    // added, so its path alone decides.
    EXPECT_EQ(targets.resolve(link, "/lib/two/Notes.md", std::nullopt)->id, second);
}

} // namespace
} // namespace quillet::testing
