#!/usr/bin/env bash
# Run by hand (not by ctest or CI). Runs the .docx files of Debian pandoc's own test suite
# (test/docx/, fetched as the source package) through our Word reader and Markdown writer
# (docx_bench --inspect, one process per file, 60 s each) and through
# `pandoc -f docx -t gfm`. Every file must convert or fail with an import error: a crash or a
# time-out is reported as such. Prints per file the F1 of the 4-gram shingles of word tokens
# (each Han character is a word; both Markdown texts are read back through the same reader)
# and the counts of headings, list items by depth, table cells, footnotes and images on both
# sides (ours from the imported document, pandoc's from its own document tree).
# Usage: tests/peer/docx_pandoc.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build}/bench/docx_bench
[[ -x "$tool" ]] || { echo "build docx_bench first ($tool)" >&2; exit 1; }
command -v pandoc >/dev/null || { echo "run scripts/setup.sh first (pandoc)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source=$("$root/tests/peer/debian_source.sh" pandoc "$work/pandoc")
python3 - "$tool" "$source/test/docx" "$work" <<'PY'
import glob, json, os, re, subprocess, sys
tool, folder, work = sys.argv[1:4]

def tokens(markdown):
    html = subprocess.run(['pandoc', '-f', 'gfm', '-t', 'html'], input=markdown.encode(), capture_output=True,
                          check=True).stdout
    text = subprocess.run(['pandoc', '-f', 'html', '-t', 'plain', '--wrap=none'], input=html,
                          capture_output=True, check=True).stdout.decode('utf-8')
    text = re.sub(r'</?[a-zA-Z][^<>]*>', ' ', text)
    return re.findall(r'[\u3400-\u9fff\uf900-\ufaff]|[^\W_]+', text.lower())

def shingles(words):
    return {tuple(words[k:k + 4]) for k in range(max(0, len(words) - 3))}

def pandoc_counts(tree):
    tally = {'headings': 0, 'listItems': {}, 'tableCells': 0, 'footnotes': 0, 'images': 0}
    def rows(rs): return sum(len(r[1]) for r in rs)
    def walk(node, depth):
        if isinstance(node, list):
            for v in node: walk(v, depth)
            return
        if not isinstance(node, dict): return
        kind = node.get('t')
        if kind == 'Header': tally['headings'] += 1
        elif kind == 'Note': tally['footnotes'] += 1
        elif kind == 'Image': tally['images'] += 1
        elif kind in ('BulletList', 'OrderedList'):
            items = node['c'] if kind == 'BulletList' else node['c'][1]
            key = str(depth)
            tally['listItems'][key] = tally['listItems'].get(key, 0) + len(items)
            for item in items: walk(item, depth + 1)
            return
        elif kind == 'Table':
            _, _, _, head, bodies, foot = node['c']
            tally['tableCells'] += rows(head[1]) + rows(foot[1]) + sum(rows(b[2]) + rows(b[3]) for b in bodies)
        for v in node.values(): walk(v, depth)
    walk(tree['blocks'], 0)
    return tally

def depths(items):
    return '/'.join(str(items.get(str(k), 0)) for k in range(max([int(k) for k in items] + [-1]) + 1)) or '0'

print('%-34s %6s | %4s %4s | %-9s %-9s | %5s %5s | %3s %3s | %3s %3s' % (
    'file', 'F1', 'h', 'h*', 'li', 'li*', 'cell', 'cell*', 'fn', 'fn*', 'img', 'img*'))
scores, failures = [], []
for path in sorted(glob.glob(folder + '/*.docx')):
    name = os.path.basename(path)[:-5]
    try:
        run = subprocess.run([tool, '--inspect', path], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        failures.append((name, 'time-out')); print('%-34s TIME-OUT' % name); continue
    if run.returncode != 0:
        failures.append((name, 'exit %d' % run.returncode)); print('%-34s CRASH (exit %d)' % (name, run.returncode)); continue
    ours = json.loads(run.stdout)
    peer = subprocess.run(['pandoc', '-f', 'docx', '-t', 'gfm', path], capture_output=True)
    tree = subprocess.run(['pandoc', '-f', 'docx', '-t', 'json', path], capture_output=True)
    if 'error' in ours:
        print('%-34s import error: %s (pandoc: %s)' % (name, ours['error'], 'ok' if peer.returncode == 0 else 'fails too'))
        continue
    if peer.returncode != 0:
        print('%-34s pandoc fails; ours converts' % name); continue
    a, b = shingles(tokens(ours['markdown'])), shingles(tokens(peer.stdout.decode('utf-8')))
    f1 = 2 * len(a & b) / (len(a) + len(b)) if a or b else 1.0
    scores.append((f1, name))
    ca, cb = ours['counts'], pandoc_counts(json.loads(tree.stdout))
    print('%-34s %6.3f | %4d %4d | %-9s %-9s | %5d %5d | %3d %3d | %3d %3d' % (
        name, f1, ca['headings'], cb['headings'], depths(ca['listItems']), depths(cb['listItems']),
        ca['tableCells'], cb['tableCells'], ca['footnotes'], cb['footnotes'], ca['images'], cb['images']))
print('\nmean F1 %.3f over %d files; crashes and time-outs: %s (columns with * are pandoc\'s)' % (
    sum(s for s, _ in scores) / max(len(scores), 1), len(scores), failures or 'none'))
print('below 0.9: ' + ', '.join('%s %.3f' % (n, s) for s, n in sorted(scores) if s < 0.9))
PY
