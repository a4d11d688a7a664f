// Qt's own texts in Chinese: the labels and buttons of the file dialogs, the context menu of
// every text field, the standard buttons of dialogs and the web view's menu come from Qt's
// catalogues ("qtbase", "qtwebengine") of the system's Chinese, or of Simplified Chinese when
// the system speaks another language (the window's own texts are Simplified Chinese). The
// catalogues are installed on the application and stay for its life. Main thread only, once a
// QCoreApplication exists.
#pragma once

#include <QLocale>
#include <QString>

namespace quillet {

class QtTranslation {
public:
    // Where the catalogues are read from: Qt's own translations folder.
    static QString folder();
    // The language Qt's texts are shown in for a system of `system`'s language.
    static QLocale chosen(const QLocale& system);
    // Installs the catalogues for `chosen(system)`, falling back to Simplified Chinese when
    // none is found for it; false when even "qtbase" of Simplified Chinese cannot be read.
    // Installing again replaces what an earlier call installed.
    static bool install(const QLocale& system = QLocale::system());
};

} // namespace quillet
