#!/usr/bin/env bash
# Run by hand (not by ctest or CI). Takes the writer test pairs of Debian's haskell-texmath
# (tests/writers/*.omml with the .tex of the same name, both written from one MathML source),
# converts each Office-math file with our OMMLReader (build/tests/omml_latex), renders our
# LaTeX and the expected TeX to MathML with the pinned npm katex, and compares the normalised
# MathML. Prints each difference, the share that match and the classes of difference.
# Usage: tests/peer/omml_texmath.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build}/tests/omml_latex
[[ -x "$tool" ]] || { echo "build omml_latex first ($tool)" >&2; exit 1; }
[[ -d "$root/node_modules/katex" ]] || { echo "run scripts/setup.sh first (npm katex)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$("$root/tests/peer/debian_source.sh" haskell-texmath "$work/texmath")
"$tool" "$source"/tests/writers/*.omml > "$work/ours.json"
python3 - "$work/ours.json" "$source/tests/writers" > "$work/pairs.json" <<'PY'
import json, os, sys
ours = json.load(open(sys.argv[1]))
pairs = {}
for name, tex in sorted(ours.items()):
    expected = os.path.join(sys.argv[2], name[:-len('.omml')] + '.tex')
    if os.path.exists(expected):
        pairs[name] = {'ours': tex, 'expected': open(expected, encoding='utf-8').read().strip()}
json.dump(pairs, sys.stdout, ensure_ascii=False)
PY
cd "$root" && node tests/peer/omml_katex.mjs < "$work/pairs.json"
