// The clipboard's plain text and the default browser, behind one small interface so the sheets
// that copy, paste and open pages can be driven by tests without touching the desktop. The
// desktop's clipboard offers no way to ask whether it holds a link without reading it, so
// callers read the text and look for links themselves.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>

namespace quillet {

class SystemServices {
public:
    virtual ~SystemServices() = default;
    // The clipboard's plain text; empty when it holds none.
    virtual QString clipboardText() = 0;
    // Replaces whatever the clipboard held with the plain text.
    virtual void setClipboardText(const QString& text) = 0;
    // Shows a web page in the default browser.
    virtual void openURL(const QUrl& url) = 0;

    // The desktop's clipboard and browser.
    static std::shared_ptr<SystemServices> desktop();
};

} // namespace quillet
