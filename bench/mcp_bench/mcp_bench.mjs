// Round-trip times of one search through the MCP reference SDK client: `quillet mcp`'s
// search_notes over its index, next to the reference filesystem server's search_files over
// the same folder of notes. See README.md for how to prepare the library.
// Usage: node bench/mcp_bench/mcp_bench.mjs <quillet executable> <home folder> [rounds]
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";

const [quillet, home, roundsText] = process.argv.slice(2);
const rounds = Number(roundsText ?? 200);
const notes = join(home, "notes");
const queries = ["index", "搜索", "release plan", "数据库", "snapshot", "标签"];

function percentile(sorted, share) {
    return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
}

async function measure(label, transport, call) {
    const client = new Client({ name: "quillet-bench", version: "1.0.0" });
    await client.connect(transport);
    for (let i = 0; i < 10; ++i) await client.callTool(call(i)); // warm-up: caches, first open
    const times = [];
    for (let i = 0; i < rounds; ++i) {
        const start = performance.now();
        const result = await client.callTool(call(i));
        times.push(performance.now() - start);
        if (result.isError) throw new Error(`${label}: ${result.content[0].text}`);
    }
    await client.close();
    times.sort((a, b) => a - b);
    console.log(`${label.padEnd(40)} p50 ${percentile(times, 0.5).toFixed(2)} ms   p95 ${percentile(times, 0.95).toFixed(2)} ms   (${rounds} calls)`);
}

const environment = { ...process.env, HOME: home };
delete environment.XDG_DATA_HOME;
await measure(
    "quillet search_notes (keyword, limit 10)",
    new StdioClientTransport({ command: quillet, args: ["mcp"], env: environment }),
    (i) => ({ name: "search_notes", arguments: { query: queries[i % queries.length], mode: "keyword", limit: 10 } }));

const filesystemServer = fileURLToPath(
    new URL("../../node_modules/@modelcontextprotocol/server-filesystem/dist/index.js", import.meta.url));
await measure(
    "server-filesystem search_files",
    new StdioClientTransport({ command: process.execPath, args: [filesystemServer, notes], env: environment }),
    (i) => ({ name: "search_files", arguments: { path: notes, pattern: `**/doc-${i % 10}*.md` } }));
