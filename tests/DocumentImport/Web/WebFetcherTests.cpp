/*
 * Checks what a web fetch gives back, from the request headers to the verdict on the content. The
 * fixture starts one set of local sites for the suite, routes() gives them their handlers, and
 * fetcher() hands out WebFetcher objects that share a single session. Many tests go through
 * outcome(), which folds a body and an error sentence into one string that can be compared.
 * Handlers and tests run on different threads, so the hold and trickle routes report through
 * atomic counters. The offline test runs this same executable again as a child, where the static
 * initializer answers before any test can start.
 */
#include "DocumentImport/Web/WebContentKind.hpp"
#include "DocumentImport/Web/WebFetcher.hpp"
#include "Support/ChildProgram.hpp"
#include "Support/Eventually.hpp"
#include "Support/LocalWebSites.hpp"

#include <atomic>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <iostream>

using namespace quillet;
using quillet::testing::LocalWebSites;

namespace {

// Run under "unshare -n" by the offline test below: this process has no network at all, so a
// fetch must fail with the offline sentence. It answers before any test starts.
const bool offlineProbe = [] {
    // The offline test sets this variable for its child. In an ordinary run it is absent, and the
    // tests go on as usual.
    if (!std::getenv("QUILLET_OFFLINE_PROBE")) return false;
    WebFetcher fetcher(WebFetcher::makeSession());
    try {
        // Names under .invalid are reserved and never resolve, so the probe cannot reach a real
        // site even where there is a network.
        fetcher.fetch(*Url::parse("http://quillet-probe.invalid/"), WebFetcher::pageLimit,
                      WebFetcher::pageAccept);
        // The parent compares the whole output with the offline sentence, so a fetch that succeeds
        // shows up there as a mismatch.
        std::cout << "fetched\n";
    } catch (const ImportError& error) {
        std::cout << error.errorDescription() << "\n";
    }
    // std::_Exit does not flush streams, so without this the answer could be lost when stdout is a
    // file.
    std::cout.flush();
    // Leaves before main, so the child runs no tests and cannot start a child of its own. Status 0
    // tells the parent that the probe answered, whichever sentence it printed.
    std::_Exit(0);
}();

constexpr std::int64_t limit = 1000;

// Requests the hold route is serving at once, and the most it ever served together.
std::atomic<int> held{0};
// Never reset, so it holds the peak for the whole process. One test alone asks for "/hold", which
// keeps the number meaningful.
std::atomic<int> mostHeld{0};
std::atomic<int> trickling{0}; // bodies "/trickle" has begun to send

// Handlers take the scheme by value because they may run after this function has returned. Several
// send it back as the body, which tells a test whether the https or the http site answered.
void routes(httplib::Server& server, const std::string& scheme) {
    server.Get("/page", [scheme](const httplib::Request&, httplib::Response& response) {
        // The capitals are deliberate: the type must come back as "text/html", while the charset
        // must keep its spelling "GB2312".
        response.set_content(scheme, "Text/HTML; charset=GB2312");
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        // HTTP allows no body with 204 and 304. The other codes send "nope", so a body that leaked
        // into an outcome would be noticed.
        if (response.status != 204 && response.status != 304) response.set_content("nope", "text/plain");
    });
    server.Get("/http-only", [scheme](const httplib::Request&, httplib::Response& response) {
        // Failing under https alone lets one path show both rules: an http link falls back and
        // gets "http", an https link ends with the 404 sentence.
        response.status = scheme == "https" ? 404 : 200;
        response.set_content(scheme, "text/plain");
    });
    server.Get("/slow-https", [scheme](const httplib::Request&, httplib::Response& response) {
        // Longer than the one second idle timeout set in fetcher(), so the https try gives up
        // while the http site answers at once.
        if (scheme == "https") std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        response.set_content(scheme, "text/plain");
    });
    server.Get(R"(/sized/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string(std::stoul(request.matches[1]), 's'), "text/plain");
    });
    server.Get(R"(/streamed/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const std::size_t size = std::stoul(request.matches[1]);
        // Chunked transfer announces no length, so the reader can learn the size only by counting
        // what arrives.
        response.set_chunked_content_provider(
            "text/plain", [size](std::size_t offset, httplib::DataSink& sink) {
                // The offset is the number of bytes already sent. For a size of 1001 this gives
                // ten pieces of 100 and then, at offset 1000, a last piece of one byte.
                const std::string piece(std::min<std::size_t>(100, size - offset), 'c');
                if (!piece.empty()) sink.write(piece.data(), piece.size());
                if (offset + piece.size() >= size) sink.done();
                return true;
            });
    });
    // Announces a length but sends ten bytes only: a reader that does not refuse the announced
    // length fails on the cut body instead.
    server.Get(R"(/announced/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content_provider(std::stoul(request.matches[1]), "text/plain",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("0123456789", 10);
                                          // Returning false makes the server give up the body. Of
                                          // 1000 announced bytes, 990 never come.
                                          return false;
                                      });
    });
    server.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
        // The target comes from the query, so a test can send the fetcher to any scheme, including
        // ones no web server could serve.
        response.set_redirect(request.get_param_value("to"), 302);
    });
    server.Get("/typed", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_param_value("body"), request.get_param_value("type"));
    });
    server.Get("/cookie", [](const httplib::Request&, httplib::Response& response) {
        // The path "/" covers the second request to "/cookie" too, so a session that kept cookies
        // would send this one back.
        response.set_header("Set-Cookie", "session=1; Path=/");
        response.set_content("ok", "text/plain");
    });
    server.Get("/hold", [](const httplib::Request&, httplib::Response& response) {
        const int now = ++held;
        // Raises the peak without a lock. A failed exchange reloads most, so the loop ends once
        // another thread has stored as much: with now 3 and most 2, if another handler stores 4
        // first, most becomes 4 and 3 is dropped.
        for (int most = mostHeld.load(); now > most && !mostHeld.compare_exchange_weak(most, now);) {
        }
        // Keeps each request open long enough for others sent at the same time to overlap with it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Counted down before the response goes out. Otherwise a request that starts when this one
        // finishes could be counted together with it.
        --held;
        response.set_content("held", "text/plain");
    });
    // Sends a byte every 20 ms for up to 10 s, until the client goes away.
    server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
        ++trickling;
        response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // At one byte per 20 ms, 501 bytes take about ten seconds. That stays below the 1000
            // byte limit, so the size cannot end the fetch before the stop does.
            if (offset > 500) {
                sink.done();
                return true;
            }
            // The write fails once the client is gone, and passing that on ends the body early.
            return sink.write("t", 1);
        });
    });
}

