// Getting a note of the running application ready for keys, as the walks and the quit benchmark
// do it: the note shown editable in the reader's page, then the caret at the end of its one
// paragraph with the page holding the keyboard. Main thread; each step waits with a deadline
// and says whether it got there.
#pragma once

#include "QuilletApp/QuilletApp.hpp"
#include "Support/EventLoopWait.hpp"

#include <QTest>
#include <QWebEngineView>
#include <filesystem>
#include <qcoro/qcorotask.h>

namespace quillet::testing {

// Shows the listed note at `path` in the reader and waits until its page can be edited.
inline bool showEditable(QuilletApp& app, const std::filesystem::path& path) {
    for (const auto& document : app.model().documents())
        if (document.path == path.string()) app.model().reveal(document);
    auto& reader = app.reader();
    return waitUntil(
        [&] {
            return reader.state() == ReaderControlling::State::ready && reader.document() &&
                   reader.document()->path == path.string() && reader.live() && reader.live()->isEditable();
        },
        60000);
}

// Puts the caret after the last character of the shown note, whose text is `noteText` (a title
// and one paragraph, ending in a line break), and waits until the page holds the keyboard with
// the selection collapsed at the end of that paragraph. The widget that takes the keys, or none.
inline QWidget* caretAtParagraphEnd(QuilletApp& app, const std::string& noteText) {
    auto* window = app.windows().window("main");
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return nullptr;
    auto& reader = app.reader();
    reader.select(QString::fromStdString(noteText).size() - 1, 0, 0);
    auto* keys = reader.webView()->focusProxy();
    if (!keys || !waitUntil([&] { return keys->hasFocus() && reader.isEditingFocused(); }, 10000))
        return nullptr;
    const bool atEnd = waitUntil(
        [&] {
            auto answer = QCoro::waitFor(
                reader.callAsync("const s = getSelection(); return s.isCollapsed && "
                                 "s.focusNode === document.querySelector('#content p').lastChild && "
                                 "s.focusOffset === s.focusNode.length"));
            return answer.succeeded && answer.value.toBool();
        },
        10000);
    return atEnd ? keys : nullptr;
}

} // namespace quillet::testing
