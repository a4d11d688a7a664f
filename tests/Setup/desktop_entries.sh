#!/usr/bin/env bash
# What setup leaves on a desktop, on an empty home folder: the application's entry and the
# preview program's, each valid, each starting a program that exists through the link in
# ~/.local/bin, both registered for the types they declare, in the XDG data folder when one is
# set. Usage: desktop_entries.sh BUILD_DIR
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME"
"$source_dir/scripts/install-desktop-entries.sh" "$build"
applications=$XDG_DATA_HOME/applications
[[ ! -e $HOME/.local/share/applications ]] || fail "entries written beside XDG_DATA_HOME"

# entry FILE NAME PROGRAM TYPE
check_entry() {
    local file=$applications/$1
    [[ -f $file ]] || fail "$1 is not installed"
    desktop-file-validate "$file" || fail "$1 is not a valid desktop entry"
    grep -qx "Name=$2" "$file" || fail "$1 is not named $2"
    local program
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$file")
    [[ $program == "$HOME/.local/bin/$3" ]] || fail "$1 starts '$program', not the link in ~/.local/bin"
    [[ -x $program && $(realpath "$program") == $(realpath "$build/$3") ]] ||
        fail "$1 starts '$program', which is not the built $3"
    grep -q "^$4=.*$1" "$applications/mimeinfo.cache" || fail "$1 is not registered for $4"
}
check_entry cn.ferrow.quillet.desktop "Quillet" quillet-app x-scheme-handler/quillet
check_entry quillet-preview.desktop "Quillet 预览" quillet-preview text/markdown

# The preview program the entry starts answers through the link as it does in the build folder.
printf '# 预览\n' >"$work/笔记 1.md"
"$HOME/.local/bin/quillet-preview" "$work/笔记 1.md" >"$work/page.html" || fail "the linked preview program failed"
grep -q "预览" "$work/page.html" || fail "the linked preview program rendered nothing"
echo "desktop entries installed and registered"
