// A real MCP client against `quillet mcp`: the reference SDK starts the tool over stdio on a
// fixture library under a temporary home folder, lists the tools, searches in Chinese and in
// Latin script, and pages through a long note until the server says nothing follows.
// Usage: node client.mjs <quillet executable> <fixture library writer>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [quillet, writeFixture] = process.argv.slice(2);
const folder = mkdtempSync(join(tmpdir(), "quillet-mcp-"));
const home = join(folder, "home");

// The tool result's one text block, decoded; a failed call fails the test with its message.
function payload(result) {
    assert.equal(result.isError ?? false, false, JSON.stringify(result.content));
    assert.equal(result.content.length, 1);
    assert.equal(result.content[0].type, "text");
    return JSON.parse(result.content[0].text);
}

try {
    execFileSync(writeFixture, [home], { stdio: "inherit" });
    const environment = { ...process.env, HOME: home };
    delete environment.XDG_DATA_HOME;
    const transport = new StdioClientTransport({ command: quillet, args: ["mcp"], env: environment, stderr: "inherit" });
    const client = new Client({ name: "quillet-test-client", version: "1.0.0" });
    await client.connect(transport);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name).sort(), [
        "list_projects", "list_tags", "note_links", "notes_with_tag", "read_note", "recent_notes", "search_notes",
    ]);

    const chinese = payload(await client.callTool({ name: "search_notes", arguments: { query: "季度计划", mode: "keyword" } }));
    assert.equal(chinese[0].title, "季度计划");
    assert.equal(chinese[0].path, "~/notes/季度计划.md");

    // The excluded folder's diary also mentions the tool; it never comes back.
    const latin = payload(await client.callTool({ name: "search_notes", arguments: { query: "command line tool", mode: "keyword" } }));
    assert.deepEqual(latin.map((note) => note.title), ["Roadmap"]);

    let offset = 0;
    let text = "";
    let pages = 0;
    for (;;) {
        const page = payload(await client.callTool({ name: "read_note", arguments: { note: "长文", offset, max_chars: 1000 } }));
        assert.equal(page.offset, offset);
        text += page.content;
        pages += 1;
        if (!page.hasMore) {
            assert.equal([...new Intl.Segmenter().segment(text)].length, page.totalCharacters);
            break;
        }
        offset += 1000;
    }
    assert.ok(pages >= 2, `expected several pages, got ${pages}`);
    assert.ok(text.startsWith("# 长文\n第 1 行") && text.endsWith("第 120 行：随手记下的内容。\n"));

    const refused = await client.callTool({ name: "read_note", arguments: { note: `${home}/Private/Diary.md` } });
    assert.equal(refused.isError, true);
    assert.match(refused.content[0].text, /^这篇文档不对外提供/);

    await client.close();
    console.log("MCP client test passed");
} finally {
    rmSync(folder, { recursive: true, force: true });
}
