// The off-screen page renderer against pages served on 127.0.0.1: script-built text, the load
// limit and the settle time, call order with one web view at a time, refused navigations and
// downloads, failed loads, and the blocking call the clipper's worker threads make.
#include "LoopbackPort.hpp"
#include "Support/RenderedPageLoader.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace quillet;
using namespace std::chrono_literals;

namespace {

// Written by the test thread in ~Site() and read by the server's threads, hence atomic. It is
// never set back to false, so a second Site created afterwards would end its endless page on the
// provider's second call.
std::atomic<bool> stopping{false};

// Sends the start of a page, then a space every 50 ms until the server stops: a document
// that never finishes loading.
void trickle(httplib::Response& response) {
    // httplib calls the provider repeatedly, with the number of bytes sent so far as the offset,
    // so 0 marks the first call. The opening piece is 3 + 7 + 4 = 14 bytes long.
    response.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("<p>partial</p>", 14);
        std::this_thread::sleep_for(50ms);
        // Looked at after each pause, so a stop is noticed about 50 ms later at most. done()
        // closes the chunked body in order, and returning true tells httplib that nothing failed.
        if (stopping) {
            sink.done();
            return true;
        }
        return sink.write(" ", 1);
    });
}

// A web server on a free loopback port with its own listening thread. Each route plays one kind of
// page the loader has to cope with, and the constructor returns only when requests can be
// answered.
class Site {
public:
    Site() {
        server_.Get("/script", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body><div id=out></div><script>"
                                 "document.getElementById('out').textContent = '脚本写出的正文 ' + "
                                 "window.innerWidth + 'x' + window.innerHeight;</script></body></html>",
                                 "text/html; charset=utf-8");
        });
        // The text arrives 800 ms after the load event: later than the 300 ms settle time of the
        // short limits, but within the real 1.5 s. A test of this page therefore needs the
        // loader's default limits.
        server_.Get("/late-script", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(
                "<html><body><div id=out>空壳</div><script>addEventListener('load', () => "
                "setTimeout(() => { document.getElementById('out').textContent = '稍后填入'; }, "
                "800));</script></body></html>",
                "text/html; charset=utf-8");
        });
        server_.Get("/quick", [](const httplib::Request&, httplib::Response& response) {
            // Two tests depend on this delay: it is part of the 1700 ms lower bound for a quick
            // page, and it equals the load limit in the test where finish and time-out meet.
            // Change them together.
            std::this_thread::sleep_for(200ms);
            response.set_content("<p>quick</p>", "text/html");
        });
        server_.Get("/never-finishes",
                    [](const httplib::Request&, httplib::Response& response) { trickle(response); });
        // The digits caught by the pattern come back in the text, so /page/7 answers "第7页" and a
        // test can tell the pages apart.
        server_.Get(R"(/page/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("<p>第" + request.matches[1].str() + "页</p>", "text/html; charset=utf-8");
        });
        // Tries several ways off the page at once: frames with file:, data: and mailto: addresses,
        // a frame that is redirected, and a script that moves the main frame after 50 ms. That
        // delay is shorter than the 300 ms settle time, so the attempt falls before the page is
        // read.
        server_.Get("/leaves", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>stays</p><iframe src=\"file:///etc/hostname\"></iframe>"
                                 "<iframe src=\"data:text/html,<p>inner</p>\"></iframe><iframe "
                                 "src=\"mailto:a@b.test\"></iframe><iframe src=\"/to-file\"></iframe>"
                                 "<script>setTimeout(() => { location.href = 'file:///etc/hostname'; }, 50);"
                                 "</script>",
                                 "text/html");
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            // The frame asks for an ordinary http address first; only the server's answer points
            // to a file.
            response.set_redirect("file:///etc/hostname");
        });
        server_.Get("/downloads", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>stays</p><iframe src=\"/attachment\"></iframe>", "text/html");
        });
        server_.Get("/attachment", [](const httplib::Request&, httplib::Response& response) {
            // The attachment header makes the engine treat the frame's content as a download
            // instead of showing it.
            response.set_header("Content-Disposition", "attachment; filename=\"x.bin\"");
            response.set_content(std::string(1000, 'x'), "application/octet-stream");
        });
        // Binding comes before the thread starts, so the port is known and port_ is no longer
        // written once the server is listening.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Without this wait a test could ask for a page, or the destructor call stop(), before the
        // server runs.
        while (!server_.is_running())
            std::this_thread::sleep_for(1ms);
    }
    ~Site() {
        // The order matters. The flag lets an endless response finish, stop() makes the listening
        // call return, and only then can join() come back. A thread still joinable when destroyed
        // would terminate the program.
        stopping = true;
        server_.stop();
        thread_.join();
    }

    QUrl url(const std::string& path) const {
        return QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port_) + path));
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// An empty html means that the loader answered with none, or that no answer came at all; render()
// reports the second case as a failure of its own.
struct Rendered {
    std::optional<QString> html;
    std::chrono::duration<double> took{};
};

