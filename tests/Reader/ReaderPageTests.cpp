// The reader's web view end to end: the shell and its waiters, calls into the page and what
// comes back, the asset scheme, navigation and links, page messages, recovery from a killed
// renderer, scrolling, export and the stored view settings.
#include "MarkdownRendering/LivePatch.hpp"
#include "MarkdownRendering/MarkdownRenderer.hpp"
#include "Model/CommandURL.hpp"
#include "Model/Preferences.hpp"
#include "Platform/Log.hpp"
#include "Reader/AppLink.hpp"
#include "Reader/LocalAssetSchemeHandler.hpp"
#include "Reader/ReaderController.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <qcoro/qcorotask.h>

namespace quillet {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The condition is called again and again and may itself wait on the page, as evaluate() does, so
// it has to bear repeated calls.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return testing::waitUntil(condition, timeoutMs);
}

// Runs the event loop until the task is done and hands back its value. There is no timeout: a task
// that never finishes hangs the test. The task is moved because it cannot be copied.
template <class T> T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// Creates missing parent folders first. The temporary stream closes at the end of its statement,
// so the file is complete on return.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A PNG of one colour, padded with a trailing chunk to exactly `size` bytes when asked.
QByteArray png(int width, int height, qint64 size = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Fills up with zero bytes behind the encoded picture. A size below the encoded length, such
    // as the default 0, changes nothing and never cuts the picture.
    if (size > bytes.size()) bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Everything the reader logs while a test runs.
class LogRecorder {
public:
    // The sink keeps a pointer to this object, so the recorder must outlive whatever logs. Tests
    // declare it before the reader; locals go in reverse order, so lines written while the reader
    // is torn down still find it.
    LogRecorder() {
        Logger::setSink([this](LogLevel, std::string_view, std::string_view message) {
            // Guards the lines, since a message may come from another thread while contains()
            // reads them.
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
        });
    }
    // Puts an empty sink in place, so no later message reaches the destroyed recorder.
    ~LogRecorder() { Logger::setSink({}); }
    // Finds the text anywhere within a single recorded message; text spread over two messages is
    // not found.
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A live document that records what the page sent it.
class RecordingDocument final : public PageDocument {
public:
    // The id decides whether the reader passes page operations on: it must equal the id of the
    // record shown.
    explicit RecordingDocument(std::int64_t id, bool editable = true) : id_(id), editable_(editable) {}
    bool isEditable() const override { return editable_; }
    std::shared_ptr<EditorControlling> ensureEditor() override { return nullptr; }
    void reload(const std::string&, const std::optional<DocumentWriter::Loaded>&) override {}
    std::int64_t recordID() const override { return id_; }
    QVariantMap loadPayload() const override { return {}; }
    void handle(const QVariantMap& operation) override { handled.push_back(operation); }
    // Counts the requests and ignores the sequence number that comes with them.
    void resync(std::optional<std::int64_t>) override { ++resyncs; }

    std::vector<QVariantMap> handled;
    int resyncs = 0;

private:
    std::int64_t id_;
    bool editable_;
};

// Waits for the shell, then notes that it went on. The arguments live in the coroutine's frame.
QCoro::Task<> waitAndRecord(ReaderController* reader, std::vector<int>* resumed, int number) {
    bool ready = co_await reader->waitForShell();
    // A failed assertion does not leave the coroutine, so the number is recorded even when the
    // shell did not load, and the waiting test fails by this message rather than by a timeout.
    EXPECT_TRUE(ready);
    resumed->push_back(number);
}

// Gives each test an empty folder and a reader whose ways out, to the browser, the file manager,
// the library and the app, end in four lists instead.
class ReaderPageTest : public ::testing::Test {
protected:
    // The preferences are cleared before a reader exists, because it reads its stored view
    // settings when it is made.
    void SetUp() override {
        Preferences::settings().clear();
        folder_ = fs::path(directory_.path().toStdString());
    }

    // The callbacks hold a pointer to the fixture, which outlives the readers the tests keep as
    // locals.
    std::unique_ptr<ReaderController> makeReader() {
        auto reader = std::make_unique<ReaderController>();
        reader->webView()->resize(800, 600);
        // The view is shown as a real window, since keyboard focus and scripted clicks are tested
        // in it.
        reader->webView()->show();
        reader->openExternally = [this](const QUrl& url) { opened.push_back(url.toString()); };
        reader->revealFile = [this](const std::string& path) { revealed.push_back(path); };
        reader->onOpenLink = [this](const QUrl& url) { linked.push_back(url.toString()); };
        reader->onOpenAppURL = [this](const std::string& url) { appURLs.push_back(url); };
        return reader;
    }

    // Writes the file and builds its record by hand, with no index behind it. A test that shows
    // two documents must pass different ids, as the default is 1 for both.
    DocumentRecord document(const std::string& name, const std::string& text, std::int64_t id = 1) {
        auto path = folder_ / name;
        writeFile(path, text);
        DocumentRecord record;
        record.id = id;
        record.path = path.string();
        record.title = fs::path(name).stem().string();
        return record;
    }

    // Shows the record and waits until the page has it.
    void showAndWait(ReaderController& reader, const DocumentRecord& record) {
        reader.show(record, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
        // An ASSERT leaves only this helper, not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return reader.state() == ReaderControlling::State::ready; }));
    }

    // The arguments appear in the body as variables of the same names. EXPECT is used because an
    // ASSERT cannot stand in a function that returns a value.
    QVariant evaluate(ReaderController& reader, const QString& body, const QVariantMap& arguments = {}) {
        auto result = wait(reader.callAsync(body, arguments));
        EXPECT_TRUE(result.succeeded) << result.error.toStdString();
        return result.value;
    }

    QTemporaryDir directory_;
    fs::path folder_;
    std::vector<QString> opened;
    std::vector<std::string> revealed;
    std::vector<QString> linked;
    std::vector<std::string> appURLs;
};

TEST_F(ReaderPageTest, WaitersBeforeTheShellResumeInOrderAndASecondFinishChangesNothing) {
    auto reader = makeReader();
    QSignalSpy loaded(reader.get(), &ReaderController::shellLoaded);
    // The event loop has not run since the reader was made, so the shell cannot have finished
    // loading and both waiters below really have to wait.
    ASSERT_FALSE(reader->isShellReady());
    std::vector<int> resumed;
    // The tasks are kept in variables while their coroutines are suspended. The numbers show the
    // order in which they go on.
    auto first = waitAndRecord(reader.get(), &resumed, 1);
    auto second = waitAndRecord(reader.get(), &resumed, 2);
    ASSERT_TRUE(waitUntil([&] { return resumed.size() == 2; }));
    EXPECT_EQ(resumed, (std::vector<int>{1, 2}));

    // Ready: a waiter goes on at once, without the event loop.
    auto third = waitAndRecord(reader.get(), &resumed, 3);
    // Checked without any wait in between: a coroutine that finds the shell ready must not be put
    // off to the event loop.
    EXPECT_EQ(resumed.size(), 3u);

    // Sends the page's signal a second time. The spy still counts one shellLoaded, so work tied to
    // that signal is not done twice.
    Q_EMIT reader->page()->loadFinished(true);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(reader->isShellReady());
}

TEST_F(ReaderPageTest, AShellThatNeverLoadsIsRetriedThenItsWaitersAreToldAndALaterShowTriesAgain) {
    LogRecorder log;
    auto reader = makeReader();
    // Starts as true so that the change to false shows two things at once: the waiter was resumed,
    // and it was told of the failure.
    bool first = true;
    // The lambda captures nothing and takes pointers as parameters. Parameters are kept in the
    // coroutine's frame, whereas captures would vanish with the temporary lambda while the
    // coroutine still waits.
    auto waiting = [](ReaderController* reader, bool* ready) -> QCoro::Task<> {
        *ready = co_await reader->waitForShell();
    }(reader.get(), &first);
    // Reports a failed load once for each allowed attempt, without going back to the event loop in
    // between. The last one uses up the attempts and releases the waiters.
    for (int attempt = 0; attempt < ReaderController::shellLoadAttempts; ++attempt)
        Q_EMIT reader->page()->loadFinished(false);
    ASSERT_TRUE(waitUntil([&] { return !first; }, 5000));
    EXPECT_FALSE(reader->isShellReady());
    EXPECT_TRUE(log.contains("阅读器页面加载了 3 次都没有完成"));

    // The next document loads the shell from the start.
    auto record = document("later.md", "# 后来\n");
    // Giving up is not final: showing a document starts loading again, and the page becomes ready.
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
}

TEST_F(ReaderPageTest, PageCallsBringBackValuesAwaitedPromisesAndThrownErrors) {
    auto reader = makeReader();
    ASSERT_TRUE(wait(reader->waitForShell()));
    struct Case {
        const char* body;
        QVariantMap arguments;
        bool succeeds;
        QVariant value;
        const char* error;
    };
    // An invalid value means that null is expected from the page. The error is only a part of the
    // message, as the page may add its own words around it.
    const Case cases[] = {
        {"return 1 + 1", {}, true, 2, ""},
        {"return await new Promise((done) => setTimeout(() => done('晚到的值'), 30))",
         {},
         true,
         "晚到的值",
         ""},
        {"return word + list.length", {{"word", "长度"}, {"list", QVariantList{1, 2, 3}}}, true, "长度3", ""},
        {"return state === null", {{"state", QVariant()}}, true, true, ""},
        {"quillet.render('<p>x</p>', null)", {}, true, QVariant(), ""},
        {"throw new Error('页面出错')", {}, false, QVariant(), "页面出错"},
        {"return Promise.reject(new Error('被拒绝'))", {}, false, QVariant(), "被拒绝"},
        {"return quillet.noSuchFunction()", {}, false, QVariant(), "noSuchFunction"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        // Each case runs in the same page one after another, so a throwing or rejected call must
        // also leave the page usable for the next.
        auto result = wait(reader->callAsync(QString::fromUtf8(test.body), test.arguments));
        EXPECT_EQ(result.succeeded, test.succeeds);
        if (test.succeeds) {
            // Compared as text, because a script's number may arrive as another numeric type than
            // the literal in the table.
            if (test.value.isValid())
                EXPECT_EQ(result.value.toString(), test.value.toString());
            else
                EXPECT_TRUE(result.value.isNull());
        } else {
            EXPECT_THAT(result.error.toStdString(), HasSubstr(test.error));
        }
    }
    // The page's own scripts never run, and the page's world does not see the reader's.
    QString seen;
    // Asks in the main world, where a document's own scripts would run, whether the reader's
    // object is visible.
    reader->page()->runJavaScript(
        "typeof window.quillet", QWebEngineScript::MainWorld,
        [&](const QVariant& value) { seen = value.isValid() ? value.toString() : "-"; });
    // The callback writes to a local by reference, so the test has to wait for it. The dash stands
    // for an invalid answer, which would otherwise look like no answer yet.
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_NE(seen, "object");
}

TEST_F(ReaderPageTest, AssetSchemeServesFontsAndImagesWithinTheirLimits) {
    auto image = folder_ / "图片 文件夹" / "截图 1.png";
    writeFile(image, png(10, 10).toStdString());
    // The two padded pictures differ by one byte around the limit: exactly maximumImageBytes is
    // served, one more is not.
    auto atLimit = folder_ / "limit.png";
    writeFile(atLimit, png(2, 2, LocalAssetSchemeHandler::maximumImageBytes).toStdString());
    auto overLimit = folder_ / "over.png";
    writeFile(overLimit, png(2, 2, LocalAssetSchemeHandler::maximumImageBytes + 1).toStdString());
    writeFile(folder_ / "CAPS.PNG", png(2, 2).toStdString());
    writeFile(folder_ / "paper.pdf", "%PDF-1.4");
    // Holds the bytes of a real picture, yet is refused because its name has no image extension.
    writeFile(folder_ / "noextension", png(2, 2).toStdString());

    auto fileURL = [&](const fs::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
    };
    // Dereferences the result, so it may only be used for files source() accepts. The addresses of
    // refused files are put together by hand below.
    auto asset = [&](const fs::path& path) {
        return QUrl(QString::fromStdString(*LocalAssetSchemeHandler::source(fileURL(path))));
    };
    struct Case {
        QUrl url;
        const char* mimeType; // nullptr: not found
    };
    // The refusals cover size, extension, a missing file, another font format, another folder of
    // the shell and another host. An extension in capitals counts like one in small letters.
    const Case cases[] = {
        {asset(atLimit), "image/png"},
        {QUrl("quillet-asset://file" + QString::fromStdString(overLimit.string())), nullptr},
        {asset(folder_ / "CAPS.PNG"), "image/png"},
        {QUrl("quillet-asset://file" + QString::fromStdString((folder_ / "paper.pdf").string())), nullptr},
        {QUrl("quillet-asset://file" + QString::fromStdString((folder_ / "noextension").string())), nullptr},
        {QUrl("quillet-asset://file" + QString::fromStdString((folder_ / "missing.png").string())), nullptr},
        {QUrl("quillet-asset://shell/fonts/KaTeX_Main-Regular.woff2"), "font/woff2"},
        {QUrl("quillet-asset://shell/fonts/KaTeX_Main-Regular.woff"), nullptr},
        {QUrl("quillet-asset://shell/other/KaTeX_Main-Regular.woff2"), nullptr},
        {QUrl("quillet-asset://other/fonts/KaTeX_Main-Regular.woff2"), nullptr},
        {QUrl("quillet-asset://shell/"), "text/html"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url.toString().toStdString());
        // Calls the handler's function directly, with no web view involved; the page itself is
        // used only at the end of the test.
        auto answer = LocalAssetSchemeHandler::answer(test.url);
        if (!test.mimeType) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->mimeType, test.mimeType);
    }
    // The file at the limit is served whole, padding included, and not cut short.
    EXPECT_EQ(LocalAssetSchemeHandler::answer(asset(atLimit))->bytes.size(),
              LocalAssetSchemeHandler::maximumImageBytes);
    // The same rule holds when an address is made: a file that would not be served gets none.
    EXPECT_FALSE(LocalAssetSchemeHandler::source(fileURL(folder_ / "paper.pdf")).has_value());

    // Blanks and Chinese characters are encoded in the address and found again when served.
    auto address = *LocalAssetSchemeHandler::source(fileURL(image));
    EXPECT_THAT(address, HasSubstr("%20"));
    EXPECT_THAT(address, Not(HasSubstr(" ")));
    ASSERT_TRUE(LocalAssetSchemeHandler::answer(QUrl(QString::fromStdString(address))).has_value());

    // And through the page: the image loads from the scheme under the shell's policy.
    auto reader = makeReader();
    ASSERT_TRUE(wait(reader->waitForShell()));
    // Renders the picture through the real page, so the scheme and the shell's content policy both
    // have to let it through.
    wait(reader->callRender(QString::fromStdString("<p><img id=\"shot\" src=\"" + address + "\"></p>")));
    QVariant width;
    ASSERT_TRUE(waitUntil([&] {
        // While loading the answer is -1. A picture that failed counts as complete with width 0,
        // so the wait ends and the check below fails with a clear number instead of a timeout.
        width = evaluate(
            *reader, "const i = document.getElementById('shot'); return i.complete ? i.naturalWidth : -1");
        return width.toInt() != -1;
    }));
    EXPECT_EQ(width.toInt(), 10);
}

TEST_F(ReaderPageTest, WebImagesInADocumentLoadUnderTheShellsPolicy) {
    // A loopback web server with one picture.
    QTcpServer server;
    // No port is given, so the system picks a free one, and the address below asks the server for
    // it.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // Its width of 7 is what the page must report, which proves that this very picture arrived.
    auto picture = png(7, 5);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        auto* socket = server.nextPendingConnection();
        // The picture is captured by value, and the socket is the connection's context, so the
        // handler ends with the socket.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, picture] {
            if (!socket->readAll().contains("\r\n\r\n")) return;
            // The length is stated and the connection closed after the answer, so the browser
            // knows that the picture is complete.
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                QByteArray::number(picture.size()) + "\r\n\r\n" + picture);
            socket->disconnectFromHost();
        });
    });
    auto reader = makeReader();
    ASSERT_TRUE(wait(reader->waitForShell()));
    auto address = QString("http://127.0.0.1:%1/picture.png").arg(server.serverPort());
    // The address is plain http on the loopback host, which the shell's policy for images has to
    // allow.
    wait(reader->callRender("<p><img id=\"web\" src=\"" + address + "\"></p>"));
    QVariant width;
    ASSERT_TRUE(waitUntil([&] {
        width = evaluate(*reader,
                         "const i = document.getElementById('web'); return i.complete ? i.naturalWidth : -1");
        return width.toInt() != -1;
    }));
    EXPECT_EQ(width.toInt(), 7);
}

