// A user's first session with the program, through its real window: the first-run page, a full
// scan of a home folder of fifty notes, a keyword search, two hits opened in the reader's page,
// and an edit typed into the page that reaches the file in its own encoding and line ends.
// Every step goes through the widgets (mouse clicks, key presses, an input method's commit);
// what the page shows is read back over the reader's page calls. Pictures of the window go to
// QUILLET_TEST_OUTPUT (else the home folder).
#include "QuilletApp/QuilletApp.hpp"
#include "Support/BackgroundCall.hpp"
#include "Support/EventLoopWait.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/StatusRow.hpp"
#include "Views/LibraryView/SyncStatusView.hpp"
#include "Views/RootView.hpp"
#include "Views/WelcomeView.hpp"
#include "WalkFolders.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <qcoro/qcorotask.h>
#include <sstream>
#include <string>

namespace quillet {
namespace {

namespace fs = std::filesystem;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
        out += ' ';
    }
    return out;
}

// "# 旧的登录方案", an empty line and one paragraph, in GB 18030 with CR LF line ends.
const std::string gbHeading = "# \xbe\xc9\xb5\xc4\xb5\xc7\xc2\xbc\xb7\xbd\xb0\xb8\r\n\r\n";
const std::string gbParagraph = "\xd5\xe2\xca\xc7 GB 18030 \xb1\xe0\xc2\xeb\xb5\xc4\xce\xc4\xbc\xfe\xa3\xac"
                                "\xd3\xc3 CRLF \xbb\xbb\xd0\xd0\xa1\xa3";
// "，已确认" in GB 18030.
const std::string gbConfirmed = "\xa3\xac\xd2\xd1\xc8\xb7\xc8\xcf";

const char* const richNote = R"(---
title: 登录方案
tags: [auth, 设计]
---

# 登录方案

用短信验证码登录，连续失败三次锁定十分钟。

| 步骤 | 说明 |
|---|---|
| 1 | 输入手机号 |
| 2 | 输入验证码 |

```python
def verify(code):
    return code == expected
```

尝试次数的代价按 $x^2$ 增长。

```mermaid
graph TD
  A[输入手机号] --> B[发送验证码]
  B --> C{验证通过?}
  C -->|是| D[登录成功]
  C -->|否| A
```
)";

class LibraryWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto folders = testing::WalkFolders::fromEnvironment();
        home = folders.home;
        output = folders.output;
        // Fifty notes in the documents folder (what a first run imports): twenty-four Chinese,
        // twenty-four English, and the two about logging in.
        const auto documents = home / "Documents";
        for (int n = 1; n <= 24; ++n) {
            const auto number = std::to_string(n);
            writeBytes(documents / "笔记" / ("周报-" + number + ".md"),
                       "# 第 " + number + " 周周报\n\n本周完成了接口评审，下周整理发布清单。\n");
            writeBytes(documents / "projects" / "app" / "docs" / ("note-" + number + ".md"),
                       "# Release note " + number + "\n\nThe build pipeline now caches artefacts.\n");
        }
        richPath = documents / "笔记" / "登录方案.md";
        writeBytes(richPath, richNote);
        gbPath = documents / "笔记" / "旧的登录方案.md";
        writeBytes(gbPath, gbHeading + gbParagraph + "\r\n");
    }

    void TearDown() override {
        if (app) {
            // Quitting with a document open in the page lets the library go at once, well within
            // the bound after which the process would end without closing the database.
            QSignalSpy finished(app.get(), &QuilletApp::finished);
            QElapsedTimer quitting;
            quitting.start();
            app->requestQuit();
            EXPECT_TRUE(waitUntil([&] { return finished.count() == 1; }, 20000)) << "the quit did not finish";
            EXPECT_LT(quitting.elapsed(), 5000);
            app.reset();
        }
    }

    RootView* root() const {
        auto* window = app->windows().window("main");
        return window ? qobject_cast<RootView*>(window->centralWidget()) : nullptr;
    }
    template <class T> T* page() const {
        auto* shown = root();
        return shown ? qobject_cast<T*>(shown->currentWidget()) : nullptr;
    }

    QVariant evaluate(const QString& body) {
        auto result = QCoro::waitFor(app->reader().callAsync(body));
        EXPECT_TRUE(result.succeeded) << result.error.toStdString();
        return result.value;
    }

    // Makes the main window the active one at the start (there is no window manager to do it).
    bool activate() {
        auto* window = app->windows().window("main");
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    // The window as the X server shows it.
    void picture(const QString& name) {
        QTest::qWait(150); // the page's time to paint, for the picture only: nothing is asserted on it
        auto* window = app->windows().window("main");
        const auto path = QString::fromStdString((output / name.toStdString()).string());
        EXPECT_TRUE(window->screen()->grabWindow(window->winId()).save(path)) << path.toStdString();
    }

    // Text as an input method hands it over: how Chinese reaches a field or the page.
    static void commit(QWidget* target, const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(target, &event);
    }

    // The row of the hit for `path`, or -1.
    static int hitRow(const DocumentListModel& rows, const fs::path& path) {
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.kind(row) == DocumentListModel::RowKind::hit && rows.record(row)->path == path.string())
                return row;
        return -1;
    }

    void clickRow(QListView* list, int row) {
        auto index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    fs::path home, output, richPath, gbPath;
    std::unique_ptr<QuilletApp> app;
};

