/*
 * Packs the recording hub into a set of callbacks that report the number of recordings and build
 * views on demand. No view exists until its callback runs. The two counting callbacks hold the hub
 * weakly, while the view factories refer to it directly and need it alive when they are called.
 */
#include "Views/Recording/RecordingOfferViews.hpp"

#include "Views/Recording/RecordButton.hpp"
#include "Views/Recording/RecordingDetailColumn.hpp"
#include "Views/Recording/RecordingListView.hpp"

namespace quillet {

RecordingOffer RecordingOfferViews::make(RecordingLibrary& library) {
    QPointer<RecordingLibrary> hub(&library);
    RecordingOffer offer;
    offer.count = [hub]() -> std::int64_t { return hub ? std::int64_t(hub->recordings().size()) : 0; };
    offer.observeCount = [hub](QObject* receiver, std::function<void()> changed) {
        // The connection ends with the receiver; if the hub is already gone, nothing is connected.
        if (hub) QObject::connect(hub, &RecordingLibrary::recordingsChanged, receiver, std::move(changed));
    };
    offer.makeList = [&library](AppModel& model, QWidget* parent) -> QWidget* {
        return new RecordingListView(model, library, parent);
    };
    offer.makeDetail = [&library](QWidget* parent) -> QWidget* {
        return new RecordingDetailColumn(library, parent);
    };
    offer.makeRecordButton = [&library](QWidget* parent) -> QWidget* {
        return new RecordButton(library, parent);
    };
    return offer;
}

} // namespace quillet
