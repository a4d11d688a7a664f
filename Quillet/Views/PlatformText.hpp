// The few words and key names that differ between the product's texts and a Linux desktop,
// in one table that every view uses: a key written with the modifier symbols (⌘ ⇧ ⌥ ⌃) becomes
// Qt's key sequence and is shown as "Ctrl+N"; words that name another platform's places take
// the Linux desktop's word ("在 Finder 中显示" → "在文件管理器中显示"). Outside text put into a
// menu title has its "&" doubled so it is not read as a mnemonic.
#pragma once

#include <QKeySequence>
#include <QString>

namespace quillet {

class PlatformText {
public:
    // "⇧⌘I" → Ctrl+Shift+I, "⌃⌘I" → Ctrl+Alt+I, "⌥⌘G" → Ctrl+Alt+G, "⌘'" → Ctrl+'. The
    // symbols may come in any order; an empty text gives an empty sequence.
    static QKeySequence keySequence(const QString& symbols);
    // "Ctrl+Shift+I": the sequence as Linux desktops write it.
    static QString keyText(const QKeySequence& sequence);
    // Help texts: "新建笔记（⌘N）" → "新建笔记（Ctrl+N）", and the word table applied.
    static QString localized(const QString& text);
    // A name put into a menu title: "&" written "&&".
    static QString menuTitle(const QString& name);
};

} // namespace quillet
