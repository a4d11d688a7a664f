// What the recorder panel tests share: screens the test arranges, placements kept in a map, a
// mouse button the test holds, and the hub over the fake microphone with a recogniser whose
// results the test hands out, so the panel's views follow a real recorder.
#pragma once

#include "HubTestSupport.hpp"
#include "Views/Recording/RecorderPanel.hpp"
#include "Views/Recording/RecorderPanelController.hpp"
#include "Views/Recording/RecorderPanelView.hpp"
#include "Views/Recording/RecorderScreens.hpp"

#include <QApplication>
#include <chrono>
#include <map>
#include <memory>

namespace quillet::testing {

class FakeScreens final : public RecorderScreens {
public:
    std::vector<Screen> list;
    std::optional<QString> focused;

    std::vector<Screen> screens() const override { return list; }
    std::optional<QString> focusedWindowScreen() const override { return focused; }
    void arrange(std::vector<Screen> screens) {
        list = std::move(screens);
        Q_EMIT changed();
    }
};

// A laptop screen with a top bar, and a larger screen to its right with a dock at the bottom.
inline const RecorderScreens::Screen laptop{"eDP-1", QRect(0, 0, 1440, 900), QRect(0, 32, 1440, 868)};
inline const RecorderScreens::Screen monitor{"HDMI-1", QRect(1440, 0, 1920, 1080),
                                             QRect(1440, 0, 1920, 1040)};

class PanelTest : public HubTest {
protected:
    void TearDown() override {
        controller.reset();
        HubTest::TearDown();
    }

    // The hub with the scripted recogniser of the recorder rig; the panel hooks go to the
    // controller.
    RecordingLibrary& makePanelHub() {
        RecordingLibrary::Environment environment;
        environment.folder = recordingsFolder;
        environment.recorder = rig.environment();
        environment.makePlayer = [] { return std::make_unique<FakeAudioPlayer>(); };
        environment.showPanel = [this] {
            ++panelShows;
            if (controller) controller->show();
        };
        environment.hidePanel = [this] {
            ++panelHides;
            if (controller) controller->close();
        };
        hub = std::make_unique<RecordingLibrary>(std::move(environment));
        return *hub;
    }

    RecorderPanelController& makeController() {
        if (!hub) makePanelHub();
        screens->list = {laptop, monitor};
        RecorderPanelController::Environment environment;
        environment.screens = screens;
        environment.readPlacement = [this](const std::string& key) -> std::optional<std::string> {
            auto found = stored.find(key);
            if (found == stored.end()) return std::nullopt;
            return found->second;
        };
        environment.storePlacement = [this](const std::string& key, const std::string& text) {
            stored[key] = text;
        };
        environment.isPrimaryButtonDown = [this] { return buttonDown; };
        environment.hasVisibleMainWindow = [this] { return mainWindowVisible; };
        environment.quit = [this] { ++quits; };
        controller = std::make_unique<RecorderPanelController>(*hub, std::move(environment));
        return *controller;
    }

    RecorderPanel& panel() { return *controller->panel(); }
    RecorderPanelView& view() { return *panel().findChild<RecorderPanelView*>(); }

    // Waits for the controller's animation to end.
    bool settled() {
        return waitUntil([&] { return !controller->isAnimating(); }, 3000);
    }
    // Lets a little real time pass, for what must not happen.
    static void pause(std::chrono::milliseconds time) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < time.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // Starts a recording through the hub, as the record command does.
    void startRecording() {
        hub->record();
        ASSERT_TRUE(
            waitUntil([&] { return hub->recorder().phase().kind == Recorder::Phase::Kind::recording; }));
        drain();
    }
    void tick(int count = 1) {
        for (int n = 0; n < count; ++n) {
            rig.clock->advance(std::chrono::milliseconds(250));
            drain();
        }
    }
    void feed(double seconds, float amplitude = loud) {
        ASSERT_TRUE(rig.input->feed(tone(seconds, amplitude)));
        drain();
    }

    std::shared_ptr<FakeScreens> screens = std::make_shared<FakeScreens>();
    std::map<std::string, std::string> stored;
    bool buttonDown = false;
    int quits = 0;
    std::unique_ptr<RecorderPanelController> controller;
};

} // namespace quillet::testing
