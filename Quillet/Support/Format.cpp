/*
 * Turns dates, folders and sizes into short display texts. Dates pass through a chain of age
 * limits, with ICU wording the relative phrases and a fixed pattern the older days. The overloads
 * without a clock or home folder fill in the current one and call the other, which lets a caller
 * fix both. The cached ICU formatter is shared state without a lock.
 */
#include "Support/Format.hpp"

#include "Support/TildePath.hpp"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace quillet {
namespace {

constexpr double minute = 60;
constexpr double hour = 60 * minute;
constexpr double day = 24 * hour;
constexpr double week = 7 * day;

// ICU's short relative formatter for the current default QLocale, rebuilt only when the
// locale changes.
const icu::RelativeDateTimeFormatter* relativeFormatter() {
    static QString madeFor;
    static std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    const QString name = QLocale().name();
    if (formatter && madeFor == name) return formatter.get();
    UErrorCode status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(name.toUtf8().constData()),
                                                                 nullptr, UDAT_STYLE_SHORT,
                                                                 UDISPCTX_CAPITALIZATION_NONE, status);
    // A failure leaves the cached pair untouched, so the next call tries again.
    if (U_FAILURE(status)) return nullptr;
    formatter = std::move(made);
    madeFor = name;
    return formatter.get();
}

// The largest whole unit of the elapsed time, like "3 hours" for 3 h 59 min.
QString relativeText(double seconds) {
    // Days are the default; the two branches below pick a smaller unit for anything under a day.
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_DAY;
    double count = seconds / day;
    if (seconds < hour) {
        unit = UDAT_REL_UNIT_MINUTE;
        count = seconds / minute;
    } else if (seconds < day) {
        unit = UDAT_REL_UNIT_HOUR;
        count = seconds / hour;
    }
    const auto* formatter = relativeFormatter();
    if (!formatter) return {};
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // A negative number means the past to ICU. For 3 h 59 min, 14340 s / 3600 is 3.98, floored to
    // 3 and passed as -3.
    formatter->formatNumeric(-std::floor(count), unit, text, status);
    if (U_FAILURE(status)) return {};
    // Both ICU and Qt hold UTF-16, so the buffer is copied without conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

QString Format::date(Date date) {
    return Format::date(date, Date::now());
}

QString Format::date(Date date, Date now) {
    const double seconds = now.timeIntervalSince(date);
    // A future date gives a negative difference and lands here too.
    if (seconds < minute) return QStringLiteral("刚刚");
    if (seconds < week) return relativeText(seconds);
    const auto local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.secondsSince1970 * 1000)));
    return local.toString(QStringLiteral("yyyy/M/d"));
}

QString Format::location(const DocumentRecord& record) {
    return location(record, TildePath::home());
}

QString Format::location(const DocumentRecord& record, const QString& home) {
    const QString path = QString::fromStdString(record.path);
    const qsizetype slash = path.lastIndexOf('/');
    QString folder = slash < 0 ? QString() : path.left(slash);
    // For a file directly in the root, the text left of the slash is empty, so the folder is put
    // back by hand.
    if (slash == 0) folder = QStringLiteral("/");
    if (record.projectRoot && record.projectName) {
        const QString name = QString::fromStdString(*record.projectName);
        const QString root = QString::fromStdString(*record.projectRoot);
        // Only a whole folder name counts: "/src/app" is not the root of "/src/application".
        if (!TildePath::isInside(folder, root)) return name;
        // The project root takes the place of the home folder, and `mid(1)` drops the "~" that
        // stands for it: with root "/src/app", the folder "/src/app/docs" becomes "~/docs", then
        // "/docs" after the project name.
        QString below = TildePath::abbreviated(folder, root).mid(1);
        return name + below;
    }
    return TildePath::abbreviated(folder, home);
}

QString Format::mediumDateTime(Date date) {
    const QString name = QLocale().name();
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(name.toUtf8().constData())));
    const auto local = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(date.secondsSince1970 * 1000)));
    if (!formatter) return QLocale().toString(local, QLocale::ShortFormat);
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, hence the factor.
    formatter->format(date.secondsSince1970 * 1000.0, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString Format::byteCount(std::int64_t bytes) {
    const QLocale locale;
    if (bytes < 1000)
        return QStringLiteral("%1 字节").arg(locale.toString(qlonglong(std::max<std::int64_t>(bytes, 0))));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000.0;
    int unit = 0;
    // The limit is 999.5 because kilobytes are rounded to whole numbers: 999,600 bytes would read
    // "1000 KB" and becomes "1 MB" instead. Stopping at 4 keeps the index inside `units`.
    while (value >= 999.5 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, megabytes to one decimal, larger units to two, trailing zeros dropped.
    const int decimals = std::min(unit, 2);
    QString number = locale.toString(value, 'f', decimals);
    // Whole numbers skip the trimming, which would turn "100" into "1".
    if (decimals > 0) {
        const QChar point = locale.decimalPoint().front();
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        // 2.0 has become "2." by now, so the bare decimal point goes as well.
        if (number.endsWith(point)) number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace quillet
