#include "Views/TagViews/AIProgressText.hpp"

#include <QLocale>
#include <cmath>

namespace quillet {

QString percentText(const AIProgress& progress) {
    const double share = progress.total < 1 ? 0 : double(progress.done) / double(progress.total);
    const QLocale locale;
    return locale.toString(qlonglong(std::llround(share * 100))) + locale.percent();
}

} // namespace quillet
