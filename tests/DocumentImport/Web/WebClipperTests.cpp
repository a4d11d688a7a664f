// The clip pipeline end to end against sites served on 127.0.0.1 (the test host names and a
// code-hosting site's real names routed there), with a fake renderer where a case needs one:
// articles, front matter, title rules, image localisation within its limits, the error
// sentences, and office downloads in their temporary folder.
#include "DocumentImport/MarkdownWriter.hpp"
#include "DocumentImport/Web/WebClipper.hpp"
#include "DocumentImport/Word/WordFixtures.hpp"
#include "Platform/SHA256.hpp"
#include "Platform/Unicode.hpp"
#include "Support/LocalWebSites.hpp"
#include "Support/ScopedVariable.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

using namespace quillet;
using quillet::testing::LocalWebSites;
using quillet::testing::ScopedVariable;
using quillet::testing::TemporaryDirectory;

namespace {

// This instant is less than an hour past midnight UTC, so zones further west still have the
// previous day. Expected "clipped" values therefore call dayText instead of spelling out a day.
const auto fixedNow = std::chrono::system_clock::from_time_t(1'709'600'000); // 2024-03-05 UTC

// The number makes each paragraph's text different, and the four repeats make it long enough to
// stand out as article text. The same n gives the same string, so a test can search for it later.
std::string longParagraph(int n) {
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += "第" + std::to_string(n) +
                "段正文，园子里的花开得正好，阳光从树叶之间洒下来，小路两边是新长出的草，"
                "走在里面的人都放慢了脚步，慢慢地看，慢慢地走。";
    return text;
}

// A page with navigation, a sidebar and comments around an article holding the given images.
std::string articlePage(const std::vector<std::string>& images, const std::string& extraHead = "") {
    std::string article = "<h1>春天的花园</h1>";
    // There are at least three paragraphs even with fewer images, and image i goes into paragraph
    // i. One image gives three paragraphs with the image in the first; ten images give ten
    // paragraphs.
    for (std::size_t i = 0; i < std::max<std::size_t>(images.size(), 3); ++i) {
        article += "<p>" + longParagraph(static_cast<int>(i + 1));
        if (i < images.size())
            article += "<img src=\"" + images[i] + "\" alt=\"图片" + std::to_string(i + 1) + "\">";
        article += "</p>";
    }
    // The title element carries the site name as a suffix while the h1 does not, so a clip has to
    // end up with the bare title. The publication day is written in Chinese form to check that it
    // is converted to digits and hyphens.
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>春天的花园 - 测试站</title>"
           "<meta property=\"og:site_name\" content=\"测试站\"><meta name=\"author\" content=\"张三\">"
           "<meta property=\"article:published_time\" content=\"2024年3月5日\">" +
           extraHead +
           "</head><body><nav class=\"nav\"><a href=\"/\">首页</a> <a href=\"/a\">栏目</a></nav>"
           "<div class=\"sidebar\"><p>侧栏推荐：热门文章列表，别的栏目。</p></div><article>" +
           article +
           "</article><div id=\"comments\" "
           "class=\"comments\"><p>网友评论：写得真好，我也想去看看，谢谢分享。</p>"
           "</div></body></html>";
}

// Only the leading signature is real; the rest is zero padding, so these bytes pass as an image by
// their start but hold no picture. The size never drops below the signature length.
std::string imageBytes(const std::string& extension, std::size_t size = 64) {
    std::string head =
        extension == "png" ? std::string("\x89PNG\r\n\x1a\n", 8) : std::string("\xFF\xD8\xFF\xE0", 4);
    head.resize(std::max(size, head.size()), '\0');
    return head;
}

// Built once and reused by each response, since it is as large as a single image may be.
const std::string& bigImage() {
    static const std::string bytes = imageBytes("png", static_cast<std::size_t>(WebFetcher::imageLimit));
    return bytes;
}

// The smallest Word file the tests need: a package with one part holding one paragraph.
std::string wordPackage(const std::string& text) {
    using namespace quillet::testing;
    return package({{"word/document.xml", body(wp(wr(text)))}});
}

// The carriage return, the run of spaces and the trailing spaces are deliberate: the tests check
// which of them survive in the kept text and which are collapsed in the title.
std::string rawMarkdown() {
    return "# 使用   说明  \r\n\n## 第二级\n\n按步骤安装。\n";
}

// All test hosts reach this one server, so a handler answers for whichever host was asked unless
// it looks at the Host header itself.
void routes(httplib::Server& server, const std::string&) {
    server.Get("/article", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(articlePage({"/img/1.jpg", "/img/2.png", "/img/3.jpg"}),
                             "text/html; charset=utf-8");
    });
    server.Get(R"(/gallery/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // N images, of which the first F answer 404 (spread through the page: every third).
        const int count = std::stoi(request.matches[1]), failing = std::stoi(request.matches[2]);
        std::vector<std::string> images;
        for (int i = 1, failed = 0; i <= count; ++i) {
            // Failures fall on images 1, 4, 7 and so on until the wanted number is reached. For
            // /gallery/10/3 that is 1, 4 and 7, while 10 succeeds because three have already
            // failed.
            const bool fails = failed < failing && i % 3 == 1;
            failed += fails;
            // No handler serves /missing/, so the server answers 404. Odd numbers are .jpg and
            // even ones .png, which the expected asset names depend on.
            images.push_back(fails ? "/missing/" + std::to_string(i) + ".png"
                                   : "/img/" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"));
        }
        response.set_content(articlePage(images), "text/html; charset=utf-8");
    });
    server.Get("/repeated", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(articlePage({"/img/9.png", "/img/9.png", "/img/9.png"}), "text/html");
    });
    server.Get("/error-image", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(articlePage({"/img/1.png", "/soft-error.png"}), "text/html");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
        std::vector<std::string> images;
        for (int i = 1; i <= 6; ++i)
            images.push_back("/big/" + std::to_string(i) + ".png");
        response.set_content(articlePage(images), "text/html");
    });
    server.Get(R"(/img/(\d+)\.(jpg|png))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(imageBytes(request.matches[2]), "image/" + request.matches[2].str());
    });
    server.Get(R"(/big/(\d+)\.png)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(bigImage(), "image/png");
    });
    // An error page sent with a success status under an image name: neither the status nor the
    // address shows that this is not a picture.
    server.Get("/soft-error.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><h1>出错了</h1><p>图片不存在</p></body></html>", "text/html");
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("nope", "text/plain");
    });
    // Both addresses get the same page without text, so a different error sentence for the two can
    // only come from the address.
    server.Get(R"(/(passport/login|empty))", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><div id=app></div></body></html>", "text/html");
    });
    // The page holds exactly as many characters as the link asks for, which lets a test choose how
    // short it is.
    server.Get(R"(/short/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        std::string text;
        for (int i = 0; i < std::stoi(request.matches[1]); ++i)
            text += "字";
        response.set_content("<html><body><p>" + text + "</p></body></html>", "text/html; charset=utf-8");
    });
    // The content type is the generic one, so PDF has to be recognised from the address or from
    // the first bytes.
    server.Get("/report.pdf", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("%PDF-1.7 body", "application/octet-stream");
    });
    // At 11 MiB this is smaller than an accepted image, so the refusal shows that pages have a
    // lower size limit of their own.
    server.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(11 * 1024 * 1024, 'x'), "text/html");
    });
    server.Get(R"(/notes/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(rawMarkdown(), "text/markdown; charset=utf-8");
    });
    // Text without a heading line, so the title has to come from the link.
    server.Get(R"(/t/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("没有标题行的一段文字。", "text/plain; charset=utf-8");
    });
    // Each name below /files/ returns the same document, so differences between the resulting
    // titles come from the link alone.
    server.Get(R"(/files/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(wordPackage("下载来的文档正文"),
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    });
    // The code-hosting site: its file pages must never be fetched; the raw-content host answers.
    server.Get(R"(/owner/repo/.*)", [](const httplib::Request& request, httplib::Response& response) {
        // Both code-hosting names lead to this server, and the Host header is what tells the
        // raw-content request from a request for the file page.
        if (request.get_header_value("Host") == "raw.githubusercontent.com")
            response.set_content(rawMarkdown(), "text/plain; charset=utf-8");
        else
            response.set_content(articlePage({}), "text/html");
    });
}

