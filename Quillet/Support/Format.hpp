// The short display texts of dates and document folders that the document list, the status foot
// and the recordings list share. Main thread only: the relative-date formatter is made once per
// locale and reused, since every visible row of the list asks for a date. The user's current
// locale (QLocale's default) and time zone apply.
#pragma once

#include "LibraryCore/Models/DocumentRecord.hpp"
#include "Platform/Date.hpp"

#include <QString>

namespace quillet {

class Format {
public:
    // "刚刚" under a minute ago (a future date too), a short relative phrase such as "3小时前"
    // under seven days ago, else the day as "yyyy/M/d".
    static QString date(Date date);
    // The same against a given clock.
    static QString date(Date date, Date now);
    // The record's folder: for a document inside a project the project name followed by the
    // folder below the project root, otherwise the folder with the home folder written "~".
    static QString location(const DocumentRecord& record);
    static QString location(const DocumentRecord& record, const QString& home);
    // An instant as the user's locale writes a medium date and a short time ("2026年3月5日
    // 14:07" in Chinese), in the local time zone.
    static QString mediumDateTime(Date date);
    // A file size in units of 1000: "532 字节", "12 KB", "1.2 MB", "3.45 GB" (decimals as the
    // locale writes them).
    static QString byteCount(std::int64_t bytes);
};

} // namespace quillet
