/*
 * Translates symbol-written shortcuts and platform words for display and for Qt. Localizing a text
 * first runs the word table over it, then finds each written key and passes it through the same
 * parser and formatter that menus can use, so help texts and real shortcuts agree.
 */
#include "Views/PlatformText.hpp"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace quillet {
namespace {

constexpr QChar command(0x2318), shift(0x21E7), option(0x2325), control(0x2303);

// Longer phrases first, so that a phrase is replaced before a word inside it.
const std::array<std::pair<const char*, const char*>, 6> words{{
    {"在 Finder 中显示", "在文件管理器中显示"},
    {"在访达中显示", "在文件管理器中显示"},
    {"访达", "文件管理器"},
    {"Finder", "文件管理器"},
    {"系统设置", "设置"},
    {"这台 Mac", "这台电脑"},
}};

bool isModifier(QChar c) {
    return c == command || c == shift || c == option || c == control;
}

} // namespace

QKeySequence PlatformText::keySequence(const QString& symbols) {
    if (symbols.isEmpty()) return {};
    int modifiers = 0;
    int at = 0;
    bool controlCommand = false;
    // Leading modifiers are collected until the first other character; the rest is the key. For
    // "⇧⌘I" the loop sets Shift and Control, stops at position 2 and leaves "I".
    while (at < symbols.size() && isModifier(symbols[at])) {
        QChar c = symbols[at++];
        if (c == command) modifiers |= Qt::ControlModifier;
        if (c == shift) modifiers |= Qt::ShiftModifier;
        if (c == option) modifiers |= Qt::AltModifier;
        if (c == control) controlCommand = true;
    }
    // ⌃⌘ is Ctrl+Alt: the Control key itself is already taken by ⌘.
    if (controlCommand) modifiers |= Qt::ControlModifier | Qt::AltModifier;
    QString key = symbols.mid(at).toUpper();
    QKeySequence keyOnly(key);
    // Modifiers alone, or a key Qt can't parse, give an empty sequence.
    if (key.isEmpty() || keyOnly.isEmpty()) return {};
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), keyOnly[0].key()));
}

QString PlatformText::keyText(const QKeySequence& sequence) {
    return sequence.toString(QKeySequence::PortableText);
}

QString PlatformText::localized(const QString& text) {
    QString result = text;
    for (const auto& [from, to] : words)
        result.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    // A key written inside a text: modifier symbols followed by one key character.
    static const QRegularExpression keys(
        QStringLiteral("[\\x{2318}\\x{21E7}\\x{2325}\\x{2303}]+[^\\s（）()]"));
    // The output is rebuilt from the pieces between matches, so replacements of a different length
    // don't shift later match positions.
    QString out;
    qsizetype last = 0;
    auto matches = keys.globalMatch(result);
    while (matches.hasNext()) {
        auto match = matches.next();
        out += result.mid(last, match.capturedStart() - last);
        auto sequence = keySequence(match.captured());
        // A match that is no valid key stays as written.
        out += sequence.isEmpty() ? match.captured() : keyText(sequence);
        last = match.capturedEnd();
    }
    out += result.mid(last);
    return out;
}

QString PlatformText::menuTitle(const QString& name) {
    QString doubled = name;
    return doubled.replace('&', QStringLiteral("&&"));
}

} // namespace quillet