TEST_F(ReaderPageTest, InliningReplacesOnlyReadableDoubleQuotedFileImages) {
    auto image = folder_ / "a b.png";
    writeFile(image, png(3, 3).toStdString());
    auto address = *LocalAssetSchemeHandler::source(
        QUrl::fromLocalFile(QString::fromStdString(image.string())).toString().toStdString());
    auto missing = "quillet-asset://file" + (folder_ / "gone.png").string();
    // Four images: a readable one in double quotes, the same in single quotes, a missing file and
    // an address of the shell's host. Only the first may change.
    auto html = "<img src=\"" + address + "\"><img src='" + address + "'><img src=\"" + missing +
                "\"><img src=\"quillet-asset://shell/fonts/x.png\">";
    auto inlined = LocalAssetSchemeHandler::inliningImages(html, folder_.string());
    // The data address must carry the file's bytes unchanged, so it is compared with the encoding
    // of the same generated picture.
    auto expected = "src=\"data:image/png;base64," + png(3, 3).toBase64().toStdString() + "\"";
    EXPECT_THAT(inlined, HasSubstr(expected));
    // The other three keep their addresses letter for letter, so inlining neither drops nor half
    // rewrites what it cannot use.
    EXPECT_THAT(inlined, HasSubstr("src='" + address + "'"));
    EXPECT_THAT(inlined, HasSubstr("src=\"" + missing + "\""));
    EXPECT_THAT(inlined, HasSubstr("src=\"quillet-asset://shell/fonts/x.png\""));
}

