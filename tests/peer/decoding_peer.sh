#!/usr/bin/env bash
# Run by hand (not by ctest or CI). Checks page decoding against iconv on the UTF-8 and
# GB 18030 texts of uchardet 0.0.7's test set: each text, wrapped in <html><body><p> without any
# declaration, must decode to what `iconv -f <charset> -t UTF-8` gives. The Debian source package
# is fetched into a temporary folder with apt's own client (a private source list, so the
# system's is untouched) and removed afterwards; nothing of it is copied into the project.
# Usage: tests/peer/decoding_peer.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build}/bench/html_bench
[[ -x "$tool" ]] || { echo "build html_bench first ($tool)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/archives/partial" "$work/src"
echo "deb-src http://deb.debian.org/debian bookworm main" > "$work/sources.list"
apt_options=(-o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$work/lists" -o Dir::Cache::Archives="$work/archives"
             -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$work/src" && apt-get "${apt_options[@]}" source --download-only uchardet=0.0.7-1 >/dev/null)
tar -xf "$work"/src/uchardet_0.0.7.orig.tar.* -C "$work/src"
tests=$(echo "$work"/src/uchardet-0.0.7/test)

same=0
different=0
compare() { # file charset
    local wrapped="$work/wrapped.html"
    { printf '<html><body><p>'; cat "$1"; } > "$wrapped"
    "$tool" --decode "$wrapped" > "$work/ours.txt"
    iconv -f "$2" -t UTF-8 "$wrapped" > "$work/peer.txt"
    local name=${1#"$tests"/}
    if cmp -s "$work/ours.txt" "$work/peer.txt"; then
        same=$((same + 1))
        printf 'same       %s\n' "$name"
    else
        different=$((different + 1))
        printf 'DIFFERENT  %s\n' "$name"
        # The differing characters, ours then iconv's, as code points.
        python3 - "$work/ours.txt" "$work/peer.txt" <<'PY'
import sys, difflib
ours = open(sys.argv[1], encoding='utf-8').read()
peer = open(sys.argv[2], encoding='utf-8').read()
pairs = {}
for tag, a1, a2, b1, b2 in difflib.SequenceMatcher(None, ours, peer, autojunk=False).get_opcodes():
    if tag != 'equal':
        key = (' '.join('U+%04X' % ord(c) for c in ours[a1:a2]), ' '.join('U+%04X' % ord(c) for c in peer[b1:b2]))
        pairs[key] = pairs.get(key, 0) + 1
for (a, b), n in sorted(pairs.items()):
    print('           ours %-14s iconv %-14s x%d' % (a or '-', b or '-', n))
PY
    fi
}
for file in "$tests"/*/utf-8.txt; do compare "$file" UTF-8; done
compare "$tests/zh/gb18030.txt" GB18030
echo "same: $same, different: $different"
