// The preview window: one reply shown at the previewer's preferred size in a web view with
// JavaScript off (highlighting and math were rendered beforehand), an off-the-record
// profile (nothing is written to disk) and no request that leaves the machine.
#pragma once

#include "PreviewProvider.hpp"

#include <QWebEngineView>

namespace quillet {

class PreviewWindow : public QWebEngineView {
    Q_OBJECT

public:
    PreviewWindow(PreviewReply reply, const QString& title);
    // The page goes before its profile (both are children, and the profile came first).
    ~PreviewWindow() override;
};

} // namespace quillet
