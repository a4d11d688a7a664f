// The preview window under a virtual X display: it shows the page with its attached picture
// (served through the cid scheme), and a remote picture is never fetched.
#include "Support/TemporaryDirectory.hpp"

#include <QColor>
#include <QImage>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet {
namespace {

using testing::TemporaryDirectory;

// A listening socket on the loopback interface that nobody should ever connect to.
class Listener {
public:
    Listener() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(socket_, 8) != 0 ||
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(socket_); }
    int port() const { return port_; }
    bool wasContacted() const {
        const int connection = accept(socket_, nullptr, nullptr);
        if (connection >= 0) close(connection);
        return connection >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

TEST(PreviewWindow, ShowsThePageWithItsPictureAndFetchesNothingRemote) {
    TemporaryDirectory folder;
    QImage red(120, 60, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString((folder / "red.png").string()), "PNG"));
    Listener remote;
    const auto note =
        folder.write("note.md", "# 预览\n\n正文 text.\n\n![本地](red.png)\n\n![远程](http://127.0.0.1:" +
                                    std::to_string(remote.port()) + "/remote.png)\n");
    const std::string grab = (folder / "grab.png").string();
    const std::string command = "'" QUILLET_WITH_X_SERVER "' --screen 1000x1200x24 '" QUILLET_PREVIEW_WINDOW_PROGRAM
                                "' --grab '" +
                                grab + "' '" + note.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    QImage shown(QString::fromStdString(grab));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.width(), 860);
    EXPECT_EQ(shown.height(), 1100);
    int redPixels = 0, darkPixels = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            if (pixel.red() > 240 && pixel.green() < 20 && pixel.blue() < 20) ++redPixels;
            if (pixel.lightness() < 100) ++darkPixels;
        }
    EXPECT_GE(redPixels, 120 * 60 * 9 / 10); // the attached picture, at its size
    EXPECT_GT(darkPixels, 200);              // the heading and text
    EXPECT_FALSE(remote.wasContacted());
}

// `quillet-preview --show` hands over to the window program, which reports a file it cannot
// read as the page command does, before it opens a display.
TEST(PreviewWindow, ShowReportsAMissingFileLikeThePageCommand) {
    TemporaryDirectory folder;
    const std::string command = "'" QUILLET_PREVIEW_PROGRAM "' --show '" + (folder / "missing.md").string() +
                                "' 2>'" + (folder / "err").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 66);
    EXPECT_NE(TemporaryDirectory::read(folder / "err").find(std::strerror(ENOENT)), std::string::npos);
}

} // namespace
} // namespace quillet
