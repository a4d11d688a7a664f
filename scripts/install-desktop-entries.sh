#!/usr/bin/env bash
# The desktop entries for this user: "Quillet" (`quillet-app`, which handles "quillet" links
# and opens Markdown files) and "Quillet 预览" (`quillet-preview --show`, offered among the
# programs that open Markdown files). The programs are linked from ~/.local/bin into this
# checkout's build folder, and the installed entries name those links, so the desktop finds
# them whatever its PATH. Usage: install-desktop-entries.sh [BUILD_DIR] (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m "${1:-build}")
data=${XDG_DATA_HOME:-$HOME/.local/share}
bin=$HOME/.local/bin
mkdir -p "$data/applications" "$data/icons/hicolor/scalable/apps" "$bin"

# install_entry PROGRAM SOURCE_ENTRY INSTALLED_NAME
install_entry() {
    ln -sfn "$build/$1" "$bin/$1"
    sed "s|^Exec=$1 |Exec=$bin/$1 |" "$2" >"$data/applications/$3"
}
install_entry quillet-app Quillet/QuilletApp/cn.ferrow.quillet.desktop cn.ferrow.quillet.desktop
install_entry quillet-preview QuilletQuickLook/quillet-preview.desktop quillet-preview.desktop
cp Quillet/Resources/Logo.svg "$data/icons/hicolor/scalable/apps/cn.ferrow.quillet.svg"
update-desktop-database -q "$data/applications" 2>/dev/null || true
# Only the link scheme is claimed; which program opens Markdown files stays the user's choice.
xdg-mime default cn.ferrow.quillet.desktop x-scheme-handler/quillet 2>/dev/null || true
