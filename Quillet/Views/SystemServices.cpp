/*
 * Implements the interface with Qt's application clipboard and URL opener. The object keeps no
 * state, so all callers can share one.
 */
#include "Views/SystemServices.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>

namespace quillet {
namespace {

class DesktopServices final : public SystemServices {
public:
    // The mode is named so that the X11 mouse selection is neither read nor replaced.
    QString clipboardText() override { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    void setClipboardText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(text, QClipboard::Clipboard);
    }
    void openURL(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

} // namespace

std::shared_ptr<SystemServices> SystemServices::desktop() {
    // Created on the first call and kept until the program exits.
    static const auto shared = std::make_shared<DesktopServices>();
    return shared;
}

} // namespace quillet