// An exported page is shared: only the document's own pictures go into it. A "logo.png" of a
// cloned repository that links to a key or any file outside the document's folder, or that is
// no picture at all, stays an address the exported page cannot load.
TEST_F(ReaderPageTest, InliningLeavesLinksOutOfTheDocumentsFolderAndNonImagesAlone) {
    // A second temporary folder beside the fixture's own, so nothing in it lies below the
    // document's folder.
    QTemporaryDir elsewhere;
    const fs::path outside(elsewhere.path().toStdString());
    writeFile(outside / "secret.txt", "TOP-SECRET-TEXT");
    writeFile(outside / "picture.png", png(4, 4).toStdString());
    const fs::path document = folder_ / "repo";
    writeFile(document / "README.md", "# x\n");
    writeFile(document / "own.png", png(3, 3).toStdString());
    // Has the extension of a picture but the bytes of a text, so the name alone must not be
    // enough.
    writeFile(document / "fake.png", "TOP-SECRET-TEXT");
    writeFile(folder_ / "sibling" / "shared.png", png(5, 5).toStdString());
    fs::create_symlink(outside / "secret.txt", document / "logo.png");
    fs::create_symlink(outside / "picture.png", document / "linked.png");
    // Links a whole folder. A path through it looks as if it were inside the document's folder,
    // but ends outside.
    fs::create_symlink(outside, document / "assets");
    fs::create_symlink(document / "own.png", document / "alias.png");

    // The sibling picture lies outside "repo" and is still inlined, since no link is on its path.
    // What keeps a picture out is a link that leads outside, or content that is no image.
    struct Case {
        fs::path path;
        bool inlined;
    } cases[] = {
        {document / "own.png", true},
        {folder_ / "sibling" / "shared.png", true}, // "../sibling/shared.png": no link on the way
        {document / "alias.png", true},             // a link that stays inside the folder
        {document / "logo.png", false},             // a link to a text file outside
        {document / "linked.png", false},           // a link to a picture outside
        {document / "assets" / "picture.png", false},
        {document / "fake.png", false}, // an image's name, a text's bytes
    };
    for (const Case& c : cases) {
        auto address = "quillet-asset://file" + c.path.string();
        auto inlined =
            LocalAssetSchemeHandler::inliningImages("<img src=\"" + address + "\">", document.string());
        // Checks both sides: either the data address is there and the old one gone, or the old one
        // is untouched and no data address was written.
        EXPECT_EQ(inlined.find("data:") != std::string::npos, c.inlined) << c.path;
        EXPECT_EQ(inlined.find("src=\"" + address + "\"") != std::string::npos, !c.inlined) << c.path;
        // The text is 15 bytes long, which Base64 turns into exactly 20 characters without
        // padding, so an inlined copy of either text file would contain this very string.
        EXPECT_EQ(inlined.find(QByteArray("TOP-SECRET-TEXT").toBase64().toStdString()), std::string::npos);
    }
}

