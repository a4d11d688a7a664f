// The seven settings of a link graph: three forces of the layout, two drawing factors, the
// arrow switch and the orphan switch. Saved as one compact JSON object in the application's
// settings, one value per place a graph is shown. Loading never fails: nothing stored, or
// anything that does not decode as a whole (a missing key, a wrong type), gives the defaults;
// stored values are not clamped to the sliders' ranges. Main thread only.
#pragma once

#include "LibraryCore/Graph/GraphSimulation.hpp"
#include "LibraryCore/Models/JSONCoding.hpp"

namespace quillet {

struct GraphSettings {
    enum class Scope { library, local };

    double repulsion = GraphSimulation::Forces::standard.repulsion;
    double linkStrength = GraphSimulation::Forces::standard.linkStrength;
    double linkDistance = GraphSimulation::Forces::standard.linkDistance;
    double nodeSize = 1;
    double linkOpacity = 0.3;
    bool showArrows = false;
    bool showOrphans = true;

    // "graph.library" (the library graph window) or "graph.local" (the inspector's graph).
    static const char* key(Scope scope);
    static GraphSettings load(Scope scope);
    // Stores the JSON under the scope's key; a value that cannot be encoded (a non-finite
    // number) removes the key instead.
    void save(Scope scope) const;

    // The layout's forces: the three settings with the standard gravity.
    GraphSimulation::Forces forces() const;
    bool sameForces(const GraphSettings& other) const;
    // Whether everything but the orphan switch has its default value.
    bool isDefaultExceptOrphans() const;
    // The defaults, keeping this value's orphan switch.
    GraphSettings restoredDefaults() const;

    bool operator==(const GraphSettings&) const = default;
};

void to_json(JSON& json, const GraphSettings& settings);
void from_json(const JSON& json, GraphSettings& settings);

} // namespace quillet