// The tests share one running server and one fetcher session. The server's request log therefore
// spans the whole suite, and a test that counts requests has to compare with an earlier count or
// use a path no other test asks for.
class WebClipperTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, and must come before fetcher(), which reads
    // the connection settings and the certificate authority from sites.
    static void SetUpTestSuite() {
        sites = new LocalWebSites(&routes, {"github.com", "raw.githubusercontent.com"});
    }
    static void TearDownTestSuite() {
        delete sites;
        sites = nullptr;
    }

    static WebFetcher fetcher() {
        // Made on the first call and then shared by each WebFetcher returned here. The session
        // sends the test's host names to the local server and accepts its certificate authority.
        static const std::shared_ptr<WebFetcher::Session> session = [] {
            WebFetcher::SessionOptions options;
            options.connectTo = sites->connectTo();
            options.certificateAuthority = sites->certificateAuthority();
            return WebFetcher::makeSession(options);
        }();
        return WebFetcher(session);
    }

    // The link must parse, as the result is dereferenced unchecked. An empty render means that no
    // renderer is available, so refusals and empty pages show up as errors.
    static WebClip clip(std::string_view link, const WebClipper::Render& render = {}) {
        return WebClipper::clip(*Url::parse(link), fetcher(), render, fixedNow);
    }

    // The clip's error sentence, or "(clipped)".
    static std::string outcome(std::string_view link, const WebClipper::Render& render = {}) {
        // Only an ImportError becomes a sentence. Another kind of exception passes through and
        // fails the test, so it cannot be mistaken for an expected refusal.
        try {
            clip(link, render);
            return "(clipped)";
        } catch (const ImportError& error) {
            return error.errorDescription();
        }
    }

    // Counts over the whole log, including requests made by earlier tests, and by prefix: "/img/"
    // covers each image below it.
    static std::size_t requestsFor(std::string_view prefix) {
        std::size_t count = 0;
        for (const LocalWebSites::Seen& seen : sites->seen())
            count += seen.path.starts_with(prefix);
        return count;
    }

    static std::vector<std::string> assetNames(const ImportedDocument& document) {
        std::vector<std::string> names;
        for (const ImportAsset& asset : document.assets)
            names.push_back(asset.name);
        return names;
    }

    // Walks the inlines of the document and tags each image "asset" or "url", so one list shows
    // both the order of the images and which of them became local.
    static std::vector<std::string> imageSources(const ImportedDocument& document) {
        std::vector<std::string> sources;
        document.forEachInline([&](const ImportInline& item) {
            if (const auto* image = std::get_if<ImportInline::Image>(&item.content))
                sources.push_back(
                    (image->source.kind == ImportInline::ImageSource::Kind::asset ? "asset " : "url ") +
                    image->source.value);
        });
        return sources;
    }

    static inline LocalWebSites* sites = nullptr;
};

