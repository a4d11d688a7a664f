/*
 * Keeps the reader's view state without a document: the constructor loads zoom and outline from
 * the settings, and the setters write them back but call viewStateChanged only on a real change.
 * The find bar's visibility is not stored.
 */
#include "QuilletApp/ReaderStandIn.hpp"

#include "Model/Preferences.hpp"

#include <algorithm>

namespace quillet {

ReaderStandIn::ReaderStandIn() {
    auto settings = Preferences::settings();
    bool ok = false;
    double stored = settings.value("reader.zoom").toDouble(&ok);
    // A missing, unreadable, zero or negative zoom becomes 1.0.
    zoom_ = ok && stored > 0 ? stored : 1.0;
    outlineVisible_ = settings.value("reader.showOutline", false).toBool();
}

void ReaderStandIn::setZoom(double zoom) {
    bool changed = zoom != zoom_;
    zoom_ = zoom;
    Preferences::settings().setValue("reader.zoom", zoom);
    if (changed) viewStateChanged();
}

void ReaderStandIn::zoomIn() {
    // The limit is applied to the step here; setZoom stores the value it is given.
    setZoom(std::min(zoom_ + zoomStep, maximumZoom));
}

void ReaderStandIn::zoomOut() {
    setZoom(std::max(zoom_ - zoomStep, minimumZoom));
}

void ReaderStandIn::setOutlineVisible(bool visible) {
    bool changed = visible != outlineVisible_;
    outlineVisible_ = visible;
    Preferences::settings().setValue("reader.showOutline", visible);
    if (changed) viewStateChanged();
}

void ReaderStandIn::setFindBarVisible(bool visible) {
    if (visible == findBarVisible_) return;
    findBarVisible_ = visible;
    viewStateChanged();
}

} // namespace quillet
