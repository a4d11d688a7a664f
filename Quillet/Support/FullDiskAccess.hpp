// Linux has no privacy database that guards other programs' folders: every place the user can
// read is readable, so access counts as granted and there is no settings page to open.
#pragma once

namespace quillet {

class FullDiskAccess {
public:
    static bool isGranted() { return true; }
    static void openSystemSettings() {}
};

} // namespace quillet