// Joining key and value lets a single comparison check the fields, their values and their order.
std::vector<std::string> keys(const std::vector<MetadataField>& fields) {
    std::vector<std::string> out;
    for (const MetadataField& field : fields)
        out.push_back(field.key + "=" + field.value);
    return out;
}

} // namespace

TEST_F(WebClipperTest, AnArticleBecomesATitledNoteWithItsMetadataAndLocalImages) {
    // Remembers where the log ends, so that the loop at the end looks only at requests made by
    // this clip.
    const std::size_t seenBefore = sites->seen().size();
    const WebClip result = clip("https://site.test/article?utm_source=feed&fbclid=abc&id=3#comments");
    EXPECT_EQ(result.title, "春天的花园");
    // The tracking parameters and the fragment are gone, while id, which selects the content,
    // stays.
    EXPECT_EQ(result.link, "https://site.test/article?id=3");
    EXPECT_EQ(keys(result.document.frontMatter),
              (std::vector<std::string>{"title=春天的花园", "source=https://site.test/article?id=3",
                                        "author=张三", "site=测试站", "published=2024-03-05",
                                        "clipped=" + WebClipper::dayText(fixedNow)}));
    const std::string markdown = MarkdownWriter::markdown(result.document, "page.assets");
    // The closing marker of the front matter with its blank line is six characters long, so body
    // starts at the first character after it.
    const std::string body = markdown.substr(markdown.find("\n---\n\n") + 6);
    EXPECT_TRUE(body.starts_with("# 春天的花园\n")) << markdown;
    // The search starts at the end of the first line, so the heading itself is not found again.
    EXPECT_EQ(body.find("春天的花园", body.find('\n')), std::string::npos) << "the heading is not repeated";
    for (const char* clutter : {"侧栏推荐", "网友评论", "首页"})
        EXPECT_EQ(markdown.find(clutter), std::string::npos) << clutter;
    const std::size_t first = markdown.find("(<page.assets/图1.jpg>)");
    const std::size_t second = markdown.find("(<page.assets/图2.png>)");
    const std::size_t third = markdown.find("(<page.assets/图3.jpg>)");
    ASSERT_NE(first, std::string::npos) << markdown;
    // npos is the largest possible value, so a missing image fails one of these comparisons or the
    // final check on third. Together they prove that the three links exist and stand in page
    // order.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    EXPECT_EQ(assetNames(result.document), (std::vector<std::string>{"图1.jpg", "图2.png", "图3.jpg"}));
    EXPECT_TRUE(result.document.warnings.empty());
    EXPECT_EQ(result.contentHash, SHA256::hex(result.document.plainText()));
    const std::vector<LocalWebSites::Seen> seen = sites->seen();
    std::size_t images = 0;
    for (std::size_t i = seenBefore; i < seen.size(); ++i)
        if (seen[i].path.starts_with("/img/")) {
            ++images;
            EXPECT_EQ(seen[i].headers.find("Accept")->second, WebFetcher::imageAccept);
            // The image requests name the cleaned page address as their referrer, not the address
            // with tracking parameters that was passed in.
            EXPECT_EQ(seen[i].headers.find("Referer")->second, "https://site.test/article?id=3");
        }
    EXPECT_EQ(images, 3u);
}

