/*
 * Reads and writes the graph settings as JSON text in the preferences, one entry per scope, and
 * derives the layout's forces and the restored defaults from them. load() and save() go through
 * from_json() and to_json(), whose key names must stay the same on both sides.
 */
#include "Views/Graph/GraphSettings.hpp"

#include "Model/Preferences.hpp"

#include <cmath>

namespace quillet {

const char* GraphSettings::key(Scope scope) {
    return scope == Scope::library ? "graph.library" : "graph.local";
}

GraphSettings GraphSettings::load(Scope scope) {
    auto text = Preferences::storedText(key(scope));
    if (!text) return GraphSettings();
    return decodeJSONText<GraphSettings>(*text).value_or(GraphSettings());
}

void GraphSettings::save(Scope scope) const {
    // One non-finite number drops the whole entry, so the next load() gives the defaults, not the
    // values saved before.
    for (double value : {repulsion, linkStrength, linkDistance, nodeSize, linkOpacity}) {
        if (!std::isfinite(value)) {
            Preferences::settings().remove(key(scope));
            return;
        }
    }
    Preferences::storeText(key(scope), encodeJSONText(*this));
}

GraphSimulation::Forces GraphSettings::forces() const {
    return {repulsion, linkStrength, linkDistance, GraphSimulation::Forces::standard.gravity};
}

// Ignores the drawing fields: settings that differ only in arrows or node size have the same
// forces.
bool GraphSettings::sameForces(const GraphSettings& other) const {
    return repulsion == other.repulsion && linkStrength == other.linkStrength &&
           linkDistance == other.linkDistance;
}

bool GraphSettings::isDefaultExceptOrphans() const {
    // The orphan switch is copied into the defaults before comparing, so it can never make the two
    // differ.
    return restoredDefaults() == *this;
}

GraphSettings GraphSettings::restoredDefaults() const {
    GraphSettings defaults;
    defaults.showOrphans = showOrphans;
    return defaults;
}

void to_json(JSON& json, const GraphSettings& settings) {
    json = JSON::object();
    json["repulsion"] = json_coding::number(settings.repulsion);
    json["linkStrength"] = json_coding::number(settings.linkStrength);
    json["linkDistance"] = json_coding::number(settings.linkDistance);
    json["nodeSize"] = json_coding::number(settings.nodeSize);
    json["linkOpacity"] = json_coding::number(settings.linkOpacity);
    json["showArrows"] = settings.showArrows;
    json["showOrphans"] = settings.showOrphans;
}

void from_json(const JSON& json, GraphSettings& settings) {
    if (!json.is_object()) throw DecodingError("expected the graph settings as an object");
    // Decoded into a local first: if a later key throws, the caller's settings are left untouched.
    GraphSettings decoded;
    decoded.repulsion = decodeRequired<double>(json, "repulsion");
    decoded.linkStrength = decodeRequired<double>(json, "linkStrength");
    decoded.linkDistance = decodeRequired<double>(json, "linkDistance");
    decoded.nodeSize = decodeRequired<double>(json, "nodeSize");
    decoded.linkOpacity = decodeRequired<double>(json, "linkOpacity");
    decoded.showArrows = decodeRequired<bool>(json, "showArrows");
    decoded.showOrphans = decodeRequired<bool>(json, "showOrphans");
    settings = decoded;
}

} // namespace quillet