class WebFetcherTest : public ::testing::Test {
protected:
    // The sites are started once for all tests of the suite, so a handler's counters and side
    // effects carry over from one test to the next.
    static void SetUpTestSuite() { sites = new LocalWebSites(&routes); }
    static void TearDownTestSuite() {
        delete sites;
        sites = nullptr;
    }

    static WebFetcher fetcher() {
        WebFetcher::SessionOptions options;
        // Short enough for "/slow-https" to time out quickly, yet far above the 20 ms between the
        // bytes of "/trickle".
        options.idleTimeout = std::chrono::seconds(1);
        options.totalTimeout = std::chrono::seconds(20);
        options.connectTo = sites->connectTo();
        options.certificateAuthority = sites->certificateAuthority();
        // Made on the first call; options built by later calls are not used. Initialization of a
        // local static is thread-safe, which matters because the test of parallel transfers calls
        // this from ten threads.
        static const std::shared_ptr<WebFetcher::Session> session = WebFetcher::makeSession(options);
        return WebFetcher(session);
    }

    // The body, or the error sentence.
    static std::string outcome(std::string_view link, std::int64_t byteLimit = limit) {
        try {
            // The parse result is dereferenced unchecked, so links given here must parse. Even
            // "site.test/page", which has no scheme, has to get as far as the fetcher to be
            // refused there.
            return fetcher().fetch(*Url::parse(link), byteLimit, WebFetcher::pageAccept).data;
        } catch (const ImportError& error) {
            // Other exception types are not turned into text; they leave this function and fail
            // the test.
            return error.errorDescription();
        }
    }

    static inline LocalWebSites* sites = nullptr;
};

} // namespace

TEST_F(WebFetcherTest, StatusCodesBecomeTheirSentencesWithoutABody) {
    // 522 and 529 count as a refusal like 403, although they are in the 500 range, while 500 and
    // 503 get the general sentence. 418 stands for codes without a sentence of their own.
    const std::vector<std::pair<int, std::string>> cases = {
        {401, "需要登录才能看"},
        {403, "网站拒绝了直接读取"},
        {429, "网站拒绝了直接读取"},
        {522, "网站拒绝了直接读取"},
        {529, "网站拒绝了直接读取"},
        {404, "页面不存在"},
        {410, "页面不存在"},
        {500, "打不开"},
        {503, "打不开"},
        {418, "打不开"},
        {304, "打不开"},
    };
    for (const auto& [status, sentence] : cases)
        EXPECT_EQ(outcome("https://site.test/status/" + std::to_string(status)), sentence) << status;
    // 204 is a success with nothing in it, so the result is an empty body and no error.
    EXPECT_EQ(outcome("https://site.test/status/204"), "");
}