TEST_F(WebClipperTest, ImagesThatCannotBeHadStayRemoteAndAreCountedOnce) {
    const WebClip gallery = clip("https://site.test/gallery/10/3");
    EXPECT_EQ(gallery.document.warnings, (std::vector<std::string>{"有 3 张图片没下载下来，保留了网上地址"}));
    // A failed image uses up no number. Images 1, 4 and 7 fail, so image 2 becomes 图1.png, image 3
    // becomes 图2.jpg and image 10 becomes 图7.png.
    EXPECT_EQ(assetNames(gallery.document),
              (std::vector<std::string>{"图1.png", "图2.jpg", "图3.jpg", "图4.png", "图5.png", "图6.jpg",
                                        "图7.png"}));
    const std::vector<std::string> sources = imageSources(gallery.document);
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(sources.size(), 10u);
    EXPECT_EQ(sources[0], "url https://site.test/missing/1.png");
    EXPECT_EQ(sources[1], "asset 图1.png");

    const WebClip repeated = clip("https://site.test/repeated");
    // One address is downloaded once and stored once, and the three places in the text point to
    // the same asset.
    EXPECT_EQ(assetNames(repeated.document), std::vector<std::string>{"图1.png"});
    EXPECT_EQ(imageSources(repeated.document), std::vector<std::string>(3, "asset 图1.png"));
    // A total over the suite works here because the gallery serves odd numbers as .jpg, so only
    // the /repeated page asks for 9.png.
    EXPECT_EQ(requestsFor("/img/9.png"), 1u);

    const WebClip soft = clip("https://site.test/error-image");
    // The HTML answer is rejected although its status was a success, and it counts in the warning
    // just like a 404.
    EXPECT_EQ(imageSources(soft.document),
              (std::vector<std::string>{"asset 图1.png", "url https://site.test/soft-error.png"}));
    EXPECT_EQ(soft.document.warnings, (std::vector<std::string>{"有 1 张图片没下载下来，保留了网上地址"}));
}

