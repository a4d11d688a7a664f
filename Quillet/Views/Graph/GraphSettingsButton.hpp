// The toolbar button of a link graph's settings: an icon-only borderless button ("关系图设置",
// tooltip "筛选、显示与力") whose popup, 300 points wide below the button, edits the host's
// settings in sections: "筛选" (the orphan switch, only when asked for), "显示" (arrows, node
// size, link opacity), "力" (repulsion, link strength, link distance) and an untitled one with
// "恢复默认". Sliders are continuous (1,000 steps over their range) and write at every
// movement; a stored value beyond a slider's end is shown at that end and kept until the slider
// itself moves. "恢复默认" resets everything but the orphan switch and is disabled while that
// would change nothing. Main thread only.
#pragma once

#include "Model/AppModel.hpp" // first: moc cannot read the core headers on their own
#include "Views/Graph/GraphSettings.hpp"

#include <QToolButton>
#include <vector>

class QCheckBox;
class QFrame;
class QGroupBox;
class QPushButton;
class QSlider;

namespace quillet {

class GraphSettingsButton final : public QToolButton {
    Q_OBJECT

public:
    static constexpr int popupWidth = 300;
    static constexpr int sliderSteps = 1000;

    // A slider's range and the field it writes.
    struct SliderRange {
        double minimum;
        double maximum;
    };
    static constexpr SliderRange nodeSizeRange{0.5, 3};
    static constexpr SliderRange linkOpacityRange{0.05, 1};
    static constexpr SliderRange repulsionRange{0, 800};
    static constexpr SliderRange linkStrengthRange{0, 2};
    static constexpr SliderRange linkDistanceRange{10, 250};

    // Whether the popup offers the filter for documents without links (the library's graph).
    enum class OrphanFilter { hidden, shown };

    GraphSettingsButton(const GraphSettings& settings, OrphanFilter orphanFilter, QWidget* parent = nullptr);
    ~GraphSettingsButton() override;

    const GraphSettings& settings() const { return settings_; }
    // Takes the host's value without reporting it back.
    void setSettings(const GraphSettings& settings);
    bool showsOrphanFilter() const { return showsOrphanFilter_; }

    bool isPresented() const;
    void setPresented(bool presented);

    // The popup's parts, for the host's tests.
    QFrame* popup() const { return popup_; }
    const std::vector<QGroupBox*>& sections() const { return sections_; }
    QCheckBox* orphansToggle() const { return orphans_; }
    QCheckBox* arrowsToggle() const { return arrows_; }
    QSlider* nodeSizeSlider() const { return nodeSize_; }
    QSlider* linkOpacitySlider() const { return linkOpacity_; }
    QSlider* repulsionSlider() const { return repulsion_; }
    QSlider* linkStrengthSlider() const { return linkStrength_; }
    QSlider* linkDistanceSlider() const { return linkDistance_; }
    QPushButton* restoreButton() const { return restore_; }

    static int position(double value, SliderRange range);
    static double value(int position, SliderRange range);

signals:
    // Every change the user makes, with the whole new value.
    void settingsChanged(const quillet::GraphSettings& settings);

private:
    void buildPopup();
    void showControls();
    void change(const GraphSettings& settings);
    QSlider* addSlider(QGroupBox* section, const QString& label, SliderRange range,
                       double GraphSettings::*field);

    GraphSettings settings_;
    bool showsOrphanFilter_;
    QFrame* popup_ = nullptr;
    std::vector<QGroupBox*> sections_;
    QCheckBox* orphans_ = nullptr;
    QCheckBox* arrows_ = nullptr;
    QSlider* nodeSize_ = nullptr;
    QSlider* linkOpacity_ = nullptr;
    QSlider* repulsion_ = nullptr;
    QSlider* linkStrength_ = nullptr;
    QSlider* linkDistance_ = nullptr;
    QPushButton* restore_ = nullptr;
};

} // namespace quillet
