// An AudioPlayer for tests: it plays nothing, keeps its time where the test puts it, and ends
// when the test says so.
#pragma once

#include "Recording/AudioPlayer.hpp"

#include <string>
#include <vector>

namespace quillet {

class FakeAudioPlayer final : public AudioPlayer {
public:
    // What `open` answers and the duration it reports.
    bool opens = true;
    double fileDuration = 0;
    std::filesystem::path openedFile;
    std::vector<std::string> calls;

    bool open(const std::filesystem::path& file) override {
        calls.push_back("open");
        if (!opens) return false;
        openedFile = file;
        time_ = 0;
        playing_ = false;
        return true;
    }
    void prepareToPlay() override { calls.push_back("prepareToPlay"); }
    void play() override {
        calls.push_back("play");
        playing_ = true;
    }
    void pause() override {
        calls.push_back("pause");
        playing_ = false;
    }
    void stop() override {
        calls.push_back("stop");
        playing_ = false;
    }
    double currentTime() const override { return time_; }
    void setCurrentTime(double seconds) override { time_ = seconds < 0 ? 0 : seconds; }
    double duration() const override { return fileDuration; }
    bool isPlaying() const override { return playing_; }
    void setFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }

    // Playback reached the end.
    void finish() {
        playing_ = false;
        time_ = fileDuration;
        if (finished_) finished_();
    }

private:
    double time_ = 0;
    bool playing_ = false;
    std::function<void()> finished_;
};

} // namespace quillet
