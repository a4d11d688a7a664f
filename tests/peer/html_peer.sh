#!/usr/bin/env bash
# Run by hand (not by ctest or CI). Converts the fixture pages beside this script and the HTML
# pages of Debian's debian-reference-zh-cn with our reader and writer (html_bench --convert) and
# with `pandoc -f html -t gfm`, then prints per page the F1 of the 4-gram shingles of word
# tokens (each Han character is a word; both sides read through HTML, so raw HTML tables count) and the counts of headings, list items, table cells
# and images on both sides. Both Markdown outputs are counted by the same reader (pandoc's
# GFM reader), so the counts compare structure, not syntax.
# Usage: tests/peer/html_peer.sh [build folder]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build}/bench/html_bench
[[ -x "$tool" ]] || { echo "build html_bench first ($tool)" >&2; exit 1; }
"$root/scripts/install-packages.sh" pandoc debian-reference-zh-cn

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pages=("$root"/tests/peer/pages/*.html /usr/share/debian-reference/*.zh-cn.html)
for page in "${pages[@]}"; do
    name=$(basename "$page" .html)
    "$tool" --convert "$page" > "$work/$name.ours.md"
    pandoc -f html -t gfm "$page" -o "$work/$name.pandoc.md"
    echo "$name"
done > "$work/names"

python3 - "$work" <<'PY'
import json, re, subprocess, sys
work = sys.argv[1]
names = open(work + '/names').read().split()

def ast(path):
    # Through HTML, so that raw HTML tables of either side are read as tables too.
    html = subprocess.run(['pandoc', '-f', 'gfm', '-t', 'html', path], capture_output=True, check=True).stdout
    return json.loads(subprocess.run(['pandoc', '-f', 'html', '-t', 'json'], input=html,
                                     capture_output=True, check=True).stdout)

def counts(node, tally):
    if isinstance(node, dict):
        kind = node.get('t')
        if kind == 'Header': tally['h'] += 1
        elif kind in ('BulletList', 'OrderedList'):
            items = node['c'] if kind == 'BulletList' else node['c'][1]
            tally['li'] += len(items)
        elif kind == 'Image': tally['img'] += 1
        for value in node.values(): counts(value, tally)
    elif isinstance(node, list):
        for value in node: counts(value, tally)
    return tally

def cells(node):
    # pandoc 2.17: Table attr caption colspecs head bodies foot; a cell is [attr, align, rowspan, colspan, blocks]
    total = 0
    def rows_cells(rows):
        return sum(len(row[1]) for row in rows)
    def walk(n):
        nonlocal total
        if isinstance(n, dict):
            if n.get('t') == 'Table':
                _, _, _, head, bodies, foot = n['c']
                total += rows_cells(head[1]) + rows_cells(foot[1])
                for body in bodies: total += rows_cells(body[2]) + rows_cells(body[3])
            for v in n.values(): walk(v)
        elif isinstance(n, list):
            for v in n: walk(v)
    walk(node)
    return total

def tokens(path):
    html = subprocess.run(['pandoc', '-f', 'gfm', '-t', 'html', path], capture_output=True, check=True).stdout
    text = subprocess.run(['pandoc', '-f', 'html', '-t', 'plain', '--wrap=none'], input=html,
                          capture_output=True, check=True).stdout.decode('utf-8')
    # Markup that a side wrote as raw HTML inside a table cell comes back as text; it is no word.
    text = re.sub(r'</?[a-zA-Z][^<>]*>', ' ', text)
    return re.findall(r'[\u3400-\u9fff\uf900-\ufaff]|[^\W_]+', text.lower())

def shingles(words):
    return {tuple(words[k:k + 4]) for k in range(max(0, len(words) - 3))}

print('%-18s %6s | %5s %5s | %5s %5s | %5s %5s | %5s %5s' % ('page', 'F1', 'h', 'h*', 'li', 'li*', 'cell', 'cell*', 'img', 'img*'))
scores = []
for name in names:
    ours, peer = work + '/' + name + '.ours.md', work + '/' + name + '.pandoc.md'
    a, b = shingles(tokens(ours)), shingles(tokens(peer))
    f1 = 2 * len(a & b) / (len(a) + len(b)) if a or b else 1.0
    scores.append(f1)
    ta, tb = ast(ours), ast(peer)
    ca, cb = counts(ta, {'h': 0, 'li': 0, 'img': 0}), counts(tb, {'h': 0, 'li': 0, 'img': 0})
    print('%-18s %6.3f | %5d %5d | %5d %5d | %5d %5d | %5d %5d' % (name, f1, ca['h'], cb['h'], ca['li'], cb['li'],
          cells(ta), cells(tb), ca['img'], cb['img']))
print('mean F1 %.3f over %d pages (columns with * are pandoc\'s)' % (sum(scores) / len(scores), len(scores)))
PY
