// The four shapes of the recorder panel and the window size of each, in points (device-
// independent pixels). The panel view picks one from the recorder's phase; the panel controller
// gives the window its size.
#pragma once

#include <QSize>

namespace quillet {

enum class RecorderLayout { message, card, pill, detail };

// message 320 × 150, card 320 × 330, pill 212 × 44, detail 800 × 580.
QSize windowSize(RecorderLayout layout);

} // namespace quillet
