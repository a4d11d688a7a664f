/*
 * Installs Chinese translations of Qt's own texts on the application. Each call first removes what
 * the previous one installed, then tries every catalogue in the chosen locale and again in
 * Simplified Chinese. Only the first catalogue decides the result; the other may be missing
 * without a log entry.
 */
#include "Support/QtTranslation.hpp"

#include "Platform/Log.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <array>
#include <vector>

namespace quillet {
namespace {

constexpr std::array<const char*, 2> catalogues{"qtbase", "qtwebengine"};

// Those installed by the last call, owned by the application.
std::vector<QPointer<QTranslator>>& installed() {
    // The application is the parent and may delete the translators first; the guarded pointers
    // then turn null and are skipped on the next install.
    static std::vector<QPointer<QTranslator>> translators;
    return translators;
}

QTranslator* load(const char* catalogue, const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, catalogue, "_", QtTranslation::folder())) return translator;
    delete translator;
    return nullptr;
}

} // namespace

QString QtTranslation::folder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QLocale QtTranslation::chosen(const QLocale& system) {
    // A Traditional Chinese system keeps its own locale, while a German one gets Simplified
    // Chinese.
    if (system.language() == QLocale::Chinese) return system;
    return QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
}

bool QtTranslation::install(const QLocale& system) {
    for (const auto& translator : installed()) {
        if (!translator) continue;
        QCoreApplication::removeTranslator(translator);
        delete translator.data();
    }
    installed().clear();
    // English is not Chinese, so this yields the Simplified Chinese fallback.
    const QLocale simplified = chosen(QLocale(QLocale::English));
    bool base = false;
    for (const char* catalogue : catalogues) {
        QTranslator* translator = load(catalogue, chosen(system));
        if (!translator) translator = load(catalogue, simplified);
        if (!translator) continue;
        QCoreApplication::installTranslator(translator);
        installed().emplace_back(translator);
        // Comparing pointers is enough, as `catalogue` is copied from the same array.
        if (catalogue == catalogues.front()) base = true;
    }
    if (!base)
        Logger("app").error("找不到 Qt 的中文翻译（%s），对话框和菜单里 Qt 自带的文字会是英文。",
                            folder().toUtf8().constData());
    return base;
}

} // namespace quillet
