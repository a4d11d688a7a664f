/*
 * Formats shares through ICU, so that the sign, its spacing and its position follow the locale,
 * and derives a short service name from the configured address.
 */
#include "Views/TagViews/AIProgressText.hpp"

#include "DocumentImport/Web/Url.hpp"

#include <QLocale>
#include <memory>
#include <unicode/numfmt.h>

namespace quillet {

QString percentString(double share) {
    const QByteArray name = QLocale().name().toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createPercentInstance(icu::Locale(name.constData()), status));
    // Without an ICU formatter the locale's percent sign is simply appended to the rounded number.
    if (U_FAILURE(status) || !format) return QLocale().toString(share * 100, 'f', 0) + QLocale().percent();
    format->setMaximumFractionDigits(0);
    // ICU rounds halves to even by default; with this mode 0.125 gives 13%, not 12%.
    format->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
    icu::UnicodeString text;
    format->format(share, text);
    // Both libraries use UTF-16, so the buffer is copied without conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString percentText(const AIProgress& progress) {
    return percentString(progress.total < 1 ? 0 : double(progress.done) / double(progress.total));
}

QString providerName(const AISettings& settings) {
    std::string taken = settings.baseURL;
    if (auto url = Url::parse(settings.baseURL); url && url->authority && !url->authority->host.empty())
        taken = url->authority->host;
    if (taken.find("deepseek") != std::string::npos) return QStringLiteral("DeepSeek");
    return QString::fromStdString(taken);
}

} // namespace quillet