TEST_F(WebFetcherTest, ExactlyTheLimitPassesAndOneByteMoreFails) {
    const std::string tooLarge = "文件太大";
    // The limit is inclusive: 1000 bytes pass at a limit of 1000.
    EXPECT_EQ(outcome("https://site.test/sized/1000"), std::string(1000, 's'));
    EXPECT_EQ(outcome("https://site.test/sized/1001"), tooLarge);
    EXPECT_EQ(outcome("https://site.test/streamed/1000").size(), 1000u); // no announced length
    EXPECT_EQ(outcome("https://site.test/streamed/1001"), tooLarge);
    EXPECT_EQ(outcome("https://site.test/streamed/5000000"), tooLarge);
    EXPECT_EQ(outcome("https://site.test/announced/1001"), tooLarge); // refused before reading
    EXPECT_EQ(outcome("https://site.test/announced/1000"), "打不开"); // accepted, then cut short
    // A limit of 0 is a real limit and does not mean unlimited: an empty body passes and a single
    // byte is too much.
    EXPECT_EQ(outcome("https://site.test/sized/0", 0), "");
    EXPECT_EQ(outcome("https://site.test/sized/1", 0), tooLarge);
}

TEST_F(WebFetcherTest, PlainLinksTryHttpsFirstThenOnceAsWritten) {
    // The body of "/page", "/http-only" and "/slow-https" is the scheme that served it, so the
    // expected text shows which of the two tries won.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://site.test/page", "https"},
        {"HTTP://site.test/page", "https"},
        {"http://plain.test/page", "http"},            // https connection refused
        {"http://site.test/http-only", "http"},        // https answered 404
        {"http://site.test/slow-https", "http"},       // https timed out
        {"https://site.test/http-only", "页面不存在"}, // an https link is never downgraded
        {"http://site.test/status/404", "页面不存在"}, // both failed: the http outcome counts
    };
    for (const auto& [link, expected] : cases)
        EXPECT_EQ(outcome(link), expected) << link;
    // Fetched directly because outcome() keeps the body alone, and the address, type and charset
    // matter here.
    const FetchedResource page =
        fetcher().fetch(*Url::parse("http://site.test/page"), limit, WebFetcher::pageAccept);
    // The result carries the address that answered, not the one asked for, so the upgrade to https
    // is visible to the caller.
    EXPECT_EQ(page.url.string(), "https://site.test/page");
    EXPECT_EQ(page.mimeType, "text/html");
    EXPECT_EQ(page.textEncodingName, "GB2312");
}

TEST_F(WebFetcherTest, OnlyHttpAndHttpsAddressesAreLoadedBeforeAndAfterRedirects) {
    const std::string refused = "是这种地址，暂不支持";
    // The last two links start on an allowed address, so their refusal can only come from checking
    // the redirect target.
    for (const char* link : {"ftp://site.test/a", "file:///etc/hostname", "mailto:a@site.test",
                             "site.test/page", "https://site.test/redirect?to=ftp://site.test/a",
                             "https://site.test/redirect?to=file:///etc/hostname"})
        EXPECT_EQ(outcome(link), refused) << link;
    // A redirect may lead from https to http. The rule against downgrading covers the fetcher's
    // own second try, not where a site sends it.
    const FetchedResource moved = fetcher().fetch(
        *Url::parse("https://site.test/redirect?to=http://plain.test/page"), limit, WebFetcher::pageAccept);
    EXPECT_EQ(moved.url.string(), "http://plain.test/page");
    EXPECT_EQ(moved.data, "http");
}