TEST_F(WebClipperTest, OnlyTheFirstTwoHundredImagesAreTriedAndUncountedBeyond) {
    // Earlier tests may have fetched images already, so only the difference is compared.
    const std::size_t before = requestsFor("/img/");
    const WebClip many = clip("https://site.test/gallery/250/0");
    EXPECT_EQ(requestsFor("/img/") - before, 200u);
    EXPECT_EQ(many.document.assets.size(), 200u);
    // Images past the first 200 keep their remote address without being tried, and they do not
    // count as failed, so there is no warning.
    EXPECT_TRUE(many.document.warnings.empty());
    const std::vector<std::string> sources = imageSources(many.document);
    ASSERT_EQ(sources.size(), 250u);
    // With no failures the asset numbers run without gaps: entry 199 is image 200, even and so
    // .png, and entry 200 is image 201, the first one left remote.
    EXPECT_EQ(sources[199], "asset 图200.png");
    EXPECT_EQ(sources[200], "url https://site.test/img/201.jpg");
}

TEST_F(WebClipperTest, TheByteBudgetAdmitsExactlyOneHundredMebibytes) {
    // Six images of exactly the largest single size are offered, so this also shows that an image
    // at that limit is still accepted.
    const WebClip big = clip("https://site.test/big");
    // Four in the first batch (80 MiB); of the last two, the first to finish makes 100 MiB exactly.
    EXPECT_EQ(big.document.assets.size(), 5u);
    std::int64_t stored = 0;
    for (const ImportAsset& asset : big.document.assets)
        stored += static_cast<std::int64_t>(asset.data.size());
    // The sum equals the budget exactly, so reaching the limit is allowed and only going past it
    // is refused. With 20 MiB each, the fifth image brings 80 to 100 and a sixth would make 120.
    EXPECT_EQ(stored, WebClipper::imageBudget);
    // Unlike images beyond the first 200, one refused for the budget does count in the warning.
    EXPECT_EQ(big.document.warnings, (std::vector<std::string>{"有 1 张图片没下载下来，保留了网上地址"}));
}

TEST_F(WebClipperTest, ACodeHostingFilePageIsFetchedRawAndKeptVerbatim) {
    const std::size_t pagesBefore = requestsFor("/owner/repo/blob/");
    const WebClip readme = clip("https://github.com/owner/repo/blob/main/README.md?plain=1#top");
    EXPECT_EQ(requestsFor("/owner/repo/blob/"), pagesBefore) << "the file page itself is never fetched";
    std::string text = rawMarkdown();
    text.erase(text.find('\r'), 1); // the text reader keeps line feeds only
    // Apart from line endings the source is kept as it came, including the run of spaces in its
    // heading; only the title has them collapsed.
    EXPECT_EQ(readme.document.verbatim, text);
    EXPECT_EQ(readme.title, "使用 说明");
    // The note points to the page the user gave, not to the raw address it was read from. The
    // fragment is dropped, but plain=1 stays.
    EXPECT_EQ(readme.link, "https://github.com/owner/repo/blob/main/README.md?plain=1");
    EXPECT_EQ(keys(readme.document.frontMatter),
              (std::vector<std::string>{"title=使用 说明",
                                        "source=https://github.com/owner/repo/blob/main/README.md?plain=1",
                                        "clipped=" + WebClipper::dayText(fixedNow)}));
    // For a document kept verbatim the hash covers the text after its line endings were changed,
    // not the bytes received.
    EXPECT_EQ(readme.contentHash, SHA256::hex(text));
    const std::string markdown = MarkdownWriter::markdown(readme.document, "x.assets");
    EXPECT_EQ(markdown.find("# 使用 说明\n"), std::string::npos) << "no heading is inserted";
}