TEST_F(ReaderPageTest, NavigationStaysOnTheShellAndLinksGoWhereTheyBelong) {
    auto reader = makeReader();
    using Type = QWebEnginePage::NavigationType;
    struct Case {
        const char* url;
        Type type;
        bool allowed;
        const char* where; // "external", "reveal", "library", "app" or "" for nowhere
    };
    // Only addresses of the shell's own page may be opened in the view. Of the rest, a clicked
    // link is sent to one place by its scheme and, for files, its extension, while a form or a
    // redirect goes nowhere. "a.b/plain" has its dot in the folder's name, which is no extension.
    const Case cases[] = {
        {"https://example.com/a", Type::NavigationTypeLinkClicked, false, "external"},
        {"HTTPS://example.com/b", Type::NavigationTypeLinkClicked, false, "external"},
        {"mailto:someone@example.com", Type::NavigationTypeLinkClicked, false, "external"},
        {"https://example.com/form", Type::NavigationTypeFormSubmitted, false, ""},
        {"https://example.com/script", Type::NavigationTypeRedirect, false, ""},
        {"quillet-asset://shell/#第二节", Type::NavigationTypeLinkClicked, true, ""},
        {"quillet-asset://shell/", Type::NavigationTypeTyped, true, ""},
        {"quillet-asset://file/tmp/a.png", Type::NavigationTypeLinkClicked, false, ""},
        {"file:///notes/NOTE.MD#标题", Type::NavigationTypeLinkClicked, false, "library"},
        {"file:///notes/picture.png", Type::NavigationTypeLinkClicked, false, "reveal"},
        {"file:///notes/a.b/plain", Type::NavigationTypeLinkClicked, false, "reveal"},
        {"javascript:alert(1)", Type::NavigationTypeLinkClicked, false, ""},
        {"ftp://example.com/file", Type::NavigationTypeLinkClicked, false, ""},
        {"quillet://tag?name=%E5%B7%A5%E4%BD%9C", Type::NavigationTypeLinkClicked, false, "app"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.url);
        // The lists are emptied for each case, so the counts below belong to this address alone.
        opened.clear();
        revealed.clear();
        linked.clear();
        appURLs.clear();
        EXPECT_EQ(reader->acceptNavigation(QUrl(QString::fromUtf8(test.url)), test.type), test.allowed);
        std::string where = test.where;
        // All four lists are checked each time, so a link that went to two places, or to the wrong
        // one, is noticed too.
        EXPECT_EQ(opened.size(), where == "external" ? 1u : 0u);
        EXPECT_EQ(revealed.size(), where == "reveal" ? 1u : 0u);
        EXPECT_EQ(linked.size(), where == "library" ? 1u : 0u);
        EXPECT_EQ(appURLs.size(), where == "app" ? 1u : 0u);
    }
    // A link to a Markdown file keeps its fragment for the heading to scroll to.
    reader->openLink(QUrl("file:///notes/NOTE.MD#heading"));
    EXPECT_EQ(linked.back(), "file:///notes/NOTE.MD#heading");

    // A real click in the page: the reader script hands it over as an "open" message, and the
    // view stays on the shell.
    ASSERT_TRUE(wait(reader->waitForShell()));
    // Cleared because the loop left entries behind, and the wait below must see the new click
    // only.
    opened.clear();
    wait(reader->callRender("<p><a id=\"out\" href=\"https://example.com/clicked\">外链</a></p>"));
    evaluate(*reader, "document.getElementById('out').click()");
    ASSERT_TRUE(waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front(), "https://example.com/clicked");
    // The click was handed out and not followed: the view still shows the shell.
    EXPECT_EQ(reader->page()->url(), LocalAssetSchemeHandler::shellURL());
}

