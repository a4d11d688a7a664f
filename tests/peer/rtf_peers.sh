#!/usr/bin/env bash
# Run by hand (not by ctest or CI). Runs the .rtf files of Debian pandoc's own test suite
# (test/rtf/, fetched as the source package, never copied into this repository) through the
# document converter and Markdown writer (convert_bench --convert, one process per file, 60 s
# each), through `pandoc -f rtf -t plain` and through `unrtf --text`. Every file must convert
# or fail with an import error: a crash or a time-out is reported as such. Prints per file the
# F1 of the 4-gram shingles of word tokens (each Han character is a word; our Markdown is read
# back to plain text through pandoc first) against each peer, and the peers against each other.
# Usage: tests/peer/rtf_peers.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build}/bench/convert_bench
[[ -x "$tool" ]] || { echo "build convert_bench first ($tool)" >&2; exit 1; }
for program in pandoc unrtf; do
    command -v $program >/dev/null || { echo "run scripts/setup.sh first ($program)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$("$root/tests/peer/debian_source.sh" pandoc "$work/pandoc")
python3 - "$tool" "$source/test/rtf" "$work" <<'PY'
import glob, os, re, subprocess, sys
tool, folder, work = sys.argv[1:4]

def words(text):
    # List markers (bullets, "1.", "a.", "iv)") are each side's own decoration, not content.
    text = re.sub(r'(?m)^[ \t]*(?:[-*+\u2022\u00b7o]|\(?(?:\d{1,4}|[A-Za-z]|[ivxlcdmIVXLCDM]{1,6})[.)])[ \t]+', ' ', text)
    return re.findall(r'[\u3400-\u9fff\uf900-\ufaff]|[^\W_]+', text.lower())

def decoded(data):
    try:
        return data.decode('utf-8')
    except UnicodeDecodeError:
        return data.decode('latin-1')

def markdown_words(markdown):
    html = subprocess.run(['pandoc', '-f', 'gfm', '-t', 'html'], input=markdown.encode(), capture_output=True,
                          check=True).stdout
    text = subprocess.run(['pandoc', '-f', 'html', '-t', 'plain', '--wrap=none'], input=html,
                          capture_output=True, check=True).stdout.decode('utf-8')
    return words(re.sub(r'</?[a-zA-Z][^<>]*>', ' ', text))

def unrtf_words(path):
    # unrtf writes the pictures it meets into its working folder: give it the scratch one.
    run = subprocess.run(['unrtf', '--text', path], capture_output=True, timeout=60, cwd=work)
    text = decoded(run.stdout)
    # unrtf opens with a comment block of "###" lines and rules its pages with dashes.
    text = '\n'.join(l for l in text.splitlines() if not l.startswith('###') and not re.fullmatch(r'-+', l.strip()))
    return words(text), run.returncode

def shingles(tokens):
    return {tuple(tokens[k:k + 4]) for k in range(max(0, len(tokens) - 3))} or {tuple(tokens)}

def f1(a, b):
    a, b = shingles(a), shingles(b)
    return 2 * len(a & b) / (len(a) + len(b)) if (a or b) else 1.0

print('%-24s %7s %7s %7s %6s' % ('file', 'pandoc', 'unrtf', 'p/u', 'words'))
rows, failures = [], []
for path in sorted(glob.glob(folder + '/*.rtf')):
    name = os.path.basename(path)[:-4]
    try:
        run = subprocess.run([tool, '--convert', path], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        failures.append((name, 'time-out')); print('%-24s TIME-OUT' % name); continue
    if run.returncode not in (0, 2):
        failures.append((name, 'exit %d' % run.returncode)); print('%-24s CRASH (exit %d)' % (name, run.returncode)); continue
    ours = markdown_words(run.stdout.decode('utf-8')) if run.returncode == 0 else []
    note = '' if run.returncode == 0 else '  (import error: %s)' % run.stderr.decode('utf-8').strip()
    peer = subprocess.run(['pandoc', '-f', 'rtf', '-t', 'plain', '--wrap=none', path], capture_output=True)
    theirs = words(decoded(peer.stdout))
    other, _ = unrtf_words(path)
    row = (name, f1(ours, theirs), f1(ours, other), f1(theirs, other), len(ours))
    rows.append(row)
    print('%-24s %7.3f %7.3f %7.3f %6d%s' % (row + (note,)))
if rows:
    print('\nmean F1 against pandoc %.3f, against unrtf %.3f over %d files; crashes and time-outs: %s' % (
        sum(r[1] for r in rows) / len(rows), sum(r[2] for r in rows) / len(rows), len(rows), failures or 'none'))
    print('below 0.9 against pandoc: ' + (', '.join('%s %.3f' % (r[0], r[1]) for r in rows if r[1] < 0.9) or 'none'))
    print('below 0.9 against unrtf: ' + (', '.join('%s %.3f' % (r[0], r[2]) for r in rows if r[2] < 0.9) or 'none'))
PY
