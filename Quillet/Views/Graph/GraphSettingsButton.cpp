/*
 * Edits one GraphSettings value through a popup of check boxes and sliders. Each control copies
 * settings_, changes its own field and passes the copy to change(), which stores it, updates the
 * controls and emits settingsChanged. setSettings() takes the same path without the signal.
 * showControls() writes settings_ into the controls with their signals blocked, so showing a value
 * never counts as an edit.
 */
#include "Views/Graph/GraphSettingsButton.hpp"

#include "Views/Symbol.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quillet {

GraphSettingsButton::GraphSettingsButton(const GraphSettings& settings, OrphanFilter orphanFilter,
                                         QWidget* parent)
    : QToolButton(parent), settings_(settings), showsOrphanFilter_(orphanFilter == OrphanFilter::shown) {
    setAutoRaise(true);
    setIcon(Symbol::icon(QStringLiteral("slider.horizontal.3")));
    setIconSize(QSize(16, 16));
    setAccessibleName(QStringLiteral("关系图设置"));
    setToolTip(QStringLiteral("筛选、显示与力"));
    setFocusPolicy(Qt::TabFocus);
    buildPopup();
    connect(this, &QToolButton::clicked, this, [this] { setPresented(!isPresented()); });
}

GraphSettingsButton::~GraphSettingsButton() {
    // The popup has no parent to delete it; its controls are its children and go with it.
    delete popup_;
}

// Maps a value to the nearest step. Node size 1 in 0.5–3 is (1 − 0.5) / 2.5 = 0.2, so step 200; a
// value beyond the range lands on step 0 or 1000.
int GraphSettingsButton::position(double value, SliderRange range) {
    // NaN would pass through the clamp and has no integer to round to.
    if (!std::isfinite(value)) return 0;
    const double fraction = (value - range.minimum) / (range.maximum - range.minimum);
    return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * sliderSteps));
}

double GraphSettingsButton::value(int position, SliderRange range) {
    // The inverse of position(), exact only to a step: link opacity 0.3 is shown at step 263,
    // which reads back as 0.29985.
    return range.minimum + (range.maximum - range.minimum) * position / sliderSteps;
}

// The section must come from addSection() in buildPopup(), since its layout is cast to QFormLayout
// unchecked.
QSlider* GraphSettingsButton::addSlider(QGroupBox* section, const QString& label, SliderRange range,
                                        double GraphSettings::*field) {
    auto* slider = new QSlider(Qt::Horizontal, section);
    slider->setRange(0, sliderSteps);
    slider->setAccessibleName(label);
    static_cast<QFormLayout*>(section->layout())->addRow(label, slider);
    // Range and field are captured by value because the slider outlives this call. Only this field
    // is rewritten, so the others keep their exact values, not the rounded ones their sliders
    // show.
    connect(slider, &QSlider::valueChanged, this, [this, range, field](int position) {
        GraphSettings changed = settings_;
        changed.*field = value(position, range);
        change(changed);
    });
    return slider;
}

void GraphSettingsButton::buildPopup() {
    // Parentless so that it floats as a popup; the button deletes it.
    popup_ = new QFrame(nullptr, Qt::Popup);
    popup_->setFrameShape(QFrame::StyledPanel);
    popup_->setFixedWidth(popupWidth);
    auto* column = new QVBoxLayout(popup_);
    auto addSection = [&](const QString& title) {
        auto* section = new QGroupBox(title, popup_);
        auto* form = new QFormLayout(section);
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        column->addWidget(section);
        sections_.push_back(section);
        return section;
    };
    // Without the filter orphans_ stays null, and showControls() has to allow for that.
    if (showsOrphanFilter_) {
        auto* filter = addSection(QStringLiteral("筛选"));
        orphans_ = new QCheckBox(QStringLiteral("孤立节点"), filter);
        static_cast<QFormLayout*>(filter->layout())->addRow(orphans_);
        connect(orphans_, &QCheckBox::toggled, this, [this](bool on) {
            GraphSettings changed = settings_;
            changed.showOrphans = on;
            change(changed);
        });
    }
    auto* display = addSection(QStringLiteral("显示"));
    arrows_ = new QCheckBox(QStringLiteral("箭头"), display);
    static_cast<QFormLayout*>(display->layout())->addRow(arrows_);
    connect(arrows_, &QCheckBox::toggled, this, [this](bool on) {
        GraphSettings changed = settings_;
        changed.showArrows = on;
        change(changed);
    });
    nodeSize_ = addSlider(display, QStringLiteral("节点大小"), nodeSizeRange, &GraphSettings::nodeSize);
    linkOpacity_ =
        addSlider(display, QStringLiteral("连线透明度"), linkOpacityRange, &GraphSettings::linkOpacity);
    auto* forces = addSection(QStringLiteral("力"));
    repulsion_ = addSlider(forces, QStringLiteral("斥力"), repulsionRange, &GraphSettings::repulsion);
    linkStrength_ =
        addSlider(forces, QStringLiteral("连线拉力"), linkStrengthRange, &GraphSettings::linkStrength);
    linkDistance_ =
        addSlider(forces, QStringLiteral("连线长度"), linkDistanceRange, &GraphSettings::linkDistance);
    auto* last = addSection(QString());
    restore_ = new QPushButton(QStringLiteral("恢复默认"), last);
    static_cast<QFormLayout*>(last->layout())->addRow(restore_);
    connect(restore_, &QPushButton::clicked, this, [this] { change(settings_.restoredDefaults()); });
    showControls();
}

void GraphSettingsButton::showControls() {
    // Without the blocks, setValue() would send rounded steps back through change() and overwrite
    // stored values such as 0.3 with 0.29985. The blocks last until the function returns;
    // QSignalBlocker accepts the null orphans_.
    const QSignalBlocker blocks[] = {QSignalBlocker(orphans_),     QSignalBlocker(arrows_),
                                     QSignalBlocker(nodeSize_),    QSignalBlocker(linkOpacity_),
                                     QSignalBlocker(repulsion_),   QSignalBlocker(linkStrength_),
                                     QSignalBlocker(linkDistance_)};
    (void)blocks;
    if (orphans_) orphans_->setChecked(settings_.showOrphans);
    arrows_->setChecked(settings_.showArrows);
    nodeSize_->setValue(position(settings_.nodeSize, nodeSizeRange));
    linkOpacity_->setValue(position(settings_.linkOpacity, linkOpacityRange));
    repulsion_->setValue(position(settings_.repulsion, repulsionRange));
    linkStrength_->setValue(position(settings_.linkStrength, linkStrengthRange));
    linkDistance_->setValue(position(settings_.linkDistance, linkDistanceRange));
    restore_->setEnabled(!settings_.isDefaultExceptOrphans());
}

void GraphSettingsButton::setSettings(const GraphSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    showControls();
}

// settings_ is updated before the signal, so a host that answers with setSettings() and the same
// value stops at the equality test. That test also ends edits that change nothing.
void GraphSettingsButton::change(const GraphSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    showControls();
    Q_EMIT settingsChanged(settings_);
}

bool GraphSettingsButton::isPresented() const {
    return popup_->isVisible();
}

void GraphSettingsButton::setPresented(bool presented) {
    if (presented == isPresented()) return;
    if (!presented) {
        popup_->hide();
        return;
    }
    // The size must be settled before the position, which uses the popup's width: with the
    // button's centre at x 500, a popup 300 wide starts at 350.
    popup_->adjustSize();
    const QPoint below = mapToGlobal(QPoint(width() / 2, height()));
    popup_->move(below.x() - popup_->width() / 2, below.y());
    popup_->show();
}

} // namespace quillet
