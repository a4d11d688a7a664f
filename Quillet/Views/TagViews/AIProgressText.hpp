// Texts about the AI organizer and its service that the views show.
#pragma once

#include "LibraryCore/Models/AIProgress.hpp"
#include "LibraryCore/Models/AISettings.hpp"

#include <QString>

namespace quillet {

// A share as a whole percentage the way the current locale writes one ("33%"); not capped.
QString percentString(double share);

// `done` of `total` as a whole percentage in the current locale ("33%"); 0 when `total` is
// below 1, and not capped at 100.
QString percentText(const AIProgress& progress);

// The short name of the configured service: "DeepSeek" when the address's host (or, for text
// that is no address with a host, the text itself) contains "deepseek", else that host or text
// as written. Hosts keep their letter case, so the name reads as the user typed it.
QString providerName(const AISettings& settings);

} // namespace quillet
