// Keys of the index's meta table under which the application shares settings with the
// command-line tool and the MCP server, which read the index but not the application's settings.
#pragma once

namespace quillet {

struct SharedSettingsKey {
    // The AI-excluded folder patterns as a compact JSON array of strings ("[]" for none).
    static constexpr const char* excludedPatterns = "privacy.excludedPatterns";
};

} // namespace quillet
