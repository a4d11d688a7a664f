// The library window's recordings made from the hub: the count for the sidebar's row, the list
// and detail column, and the record button. The application hands this to the library window
// when it offers recording.
#pragma once

#include "Recording/RecordingLibrary.hpp"
#include "Views/LibraryView/RecordingOffer.hpp"

namespace quillet {

struct RecordingOfferViews {
    // The views read `library`, which must outlive every view made from the offer.
    static RecordingOffer make(RecordingLibrary& library);
};

} // namespace quillet
