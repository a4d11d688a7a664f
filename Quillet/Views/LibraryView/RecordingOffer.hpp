// What the library window shows of the recordings when the application offers recording: the
// sidebar's "录音" row with the number of recordings, the list and detail views that stand in
// the list and detail columns while that row is selected, and the record button of the reader's
// toolbar. The recording views live above the library window, so the application hands them
// down here as makers; while the offer is empty the library window has no trace of recordings.
//
// The made list and detail views name their toolbar items through their own actions
// (QWidget::actions()): the window's toolbar shows them while the views stand in their columns.
// The list's window title ("录音 — 3 段") becomes the window's. Main thread only.
#pragma once

#include "Model/AppModel.hpp"

#include <QWidget>
#include <cstdint>
#include <functional>

namespace quillet {

struct RecordingOffer {
    // The number of recordings, and a way to hear of changes to it for as long as `receiver` lives.
    std::function<std::int64_t()> count;
    std::function<void(QObject* receiver, std::function<void()> changed)> observeCount;
    std::function<QWidget*(AppModel& model, QWidget* parent)> makeList;
    std::function<QWidget*(QWidget* parent)> makeDetail;
    std::function<QWidget*(QWidget* parent)> makeRecordButton;

    bool isOffered() const { return count && observeCount && makeList && makeDetail && makeRecordButton; }

    // The offer the library window reads; the application fills it before the window is made.
    static RecordingOffer& shared() {
        static RecordingOffer offer;
        return offer;
    }
};

} // namespace quillet
