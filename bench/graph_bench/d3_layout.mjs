// The peer of graph_bench: lays out the same graph with d3-force (pinned in the root
// package.json) using the same forces, and prints the milliseconds of every tick and the final
// positions as JSON. Usage: node d3_layout.mjs GRAPH.json TICKS
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import { forceLink, forceManyBody, forceSimulation, forceX, forceY } from "d3-force";

const [graphPath, ticksText] = process.argv.slice(2);
const graph = JSON.parse(readFileSync(graphPath, "utf8"));
const ticks = Number(ticksText);

const nodes = Array.from({ length: graph.count }, (_, index) => ({ index }));
const links = graph.links.map(([source, target]) => ({ source, target }));
const simulation = forceSimulation(nodes)
    .velocityDecay(0.4)
    .force("link", forceLink(links).distance(50))
    .force("charge", forceManyBody().strength(-200).theta(0.9))
    .force("x", forceX(0).strength(0.08))
    .force("y", forceY(0).strength(0.08))
    .stop();

const tickMs = [];
for (let i = 0; i < ticks; i++) {
    const start = performance.now();
    simulation.tick();
    tickMs.push(performance.now() - start);
}
process.stdout.write(JSON.stringify({ tickMs, x: nodes.map((n) => n.x), y: nodes.map((n) => n.y) }));
