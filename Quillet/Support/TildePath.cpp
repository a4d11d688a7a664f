/*
 * Turns absolute paths into the "~" form and root titles by plain text comparison; every form
 * rests on isInside(), which drops trailing slashes from the home folder first.
 */
#include "Support/TildePath.hpp"

#include "LibraryCore/LibraryLocation.hpp"

namespace quillet {
namespace {

// The home folder without trailing slashes; "/" becomes empty, below which every absolute
// path lies.
QString trimmed(QString home) {
    while (home.endsWith('/'))
        home.chop(1);
    return home;
}

} // namespace

bool TildePath::isInside(const QString& path, const QString& home) {
    if (home.isEmpty()) return false;
    auto base = trimmed(home);
    if (path == base || (base.isEmpty() && path == "/")) return true;
    // The added slash stops sibling folders matching; for home "/" the base is empty, so the
    // prefix is "/".
    return path.startsWith(base + '/');
}

QString TildePath::abbreviated(const QString& path, const QString& home) {
    if (!isInside(path, home)) return path;
    auto rest = path.mid(trimmed(home).size());
    // "/home/al/" under "/home/al" leaves "/", shown as "~".
    if (rest == "/") rest.clear();
    return "~" + rest;
}

QString TildePath::rootTitle(const QString& path, const QString& home) {
    auto written = abbreviated(path, home);
    return written == "~" ? QStringLiteral("用户目录（~）") : written;
}

QString TildePath::home() {
    return QString::fromStdString(LibraryLocation::homeFolder());
}

} // namespace quillet