TEST_F(WebFetcherTest, RequestsCarryTheSessionHeadersAndNoCookies) {
    const WebFetcher web = fetcher();
    web.fetch(*Url::parse("https://site.test/cookie"), limit, WebFetcher::pageAccept);
    // Sent after the first response has set its cookie, so the missing Cookie header below means
    // something. It also changes the Accept value and adds a referrer, the two things a caller can
    // vary.
    web.fetch(*Url::parse("https://site.test/cookie?again"), limit, WebFetcher::imageAccept,
              Url::parse("https://site.test/article#x"));
    std::vector<LocalWebSites::Seen> seen;
    // Picks out this test's requests by path, as the sites also serve the other tests.
    for (const LocalWebSites::Seen& request : sites->seen())
        if (request.path == "/cookie") seen.push_back(request);
    // Has to stop the test on failure, since seen[0] and seen[1] are read below. Two also means
    // that each https link was requested once.
    ASSERT_EQ(seen.size(), 2u);
    for (const LocalWebSites::Seen& request : seen) {
        // Gives a missing header a visible text, so that absence can be compared like a value.
        const auto header = [&](const char* name) {
            const auto found = request.headers.find(name);
            return found == request.headers.end() ? std::string("(none)") : found->second;
        };
        EXPECT_EQ(header("User-Agent"), WebFetcher::userAgent);
        EXPECT_EQ(header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
        EXPECT_EQ(header("Cookie"), "(none)");
    }
    EXPECT_EQ(seen[0].headers.find("Accept")->second, "text/html,application/xhtml+xml,*/*;q=0.8");
    EXPECT_EQ(seen[0].headers.count("Referer"), 0u);
    EXPECT_EQ(seen[1].headers.find("Accept")->second, "image/avif,image/webp,image/png,image/*;q=0.8");
    EXPECT_EQ(seen[1].headers.find("Referer")->second, "https://site.test/article#x");
}

TEST_F(WebFetcherTest, RefusedKindsGiveTheirLabels) {
    const auto label = [](std::string_view type, std::string_view body) {
        // Both values travel in a query string, so they are escaped. The raw "%" of "%PDF" would
        // otherwise read as the start of an escape.
        const std::string link =
            "https://site.test/typed?type=" + Url::percentEncoded(type, Url::Component::pathSegment) +
            "&body=" + Url::percentEncoded(body, Url::Component::pathSegment);
        const FetchedResource resource = fetcher().fetch(*Url::parse(link), limit, WebFetcher::pageAccept);
        const WebContentKind kind = WebContentKind::of(resource);
        if (kind.kind != WebContentKind::Case::unsupported) return std::string("(accepted)");
        // The detail is a bare label such as "PDF"; the error wraps it into the full sentence
        // "是PDF，暂不支持".
        return ImportError::unsupportedLink(kind.detail).errorDescription();
    };
    // The signature in the body outweighs the declared text/html.
    EXPECT_EQ(label("text/html", "%PDF-1.7 ..."), "是PDF，暂不支持");
    EXPECT_EQ(label("image/svg+xml", "<svg/>"), "是图片，暂不支持");
    EXPECT_EQ(label("audio/mpeg", "ID3"), "是音视频，暂不支持");
    EXPECT_EQ(label("application/json", "{}"), "是这种类型，暂不支持");
    EXPECT_EQ(label("Text/Html", "<p>x</p>"), "(accepted)");
}

TEST_F(WebFetcherTest, StoppingEndsTheFetchWithTheStoppedSentence) {
    std::stop_source stop;
    // The counter only grows, so the wait below looks for a rise above this value and not for a
    // fixed number.
    const int before = trickling;
    // The async policy is needed: a deferred task would not start until get(), and the wait for
    // the first bytes would never succeed.
    auto pending = std::async(std::launch::async, [&] {
        try {
            fetcher().fetch(*Url::parse("https://site.test/trickle"), limit, WebFetcher::pageAccept,
                            std::nullopt, stop.get_token());
            return std::string("fetched");
        } catch (const ImportError& error) {
            return error.errorDescription();
        }
    });
    // Stopped while the body is coming in.
    EXPECT_TRUE(quillet::testing::eventually([&] { return trickling > before; }));
    const auto stopped = std::chrono::steady_clock::now();
    stop.request_stop();
    EXPECT_EQ(pending.get(), "已停止");
    // Left alone, the body would run for about ten seconds, so ending within two shows that the
    // stop cut it off.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
    // a plain link stopped before it starts: the https try and the http fallback both stop
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(fetcher().fetch(*Url::parse("http://site.test/page"), limit, WebFetcher::pageAccept,
                                 std::nullopt, early.get_token()),
                 ImportError);
}

TEST_F(WebFetcherTest, AtMostFourTransfersToOneHostAtATime) {
    std::vector<std::future<std::string>> fetches;
    // Ten requests at a limit of four need at least three rounds of 200 ms, so a missing limit
    // would show as a higher peak.
    for (int i = 0; i < 10; ++i)
        fetches.push_back(std::async(std::launch::async, [] { return outcome("https://site.test/hold"); }));
    for (auto& fetch : fetches)
        EXPECT_EQ(fetch.get(), "held");
    EXPECT_LE(mostHeld.load(), 4);
    EXPECT_GT(mostHeld.load(), 1); // transfers to one host do overlap
}

TEST(WebFetcherOffline, WithoutAnyNetworkTheFetchSaysSo) {
    quillet::testing::TemporaryDirectory directory;
    // On Linux this link points to the running executable, so the child is the same test program
    // wherever it was built.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // "unshare -n" runs the program in a new network namespace without a usable connection. The
    // variable makes it answer as the probe.
    const int status = quillet::testing::runChildProgram(
        {"unshare", "-n", self}, {directory / "out", directory / "err"}, {"QUILLET_OFFLINE_PROBE=1"});
    const std::string errors = quillet::testing::TemporaryDirectory::read(directory / "err");
    // Skips when unshare itself complained, for example for lack of rights. A failure that does
    // not mention it goes on to the assertion below.
    if (status != 0 && errors.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no network namespace may be made here: " << errors;
    ASSERT_EQ(status, 0) << errors;
    // The line break is the one the probe prints after its sentence.
    EXPECT_EQ(quillet::testing::TemporaryDirectory::read(directory / "out"), "没有网络\n");
}

TEST(WebContentKind, ClassificationOrder) {
    // Fills a FetchedResource by position: address, type, no charset, body. No network is
    // involved.
    const auto kind = [](std::string_view link, std::optional<std::string> mime, std::string data) {
        return WebContentKind::of({*Url::parse(link), std::move(mime), std::nullopt, std::move(data)});
    };
    // Only the signature is real. What follows is no archive, so a match shows that the first
    // bytes are enough.
    const std::string zip = std::string("PK\x03\x04", 4) + "rest";
    const std::string compound = "\xD0\xCF\x11\xE0rest";
    struct Case {
        WebContentKind got;
        WebContentKind expected;
        const char* what;
    };
    // Many rows set two clues against each other to pin the order. In the first, address and type
    // both say HTML but "%PDF" wins; README.md is served as text/html, yet its extension wins. The
    // 1030 spaces push "<html>" beyond the first 1024 bytes, so that body stays text.
    const std::vector<Case> cases = {
        {kind("https://a.test/x.html", "text/html", "%PDF-1.4"), WebContentKind::unsupported("PDF"),
         "%PDF first"},
        {kind("https://a.test/x", "application/pdf", ""), WebContentKind::unsupported("PDF"), "pdf type"},
        {kind("https://a.test/x.md", "image/svg+xml", "<svg>"), WebContentKind::unsupported("图片"), "svg"},
        {kind("https://a.test/x", "video/mp4", ""), WebContentKind::unsupported("音视频"), "video"},
        {kind("https://a.test/x", "audio/ogg", ""), WebContentKind::unsupported("音视频"), "audio"},
        {kind("https://a.test/x.txt", "text/csv", "a,b"), WebContentKind::document("csv"), "csv by type"},
        {kind("https://a.test/r.DOCX", "application/octet-stream", zip), WebContentKind::document("docx"),
         "docx with zip signature"},
        {kind("https://a.test/r.docx", "application/octet-stream", "plain bytes"),
         WebContentKind::unsupported("这种类型"), "docx without signature"},
        {kind("https://a.test/r.doc", std::nullopt, compound), WebContentKind::document("doc"),
         "compound file"},
        {kind("https://a.test/t.tsv", "application/octet-stream", "a\tb"), WebContentKind::document("tsv"),
         "tsv by extension"},
        {kind("https://a.test/p.html", "application/octet-stream", zip),
         WebContentKind::unsupported("这种类型"), "html extension never a document"},
        {kind("https://a.test/README.md", "text/html", "<html>"), WebContentKind::markdown(),
         ".md before html"},
        {kind("https://a.test/n", "text/x-markdown", "# a"), WebContentKind::markdown(), "markdown type"},
        {kind("https://a.test/x", "application/xhtml+xml", ""), WebContentKind::html(), "xhtml"},
        {kind("https://a.test/x.txt", "text/plain", "  <!DOCTYPE HTML><p>x"), WebContentKind::html(),
         "doctype in capitals"},
        {kind("https://a.test/x", "application/octet-stream", "<HTML lang=zh>"), WebContentKind::html(),
         "<html"},
        {kind("https://a.test/x", "text/plain", std::string(1030, ' ') + "<html>"), WebContentKind::text(),
         "marker past the first kilobyte"},
        {kind("https://a.test/x", std::nullopt, "just words"), WebContentKind::text(), "no type"},
        {kind("https://a.test/x", "application/json", "{}"), WebContentKind::unsupported("这种类型"), "json"},
    };
    for (const Case& c : cases) {
        // Kind and detail are compared separately, so a failure shows whether the case or only its
        // label is wrong.
        EXPECT_EQ(c.got.kind, c.expected.kind) << c.what;
        EXPECT_EQ(c.got.detail, c.expected.detail) << c.what;
    }
}