TEST_F(ReaderPageTest, PageMessagesAreDispatchedLeniently) {
    LogRecorder log;
    auto reader = makeReader();
    auto shown = document("shown.md", "# 显示的\n", 7);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, shown));
    // This document has the id 8 while 7 is shown, so the operation sent next must not reach it.
    auto other = std::make_shared<RecordingDocument>(8);
    reader->setLive(other);
    reader->handleMessage(QVariantMap{{"type", "op"}, {"op", "insert"}, {"seq", 1}});
    EXPECT_TRUE(other->handled.empty());
    auto live = std::make_shared<RecordingDocument>(7);
    reader->setLive(live);
    // With matching ids the same kind of message arrives. The whole dictionary is handed on.
    reader->handleMessage(QVariantMap{{"type", "op"}, {"op", "insert"}, {"seq", 2}});
    ASSERT_EQ(live->handled.size(), 1u);
    reader->handleMessage(QVariantMap{{"type", "sync"}});
    EXPECT_EQ(live->resyncs, 1);

    // Three messages give two signals. The second repeats "h1", which collapses into the state
    // already known and is silent; in the third "block" is no list, so the blocks become empty and
    // the state changes.
    QSignalSpy formats(reader.get(), &ReaderController::formatStateChanged);
    reader->handleMessage(
        QVariantMap{{"type", "format"}, {"block", QVariantList{"h1"}}, {"inline", QVariantList{"strong"}}});
    reader->handleMessage(QVariantMap{
        {"type", "format"}, {"block", QVariantList{"h1", "h1"}}, {"inline", QVariantList{"strong"}}});
    reader->handleMessage(
        QVariantMap{{"type", "format"}, {"block", "h1"}, {"inline", QVariantList{"strong"}}});
    EXPECT_EQ(formats.count(), 2);
    EXPECT_TRUE(reader->formatState().blocks.empty());

    // The start value tells a call with an empty key, which is expected, from no call at all.
    QString key = "unset";
    reader->onSuggestKey = [&](const QString& value) { key = value; };
    reader->handleMessage(QVariantMap{{"type", "suggest"}});
    EXPECT_EQ(key, "");
    // Not a dictionary, no string type, an unknown type: nothing happens.
    for (const auto& ignored :
         {QVariant("op"), QVariant(QVariantMap{{"type", 3}}), QVariant(QVariantMap{{"type", "nope"}})})
        reader->handleMessage(ignored);
    EXPECT_EQ(live->handled.size(), 1u);

    // Through the channel from the page itself.
    evaluate(*reader, "quilletBridge.post({type: 'error', message: '脚本坏了'})");
    ASSERT_TRUE(waitUntil([&] { return log.contains("排版视图脚本出错：脚本坏了 "); }));
    // Thrown from a timer, after the call has returned, so the call cannot catch it and it has to
    // reach the page's own error reporting.
    evaluate(*reader, "setTimeout(() => { throw new Error('未捕获'); }, 0)");
    EXPECT_TRUE(waitUntil([&] { return log.contains("未捕获"); }));
}

TEST_F(ReaderPageTest, APageOpReachesTheLiveDocumentAndItsReplyGoesBackToThePage) {
    auto reader = makeReader();
    auto record = document("live.md", "# 标题\n\n正文\n", 9);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // Keeps the id and text of each request for an editor, to show below that one operation asks
    // once.
    std::vector<std::pair<std::int64_t, std::string>> editorsAsked;
    reader->makeEditor = [&](const DocumentRecord& shown,
                             const DocumentWriter::Loaded& loaded) -> std::shared_ptr<EditorControlling> {
        // Answers with no editor. The live document must still apply the edit to its own text and
        // reply.
        editorsAsked.push_back({shown.id, loaded.text});
        return nullptr;
    };
    auto loaded = *DocumentWriter::load(record.path);
    auto live = reader->makeLive(record, loaded, true, RenderOptions());
    EXPECT_EQ(reader->live(), live);
    // The page's side of the replies, as the editor script will receive them.
    evaluate(*reader, "window.replies = []; quillet.edit = quillet.edit || {};"
                      "quillet.edit.apply = reply => { window.replies.push(reply); };");
    // "# 标题" takes 4 units, the two line feeds 2 and "正文" 2, so offset 8 is right behind the
    // paragraph's text.
    evaluate(*reader, "quilletBridge.post({type: 'op', op: 'insert', text: '新', from: 8, to: 8, seq: 4})");
    ASSERT_TRUE(waitUntil([&] { return evaluate(*reader, "return window.replies.length").toInt() == 1; }));
    EXPECT_EQ(QString::fromStdU16String(live->text()), "# 标题\n\n正文新\n");
    auto reply = evaluate(*reader, "return window.replies[0]").toMap();
    // The reply carries the number of the operation it answers, by which the page can match the
    // two.
    EXPECT_EQ(reply.value("seq").toInt(), 4);
    EXPECT_EQ(reply.value("edit").toMap().value("text").toString(), "新");
    EXPECT_TRUE(reply.contains("patch"));
    // One request only, with the text as it was loaded, before the new character.
    EXPECT_EQ(editorsAsked, (std::vector<std::pair<std::int64_t, std::string>>{{9, "# 标题\n\n正文\n"}}));
    // "sync" answers with the whole state; a live document that is no longer the page's is silent.
    reader->handleMessage(QVariantMap{{"type", "sync"}});
    ASSERT_TRUE(waitUntil([&] { return evaluate(*reader, "return window.replies.length").toInt() == 2; }));
    // The answer to "sync" is told apart from an edit's reply by its "reset" key.
    EXPECT_TRUE(evaluate(*reader, "return 'reset' in window.replies[1]").toBool());
    // A second live document for the same record takes the place of the first. Both are then asked
    // to answer, with different numbers.
    auto replaced = reader->makeLive(record, loaded, true, RenderOptions());
    live->resync(1);
    replaced->resync(2);
    ASSERT_TRUE(waitUntil([&] { return evaluate(*reader, "return window.replies.length").toInt() == 3; }));
    // The third reply has the number 2. Had the replaced document still answered, its number 1
    // would stand here.
    EXPECT_EQ(evaluate(*reader, "return window.replies[2].seq").toInt(), 2);
}

TEST_F(ReaderPageTest, AKilledRendererIsReplacedAndTheDocumentShownAgain) {
    LogRecorder log;
    auto reader = makeReader();
    auto record = document("recover.md", "# 恢复\n\n正文还在。\n");
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // Made after the first load, so a count of one means that the shell was loaded again after the
    // renderer died.
    QSignalSpy loaded(reader.get(), &ReaderController::shellLoaded);
    std::vector<ReaderControlling::State> states;
    QObject::connect(reader.get(), &ReaderController::stateChanged,
                     [&] { states.push_back(reader->state()); });
    auto pid = reader->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    // A call still waiting when the renderer dies fails instead of waiting for ever.
    auto pending = reader->callAsync("return await new Promise(() => {})");
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    auto result = QCoro::waitFor(std::move(pending));
    EXPECT_FALSE(result.succeeded);
    ASSERT_TRUE(waitUntil([&] { return log.contains("阅读器渲染进程退出，正在恢复"); }));
    // Both conditions are needed: the state may still be "ready" from before the reader noticed
    // the loss, and the new shell alone does not yet hold the document.
    ASSERT_TRUE(
        waitUntil([&] { return reader->state() == ReaderControlling::State::ready && loaded.count() == 1; }));
    ASSERT_GE(states.size(), 2u);
    // The first change must be to "loading", so nothing takes the dead page for a usable one in
    // the meantime.
    EXPECT_EQ(states.front(), ReaderControlling::State::loading);
    EXPECT_NE(reader->page()->renderProcessPid(), pid);
    // Blanks and line breaks of the rendered HTML are removed, so only the words of the document
    // are compared.
    EXPECT_EQ(evaluate(*reader, "return document.getElementById('content').textContent.replace(/\\s+/g, '')")
                  .toString()
                  .toStdString(),
              "恢复正文还在。");
}