TEST_F(WebClipperTest, TitlesFromMarkdownLinesAndFromTheLink) {
    EXPECT_EQ(clip("https://site.test/notes/a.md").title, "使用 说明");
    // The path is 3 + 24 = 27 characters, and the 9 of "site.test" bring it to 36, the longest
    // title shown in full.
    const std::string path35 = "/t/" + std::string(24, 'a'); // "site.test" + 27 = 36 characters
    EXPECT_EQ(clip("https://site.test" + path35).title, "site.test" + path35);
    const WebClip longer = clip("https://site.test" + path35 + "b");
    // One character more makes 37, so the title is cut to 9 + 26 = 35 characters and the ellipsis
    // fills the 36th place.
    EXPECT_EQ(longer.title, "site.test" + path35.substr(0, 26) + "…");
    // Length is counted in visible characters; the ellipsis alone takes three bytes, so a byte
    // count would differ.
    EXPECT_EQ(unicode::graphemeCount(longer.title), 36u);
    const WebClip text = clip("https://site.test/t/x");
    ASSERT_FALSE(text.document.blocks.empty());
    // Text without a heading of its own gets the link title as its first block, unlike the
    // Markdown file, which is left as it is.
    EXPECT_EQ(plainText(text.document.blocks[0].as<ImportBlock::Heading>()->inlines), "site.test/t/x");
}

TEST_F(WebClipperTest, FailuresGiveTheirSentences) {
    // No renderer is passed, so each refusal comes straight through. The 30-character page still
    // clips, which shows that being short is not an error in itself.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://site.test/status/404", "页面不存在"},
        {"https://site.test/status/403", "网站拒绝了直接读取"},
        {"https://site.test/passport/login", "需要登录才能看"},
        {"https://site.test/empty", "没读到正文"},
        {"https://site.test/short/30", "(clipped)"},
        {"https://site.test/report.pdf", "是PDF，暂不支持"},
        {"https://site.test/huge", "文件太大"},
    };
    for (const auto& [link, sentence] : cases)
        EXPECT_EQ(outcome(link), sentence) << link;
}

TEST_F(WebClipperTest, TheRendererStandsInForRefusedAndShortPages) {
    std::vector<std::string> asked;
    std::mutex mutex;
    // Each Render keeps its own copy of html, because it outlives this call. The list and the
    // mutex are shared by reference, and the lock keeps the list whole whichever thread the
    // renderer is called on.
    const auto renderer = [&](std::optional<std::string> html) {
        return WebClipper::Render([&, html](const Url& url) {
            std::lock_guard guard(mutex);
            asked.push_back(url.string());
            return html;
        });
    };
    const WebClip refused = clip("https://site.test/status/403?utm_medium=x", renderer(articlePage({})));
    // The renderer is asked for the address as given, tracking parameter included; only the link
    // stored with the note is cleaned.
    EXPECT_EQ(asked, std::vector<std::string>{"https://site.test/status/403?utm_medium=x"});
    EXPECT_EQ(refused.title, "春天的花园");
    EXPECT_EQ(refused.link, "https://site.test/status/403");
    // A renderer that returns nothing leaves the first error standing.
    EXPECT_EQ(outcome("https://site.test/status/403", renderer(std::nullopt)), "网站拒绝了直接读取");

    // Emptied so that the count below belongs to the next clip alone.
    asked.clear();
    // A rendered text of 100 characters against the 150 already fetched: the renderer is asked,
    // but its shorter result is not used.
    const std::string shorter = "<p>" + std::string(100, 'x') + "</p>";
    const WebClip kept = clip("https://site.test/short/150", renderer(shorter));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_NE(kept.document.plainText().find("字字字"), std::string::npos) << "the longer page stays";
    // This rendered article is longer than the 150 characters fetched, so it takes their place,
    // title included.
    const WebClip replaced = clip("https://site.test/short/150", renderer(articlePage({})));
    EXPECT_EQ(replaced.title, "春天的花园");
    EXPECT_EQ(outcome("https://site.test/empty", renderer(std::nullopt)), "没读到正文");
    // A rendered page does not lift the login error when what it shows is still only a login
    // prompt.
    EXPECT_EQ(outcome("https://site.test/passport/login", renderer("<p>登录</p>")), "需要登录才能看");
}

