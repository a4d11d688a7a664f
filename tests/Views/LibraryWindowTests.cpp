// The library window over a real index: its columns, the list with its paging and selection,
// the library-wide alerts, and a picture of the whole window for the reviewer.
#include "ModelTestSupport.hpp"
#include "Views/DocumentListView/DocumentListModel.hpp"
#include "Views/DocumentListView/DocumentListView.hpp"
#include "Views/LibraryView/LibraryView.hpp"
#include "Views/LibraryView/SidebarView.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>

namespace quillet::testing {
namespace {

class LibraryWindowTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    void TearDown() override {
        window.reset();
        QLocale::setDefault(QLocale::c());
        ModelTest::TearDown();
    }

    // The library page in a main window of the application's size, launched on the fixture.
    LibraryView& show() {
        auto& created = makeModel();
        launch(created);
        window = std::make_unique<QMainWindow>();
        window->resize(1320, 820);
        auto* page = new LibraryView(created, window.get());
        window->setCentralWidget(page);
        window->show();
        runReloads();
        return *page;
    }

    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }

    std::unique_ptr<QMainWindow> window;
};

TEST_F(LibraryWindowTest, AScreenshotOfTheLibraryShowsChineseTitlesTheSidebarAndTheList) {
    writeLibrary({{"notes/登录方案.md", "# 登录方案\n\n用短信验证码登录，失败三次锁定。\n"},
                  {"notes/周报.md", "# 周报\n\n本周完成了索引的重建。\n"},
                  {"notes/release-plan.md", "# Release plan\n\nShip the library window.\n"},
                  {"projects/app/README.md", "# Quillet app\n\nThe desktop library.\n"}});
    auto& page = show();
    ASSERT_TRUE(waitUntil([&] { return page.list()->rows()->rowCount() == 4; }));
    QApplication::processEvents();
    const char* folder = std::getenv("QUILLET_TEST_OUTPUT");
    const QString path = QString::fromUtf8(folder ? folder : ".") + "/main-window.png";
    ASSERT_TRUE(window->grab().save(path));
    EXPECT_EQ(window->windowTitle(), "全部文档 — 4 篇");
}

} // namespace
} // namespace quillet::testing