TEST_F(ReaderPageTest, ScrollPositionsAreConvertedByTheZoomAndSelectionsWaitForTheirDocument) {
    auto reader = makeReader();
    reader->setZoom(2);
    ASSERT_TRUE(wait(reader->waitForShell()));
    // Replaces three functions of the page: one keeps what it is given, one answers with what the
    // test prepared, and one records the selection.
    evaluate(*reader, "quillet.restore = (state) => { window.restored = state; };"
                      "quillet.capture = () => window.answer;"
                      "quillet.edit.select = (from, to) => { window.selected = [from, to]; };");
    // The offset is given in the view's points. At zoom 2 the page gets 100 / 2 = 50 of its own
    // units, while the line number is not converted.
    wait(reader->restoreTop({5, 100}));
    auto restored = evaluate(*reader, "return window.restored").toMap();
    EXPECT_EQ(restored["line"].toInt(), 5);
    EXPECT_DOUBLE_EQ(restored["offset"].toDouble(), 50);
    EXPECT_EQ(restored["top"].toInt(), 0);
    EXPECT_EQ(restored["atBottom"].toBool(), false);

    struct Case {
        const char* answer;
        std::optional<TopPlacement> placement;
    };
    // The way back multiplies, so 50 page units become 100 points. A missing or non-numeric offset
    // counts as 0, but without a whole line number there is no placement at all.
    const Case cases[] = {
        {"{line: 7, offset: 50}", TopPlacement{7, 100}},    {"{line: 12}", TopPlacement{12, 0}},
        {"{line: 12, offset: 'far'}", TopPlacement{12, 0}}, {"{offset: 50}", std::nullopt},
        {"{line: 1.5, offset: 50}", std::nullopt},          {"[1, 2]", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.answer);
        evaluate(*reader, QString("window.answer = %1").arg(test.answer));
        EXPECT_EQ(wait(reader->captureTop()), test.placement);
    }

    // A selection for a document still loading waits for it, and is made before the page counts
    // as ready: keys typed once it is ready replace the selection (a new note's title), none
    // reach the page before it.
    auto record = document("new.md", "# 新笔记\n", 42);
    // Empty until the first "ready", so it records whether the selection was still pending at that
    // moment and not at a later one.
    std::optional<bool> pendingWhenReady;
    auto watching = QObject::connect(reader.get(), &ReaderController::stateChanged, [&] {
        if (reader->state() == ReaderControlling::State::ready && !pendingWhenReady)
            pendingWhenReady = reader->pendingSelection().has_value();
    });
    reader->show(record, LinkTargetIndex{}, std::nullopt, std::nullopt, std::nullopt);
    // The arguments are a start, a length and the document's id. Start 2 and length 3 cover the
    // title after "# ", and the page is told the two ends, 2 and 5.
    reader->select(2, 3, 42);
    ASSERT_TRUE(reader->pendingSelection().has_value());
    ASSERT_TRUE(waitUntil([&] { return reader->state() == ReaderControlling::State::ready; }));
    // The connected function writes to a local declared after the reader and so destroyed before
    // it. Disconnecting keeps a late signal from reaching it.
    QObject::disconnect(watching);
    EXPECT_EQ(pendingWhenReady, false);
    EXPECT_EQ(evaluate(*reader, "return window.selected ?? null").toList(), (QVariantList{2, 5}));
    QVariantList selected;
    ASSERT_TRUE(waitUntil([&] {
        selected = evaluate(*reader, "return window.selected ?? null").toList();
        return !selected.isEmpty();
    }));
    EXPECT_EQ(selected, (QVariantList{2, 5}));
    // A selection that has been made is forgotten, so it is not made again for a later document.
    EXPECT_FALSE(reader->pendingSelection().has_value());
}