TEST_F(WebClipperTest, OfficeDownloadsConvertInATemporaryFolderThatIsGoneAfterwards) {
    TemporaryDirectory scratch;
    // Two levels below scratch, so a file name that climbs two folders would still land inside
    // scratch and turn up in the listing at the end.
    const std::filesystem::path temporary = scratch / "outer/tmp";
    std::filesystem::create_directories(temporary);
    // Held in an optional so that TMPDIR can be restored before the checks run, not only at the
    // end of the test.
    std::optional<ScopedVariable> temporaryFolder(std::in_place, "TMPDIR", temporary.string());
    const WebClip report = clip("https://site.test/files/report.docx");
    const WebClip chinese = clip("https://site.test/files/%E5%91%A8%E6%8A%A5.v2.docx");
    // The escaped slashes decode to "/../../x.docx", a name that would leave the folder if it were
    // used as a path.
    const WebClip escaping = clip("https://site.test/files/%2F..%2F..%2Fx.docx");
    // A temporary folder that cannot be made is a clip failure with its sentence too.
    const std::filesystem::path notAFolder = scratch.write("outer/file", "x");
    // TMPDIR now names a plain file, and no folder can be made below a file.
    temporaryFolder->set(notAFolder.string());
    const std::string unwritable = outcome("https://site.test/files/report.docx");
    temporaryFolder.reset();

    EXPECT_EQ(unwritable, "文件已损坏或读不出来");
    EXPECT_EQ(report.title, "report");
    EXPECT_NE(report.document.plainText().find("下载来的文档正文"), std::string::npos);
    EXPECT_EQ(keys(report.document.frontMatter),
              (std::vector<std::string>{"title=report", "source=https://site.test/files/report.docx",
                                        "clipped=" + WebClipper::dayText(fixedNow)}));
    // Only the last extension is removed, so the dot in "周报.v2" stays.
    EXPECT_EQ(chinese.title, "周报.v2");
    EXPECT_EQ(escaping.title, "/../../x");
    EXPECT_NE(escaping.document.plainText().find("下载来的文档正文"), std::string::npos);
    // Nothing escaped the temporary folder, and the folders themselves are gone.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
        left.push_back(std::filesystem::relative(entry.path(), scratch.path()).string());
    // The order in which a folder is walked is unspecified, so the names are sorted before
    // comparing.
    std::sort(left.begin(), left.end());
    // What is left is just what the test itself created: two folders and the plain file.
    EXPECT_EQ(left, (std::vector<std::string>{"outer", "outer/file", "outer/tmp"}));
}

TEST(WebClipperParts, SafeFileNames) {
    // Slashes and the zero byte become hyphens, and names that cannot stand for a file get a
    // default. The explicit length 3 is needed because the literal would otherwise end at its zero
    // byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"report", "report"}, {"/../../x", "-..-..-x"},        {"..", "下载"}, {".", "下载"},
        {"", "下载"},         {std::string("a\0b", 3), "a-b"}, {"/", "-"},     {"周报", "周报"},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(WebClipper::safeFileName(name), safe) << name;
    // 220 bytes whose tail is start bytes without their continuations, so there is no character
    // boundary to go back to. The cut must still end, at the full 200 bytes.
    EXPECT_EQ(WebClipper::safeFileName(std::string(70, 'x') + std::string(150, '\xE5')).size(), 200u);
    std::string chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "周";
    const std::string cut = WebClipper::safeFileName(chinese); // 300 bytes, cut at a character
    // Each character takes three bytes and 200 is not a multiple of three, so 66 whole characters
    // remain, which is 198 bytes.
    EXPECT_EQ(cut.size(), 198u);
    EXPECT_TRUE(unicode::isValidUTF8(cut));
}

