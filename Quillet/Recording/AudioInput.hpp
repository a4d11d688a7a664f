// The microphone as the capture pipeline sees it: the input device's format, one tap that
// receives blocks of frames in that format on the input's own thread, start/pause/stop, and a
// handler called when the input device changes (plugged, unplugged, switched, or the stream
// failed). The system implementation is `SystemAudioInput` (Qt Multimedia); tests use
// `FakeAudioInput`.
#pragma once

#include "Recording/AudioBuffer.hpp"

#include <functional>
#include <memory>

namespace quillet {

class AudioInput {
public:
    using TapBlock = std::function<void(const AudioBuffer&)>;

    virtual ~AudioInput() = default;

    // The current input device's format; no sample rate or no channels when there is none.
    virtual AudioFormat inputFormat() = 0;
    // Blocks of `bufferFrames` frames in the input's own format go to `block`, on the input's
    // thread, while started. Replaces an earlier tap.
    virtual void installTap(std::uint32_t bufferFrames, TapBlock block) = 0;
    virtual void removeTap() = 0;
    // Throws std::runtime_error with the system's description when capture cannot start.
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // `handler` runs on whichever thread notices the change; an empty function removes it.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;

    // Linux asks no permission to record: the answer is always "granted", given at once.
    static void requestRecordPermission(const std::function<void(bool granted)>& answer) { answer(true); }
};

} // namespace quillet