// Turns the loader's callback into a plain call by running a local event loop until the answer is
// there. The time covers everything from the request to the callback, including loading and
// settling.
Rendered render(RenderedPageLoader& loader, const QUrl& url) {
    Rendered rendered;
    bool answered = false;
    QEventLoop loop;
    const auto started = std::chrono::steady_clock::now();
    loader.html(url, [&](std::optional<QString> html) {
        rendered.html = std::move(html);
        rendered.took = std::chrono::steady_clock::now() - started;
        answered = true;
        loop.quit();
    });
    // A guard for an answer that never comes, set at twice the longest load limit used here (60
    // s), so that it does not cut off a slow but valid load.
    QTimer::singleShot(120s, &loop, &QEventLoop::quit);
    // An answer given during html() itself would call quit() before the loop runs, where it has no
    // effect; exec() would then sit out the whole 120 s.
    if (!answered) loop.exec();
    EXPECT_TRUE(answered) << url.toString().toStdString();
    return rendered;
}

class RenderedPageLoaderTest : public ::testing::Test {
protected:
    // One server serves the whole suite. It is deleted explicitly because its destructor has to
    // end and join the listening thread.
    static void SetUpTestSuite() { site = new Site(); }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }
    static inline Site* site = nullptr;
    // Short limits keep the suite quick where the load limit is what a test shows; one test
    // keeps the real ones. The others give a busy machine room to start the engine and load
    // (a page that loads ends the wait at once).
    RenderedPageLoader::Limits quick{2000ms, 300ms};
    RenderedPageLoader::Limits roomy{60s, 300ms};
};

} // namespace

TEST_F(RenderedPageLoaderTest, ScriptBuiltTextComesBackFromAPageOfTheFixedSize) {
    RenderedPageLoader loader(roomy);
    const Rendered rendered = render(loader, site->url("/script"));
    ASSERT_TRUE(rendered.html);
    // The script joins the words and the window size only when it runs, so this string cannot be
    // matched by the script's own source, should the returned HTML still contain it.
    EXPECT_NE(rendered.html->indexOf(QStringLiteral("脚本写出的正文 1280x900")), -1)
        << rendered.html->toStdString();
    EXPECT_TRUE(rendered.html->startsWith(QStringLiteral("<html>")));
}

TEST_F(RenderedPageLoaderTest, TheRealSettleTimeLetsLateScriptsFillThePage) {
    RenderedPageLoader loader;
    // The first page bears the cost of starting the engine, which would otherwise count towards
    // the time measured for the next one.
    ASSERT_TRUE(render(loader, site->url("/page/1")).html) << "the engine started";
    const Rendered quickPage = render(loader, site->url("/quick"));
    ASSERT_TRUE(quickPage.html);
    // 200 ms to load, then the full 1.5 s of settling, and no wait for the load limit.
    EXPECT_GE(quickPage.took, 1700ms);
    EXPECT_LT(quickPage.took, 15s);
    const Rendered late = render(loader, site->url("/late-script"));
    ASSERT_TRUE(late.html);
    EXPECT_NE(late.html->indexOf(QStringLiteral("稍后填入")), -1);
}