// The extractor drops containers by their class words before it scores: an article inside one
// whose class only looks like clutter leaves it nothing, and the clip takes the whole page.
TEST(WebClipperParts, WhenExtractionFindsNothingTheWholeBodyIsKept) {
    const std::string article = longParagraph(1);
    for (const std::string container : {"PageBuilder-pageRow", "elementor-widget-container"}) {
        const std::string page = "<html><body><nav><a href=\"#main\">Skip Navigation</a></nav>"
                                 "<div class=\"header-links\"><a href=\"/login\">LOG IN</a></div>"
                                 "<div class=\"" +
                                 container + "\"><div class=\"group\"><p>" + article +
                                 "</p></div></div></body></html>";
        // Reads the page from a string, so no server or fetcher takes part.
        const WebClipper::Page read =
            WebClipper::readPage(page, *Url::parse("https://news.test/a"), std::nullopt);
        EXPECT_NE(read.document.plainText().find(article), std::string::npos) << container;
        // Keeping the whole body still leaves out the navigation, so the fallback is not a plain
        // copy of the page.
        EXPECT_EQ(read.document.plainText().find("Skip Navigation"), std::string::npos) << container;
    }
}

TEST(WebClipperParts, TheTitleHeadingIsMovedOrAdded) {
    // The italic style marks a heading that was already in the document, which tells a moved block
    // from a newly made plain one.
    const auto heading = [](std::int64_t level, std::string text) {
        return ImportBlock::heading(level, {ImportInline::text(std::move(text), InlineStyle::Flags::italic)});
    };
    const auto para = [](std::string text) {
        return ImportBlock::paragraph({ImportInline::text(std::move(text))});
    };
    // The comparison ignores differences in white space, so this heading matches the title. It
    // moves to the front and becomes level 1, while its own text and style stay as they were.
    ImportedDocument third({para("a"), para("b"), heading(2, " 春天  的\n花园 "), para("c")});
    WebClipper::ensureTitle(third, "春天 的 花园");
    EXPECT_EQ(third.blocks,
              (std::vector<ImportBlock>{heading(1, " 春天  的\n花园 "), para("a"), para("b"), para("c")}));

    // Here the matching heading is the sixth block, too far down to count as the title. A new
    // heading goes in front, and the old one stays in place at level 2, making seven blocks.
    ImportedDocument sixth({para("1"), para("2"), para("3"), para("4"), para("5"), heading(2, "标题")});
    WebClipper::ensureTitle(sixth, "标题");
    ASSERT_EQ(sixth.blocks.size(), 7u);
    EXPECT_EQ(sixth.blocks[0], ImportBlock::heading(1, {ImportInline::text("标题")}));
    EXPECT_EQ(sixth.blocks[6], heading(2, "标题"));

    // With no blocks to search, the title is added exactly as passed, spaces included.
    ImportedDocument empty;
    WebClipper::ensureTitle(empty, "  保留 原样 ");
    EXPECT_EQ(empty.blocks,
              std::vector<ImportBlock>{ImportBlock::heading(1, {ImportInline::text("  保留 原样 ")})});
}

TEST(WebClipperParts, LoginAddressesAndTheLocalClipDate) {
    // The words are looked for in host, path and query, in either letter case, and may be part of
    // a longer word.
    for (const char* link :
         {"https://a.test/LOGIN", "https://a.test/x?next=signin", "https://passport.a.test/",
          "https://a.test/author/1", "https://a.test/my-account"})
        EXPECT_TRUE(WebClipper::looksLikeLogin(*Url::parse(link))) << link;
    EXPECT_FALSE(WebClipper::looksLikeLogin(*Url::parse("https://a.test/articles/1")));

    // Starts with TZ unset; each round then sets a zone, and the earlier value comes back when the
    // test ends.
    const ScopedVariable timeZone("TZ", std::nullopt);
    const auto instant = std::chrono::system_clock::from_time_t(1'709'681'400); // 2024-03-05 23:30 UTC
    // The instant is 23:30 UTC. Shanghai is eight hours ahead, at 07:30 the next morning, while
    // Los Angeles is eight hours behind, at 15:30 on the same day.
    const std::vector<std::pair<const char*, const char*>> zones = {
        {"UTC", "2024-03-05"}, {"Asia/Shanghai", "2024-03-06"}, {"America/Los_Angeles", "2024-03-05"}};
    for (const auto& [zone, day] : zones) {
        timeZone.set(zone);
        EXPECT_EQ(WebClipper::dayText(instant), day) << zone;
    }
}
