// The inline forms of a full render: wiki links in their four states, tags, footnote marks,
// highlight marks, what a link's text may hold, links and images through the URL resolver,
// image embeds with their size aliases and search folders, inline note embeds, inline code,
// line breaks and escaping.
#include "MarkdownRendering/HTMLBuilder.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillet {
namespace {

// The inner HTML of a one-paragraph document.
std::string inlines(const std::string& markdown, const RenderOptions& options = RenderOptions()) {
    std::string html = MarkdownRenderer::render(markdown, options).html;
    const std::string open = "<p data-line=\"1\">", close = "</p>\n";
    // Anything that does not open as the expected paragraph, such as a heading or a list, comes
    // back whole, so a failed comparison shows the complete HTML. The opening has 17 characters
    // and the closing 5, so the length test asks for at least 22 and keeps the unsigned
    // subtraction below from wrapping around.
    if (html.rfind(open, 0) != 0 || html.size() < open.size() + close.size()) return html;
    return html.substr(open.size(), html.size() - open.size() - close.size());
}

RenderOptions resolving(std::optional<std::string> url) {
    RenderOptions options;
    // The lambda holds its own copy of the address, because it runs after this function's
    // parameter is gone. It ignores the link it is given, so every note it is asked about gets the
    // same answer.
    options.resolveWikiLink = [url](const WikiLink&) { return url; };
    return options;
}

TEST(InlineRendering, WikiLinks) {
    // Having no callback and having one that finds nothing are different states: for the same link
    // the first gives a plain span, the second an unresolved anchor.
    const RenderOptions none;
    const RenderOptions found = resolving("file:///notes/Note.md");
    const RenderOptions missing = resolving(std::nullopt);
    RenderOptions offered = missing;
    // The address is returned with the raw ampersand of "A & B", while the expected href holds it
    // as an entity. Escaping is therefore the renderer's job, and a callback that escaped as well
    // would have its text escaped twice.
    offered.newNoteLink = [](const WikiLink& link) { return "quillet://new?title=" + link.target; };
    const char* unresolvedTitle = "title=\"还没有这篇笔记，点击创建\"";
    struct Case {
        const char* markdown;
        const RenderOptions& options;
        // A string rather than a literal, because two rows are joined at run time around the
        // shared title attribute.
        std::string html;
        const char* fault;
    } cases[] = {
        {"see [[Note]]", none, "see <span class=\"wikilink\">Note</span>", "no resolver: not a link"},
        {"see [[Note]]", found, "see <a class=\"wikilink\" href=\"file:///notes/Note.md\">Note</a>",
         "resolved"},
        {"[[Note]]", missing,
         std::string("<a class=\"wikilink unresolved\" href=\"#\" ") + unresolvedTitle + ">Note</a>",
         "note does not exist"},
        {"[[A & B]]", offered,
         std::string("<a class=\"wikilink unresolved\" href=\"quillet://new?title=A &amp; B\" ") +
             unresolvedTitle + ">A &amp; B</a>",
         "offered as a new note, escaped"},
        {"[[Note|the note]]", found, "<a class=\"wikilink\" href=\"file:///notes/Note.md\">the note</a>",
         "alias"},
        {"[[Note#Getting Started]]", found,
         "<a class=\"wikilink\" href=\"file:///notes/Note.md#getting-started\">Note › Getting Started</a>",
         "heading fragment"},
        {"[[Note#开始 使用]]", found,
         "<a class=\"wikilink\" href=\"file:///notes/Note.md#%E5%BC%80%E5%A7%8B-%E4%BD%BF%E7%94%A8\">"
         "Note › 开始 使用</a>",
         "a Chinese heading's fragment is percent-encoded"},
        {"[[Note#^abc]]", found,
         "<a class=\"wikilink\" href=\"file:///notes/Note.md#%5Eabc\">Note › ^abc</a>", "block fragment"},
        {"[[#Intro]]", missing, "<a class=\"wikilink\" href=\"#intro\">Intro</a>",
         "same note: resolver not asked"},
        {"[[#^abc]]", missing, "<a class=\"wikilink\" href=\"#^abc\">^abc</a>", "same note, block"},
        {"[[Note#tag https://a.b]]", none, "<span class=\"wikilink\">Note › tag https://a.b</span>",
         "a tag or address inside a wiki link is not one of its own"},
        {"[x [[Note]]](https://a.b)", found, "<a href=\"https://a.b\">x [[Note]]</a>",
         "no wiki link inside a link"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlines(c.markdown, c.options), c.html) << c.fault;

    int asked = 0;
    RenderOptions counting;
    // The counter is captured by reference and so has to outlive these options. The HTML of the
    // render below is dropped; only the number of calls matters.
    counting.resolveWikiLink = [&asked](const WikiLink&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    };
    inlines("[[#Intro]] [[#^x]]", counting);
    EXPECT_EQ(asked, 0) << "links into the same note never ask";
}

TEST(InlineRendering, TagsFootnotesAndHighlights) {
    RenderOptions tagged;
    tagged.tagLink = [](const std::string& name) { return "quillet://tag/" + name; };
    struct Case {
        const char* markdown;
        // Many rows bind this reference to a temporary written in the table. That works because
        // brace initialization of an aggregate extends the temporary's life to that of the array.
        // If the struct gained a constructor, the temporaries would die at the end of the
        // initialization and the loop would read dangling references.
        const RenderOptions& options;
        const char* html;
        const char* fault;
    } cases[] = {
        {"a #tag/sub", RenderOptions(), "a <span class=\"tag\">#tag/sub</span>", "no tag callback: a span"},
        {"a #项目 b", tagged, "a <a class=\"tag\" href=\"quillet://tag/项目\">#项目</a> b",
         "tag link without \"#\""},
        {"[#tag https://a.b](https://c.d)", tagged, "<a href=\"https://c.d\">#tag https://a.b</a>",
         "tag and address inside a link's text are plain"},
        {"x[^1] and more", RenderOptions(), "x<sup class=\"footnote-ref\">1</sup> and more", "reference"},
        {"[^note]: the text", RenderOptions(), "<sup class=\"footnote-def\">note</sup>the text",
         "definition"},
        {"[^a b]: kept", RenderOptions(), "[^a b]: kept", "a label the grammar refuses keeps its bracket"},
        {"==a *b* c==", RenderOptions(), "<mark>a <em>b</em> c</mark>", "highlight across an emphasis"},
        {"a == b", RenderOptions(), "a == b", "not a pair"},
        {"[==x==](https://a.b)", RenderOptions(), "<a href=\"https://a.b\"><mark>x</mark></a>",
         "highlight inside a link's text"},
        {"1 < 2 & \"q\"", RenderOptions(), "1 &lt; 2 &amp; \"q\"", "text escaped, quotes kept"},
        {"see https://a.b/c?d=1&e=2.", RenderOptions(),
         "see <a href=\"https://a.b/c?d=1&amp;e=2\">https://a.b/c?d=1&amp;e=2</a>.", "bare address"},
    };
    // A row that differs does not stop the loop, so one run reports all the broken forms, each
    // with its reason.
    for (const auto& c : cases)
        EXPECT_EQ(inlines(c.markdown, c.options), c.html) << c.fault;
}

TEST(InlineRendering, LinksAndImagesThroughTheResolver) {
    const RenderOptions document(std::string("file:///notes/a.md"), false);
    const RenderOptions otherDocument(std::string("file:///other/z.md"), false);
    struct Case {
        const char* markdown;
        const RenderOptions& options;
        const char* html;
        const char* fault;
    } cases[] = {
        {"[go #tag](javascript:alert(1))", RenderOptions(), "go <span class=\"tag\">#tag</span>",
         "refused address: text without anchor, tags still recognised"},
        {"[t](https://a.b \"\")", RenderOptions(), "<a href=\"https://a.b\">t</a>",
         "empty title: no attribute"},
        {"[t](https://a.b \"A \\\"q\\\"\")", RenderOptions(),
         "<a href=\"https://a.b\" title=\"A &quot;q&quot;\">t</a>", "title escaped with quotes"},
        {"[t](b.md#x)", document, "<a href=\"file:///notes/b.md#x\">t</a>",
         "relative link beside the document"},
        {"[t](b.md#x)", otherDocument, "<a href=\"file:///other/b.md#x\">t</a>",
         "the next document's links go beside that one"},
        {"![a *b*](javascript:x)", RenderOptions(), "a b", "refused image: its plain alternative text"},
        {"![pic](p.png \"T\")", document,
         "<img src=\"file:///notes/p.png\" alt=\"pic\" title=\"T\" loading=\"lazy\">", "image"},
        {"`a <b>`  \nnext", RenderOptions(), "<code>a &lt;b&gt;</code><br>\nnext", "code and hard break"},
        {"a\nb", RenderOptions(), "a\nb", "soft break"},
        {"a <u>b</u> <span onclick=\"x\">c</span>", RenderOptions(), "a <u>b</u> <span>c</span>",
         "inline HTML sanitized"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(inlines(c.markdown, c.options), c.html) << c.fault;
}

TEST(InlineRendering, ImageEmbeds) {
    testing::TemporaryDirectory folder;
    // The files set up a search order. The document will sit in notes, so beside.png is next to
    // it, attached.png is one folder down, and up.png is in a folder next to notes. The name
    // both.png exists in two places, and the copy beside the document has to win.
    folder.write("notes/beside.png", "x");
    folder.write("notes/attachments/attached.png", "x");
    folder.write("notes/attachments/both.png", "x");
    folder.write("notes/both.png", "x");
    folder.write("assets/up.png", "x");
    // The document itself is not written to disk; its address only says where the search starts.
    // The callback needs its stated return type, because its two returns have different types and
    // the compiler could not deduce one.
    RenderOptions options(FileURL::fromPath(folder.string() + "/notes/doc.md").absoluteString(), false,
                          [](const std::string& url) -> std::optional<std::string> {
                              if (url.find("refused") != std::string::npos) return std::nullopt;
                              // Keeps just the part after the last slash, so the expected HTML
                              // does not depend on the temporary folder's path: an address ending
                              // in /notes/beside.png becomes asset:beside.png. Without a slash,
                              // npos plus one wraps to zero and the whole address is kept.
                              return "asset:" + url.substr(url.rfind('/') + 1);
                          });
    // Built through FileURL like the addresses under test, so both sides encode the temporary path
    // in the same way.
    const std::string notes = FileURL::fromPath(folder.string() + "/notes").absoluteString();
    struct Case {
        const char* target;
        std::optional<std::string> file; // the URL the embed found
    } found[] = {
        {"beside.png", notes + "/beside.png"},
        {"attached.png", notes + "/attachments/attached.png"},
        {"both.png", notes + "/both.png"},
        {"up.png", FileURL::fromPath(folder.string() + "/assets/up.png").absoluteString()},
        {"nowhere.png", notes + "/nowhere.png"},
        {"sub/../beside.png", notes + "/beside.png"},
        {"/abs/pic.png", std::string("file:///abs/pic.png")},
    };
    HTMLBuilder builder;
    // The builder shares a constant copy, which leaves the local options free for the full renders
    // further down.
    builder.options = std::make_shared<const RenderOptions>(options);
    for (const auto& c : found) {
        // This asks for the file's address before the callback has rewritten it, which is why the
        // table expects file addresses although the options would turn them into asset ones. A
        // name found nowhere still yields an address, beside the document.
        std::optional<FileURL> url = builder.imageURL(c.target);
        // Comparing optionals lets an empty result fail as a plain mismatch instead of being
        // dereferenced.
        EXPECT_EQ(url ? std::optional(url->absoluteString()) : std::nullopt, c.file) << c.target;
    }

    // An alias counts as a size only as a number or as two numbers joined by x. Others, such as
    // small or the incomplete 300x, add no attribute, and the alternative text stays the file name
    // in every row that shows a picture.
    struct Render {
        const char* markdown;
        const char* html;
    } renders[] = {
        {"![[beside.png|300]]",
         "<img src=\"asset:beside.png\" alt=\"beside.png\" width=\"300\" loading=\"lazy\">"},
        {"![[beside.png|300x200]]",
         "<img src=\"asset:beside.png\" alt=\"beside.png\" width=\"300\" height=\"200\" loading=\"lazy\">"},
        {"![[beside.png|small]]", "<img src=\"asset:beside.png\" alt=\"beside.png\" loading=\"lazy\">"},
        {"![[beside.png|300x]]", "<img src=\"asset:beside.png\" alt=\"beside.png\" loading=\"lazy\">"},
        {"![[beside.png|３００]]",
         "<img src=\"asset:beside.png\" alt=\"beside.png\" width=\"３００\" loading=\"lazy\">"},
        {"![[SHOT.PNG]]", "<img src=\"asset:SHOT.PNG\" alt=\"SHOT.PNG\" loading=\"lazy\">"},
        {"![[refused.png]]", "<span class=\"embed-missing\">refused.png</span>"},
    };
    for (const auto& r : renders)
        EXPECT_EQ(inlines(r.markdown, options), r.html) << r.markdown;

    // The extension of the last path component decides, in either letter case: dir.png/e.svg
    // counts because of its svg ending.
    for (const char* name : {"a.png", "b.JPEG", "c.heic", "d.avif", "dir.png/e.svg"})
        EXPECT_TRUE(HTMLBuilder::isImage(name)) << name;
    // An image extension on a folder does not count, and neither does a bare png without a dot.
    for (const char* name : {"note", "note.md", "a.png/note", "png"})
        EXPECT_FALSE(HTMLBuilder::isImage(name)) << name;
}

// Vaults come from file systems that ignore letter case: "Attachments" is the attachments
// folder there, and "engelbart.JPG" names Engelbart.jpg.
TEST(InlineRendering, ImageEmbedsIgnoreLetterCaseAndPreferTheExactName) {
    testing::TemporaryDirectory folder;
    folder.write("vault/notes/doc.md", "");
    folder.write("vault/notes/Attachments/Engelbart.jpg", "x");
    // This folder, the lower-case one and the upper-case one below are separate only on a file
    // system that tells letter cases apart.
    folder.write("vault/notes/Attachments/both.png", "x");
    folder.write("vault/notes/attachments/both.png", "x");
    // Gives the exactly named folder a file with the right stem but another extension, so the
    // search has to go on to the upper-case folder for the picture.
    folder.write("vault/notes/attachments/only-upper.txt", "x");
    folder.write("vault/notes/ATTACHMENTS/Only-Upper.png", "x");
    folder.write("vault/notes/Images/Sub/Pic.PNG", "x");
    // Cover.png beside the document competes with an exactly spelled cover.png in attachments. The
    // place is weighed before the spelling, so this one wins.
    folder.write("vault/notes/Cover.png", "x");
    folder.write("vault/notes/attachments/cover.png", "x");
    folder.write("vault/Assets/up.png", "x");
    const std::string notes = folder.string() + "/vault/notes";
    RenderOptions options(FileURL::fromPath(notes + "/doc.md").absoluteString(), false);
    HTMLBuilder builder;
    builder.options = std::make_shared<const RenderOptions>(options);
    struct Case {
        const char* target;
        std::string path; // of the file the embed shows
        const char* fault;
    } cases[] = {
        {"Engelbart.jpg", notes + "/Attachments/Engelbart.jpg", "a folder named with a capital"},
        {"engelbart.JPG", notes + "/Attachments/Engelbart.jpg", "the file name in another case"},
        {"both.png", notes + "/attachments/both.png", "the exactly named folder wins"},
        {"only-upper.png", notes + "/ATTACHMENTS/Only-Upper.png",
         "a folder of the exact name without the file does not hide another one"},
        {"sub/pic.png", notes + "/Images/Sub/Pic.PNG", "every component below the folder"},
        {"cover.png", notes + "/Cover.png",
         "another case beside the document comes before the exact name in a later folder"},
        {"up.png", folder.string() + "/vault/Assets/up.png", "a folder beside the document's folder"},
        {"nowhere.png", notes + "/nowhere.png", "found nowhere: beside the document"},
    };
    for (const auto& c : cases) {
        std::optional<FileURL> url = builder.imageURL(c.target);
        // Stops the test at a missing address, since the next line dereferences it.
        ASSERT_TRUE(url) << c.target;
        EXPECT_EQ(url->absoluteString(), FileURL::fromPath(c.path).absoluteString()) << c.fault;
    }
    // One complete render shows that the address found by the builder reaches the HTML. The source
    // takes the spelling on disk, while the alternative text keeps what the note wrote. No
    // callback is set here, so the file address appears unchanged.
    EXPECT_EQ(inlines("![[Engelbart.jpg]]", options),
              "<img src=\"" + FileURL::fromPath(notes + "/Attachments/Engelbart.jpg").absoluteString() +
                  "\" alt=\"Engelbart.jpg\" loading=\"lazy\">");
}

// A render reads each searched folder once and keeps it for the pictures after the first:
// every picture of a long page, in each folder and letter case, must still be found, and the
// pictures must not take one another's files.
TEST(InlineRendering, EveryImageOfALongPageIsFound) {
    testing::TemporaryDirectory folder;
    folder.write("vault/notes/doc.md", "");
    const std::string notes = folder.string() + "/vault/notes";
    std::string markdown;
    std::vector<std::string> expected;
    // Twelve rounds of four pictures make 48 embeds, and the missing one after the loop makes 49.
    // In each round two file names differ from their target in letter case and two match exactly.
    for (int i = 1; i <= 12; ++i) {
        const std::string n = std::to_string(i);
        const struct {
            std::string onDisk; // below the vault
            std::string target;
        } pictures[] = {
            {"notes/Attachments/Shot-" + n + ".PNG", "shot-" + n + ".png"},
            {"notes/assets/fig-" + n + ".png", "fig-" + n + ".png"},
            {"notes/Photo-" + n + ".JPG", "photo-" + n + ".jpg"},
            {"Assets/up-" + n + ".png", "up-" + n + ".png"},
        };
        for (const auto& picture : pictures) {
            folder.write("vault/" + picture.onDisk, "x");
            // The blank line puts each embed in a paragraph of its own.
            markdown += "![[" + picture.target + "]]\n\n";
            expected.push_back(folder.string() + "/vault/" + picture.onDisk);
        }
    }
    markdown += "![[nowhere.png]]\n";
    expected.push_back(notes + "/nowhere.png");
    const RenderOptions options(FileURL::fromPath(notes + "/doc.md").absoluteString(), false);
    // All files are on disk before this single render starts. Rendering the pictures one by one
    // would not exercise folder listings that are kept between them.
    const std::string html = MarkdownRenderer::render(markdown, options).html;
    std::size_t images = 0;
    for (std::size_t at = html.find("<img "); at != std::string::npos; at = html.find("<img ", at + 1))
        ++images;
    // The count and the search below work together: with 49 images and 49 different addresses that
    // must each occur, no address can stand in for another.
    EXPECT_EQ(images, expected.size());
    for (const std::string& path : expected) {
        EXPECT_NE(html.find("src=\"" + FileURL::fromPath(path).absoluteString() + "\""), std::string::npos)
            << path;
    }
}

TEST(InlineRendering, NoteEmbedsInText) {
    // The resolver supplies the address without a fragment; the heading Part is added as #part.
    EXPECT_EQ(inlines("see ![[Note#Part]]", resolving("file:///notes/Note.md")),
              "see <a class=\"wikilink embed-link\" href=\"file:///notes/Note.md#part\">↳ Note › Part</a>");
    // Without a resolver the embed is marked unresolved, whereas a plain wiki link in the same
    // state is a span without that class.
    EXPECT_EQ(inlines("see ![[Note#Part]]"), "see <span class=\"wikilink unresolved\">↳ Note › Part</span>");
    int loads = 0;
    RenderOptions loading = resolving("file:///notes/Note.md");
    // Returns a usable text, so a call would succeed quietly and only the counter would reveal it.
    loading.loadNote = [&loads](const std::string&) -> std::optional<std::string> {
        ++loads;
        return "text";
    };
    inlines("see ![[Note]]", loading);
    EXPECT_EQ(loads, 0) << "an embed inside text never loads its note";
}

} // namespace
} // namespace quillet
