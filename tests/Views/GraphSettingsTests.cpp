// The graph settings as stored in the application's settings, and the settings button's popup.
#include "GraphTestSupport.hpp"
#include "Model/Preferences.hpp"
#include "Views/Graph/GraphSettingsButton.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSlider>

namespace quillet::testing {
namespace {

using GraphSettingsTest = ModelTest;
using Scope = GraphSettings::Scope;

// Checks how graph settings survive storage and how the settings button edits them. Each scope has
// its own text key, graph.library or graph.local, and store writes raw text to such a key without
// going through GraphSettings::save, so a test can plant text that save would not produce.
// GraphSettings::load then has to turn it into a complete value. The button tests start from a
// GraphSettings value, move sliders or click toggles, and read the result from settings() or from
// the settingsChanged signal.
void store(const char* key, const std::string& text) {
    Preferences::storeText(key, text);
}

TEST_F(GraphSettingsTest, NothingStoredOrAnythingUndecodableGivesTheFullDefaults) {
    const GraphSettings defaults = GraphSettings::load(Scope::library);
    EXPECT_EQ(defaults.repulsion, 200);
    EXPECT_EQ(defaults.linkStrength, 1);
    EXPECT_EQ(defaults.linkDistance, 50);
    EXPECT_EQ(defaults.nodeSize, 1);
    EXPECT_EQ(defaults.linkOpacity, 0.3);
    EXPECT_FALSE(defaults.showArrows);
    EXPECT_TRUE(defaults.showOrphans);

    // Holds every key but showOrphans, without the braces, so the same text serves as the
    // incomplete row below and, once that key is added, as the valid one. The numbers differ from
    // the defaults so that a partly decoded value would show.
    const std::string complete =
        R"("repulsion":300,"linkStrength":1.5,"linkDistance":80,"nodeSize":2,"linkOpacity":0.5,"showArrows":true)";
    const struct {
        const char* what;
        std::string stored;
    } undecodable[] = {
        {"no showOrphans", "{" + complete + "}"},
        {"nodeSize as a string", R"({"repulsion":300,"linkStrength":1.5,"linkDistance":80,"nodeSize":"2",)"
                                 R"("linkOpacity":0.5,"showArrows":true,"showOrphans":false})"},
        {"not JSON", "{repulsion"},
        {"an array", "[1,2]"},
    };
    for (const auto& row : undecodable) {
        store("graph.library", row.stored);
        // Compares the whole value: one bad or absent key must discard the good ones too, so the
        // stored repulsion of 300 may not come through.
        EXPECT_EQ(GraphSettings::load(Scope::library), GraphSettings()) << row.what;
    }
    store("graph.library", "{" + complete + R"(,"showOrphans":false,"extra":1})");
    const GraphSettings stored = GraphSettings::load(Scope::library);
    EXPECT_EQ(stored.repulsion, 300);
    EXPECT_EQ(stored.nodeSize, 2);
    EXPECT_TRUE(stored.showArrows);
    EXPECT_FALSE(stored.showOrphans) << "unknown keys are ignored";
}

TEST_F(GraphSettingsTest, EachScopeKeepsItsOwnValueAndOutOfRangeValuesAreKept) {
    GraphSettings library;
    library.repulsion = 1000; // beyond the slider's 800
    library.save(Scope::library);
    EXPECT_FALSE(Preferences::storedText("graph.local"));
    EXPECT_EQ(GraphSettings::load(Scope::library).repulsion, 1000);

    GraphSettings local;
    local.linkOpacity = 0.9;
    local.save(Scope::local);
    EXPECT_EQ(GraphSettings::load(Scope::library).repulsion, 1000)
        << "saving the local scope kept the library's";
    EXPECT_EQ(GraphSettings::load(Scope::local).linkOpacity, 0.9);

    // The local key already holds a value from the save above, so finding it absent afterwards
    // shows that the failed save removed it and did not merely skip writing.
    GraphSettings broken = local;
    broken.nodeSize = std::numeric_limits<double>::infinity();
    broken.save(Scope::local);
    EXPECT_FALSE(Preferences::storedText("graph.local")) << "a value that cannot be encoded removes the key";

    // The button shows 1000 at the slider's end and keeps it until the slider moves.
    GraphSettingsButton button(GraphSettings::load(Scope::library), GraphSettingsButton::OrphanFilter::shown);
    EXPECT_EQ(button.repulsionSlider()->value(), GraphSettingsButton::sliderSteps);
    // Changes an unrelated setting while the repulsion slider stands at its end. If the button
    // rebuilt its settings from the slider positions, the 1000 would turn into 800 here.
    button.arrowsToggle()->click();
    EXPECT_EQ(button.settings().repulsion, 1000);
    EXPECT_TRUE(button.settings().showArrows);
}

TEST_F(GraphSettingsTest, TheInspectorsPopupHasThreeSectionsAndTheWindowsFour) {
    auto titles = [](const GraphSettingsButton& button) {
        QStringList out;
        for (auto* section : button.sections())
            out << section->title();
        return out;
    };
    GraphSettingsButton local(GraphSettings(), GraphSettingsButton::OrphanFilter::hidden);
    // The last section has an empty title but still counts as one. Hiding the orphan filter drops
    // the whole first section, and its toggle is then null.
    EXPECT_EQ(titles(local), QStringList({"显示", "力", ""}));
    EXPECT_EQ(local.orphansToggle(), nullptr);
    GraphSettingsButton library(GraphSettings(), GraphSettingsButton::OrphanFilter::shown);
    EXPECT_EQ(titles(library), QStringList({"筛选", "显示", "力", ""}));
    EXPECT_EQ(library.accessibleName(), "关系图设置");
    EXPECT_EQ(library.toolTip(), "筛选、显示与力");
    EXPECT_EQ(library.popup()->width(), 300);
}

TEST_F(GraphSettingsTest, RestoreDefaultsKeepsTheOrphanFilterAndDisablesItself) {
    GraphSettings start;
    // Differs from the defaults only in the orphan filter, which does not count as something to
    // restore, so the button starts out disabled.
    start.showOrphans = false;
    GraphSettingsButton button(start, GraphSettingsButton::OrphanFilter::shown);
    std::vector<GraphSettings> reported;
    QObject::connect(&button, &GraphSettingsButton::settingsChanged,
                     [&](const GraphSettings& settings) { reported.push_back(settings); });
    EXPECT_FALSE(button.restoreButton()->isEnabled()) << "nothing to restore";

    button.nodeSizeSlider()->setValue(600);
    button.linkDistanceSlider()->setValue(0);
    ASSERT_EQ(reported.size(), 2u);
    // 600 of the slider's steps is 0.6 of the way through a range that begins at 0.5 and is 2.5
    // wide, which gives 2. The distance slider at 0 gives the lower end of its range, 10.
    EXPECT_DOUBLE_EQ(reported[0].nodeSize, 0.5 + 2.5 * 0.6);
    EXPECT_EQ(reported[1].linkDistance, 10) << "sliders map onto their ranges";
    EXPECT_TRUE(button.restoreButton()->isEnabled());

    button.restoreButton()->click();
    // Defaults for everything except the orphan filter, which keeps the value the button was
    // given.
    GraphSettings expected;
    expected.showOrphans = false;
    EXPECT_EQ(button.settings(), expected);
    EXPECT_EQ(reported.back(), expected);
    EXPECT_FALSE(button.restoreButton()->isEnabled());
    button.linkOpacitySlider()->setValue(900);
    EXPECT_TRUE(button.restoreButton()->isEnabled()) << "a moved slider enables it again";
}

} // namespace
} // namespace quillet::testing
