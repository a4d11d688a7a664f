/*
 * Supplies the built-in pattern lists and converts rules to and from a JSON object with one array
 * of strings per list. The field names double as the keys, so encoder and decoder must change
 * together or stored rules stop decoding.
 */
#include "LibraryCore/Models/ScanRules.hpp"

namespace quillet {

const ScanRules& ScanRules::defaultRules() {
    // Filled in declaration order: excluded, included, dependencies. The lists overlap:
    // "~/Library" is excluded while "~/Library/CloudStorage" below it is included.
    static const ScanRules rules{
        {"node_modules",
         "bower_components",
         "jspm_packages",
         "Pods",
         "Carthage",
         "site-packages",
         "dist-packages",
         "*.egg-info",
         "__pycache__",
         "venv",
         "build",
         "dist",
         "target",
         "DerivedData",
         "coverage",
         ".cursor/extensions",
         ".windsurf/extensions",
         ".trae/extensions",
         ".kiro/extensions",
         "~/Library",
         "~/go/pkg"},
        {".claude", ".cursor", ".codex", ".gemini", ".github", ".windsurf", ".kiro", ".specstory",
         ".continue", ".roo", ".clinerules", ".junie", ".augment", ".trae", ".amazonq", ".qoder",
         "~/Library/Mobile Documents", "~/Library/CloudStorage"},
        {"vendor", "third_party", "third-party", "thirdparty", "external", "deps", ".claude/plugins"},
    };
    return rules;
}

void to_json(JSON& json, const ScanRules& rules) {
    json = JSON{
        {"excluded", rules.excluded}, {"included", rules.included}, {"dependencies", rules.dependencies}};
}

void from_json(const JSON& json, ScanRules& rules) {
    // Decoding into a local leaves the caller's rules unchanged when a later key throws.
    ScanRules decoded;
    decoded.excluded = decodeRequired<std::vector<std::string>>(json, "excluded");
    decoded.included = decodeRequired<std::vector<std::string>>(json, "included");
    decoded.dependencies = decodeRequired<std::vector<std::string>>(json, "dependencies");
    rules = std::move(decoded);
}

} // namespace quillet
