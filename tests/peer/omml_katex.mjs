// Renders pairs of LaTeX texts to MathML with KaTeX and compares them after normalising.
// Reads {name: {ours, expected}} as JSON on standard input; prints one line per differing
// pair, then the share that match and the differences grouped by class.
import katex from 'katex';
import { readFileSync } from 'node:fs';

const pairs = JSON.parse(readFileSync(0, 'utf8'));

function render(tex) {
    try {
        const html = katex.renderToString(tex, { output: 'mathml', displayMode: true, throwOnError: true, strict: 'ignore' });
        return { mathml: normalise(html) };
    } catch (error) {
        return { error: String(error.message || error).split('\n')[0] };
    }
}

// The MathML without its annotation (the source text), without white space between tags and
// without the groups that braces alone make: {x}^{2} and x^2 are one formula.
function normalise(html) {
    let out = html
        .replace(/<annotation[^>]*>[\s\S]*?<\/annotation>/g, '')
        .replace(/<\/?semantics>/g, '')
        .replace(/>\s+</g, '><');
    for (let before = ''; before !== out;) {
        before = out;
        out = out.replace(/<mrow><\/mrow>/g, '').replace(/<mrow>(<(m[a-z]+)[^>]*>[^<]*<\/\2>)<\/mrow>/g, '$1');
    }
    return out.trim();
}

function tags(mathml) {
    const counts = new Map();
    for (const match of mathml.matchAll(/<(m[a-z]+)/g)) counts.set(match[1], (counts.get(match[1]) || 0) + 1);
    return counts;
}

// A rough class for a difference: the elements one side has more of.
function classify(ours, expected) {
    const a = tags(ours), b = tags(expected);
    const names = new Set([...a.keys(), ...b.keys()]);
    const differing = [...names].filter((n) => (a.get(n) || 0) !== (b.get(n) || 0)).sort();
    if (differing.length === 0) return 'same elements, other text or attributes';
    return 'element counts differ: ' + differing.slice(0, 3).join(' ');
}

let total = 0, same = 0, skipped = 0;
const classes = new Map();
for (const [name, { ours, expected }] of Object.entries(pairs)) {
    const theirs = render(expected);
    if (theirs.error) { skipped++; continue; }
    total++;
    const mine = ours === null ? { error: 'no output' } : render(ours);
    let kind;
    if (mine.error) kind = 'ours not parsed: ' + mine.error.replace(/at position \d+.*/, '').slice(0, 60);
    else if (mine.mathml === theirs.mathml) { same++; continue; }
    else kind = classify(mine.mathml, theirs.mathml);
    classes.set(kind, [...(classes.get(kind) || []), name]);
    console.log(`${name}\n  ours:     ${String(ours).slice(0, 160).replace(/\n/g, ' ')}\n  expected: ${expected.slice(0, 160).replace(/\n/g, ' ')}\n  class:    ${kind}`);
}
console.log(`\n${same} of ${total} match (${(100 * same / Math.max(total, 1)).toFixed(1)} %); ${skipped} expected texts KaTeX cannot parse were left out`);
for (const [kind, names] of [...classes.entries()].sort((x, y) => y[1].length - x[1].length))
    console.log(`${String(names.length).padStart(4)}  ${kind}  (e.g. ${names.slice(0, 3).join(', ')})`);