TEST_F(ReaderPageTest, ExportsWriteOneSelfContainedFileAndAPaginatedPDF) {
    auto reader = makeReader();
    auto target = folder_ / "export.html";
    // The wrapping coroutine captures by reference, which holds here because wait() blocks until
    // it is done, and the temporary lambda lives until the end of the full statement.
    wait([&]() -> QCoro::Task<bool> {
        co_await reader->exportHTML(QString::fromStdString(target.string()));
        co_return true;
    }());
    EXPECT_FALSE(fs::exists(target)) << "nothing is shown";
    bool pdfDone = false;
    // With no document shown the callback comes at once, before exportPDF() returns. That counts
    // as done without an error, although no file is written.
    reader->exportPDF(QString::fromStdString((folder_ / "none.pdf").string()), nullptr,
                      [&](std::optional<QString> error) { pdfDone = !error; });
    EXPECT_TRUE(pdfDone);
    EXPECT_FALSE(fs::exists(folder_ / "none.pdf"));

    writeFile(folder_ / "pic.png", png(12, 8).toStdString());
    auto withMath = document("math.md", "# 公式与图片\n\n![图](pic.png)\n\n$$E = mc^2$$\n");
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, withMath));
    // This flag goes with the maths fonts in the exported page: they are there for this document
    // and absent for the plain one below.
    EXPECT_TRUE(reader->hasMath());
    wait([&]() -> QCoro::Task<bool> {
        co_await reader->exportHTML(QString::fromStdString(target.string()));
        co_return true;
    }());
    // Read whole and checked for both kinds of embedded data and for any address of the app's own
    // scheme, which no other program could load.
    std::ifstream in(target);
    std::string page((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(page, HasSubstr("data:image/png;base64,"));
    EXPECT_THAT(page, Not(HasSubstr("quillet-asset:")));
    EXPECT_THAT(page, HasSubstr("data:font/woff2;base64,"));

    auto plain = document("plain.md", "# 中文标题\n\n只有中文正文，没有公式。\n", 2);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, plain));
    // Written over the same file, so the checks below also show that nothing of the earlier export
    // is left in it.
    wait([&]() -> QCoro::Task<bool> {
        co_await reader->exportHTML(QString::fromStdString(target.string()));
        co_return true;
    }());
    std::ifstream again(target);
    std::string plainPage((std::istreambuf_iterator<char>(again)), {});
    EXPECT_THAT(plainPage, Not(HasSubstr("font/woff2")));
    EXPECT_THAT(plainPage, HasSubstr("只有中文正文"));

    // A file that cannot be written is an error with the reason, and nothing is left behind.
    std::optional<std::optional<QString>> htmlOutcome;
    auto unwritable = folder_ / "no such folder" / "x.html";
    // The outer optional says whether the callback came, the inner one whether it brought an
    // error. Success is therefore an outer value that holds an empty inner one.
    reader->exportHTML(QString::fromStdString(unwritable.string()),
                       [&](std::optional<QString> error) { htmlOutcome = error; });
    // The parent folder does not exist and must not be created by the export, so the result is an
    // error.
    ASSERT_TRUE(waitUntil([&] { return htmlOutcome.has_value(); }));
    EXPECT_TRUE(htmlOutcome->has_value());
    EXPECT_FALSE(fs::exists(unwritable));

    // The PDF: a real file whose first page shows the Chinese text.
    auto pdf = folder_ / "中文 导出.pdf";
    std::optional<std::optional<QString>> outcome;
    reader->exportPDF(QString::fromStdString(pdf.string()), nullptr,
                      [&](std::optional<QString> error) { outcome = error; });
    // Printing gets 30 seconds instead of the usual 20. Success is an outcome that is there but
    // holds no error.
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_FALSE(outcome->has_value());
    ASSERT_TRUE(fs::exists(pdf));
    // Like the HTML file, the PDF gets the permissions the umask gives any new file.
    EXPECT_EQ(fs::status(pdf).permissions(), fs::status(target).permissions());
    QProcess text;
    // Needs pdftotext on the path. The dash sends the text to standard output, where it is read
    // below.
    text.start("pdftotext", {QString::fromStdString(pdf.string()), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_THAT(QString::fromUtf8(text.readAllStandardOutput()).toStdString(), HasSubstr("只有中文正文"));
    QProcess picture;
    auto prefix = QString::fromStdString((folder_ / "page").string());
    // Needs pdftoppm on the path. It draws only the first page, at a low 40 dots per inch, and
    // "-singlefile" keeps the page number out of the name, so the picture is "page.png".
    picture.start("pdftoppm", {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile",
                               QString::fromStdString(pdf.string()), prefix});
    ASSERT_TRUE(picture.waitForFinished(30000));
    QImage first(prefix + ".png");
    ASSERT_FALSE(first.isNull());
    // Kept for the reviewer when an output folder is named.
    if (auto output = qEnvironmentVariable("QUILLET_TEST_OUTPUT"); !output.isEmpty())
        first.save(output + "/reader-pdf-first-page.png");
    int dark = 0;
    // Counts pixels darker than middle grey. The extracted text alone would not show that glyphs
    // are drawn, as a page can hold text that is not visible.
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            if (qGray(first.pixel(x, y)) < 128) ++dark;
    EXPECT_GT(dark, 20) << "the first page is blank";

    // A PDF that cannot be written is reported.
    outcome.reset();
    // Fails for the same reason as the HTML export above, a missing folder, and is reported
    // through the same callback instead of being dropped.
    reader->exportPDF(QString::fromStdString((folder_ / "no such folder" / "x.pdf").string()), nullptr,
                      [&](std::optional<QString> error) { outcome = error; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    EXPECT_TRUE(outcome->has_value());
}

TEST_F(ReaderPageTest, ViewSettingsAreKeptWithinTheirBoundsAndSurviveARestart) {
    {
        // Written before the reader is made, as if by an earlier run: a zoom of zero, which cannot
        // be used, and a valid tab.
        auto settings = Preferences::settings();
        settings.setValue("reader.zoom", 0.0);
        settings.setValue("reader.inspectorTab", "graph");
    }
    auto reader = makeReader();
    // The stored zero is replaced by the normal size, not raised to the smallest zoom of 0.5.
    EXPECT_EQ(reader->zoom(), 1.0);
    EXPECT_EQ(reader->inspectorTab(), ReaderController::InspectorTab::graph);
    // One step from 2.95 would pass the upper bound, so the zoom stops at 3.0.
    reader->setZoom(2.95);
    reader->zoomIn();
    EXPECT_DOUBLE_EQ(reader->zoom(), 3.0);
    QSignalSpy zooms(reader.get(), &ReaderController::zoomChanged);
    // The stored value is removed to see whether the next step writes it, even though the zoom is
    // at its bound and cannot change.
    Preferences::settings().remove("reader.zoom");
    reader->zoomIn();
    EXPECT_DOUBLE_EQ(reader->zoom(), 3.0);
    // No signal, as the value stayed the same, but it is stored all the same.
    EXPECT_EQ(zooms.count(), 0);
    EXPECT_DOUBLE_EQ(Preferences::settings().value("reader.zoom").toDouble(), 3.0) << "stored again";
    EXPECT_DOUBLE_EQ(reader->webView()->zoomFactor(), 3.0);
    QSignalSpy tabs(reader.get(), &ReaderController::inspectorTabChanged);
    // Choosing the tab that is already chosen sends no signal.
    reader->setInspectorTab(ReaderController::InspectorTab::graph);
    EXPECT_EQ(tabs.count(), 0);
    reader->setOutlineVisible(true);
    // The first reader is destroyed before the next is made, so the second can know the settings
    // only from the preferences.
    reader.reset();

    auto restarted = makeReader();
    EXPECT_DOUBLE_EQ(restarted->zoom(), 3.0);
    EXPECT_TRUE(restarted->isOutlineVisible());
    restarted->setZoom(0.55);
    // The lower bound works the same way: a step down from 0.55 stops at 0.5.
    restarted->zoomOut();
    EXPECT_DOUBLE_EQ(restarted->zoom(), 0.5);
    // Tab names are compared exactly. "Graph" is not "graph", so the next reader falls back to the
    // outline.
    Preferences::settings().setValue("reader.inspectorTab", "Graph");
    restarted.reset();
    EXPECT_EQ(makeReader()->inspectorTab(), ReaderController::InspectorTab::outline);
}

TEST_F(ReaderPageTest, EditingHasTheFocusOnlyInAReadyEditablePageThatHoldsTheKeyboard) {
    auto reader = makeReader();
    auto record = document("focus.md", "# 焦点\n", 3);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    reader->webView()->activateWindow();
    reader->webView()->setFocus();
    // The keyboard may be held by a widget inside the web view and not by the view itself, so both
    // count.
    ASSERT_TRUE(waitUntil([&] {
        auto* focus = QApplication::focusWidget();
        return focus && (focus == reader->webView() || reader->webView()->isAncestorOf(focus));
    }));
    // The test has set no live document yet: the one asked here came with showing the record.
    EXPECT_TRUE(reader->isEditingFocused()) << "the shown document, writable and short";
    reader->setLive(nullptr);
    EXPECT_FALSE(reader->isEditingFocused()) << "no live document";
    // A document for the shown record with the focus in place, but not editable, is still not
    // enough.
    reader->setLive(std::make_shared<RecordingDocument>(3, false));
    EXPECT_FALSE(reader->isEditingFocused()) << "read-only";
    reader->setLive(std::make_shared<RecordingDocument>(3));
    // The focus has not moved since the first check, so this turns true again through the live
    // document alone.
    EXPECT_TRUE(reader->isEditingFocused());

    // A window of its own takes the keyboard, while the page stays ready and its document
    // editable.
    QLineEdit elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    elsewhere.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &elsewhere; }));
    EXPECT_FALSE(reader->isEditingFocused()) << "the keyboard is in another widget";
}