TEST_F(LibraryWalkTest, FirstRunScanSearchOpenEditAndSaveInTheFilesOwnEncoding) {
    app = std::make_unique<QuilletApp>();
    app->start({});
    auto* window = app->windows().window("main");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(activate());

    // The first-run page, and its scan button pressed with the mouse.
    ASSERT_TRUE(waitUntil([&] { return root() && root()->pageName() == "welcome"; }, 60000));
    auto* welcome = page<WelcomeView>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_EQ(welcome->scanButton()->text(), "一键扫描");
    ASSERT_TRUE(welcome->scanButton()->isEnabled());
    // What the status foot and the list show at each step of the scan; the watcher ends the
    // connections with the test's body.
    QStringList footTitles;
    std::vector<int> rowsWhileScanning;
    auto follow = [&] {
        auto* library = page<LibraryView>();
        auto* status = library ? library->findChild<SyncStatusView*>() : nullptr;
        if (!status) return;
        const auto title = status->syncRowView()->titleLabel()->text();
        if (footTitles.isEmpty() || footTitles.back() != title) footTitles << title;
        if (app->model().scanProgress()) rowsWhileScanning.push_back(library->list()->rows()->rowCount());
    };
    // Hooked once the library page is there, so that each look comes right after its views have
    // followed the same change (the scan's events may come and go within one turn of the loop).
    bool hooked = false;
    QObject watcher;
    QObject::connect(&app->model(), &AppModel::phaseChanged, &watcher, [&] {
        if (hooked || !page<LibraryView>()) return;
        hooked = true;
        for (auto signal : {&AppModel::scanProgressChanged, &AppModel::summaryChanged,
                            &AppModel::documentsChanged, &AppModel::lastReportChanged})
            QObject::connect(&app->model(), signal, &watcher, follow);
        follow();
    });
    QTest::mouseClick(welcome->scanButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return root()->pageName() == "library"; }, 30000));
    auto* library = page<LibraryView>();
    ASSERT_NE(library, nullptr);
    auto* status = library->findChild<SyncStatusView*>();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            return app->model().lastReport() && !app->model().scanProgress() &&
                   status->syncRowView()->titleLabel()->text() == "上次同步 · 刚刚";
        },
        60000))
        << status->syncRowView()->titleLabel()->text().toStdString();
    follow();
    EXPECT_TRUE(hooked);
    ASSERT_TRUE(waitUntil([&] { return app->model().summary().total == 50; }, 10000))
        << app->model().summary().total;
    const auto& report = *app->model().lastReport();
    EXPECT_EQ(report.inserted, 50) << "found by the walk " << report.crawlFound << ", pre-scan "
                                   << report.spotlightTotal.value_or(-1) << ", out of scope "
                                   << (report.outOfScope ? report.outOfScope->size() : 0);
    ASSERT_TRUE(waitUntil([&] { return library->list()->rows()->rowCount() == 50; }, 10000))
        << library->list()->rows()->rowCount();
    EXPECT_TRUE(footTitles.filter(QRegularExpression("^正在")).size() > 0)
        << "the foot never showed the scan: " << footTitles.join(" | ").toStdString();
    EXPECT_EQ(footTitles.back(), "上次同步 · 刚刚");
    EXPECT_FALSE(rowsWhileScanning.empty()) << "the list was never looked at during the scan";
    picture("end-to-end-1-after-scan.png");

    // A keyword search typed into the field (the Chinese through an input method's commit).
    auto* field = library->searchField();
    // The first-run page gave way inside the same window: the keyboard focus is still there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 5000));
    commit(field, "登录方案");
    EXPECT_EQ(app->model().searchText(), "登录方案");
    auto* rows = library->list()->rows();
    ASSERT_TRUE(waitUntil([&] { return hitRow(*rows, gbPath) >= 0 && hitRow(*rows, richPath) >= 0; }, 20000));
    EXPECT_EQ(rows->rowCount(), 2) << "only the two notes about logging in match";

    // The rich note selected with the mouse: shown rendered, with its table, highlighted code,
    // formula and drawn diagram.
    auto& reader = app->reader();
    clickRow(library->list()->listView(), hitRow(*rows, richPath));
    ASSERT_TRUE(waitUntil(
        [&] {
            return reader.state() == ReaderControlling::State::ready && reader.document() &&
                   reader.document()->path == richPath.string();
        },
        30000));
    EXPECT_EQ(evaluate("return document.querySelector('#content h1').textContent").toString(), "登录方案");
    EXPECT_EQ(evaluate("return document.querySelectorAll('#content table td').length").toInt(), 4);
    EXPECT_GT(evaluate("return document.querySelectorAll('#content pre code .hljs-keyword').length").toInt(),
              0);
    EXPECT_GT(evaluate("return document.querySelectorAll('#content .katex').length").toInt(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate("return document.querySelectorAll('#content .mermaid svg').length").toInt() == 1;
        },
        30000))
        << "the diagram was not drawn";
    picture("end-to-end-2-rendered.png");

    // The GB 18030 note, editable in the page.
    clickRow(library->list()->listView(), hitRow(*rows, gbPath));
    ASSERT_TRUE(waitUntil(
        [&] {
            return reader.state() == ReaderControlling::State::ready && reader.document() &&
                   reader.document()->path == gbPath.string() && reader.live();
        },
        30000));
    EXPECT_EQ(evaluate("return document.querySelector('#content h1').textContent").toString(),
              "旧的登录方案");
    const QString paragraph = "这是 GB 18030 编码的文件，用 CRLF 换行。";
    EXPECT_EQ(evaluate("return document.querySelector('#content p').textContent").toString(), paragraph);
    const auto id = reader.document()->id;

    // A click just past the paragraph's last character puts the caret at its end; then keys and
    // an input method's commit, as a user types. The leading space keeps what follows it in the
    // same paragraph.
    auto* view = reader.webView();
    auto end = evaluate(R"(
        const text = document.querySelector('#content p').lastChild;
        const range = document.createRange();
        range.setStart(text, text.length);
        const box = range.getBoundingClientRect();
        return [box.right, box.top + box.height / 2];)")
                   .toList();
    ASSERT_EQ(end.size(), 2);
    const double zoom = view->zoomFactor();
    const QPoint at(qRound(end[0].toDouble() * zoom) + 6, qRound(end[1].toDouble() * zoom));
    auto* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(keys, Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 5000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate("const s = getSelection(); return s.isCollapsed && "
                            "s.focusNode === document.querySelector('#content p').lastChild && "
                            "s.focusOffset === s.focusNode.length")
                .toBool();
        },
        5000))
        << "the click did not put the caret at the paragraph's end";
    QElapsedTimer sinceTyping;
    sinceTyping.start();
    QTest::keyClicks(keys, " OK");
    commit(keys, "，已确认");
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate("return document.querySelector('#content p').textContent").toString() ==
                   paragraph + " OK，已确认";
        },
        5000))
        << evaluate("return document.querySelector('#content p').textContent").toString().toStdString();

    // Saved on its own about a second later: the same encoding and line ends, byte for byte.
    const std::string expected = gbHeading + gbParagraph + " OK" + gbConfirmed + "\r\n";
    ASSERT_TRUE(waitUntil([&] { return readBytes(gbPath) == expected; }, 10000))
        << "on disk: " << hex(readBytes(gbPath)) << "\nexpected: " << hex(expected);
    const auto saveDelay = sinceTyping.elapsed();
    EXPECT_GT(saveDelay, 500);
    EXPECT_LT(saveDelay, 5000);
    std::cout << "saved " << saveDelay << " ms after the typing began\n";

    // The list shows the note as read, with the new text in its snippet.
    ASSERT_TRUE(waitUntil(
        [&] {
            const int row = hitRow(*rows, gbPath);
            return row >= 0 && rows->hit(row)->snippet.find("已确认") != std::string::npos;
        },
        10000));
    const int row = hitRow(*rows, gbPath);
    EXPECT_EQ(rows->record(row)->id, id);
    EXPECT_FALSE(rows->accessibleText(row).contains("未读")) << rows->accessibleText(row).toStdString();
    EXPECT_FALSE(rows->accessibleText(row).contains("已变更")) << rows->accessibleText(row).toStdString();
    picture("end-to-end-3-edit-saved.png");
}

} // namespace
} // namespace quillet
