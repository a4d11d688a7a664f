#!/usr/bin/env bash
# Run by hand (not by ctest or CI, which may not offer FUSE): renames a note on a file system that
# ignores letter case, a FUSE view of a temporary folder, through the service's rename.
# Needs /dev/fuse and Debian's python3-fusepy and fuse3.
# Usage: tests/manual/case_insensitive_rename.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=${1:-$root/build}/case_insensitive_rename_check
[[ -x "$check" ]] || { echo "build case_insensitive_rename_check first ($check)" >&2; exit 1; }
"$root/scripts/install-packages.sh" python3-fusepy fuse3
work=$(mktemp -d)
mkdir "$work/backing" "$work/view"
/usr/bin/python3 "$root/tests/manual/case_insensitive_fs.py" "$work/backing" "$work/view" &
server=$!
stop() {
    fusermount3 -u "$work/view" 2>/dev/null || fusermount -u "$work/view" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 50); do
    mountpoint -q "$work/view" && break
    sleep 0.1
done
mountpoint -q "$work/view" || { echo "the FUSE view did not come up" >&2; exit 1; }
QUILLET_CASE_INSENSITIVE_FOLDER=$work/view "$check"