// Block objects as the live document sends them to the page.
QVariantList blockObjects(const std::vector<LiveBlock>& blocks) {
    // Indexed by the number of the block's kind, so the order must match the enumeration. A kind
    // added there needs its name here at the same place, or the lookup reads a wrong name or runs
    // past the end.
    static const char* const kinds[] = {"p", "h", "list", "quote", "code", "table", "atom"};
    QVariantList list;
    for (const auto& block : blocks)
        list.append(QVariantMap{{"h", QString::fromStdString(block.html)},
                                {"s", static_cast<qlonglong>(block.range.lowerBound)},
                                {"e", static_cast<qlonglong>(block.range.upperBound)},
                                {"l", static_cast<qlonglong>(block.line)},
                                {"k", kinds[static_cast<int>(block.kind)]}});
    return list;
}

TEST_F(ReaderPageTest, TheEditorScriptPostsOpsForKeysAndAppliesRepliesThroughTheChannel) {
    auto reader = makeReader();
    const std::string text = "# 标题 😀\n\n段落\n";
    auto record = document("live.md", text, 5);
    ASSERT_NO_FATAL_FAILURE(showAndWait(*reader, record));
    // Takes the place of the document that came with the record. It records operations and never
    // answers, so the test writes the reply itself.
    auto live = std::make_shared<RecordingDocument>(5);
    reader->setLive(live);
    RenderOptions options;
    auto rendering = MarkdownRenderer::renderLive(text, options);
    QVariantMap payload{{"text", QString::fromStdString(text)},
                        {"blocks", blockObjects(rendering.blocks)},
                        {"editable", true}};
    // Loads the same text and blocks into the editor script that the rendering came from; the
    // second argument is null.
    evaluate(*reader, "quillet.edit.load(payload, null)", {{"payload", payload}});
    reader->webView()->activateWindow();
    reader->webView()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    // Key events go to the widget that holds the focus, which may be one inside the web view.
    auto* keys = QApplication::focusWidget();

    // After the emoji: "# ", two characters, a space and two units.
    evaluate(*reader, "quillet.edit.select(7, 7)");
    QTest::keyClicks(keys, "x");
    // The key travels through the page's script and the channel before it arrives here, so it is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return live->handled.size() == 1; }));
    auto first = live->handled[0];
    EXPECT_EQ(first["op"].toString(), "insert");
    EXPECT_EQ(first["text"].toString(), "x");
    EXPECT_EQ(first["from"].toLongLong(), 7);
    EXPECT_EQ(first["to"].toLongLong(), 7);

    // The reply goes back through the page call; the next key goes where it put the caret.
    auto next = MarkdownRenderer::renderLive("# 标题 😀x\n\n段落\n", options);
    // Compares the blocks before and after the letter, so the reply carries only what changed, as
    // the live document's replies do.
    auto patch = LivePatch::diff(rendering.blocks, next.blocks);
    // Answers under the number of the key's operation, with the edit, the changed blocks and the
    // caret at 8, one behind the new letter.
    reader->sendEdit(
        QVariantMap{{"seq", first["seq"]},
                    {"edit", QVariantMap{{"from", 7}, {"to", 7}, {"text", "x"}}},
                    {"patch", QVariantMap{{"start", static_cast<qlonglong>(patch.start)},
                                          {"deleteCount", static_cast<qlonglong>(patch.deleteCount)},
                                          {"blocks", blockObjects(patch.blocks)},
                                          {"offsetDelta", static_cast<qlonglong>(patch.offsetDelta)},
                                          {"lineDelta", static_cast<qlonglong>(patch.lineDelta)}}},
                    {"selection", QVariantMap{{"from", 8}, {"to", 8}, {"phantom", false}}}});
    // The next key must wait until the heading has changed, else it could be typed before the
    // reply has moved the caret.
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(*reader, "return document.querySelector('h1').textContent").toString() == "标题 😀x";
    }));
    QTest::keyClicks(keys, "y");
    ASSERT_TRUE(waitUntil([&] { return live->handled.size() == 2; }));
    // Offset 8 shows that the caret of the reply is in use, and the number one higher shows that
    // the page counts its operations in steps of one.
    EXPECT_EQ(live->handled[1]["from"].toLongLong(), 8);
    EXPECT_EQ(live->handled[1]["seq"].toLongLong(), first["seq"].toLongLong() + 1);
}

TEST(AppLinkTest, ItemsAreSortedAndComeBackUnchangedThroughTheParser) {
    // The items are given with the title first and written with "from" first, so the address does
    // not depend on the order of the call.
    EXPECT_EQ(AppLink::url("new", {{"title", "x"}, {"from", "12"}}), "quillet://new?from=12&title=x");
    // The titles are full of characters that mean something in an address, such as "&", "=", "#",
    // "%" and "+". Each has to be encoded, or it would split the item, end the query or come back
    // as a blank.
    const std::string titles[] = {"A & B = C #1 + 50%", "会议纪要：第 3 版", "a+b c", "?&=#%/"};
    for (const auto& title : titles) {
        SCOPED_TRACE(title);
        auto parsed = CommandURL::parse(AppLink::url("new", {{"title", title}, {"from", "7"}}));
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->host(), "new");
        // Two items exactly: a title with an unencoded "&" would give more.
        ASSERT_EQ(parsed->items().size(), 2u);
        EXPECT_EQ(parsed->items()[0].name, "from");
        EXPECT_EQ(parsed->value("title"), title);
    }
}

} // namespace
} // namespace quillet