TEST_F(RenderedPageLoaderTest, APageThatNeverFinishesGivesNoneAfterTheLoadLimit) {
    RenderedPageLoader loader(quick);
    // Data keeps coming every 50 ms, so the limit has to measure the whole load and not a silence
    // on the connection.
    const Rendered rendered = render(loader, site->url("/never-finishes"));
    EXPECT_FALSE(rendered.html);
    EXPECT_GE(rendered.took, 2000ms);
    EXPECT_LT(rendered.took, 12s) << "the given limit, not the real one of 15 s";
}

TEST_F(RenderedPageLoaderTest, TheRealLoadLimitIsFifteenSeconds) {
    RenderedPageLoader loader;
    const Rendered rendered = render(loader, site->url("/never-finishes"));
    EXPECT_FALSE(rendered.html);
    EXPECT_GE(rendered.took, 15s);
    EXPECT_LT(rendered.took, 20s);
}

// The page takes as long as the load limit: finish and time-out arrive close together, and
// each request is still answered exactly once.
TEST_F(RenderedPageLoaderTest, AFinishAndATimeOutTogetherAnswerOnce) {
    // The limit of 200 ms equals the delay of /quick, and the settle time of 0 puts nothing
    // between the finished load and the answer. Six requests give the two events several chances
    // to meet.
    RenderedPageLoader loader(RenderedPageLoader::Limits{200ms, 0ms});
    std::vector<int> answers(6, 0);
    QEventLoop loop;
    for (std::size_t i = 0; i < answers.size(); ++i)
        loader.html(site->url("/quick"), [&, i](std::optional<QString>) { ++answers[i]; });
    // The loop runs its full 6 s instead of stopping at the sixth answer, so that a second answer
    // to some request would still be counted. The loads themselves need roughly 6 × 200 ms = 1.2
    // s.
    QTimer::singleShot(6s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(answers, std::vector<int>(answers.size(), 1));
}

TEST_F(RenderedPageLoaderTest, AFailedLoadGivesNoneAtOnce) {
    RenderedPageLoader loader(roomy);
    const QUrl refused(
        QString::fromStdString("http://127.0.0.1:" + std::to_string(bench::closedLoopbackPort()) + "/"));
    const Rendered rendered = render(loader, refused);
    EXPECT_FALSE(rendered.html);
    EXPECT_LT(rendered.took, 30s) << "well before the 60 s limit";
}

TEST_F(RenderedPageLoaderTest, RequestsRunInCallOrderWithOneWebViewAtATime) {
    // The order is what counts here, not the time: a busy machine may take long to load a page.
    RenderedPageLoader loader(roomy);
    std::vector<std::string> events;
    QObject::connect(&loader, &RenderedPageLoader::pageCreated,
                     [&](const QUrl& url) { events.push_back("created " + url.path().toStdString()); });
    QObject::connect(&loader, &RenderedPageLoader::pageReleased,
                     [&](const QUrl& url) { events.push_back("released " + url.path().toStdString()); });
    std::vector<std::string> answers;
    QEventLoop loop;
    // All three requests are made before the event loop runs, so the later ones have to wait their
    // turn in the loader.
    for (const char* path : {"/page/1", "/page/2", "/page/3"})
        loader.html(site->url(path), [&, path](std::optional<QString> html) {
            answers.push_back(std::string(path) +
                              (html && html->contains(QStringLiteral("页")) ? " ok" : " none"));
            // The loop ends with the third answer, so the release of the last page, expected in
            // the events below, has to come along with its answer and not some time later.
            if (answers.size() == 3) loop.quit();
        });
    // Three loads of up to 60 s each make 180 s, so the guard lies above the slowest permitted
    // run.
    QTimer::singleShot(240s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(answers, (std::vector<std::string>{"/page/1 ok", "/page/2 ok", "/page/3 ok"}));
    // Each release stands before the next creation, which shows that no two web views existed at
    // the same time.
    EXPECT_EQ(events, (std::vector<std::string>{"created /page/1", "released /page/1", "created /page/2",
                                                "released /page/2", "created /page/3", "released /page/3"}));
}

TEST_F(RenderedPageLoaderTest, OnlyWebAndAboutNavigationsAreAllowed) {
    // QUrl turns schemes into lower case, so the upper-case address counts as https. The empty
    // address has no scheme and is refused.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://a.test/", true},        {"HTTPS://a.test/", true},      {"about:blank", true},
        {"file:///etc/hostname", false}, {"data:text/html,x", false},    {"javascript:alert(1)", false},
        {"ftp://a.test/", false},        {"quillet-asset://x/y", false}, {"", false},
    };
    for (const auto& [address, allowed] : cases)
        EXPECT_EQ(RenderedPageLoader::allowsNavigation(QUrl(QString::fromLatin1(address))), allowed)
            << address;
}

// The engine itself already stops a web page from opening file: addresses; the loader's own
// filter is what stops the other schemes a frame may ask for (a data: subframe here).
TEST_F(RenderedPageLoaderTest, FileAndOtherNavigationsAndDownloadsAreCancelled) {
    RenderedPageLoader loader(roomy);
    std::vector<std::string> refused;
    QObject::connect(&loader, &RenderedPageLoader::navigationRefused,
                     [&](const QUrl& url) { refused.push_back("navigation " + url.scheme().toStdString()); });
    QObject::connect(&loader, &RenderedPageLoader::downloadRefused,
                     [&](const QUrl& url) { refused.push_back("download " + url.path().toStdString()); });
    // The machine's own name is what would show up in the page if the file had been displayed. The
    // line stays empty when the file cannot be read.
    const std::string hostname = [] {
        std::ifstream in("/etc/hostname");
        std::string line;
        std::getline(in, line);
        return line;
    }();
    const Rendered left = render(loader, site->url("/leaves"));
    ASSERT_TRUE(left.html);
    EXPECT_TRUE(left.html->contains(QStringLiteral("stays"))) << "the main frame stayed on the page";
    // Every text contains the empty string, so without a name the check would fail for no reason.
    if (!hostname.empty()) {
        EXPECT_FALSE(left.html->contains(QString::fromStdString(hostname)));
    }
    const Rendered downloaded = render(loader, site->url("/downloads"));
    ASSERT_TRUE(downloaded.html);
    EXPECT_TRUE(downloaded.html->contains(QStringLiteral("stays")));
    // Frames load in no fixed order and may be refused more than once, so the list is sorted and
    // repeats are dropped before the comparison.
    std::sort(refused.begin(), refused.end());
    refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
    // The match is exact: the file: and mailto: attempts of /leaves must not appear as refusals
    // reported by the loader.
    EXPECT_EQ(refused, (std::vector<std::string>{"download /attachment", "navigation data"}));
}

TEST_F(RenderedPageLoaderTest, WorkerThreadsWaitForTheSharedLoaderAndTheGUIThreadNeverDoes) {
    // Called on the GUI thread, this has to give none: waiting here would block the event loop
    // that the page needs in order to load.
    EXPECT_FALSE(
        RenderedPageLoader::renderFromWorker(*Url::parse(site->url("/page/7").toString().toStdString())));
    std::optional<std::string> answer;
    std::atomic<bool> done{false};
    // The worker blocks inside render() while the main thread serves the loader. It writes the
    // answer before setting done, and the main thread reads the answer only after join(), so the
    // plain optional needs no lock.
    std::thread worker([&] {
        const WebClipper::Render render = RenderedPageLoader::renderCallback();
        answer = render(*Url::parse(site->url("/page/7").toString().toStdString()));
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Events have to be processed here, as the page is loaded on this thread while the worker
    // waits. The 50 ms bound each pass, so done and the deadline are looked at regularly.
    while (!done && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    worker.join();
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("第7页"), std::string::npos);
}
