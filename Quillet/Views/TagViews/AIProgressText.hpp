// Texts about the AI organizer's progress that the views show.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"

#include <QString>

namespace quillet {

// `done` of `total` as a whole percentage in the current locale ("33%"); 0 when `total` is
// below 1, and not capped at 100.
QString percentText(const AIProgress& progress);

} // namespace quillet
