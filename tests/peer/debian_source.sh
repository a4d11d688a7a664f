#!/usr/bin/env bash
# Downloads and unpacks one Debian source package into a folder, for the hand-run peer
# scripts beside this file. The system's apt configuration is left alone: a private source
# list and package lists under the folder name bookworm's deb-src archive.
# Usage: tests/peer/debian_source.sh PACKAGE FOLDER   (prints the unpacked source folder)
set -euo pipefail
package=$1
folder=$2
mkdir -p "$folder/lists/partial" "$folder/download"
cat > "$folder/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
LIST
options=(-o "Dir::Etc::SourceList=$folder/sources.list" -o "Dir::Etc::SourceParts=-"
         -o "Dir::State::Lists=$folder/lists" -o "APT::Sandbox::User=root")
apt-get "${options[@]}" update -qq >&2
(cd "$folder/download" && apt-get "${options[@]}" source --download-only -qq "$package" >&2)
dsc=$(ls "$folder/download"/*.dsc | head -n 1)
command -v dpkg-source >/dev/null || { echo "需要 dpkg-dev（dpkg-source）" >&2; exit 1; }
(cd "$folder/download" && dpkg-source --no-check -x "$(basename "$dsc")" source >&2)
echo "$folder/download/source"
