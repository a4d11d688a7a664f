// The editor page script in a real browser: Debian's Chromium driven by playwright-core. The
// page is shaped like the reader's shell (its real style sheet inline), the reader and editor
// scripts are loaded beside a stand-in for the message channel that keeps what they post, and
// the documents are what the real live renderer makes of the fixtures (the live_payload
// helper), so the offsets checked are those the application would compute.
// Usage: READER_SCRIPT=… EDITOR_SCRIPT=… LIVE_PAYLOAD=… node --test tests/Reader/editor_page.test.mjs
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";

const readerScript = readFileSync(process.env.READER_SCRIPT, "utf8");
const editorScript = readFileSync(process.env.EDITOR_SCRIPT, "utf8");
const styleSheet = readFileSync(
    new URL("../../QuilletKit/MarkdownRendering/Resources/reader.css", import.meta.url),
    "utf8",
);
const shell = `<!doctype html><html lang="zh-Hans"><head><meta charset="utf-8"><style>${styleSheet}</style></head>
<body class="live"><main id="content" class="markdown-body"></main></body></html>`;

// What the application would send: the load payload of `text` and, with `next`, the patch
// from `text` to `next`.
const live = (text, next, refresh) =>
    JSON.parse(execFileSync(process.env.LIVE_PAYLOAD, { input: JSON.stringify({ text, next, refresh }) }).toString());

const doc = [
    "---",
    "title: 笔记",
    "---",
    "",
    "# 标题 😀",
    "",
    "中文段落，带 **粗体** 和 `代码`。",
    "第二行  ",
    "末行",
    "",
    "- 第一项",
    "- [ ] 任务",
    "",
    "| 甲 | 乙 |",
    "|---|---|",
    "| 1 | 2 |",
    "",
    "```js",
    "let a = 1;",
    "```",
    "",
].join("\n");
// Source offsets of the fixture: JavaScript strings count UTF-16 units, as the page must.
const at = (needle, plus = 0) => {
    const index = doc.indexOf(needle);
    assert.ok(index >= 0, needle);
    return index + plus;
};

let browser;
before(async () => {
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        args: ["--no-sandbox", "--disable-gpu"],
    });
});
after(async () => browser && (await browser.close()));

async function openEditor(text = doc, { editable = true } = {}) {
    const context = await browser.newContext({ viewport: { width: 900, height: 700 } });
    const page = await context.newPage();
    await page.setContent(shell);
    await page.evaluate(() => {
        window.posted = [];
        window.quilletBridge = { post: (body) => window.posted.push(JSON.parse(JSON.stringify(body))) };
    });
    await page.addScriptTag({ content: readerScript });
    await page.addScriptTag({ content: editorScript });
    const payload = { ...live(text).payload, editable };
    await page.evaluate((p) => window.quillet.edit.load(p, null), payload);
    const editor = {
        page,
        payload,
        close: () => context.close(),
        load: (p = payload) => page.evaluate((body) => {
            window.quillet.edit.load(body, null);
            window.posted = [];
        }, p),
        select: (from, to = from) => page.evaluate(([f, t]) => window.quillet.edit.select(f, t), [from, to]),
        apply: (reply) => page.evaluate((r) => window.quillet.edit.apply(r), reply),
        command: (name, args) => page.evaluate(([n, a]) => window.quillet.edit.command(n, a), [name, args]),
        posted: () => page.evaluate(() => window.posted),
        ops: async () => (await editor.posted()).filter((m) => m.type === "op"),
        clear: () => page.evaluate(() => (window.posted = [])),
    };
    return editor;
}

// Plays the application for inserts: applies each op to the text and answers with the edit,
// the real patch and the caret after the inserted text.
async function answerInserts(editor, text) {
    let answered = 0;
    for (;;) {
        const ops = await editor.ops();
        if (answered === ops.length) return text;
        for (const op of ops.slice(answered)) {
            assert.equal(op.op, "insert", JSON.stringify(op));
            const next = text.slice(0, op.from) + op.text + text.slice(op.to);
            const { patch } = live(text, next, op.refresh);
            const caret = op.from + op.text.length;
            await editor.apply({
                seq: op.seq,
                edit: { from: op.from, to: op.to, text: op.text },
                patch,
                selection: { from: caret, to: caret, phantom: false },
            });
            text = next;
            answered += 1;
        }
    }
}

test("the document is shown block by block, editable apart from its atoms; read-only not at all", async () => {
    const editor = await openEditor();
    const { page, payload } = editor;
    assert.deepEqual(
        payload.blocks.map((b) => b.k),
        ["atom", "h", "p", "list", "table", "code"],
    );
    assert.equal(await page.locator("#content > .qlt-block").count(), payload.blocks.length);
    assert.equal(await page.locator("h1").textContent(), "标题 😀");
    assert.equal(await page.locator("td").first().textContent(), "1");
    assert.equal(await page.locator("pre code.language-js").textContent(), "let a = 1;");
    assert.equal(await page.locator("details.front-matter").evaluate((e) => e.isContentEditable), false);
    assert.equal(await page.locator("h1").evaluate((e) => e.isContentEditable), true);
    // Each block carries its first line for the reader's scroll position.
    assert.deepEqual(
        await page.locator("#content > .qlt-block").evaluateAll((all) => all.map((e) => e.dataset.baseLine)),
        payload.blocks.map((b) => String(b.l)),
    );
    // Clicking the front matter and typing changes nothing and posts no op.
    await page.click("details.front-matter summary");
    await page.keyboard.type("x");
    assert.deepEqual(await editor.ops(), []);
    await editor.close();

    const reader = await openEditor(doc, { editable: false });
    assert.equal(await reader.page.locator("#content").getAttribute("contenteditable"), null);
    await reader.page.click("h1");
    await reader.page.keyboard.type("x");
    await reader.page.keyboard.press("Enter");
    assert.deepEqual(await reader.ops(), []);
    await reader.close();
});

test("keys, input and commands post their ops with UTF-16 offsets", async () => {
    const editor = await openEditor();
    const { page } = editor;
    const afterEmoji = at("😀", 2);
    // Puts the page's own caret into the text node holding `needle`, `offset` units after the
    // needle's start, without going through the source map.
    const domCaret = (needle, offset) =>
        page.evaluate(([n, o]) => {
            const walker = document.createTreeWalker(document.getElementById("content"), NodeFilter.SHOW_TEXT);
            while (walker.nextNode() && !walker.currentNode.data.includes(n));
            const node = walker.currentNode;
            window.getSelection().collapse(node, node.data.indexOf(n) + o);
        }, [needle, offset]);
    const cases = [
        ["typing after an emoji", afterEmoji, null, () => page.keyboard.type("x"),
            { op: "insert", from: afterEmoji, to: afterEmoji, text: "x" }],
        ["Backspace after an emoji removes both units", afterEmoji, null, () => page.keyboard.press("Backspace"),
            { op: "delete", from: afterEmoji - 2, to: afterEmoji, backward: true }],
        ["End from the heading's start, then typing", at("标题"), null,
            async () => { await page.keyboard.press("End"); await page.keyboard.type("y"); },
            { op: "insert", from: afterEmoji, to: afterEmoji, text: "y" }],
        ["typing over a selection", at("中文"), at("中文", 2), () => page.keyboard.type("汉"),
            { op: "insert", from: at("中文"), to: at("中文", 2), text: "汉" }],
        ["typing over a heading chosen with a triple click", at("标题"), null,
            async () => { await page.click("h1", { clickCount: 3 }); await page.keyboard.type("新"); },
            { op: "insert", from: at("标题"), to: at("😀", 2), text: "新" }],
        ["Backspace at a block's start", at("中文"), null, () => page.keyboard.press("Backspace"),
            { op: "delete", from: at("中文") - 1, to: at("中文"), backward: true }],
        ["Backspace after a soft line break", at("第二行"), null, () => page.keyboard.press("Backspace"),
            { op: "delete", from: at("第二行") - 1, to: at("第二行"), backward: true }],
        ["Delete at the start of bold text", at("粗体"), null, () => page.keyboard.press("Delete"),
            { op: "delete", from: at("粗体"), to: at("粗体", 1), backward: false }],
        ["Backspace at the end of bold text", at("粗体", 2), null, () => page.keyboard.press("Backspace"),
            { op: "delete", from: at("粗体", 1), to: at("粗体", 2), backward: true }],
        ["Backspace with the page's caret just after bold text leaves its markers", at("标题"), null,
            async () => { await domCaret(" 和 ", 0); await page.keyboard.press("Backspace"); },
            { op: "delete", from: at("粗体", 1), to: at("粗体", 2), backward: true }],
        ["Delete with the page's caret at the end of bold text leaves its markers", at("标题"), null,
            async () => { await domCaret("粗体", 2); await page.keyboard.press("Delete"); },
            { op: "delete", from: at("粗体", 4), to: at("粗体", 5), backward: false }],
        ["Delete before a hard line break takes its spaces too", at("第二行", 3), null,
            () => page.keyboard.press("Delete"),
            { op: "delete", from: at("第二行", 3), to: at("末行"), backward: false }],
        ["Enter in a list item", at("第一项", 3), null, () => page.keyboard.press("Enter"),
            { op: "newline", from: at("第一项", 3), to: at("第一项", 3) }],
        ["Backspace after a hard line break takes its spaces too", at("末行"), null, () => page.keyboard.press("Backspace"),
            { op: "delete", from: at("第二行", 3), to: at("末行"), backward: true }],
        ["typing after a hard line break", at("末行"), null, () => page.keyboard.type("w"),
            { op: "insert", from: at("末行"), to: at("末行"), text: "w" }],
        ["a caret the page put after a hard break, then typing", at("标题"), null,
            async () => { await domCaret("末行", 1); await page.keyboard.type("v"); },
            { op: "insert", from: at("末行", 1), to: at("末行", 1), text: "v" }],
        ["Shift-Enter in a paragraph", at("第二行", 1), null, () => page.keyboard.press("Shift+Enter"),
            { op: "lineBreak", from: at("第二行", 1), to: at("第二行", 1) }],
        ["Tab in a list item", at("任务", 1), null, () => page.keyboard.press("Tab"),
            { op: "indent", from: at("任务", 1), to: at("任务", 1), outdent: false }],
        ["Shift-Tab in a list item", at("任务"), null, () => page.keyboard.press("Shift+Tab"),
            { op: "indent", from: at("任务"), to: at("任务"), outdent: true }],
        ["a click on a task box", at("第一项"), null, () => page.click("li.task-list-item > input"),
            { op: "task", at: at("任务") }],
        ["the command format strong over a selection", at("中文"), at("段落", 2),
            () => editor.command("format", { style: "strong" }),
            { op: "format", from: at("中文"), to: at("段落", 2), style: "strong" }],
        ["the command indent with outdent", at("第一项"), null, () => editor.command("indent", { outdent: true }),
            { op: "indent", from: at("第一项"), to: at("第一项"), outdent: true }],
        ["the command replace keeps its own range", at("标题"), null,
            () => editor.command("replace", { from: 0, to: 17, text: "---\n---" }),
            { op: "replace", from: 0, to: 17, text: "---\n---" }],
        ["typing in a table cell", at("| 1", 3), null, () => page.keyboard.type("0"),
            { op: "insert", from: at("| 1", 3), to: at("| 1", 3), text: "0" }],
        ["Enter in the code block", at("a = 1"), null, () => page.keyboard.press("Enter"),
            { op: "newline", from: at("a = 1"), to: at("a = 1") }],
    ];
    for (const [name, from, to, act, expected] of cases) {
        await editor.load();
        await editor.select(from, to ?? from);
        await act();
        const ops = await editor.ops();
        assert.equal(ops.length, 1, `${name}: ${JSON.stringify(ops)}`);
        const { type, seq, ...op } = ops[0];
        assert.ok(Number.isInteger(seq), name);
        assert.deepEqual(op, expected, name);
    }
    // Paste goes as plain text with line feeds only.
    await editor.load();
    await editor.select(at("末行", 2));
    await page.evaluate(() => {
        const data = new DataTransfer();
        data.setData("text/plain", "甲\r\n乙");
        document.getElementById("content").dispatchEvent(
            new InputEvent("beforeinput", { inputType: "insertFromPaste", dataTransfer: data, bubbles: true, cancelable: true }),
        );
    });
    const [paste] = await editor.ops();
    assert.deepEqual({ ...paste, seq: 0 }, { type: "op", seq: 0, op: "insert", from: at("末行", 2), to: at("末行", 2), text: "甲\n乙" });
    // Ops are numbered in order; one waits until the reply to the one before has come.
    await editor.load();
    await editor.select(at("末行", 2));
    await page.keyboard.type("ab");
    const waiting = await editor.ops();
    assert.equal(waiting.length, 1);
    await editor.apply({ seq: waiting[0].seq, selection: { from: at("末行", 2), to: at("末行", 2), phantom: false } });
    const both = await editor.ops();
    assert.equal(both.length, 2);
    assert.equal(both[1].seq, both[0].seq + 1);
    assert.equal(both[1].text, "b");
    await editor.close();
});

test("a patch replaces the right blocks, moves the later ones, and the caret goes where the reply puts it", async () => {
    const editor = await openEditor();
    const { page } = editor;
    await page.evaluate(() => document.querySelectorAll("#content > .qlt-block").forEach((e, i) => (e.dataset.mark = i)));

    // A new paragraph after the first one: one block is inserted, and the list and the blocks
    // after it move by its units and two lines.
    const end = at("末行", 2);
    await editor.select(end);
    await page.keyboard.type("x");
    const [op] = await editor.ops();
    const inserted = "\n\n新段";
    const next = doc.slice(0, end) + inserted + doc.slice(end);
    const { patch } = live(doc, next);
    assert.deepEqual([patch.start, patch.deleteCount, patch.blocks.length], [3, 0, 1]);
    assert.equal(patch.lineDelta, 2);
    const caret = end + inserted.length;
    await editor.apply({ seq: op.seq, edit: { from: end, to: end, text: inserted }, patch, selection: { from: caret, to: caret, phantom: false } });
    assert.deepEqual(
        await page.locator("#content > .qlt-block").evaluateAll((all) => all.map((e) => e.dataset.mark ?? "new")),
        ["0", "1", "2", "new", "3", "4", "5"],
    );
    assert.equal(await page.locator("#content > .qlt-block").nth(4).getAttribute("data-base-line"), String(editor.payload.blocks[3].l + 2));
    // Typing goes on where the reply put the caret.
    await page.keyboard.type("y");
    let ops = await editor.ops();
    assert.deepEqual([ops[1].from, ops[1].text], [caret, "y"]);
    await editor.apply({ seq: ops[1].seq });
    // A later block maps to its moved offsets.
    const moved = next.indexOf("任务");
    await editor.select(moved);
    await page.keyboard.press("Delete");
    ops = await editor.ops();
    assert.deepEqual([ops[2].op, ops[2].from, ops[2].to], ["delete", moved, moved + 1]);
    await editor.apply({ seq: ops[2].seq });

    // A reply without a selection (a task box, a change from outside) keeps the caret on its text.
    const heading = next.indexOf("标题");
    const changed = next.slice(0, heading) + "新" + next.slice(heading);
    await editor.select(next.indexOf("第一项", 2));
    await editor.apply({ edit: { from: heading, to: heading, text: "新" }, patch: live(next, changed).patch });
    assert.equal(await page.locator("h1").textContent(), "新标题 😀");
    await page.keyboard.type("z");
    ops = await editor.ops();
    assert.equal(ops[3].from, changed.indexOf("第一项", 2));
    await editor.close();
});

test("a phantom caret between two blocks takes typing", async () => {
    const editor = await openEditor();
    const { page, payload } = editor;
    const gap = payload.blocks[2].e;
    await editor.select(at("末行", 2));
    await page.keyboard.press("Enter");
    const [enter] = await editor.ops();
    await editor.apply({ seq: enter.seq, selection: { from: gap, to: gap, phantom: true } });
    // The placeholder stands between the paragraph and the list.
    assert.deepEqual(
        await page.locator("#content > *").evaluateAll((all) => all.map((e) => e.className)),
        ["qlt-block", "qlt-block", "qlt-block", "qlt-phantom", "qlt-block", "qlt-block", "qlt-block"],
    );
    await page.keyboard.type("新");
    const ops = await editor.ops();
    assert.equal(ops.length, 2);
    const { type, seq, ...insert } = ops[1];
    assert.deepEqual(insert, { op: "insert", from: gap, to: gap, text: "新", phantom: true });
    // The reply's patch takes the placeholder's place.
    const next = doc.slice(0, gap) + "\n\n新" + doc.slice(gap);
    await editor.apply({ seq, edit: { from: gap, to: gap, text: "\n\n新" }, patch: live(doc, next).patch,
        selection: { from: gap + 3, to: gap + 3, phantom: false } });
    assert.equal(await page.locator(".qlt-phantom").count(), 0);
    assert.equal(await page.locator("#content > .qlt-block").nth(3).locator("p").textContent(), "新");
    await editor.close();
});

test("a space typed at the end of a container's line keeps the caret after it, in the same container", async () => {
    const quote = "> 引用\n\n正文\n";
    const cases = [
        { text: doc, after: "末行", selector: "p", shown: "中文段落，带 粗体 和 代码。\n第二行\n末行 AB" },
        // A line the paragraph goes on after: the space before its line break.
        { text: doc, after: "`代码`。", selector: "p", shown: "中文段落，带 粗体 和 代码。 AB\n第二行\n末行" },
        { text: doc, after: "标题 😀", selector: "h1", shown: "标题 😀 AB" },
        { text: doc, after: "第一项", selector: "li", shown: "第一项 AB" },
        { text: doc, after: "| 1", selector: "td", shown: "1 AB" },
        { text: quote, after: "引用", selector: "blockquote p", shown: "引用 AB" },
    ];
    for (const { text, after, selector, shown } of cases) {
        const editor = await openEditor(text);
        const { page } = editor;
        const end = text.indexOf(after) + after.length;
        await editor.select(end);
        await page.keyboard.type(" AB");
        const result = await answerInserts(editor, text);
        assert.equal(result, text.slice(0, end) + " AB" + text.slice(end), after);
        // Each letter went where the one before left the caret, none into a new block.
        const ops = await editor.ops();
        assert.deepEqual(ops.map((op) => [op.from, op.text, op.phantom ?? false]),
            [[end, " ", false], [end + 1, "A", false], [end + 2, "B", false]], after);
        assert.equal(await page.locator(".qlt-phantom").count(), 0, after);
        assert.equal(await page.locator(`#content ${selector}`).first().textContent(), shown, after);
        await editor.close();
    }
});

test("an IME composition posts one insert when it ends", async () => {
    const editor = await openEditor();
    const { page } = editor;
    const where = at("第二行", 1);
    await editor.select(where);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "zhong", selectionStart: 5, selectionEnd: 5 });
    await cdp.send("Input.imeSetComposition", { text: "zhongwen", selectionStart: 8, selectionEnd: 8 });
    await cdp.send("Input.imeSetComposition", { text: "中文", selectionStart: 2, selectionEnd: 2 });
    assert.deepEqual(await editor.ops(), [], "nothing while composing");
    await cdp.send("Input.insertText", { text: "中文" });
    const ops = await editor.ops();
    assert.equal(ops.length, 1, JSON.stringify(ops));
    const { type, seq, ...insert } = ops[0];
    // The block the composition wrote into is sent again even if its source came out the same.
    assert.deepEqual(insert, { op: "insert", from: where, to: where, text: "中文", refresh: [2] });
    const text = await answerInserts(editor, doc);
    assert.equal(await page.locator("#content > .qlt-block").nth(2).locator("p").textContent(), "中文段落，带 粗体 和 代码。\n第中文二行\n末行");
    // A composition that commits nothing leaves the block as it was and posts nothing.
    await editor.select(text.indexOf("段落"));
    await cdp.send("Input.imeSetComposition", { text: "duan", selectionStart: 4, selectionEnd: 4 });
    await cdp.send("Input.imeSetComposition", { text: "", selectionStart: 0, selectionEnd: 0 });
    await page.evaluate(() => document.getElementById("content").blur());
    assert.equal((await editor.ops()).length, 1);
    assert.ok(!(await page.locator("#content > .qlt-block").nth(2).textContent()).includes("duan"));

    // An op still waiting when the composition begins: its reply, whether it comes during the
    // composition or after it, moves the insert along.
    for (const replyDuring of [true, false]) {
        await editor.load();
        await editor.clear();
        await editor.select(where);
        await page.keyboard.type("a");
        const [typed] = await editor.ops();
        const next = doc.slice(0, where) + "a" + doc.slice(where);
        const reply = { seq: typed.seq, edit: { from: where, to: where, text: "a" }, patch: live(doc, next).patch,
            selection: { from: where + 1, to: where + 1, phantom: false } };
        await cdp.send("Input.imeSetComposition", { text: "wen", selectionStart: 3, selectionEnd: 3 });
        if (replyDuring) await editor.apply(reply);
        await cdp.send("Input.insertText", { text: "文" });
        if (!replyDuring) await editor.apply(reply);
        const ops = await editor.ops();
        assert.deepEqual(ops.slice(1).map((op) => [op.text, op.from, op.to]), [["文", where + 1, where + 1]], `reply during: ${replyDuring}`);
    }
    await editor.close();
});

test("a reply that does not fit the page's text or blocks leads to sync, and reset starts afresh", async () => {
    const editor = await openEditor();
    const { page, payload } = editor;
    const bad = [
        ["a patch past the last block", { patch: { start: 5, deleteCount: 3, blocks: [], offsetDelta: 0, lineDelta: 0 } }],
        ["an edit past the text", { edit: { from: doc.length, to: doc.length + 4, text: "" } }],
        ["a block beyond the text", { patch: { start: 5, deleteCount: 1, blocks: [{ ...payload.blocks[5], e: doc.length + 10 }], offsetDelta: 0, lineDelta: 0 } }],
        ["blocks out of order", { patch: { start: 1, deleteCount: 1, blocks: [{ ...payload.blocks[1], s: 0 }], offsetDelta: 0, lineDelta: 0 } }],
        ["an edit that moves later blocks with no patch to move them", { edit: { from: at("中文"), to: at("中文"), text: "甲" } }],
        ["a patch that moves later blocks by other than the edit",
            { edit: { from: at("中文"), to: at("中文"), text: "甲乙" }, patch: { ...live(doc, doc.replace("中文", "甲中文")).patch } }],
        ["a selection past the text", { selection: { from: 0, to: doc.length + 1, phantom: false } }],
    ];
    for (const [name, reply] of bad) {
        await editor.load();
        await editor.select(at("第二行"));
        await page.keyboard.type("a");
        const [op] = await editor.ops();
        await editor.apply({ seq: op.seq, ...reply });
        const posted = await editor.posted();
        assert.deepEqual(posted.filter((m) => m.type === "sync"), [{ type: "sync" }], name);
        // Until the reset comes, nothing else is sent or applied.
        await page.keyboard.type("b");
        assert.equal((await editor.ops()).length, 1, name);
    }
    await editor.apply({ reset: payload });
    await editor.select(at("第二行"));
    await page.keyboard.type("c");
    const ops = await editor.ops();
    assert.deepEqual([ops.length, ops[1].text, ops[1].from], [2, "c", at("第二行")]);
    // A reply for an op the page no longer waits for is dropped: the page still waits for
    // the reply to its last op.
    await editor.apply({ seq: ops[0].seq, selection: { from: 0, to: 0, phantom: false } });
    await page.keyboard.type("d");
    assert.equal((await editor.ops()).length, 2);
    await editor.apply({ seq: ops[1].seq, selection: { from: at("第二行", 1), to: at("第二行", 1), phantom: false } });
    assert.deepEqual((await editor.ops()).slice(2).map((op) => [op.text, op.from]), [["d", at("第二行", 1)]]);
    await editor.close();
});

test("typing an unfinished wiki link posts suggestCaret, and suggestion mode takes the list keys", async () => {
    const editor = await openEditor();
    const { page } = editor;
    const start = at("末行", 2);
    await editor.select(start);
    await page.keyboard.type("[[me");
    await answerInserts(editor, doc);
    const carets = (await editor.posted()).filter((m) => m.type === "suggestCaret").map((m) => m.from);
    assert.deepEqual(carets, [start + 2, start + 3, start + 4]);

    const caret = await page.evaluate(() => window.quillet.edit.suggest(true));
    assert.ok(["x", "y", "height"].every((key) => typeof caret[key] === "number" && caret[key] >= 0), JSON.stringify(caret));
    assert.ok(caret.height > 0);
    for (const key of ["ArrowDown", "ArrowUp", "Enter", "Escape"]) await page.keyboard.press(key);
    await page.evaluate(() => window.quillet.edit.suggest(false));
    await page.keyboard.press("Escape");
    const keys = (await editor.posted()).filter((m) => m.type === "suggest").map((m) => m.key);
    assert.deepEqual(keys, ["down", "up", "accept", "dismiss"]);
    assert.equal((await editor.ops()).length, 4, "the keys were not also taken as editing");
    // The accepted suggestion comes back as the command "link" at the caret.
    await editor.command("link", { text: "[[我的笔记]]" });
    const link = (await editor.ops())[4];
    assert.deepEqual([link.op, link.from, link.to, link.text], ["link", start + 4, start + 4, "[[我的笔记]]"]);
    await editor.close();
});

test("format state, format bar, pending style and raw-block source are reported", async () => {
    const editor = await openEditor();
    const { page } = editor;
    const lastFormat = async () => (await editor.posted()).filter((m) => m.type === "format").pop();
    const cases = [
        [at("粗体", 1), { block: ["body"], inline: ["strong"] }],
        [at("代码", 1), { block: ["body"], inline: ["code"] }],
        [at("标题"), { block: ["h1"], inline: [] }],
        [at("任务"), { block: ["checklist"], inline: [] }],
        [at("第一项"), { block: ["bulleted"], inline: [] }],
        [at("a = 1"), { block: ["codeBlock"], inline: [] }],
    ];
    for (const [where, expected] of cases) {
        await editor.select(where);
        await page.waitForFunction(() => true);
        assert.deepEqual(await lastFormat(), { type: "format", ...expected }, String(where));
    }
    // A selection over two blocks names both.
    await editor.select(at("标题"), at("中文", 1));
    await page.waitForFunction(() => true);
    assert.deepEqual((await lastFormat()).block, ["body", "h1"]);
    const bar = (await editor.posted()).filter((m) => m.type === "formatBar").pop();
    assert.equal(typeof bar.x, "number");
    assert.ok(bar.line.width > 0 && bar.line.height > 0, JSON.stringify(bar));
    assert.equal(typeof bar.above, "boolean");
    await editor.select(at("标题"));
    await page.waitForFunction(() => true);
    assert.deepEqual((await editor.posted()).filter((m) => m.type === "formatBar").pop(), { type: "formatBar" });

    // A pending style shows as on and wraps what is typed next at that caret.
    await editor.clear();
    const caret = at("末行", 2);
    await editor.select(caret);
    await editor.command("format", { style: "strong" });
    const [format] = await editor.ops();
    await editor.apply({ seq: format.seq, pending: "strong" });
    assert.deepEqual((await lastFormat()).inline, ["strong"]);
    await page.keyboard.type("k");
    const insert = (await editor.ops())[1];
    assert.deepEqual([insert.from, insert.text, insert.wrap], [caret, "k", "**"]);

    // A double click on a raw block asks for its source.
    await editor.load();
    await page.dblclick("details.front-matter");
    const source = (await editor.posted()).find((m) => m.type === "source");
    assert.deepEqual([source.from, source.to], [0, at("\n---") + 4]);
    assert.ok(source.rect.width > 0 && source.rect.height > 0);
    await editor.close();
});

test("a payload the page cannot take stops the editing: nothing typed afterwards goes out", async () => {
    const editor = await openEditor();
    const { page } = editor;
    // The blocks of another text, overlapping: nothing of it can be mapped back to its source.
    const other = "甲\n=\n乙\n";
    const overlapping = { text: other, editable: true, blocks: [
        { h: "<h1 data-src=\"0,1\" data-map=\"0,0,1\">甲</h1>", s: 0, e: 5, l: 1, k: "h" },
        { h: "<p data-src=\"0,1\" data-map=\"0,0,1\">乙</p>", s: 4, e: 5, l: 3, k: "p" },
    ] };
    for (const deliver of ["load", "reset"]) {
        await editor.load();
        await editor.select(at("末行", 2));
        const delivered = deliver === "load" ? editor.load(overlapping) : editor.apply({ reset: overlapping });
        await assert.rejects(delivered, /编辑内容的段落与正文不符/, deliver);
        await editor.clear();
        // The page shows the new text read-only, not the old one editable.
        assert.equal(await page.locator("#content").getAttribute("contenteditable"), null, deliver);
        assert.equal(await page.locator("#content").textContent(), "甲乙", deliver);
        await page.click("#content h1");
        await page.keyboard.type("!!");
        await page.keyboard.press("Enter");
        await page.keyboard.press("Backspace");
        assert.deepEqual(await editor.posted(), [], deliver);
        // Replies and commands for the old text change nothing either.
        await editor.command("format", { style: "strong" });
        await editor.apply({ edit: { from: 0, to: 0, text: "x" } });
        assert.deepEqual(await editor.ops(), [], deliver);
        assert.equal(await page.locator("#content").textContent(), "甲乙", deliver);
    }
    // A good payload afterwards makes the page editable again.
    await editor.load();
    await editor.select(at("末行", 2));
    await page.keyboard.type("x");
    assert.equal((await editor.ops()).length, 1);
    await editor.close();
});

test("what is typed goes where the page shows it: after a trailing link, setext headings, loose task boxes", async () => {
    // Typing after a link that ends its paragraph, in the paragraph under a setext heading and
    // after a merge's clash markers: each letter lands after the one before, and the page shows
    // what a fresh render of the resulting text shows.
    const cases = [
        { text: "外部链接：[[周刊第300期]]\n", after: "[[周刊第300期]]" },
        { text: "外部链接：[例子](https://example.com)。 [[周刊第300期]]\n\n下一段\n", after: "[[周刊第300期]]" },
        { text: "a\n=\nb\n", after: "b" },
        { text: "标题\n===\n正文\n\n副标题\n---\n末段\n", after: "正文" },
        { text: "# 合并\n\n<<<<<<< 我的\n第二行甲。\n=======\n第二行乙。\n>>>>>>> 磁盘上的\n\n第三行。\n", after: "第三行。" },
    ];
    for (const { text, after } of cases) {
        const editor = await openEditor(text);
        const { page } = editor;
        const end = text.indexOf(after) + after.length;
        await editor.select(end);
        await page.keyboard.type("Z字");
        const result = await answerInserts(editor, text);
        assert.equal(result, text.slice(0, end) + "Z字" + text.slice(end), after);
        const fresh = await openEditor(result);
        assert.equal(await page.locator("#content").innerText(), await fresh.page.locator("#content").innerText(), after);
        await fresh.close();
        await editor.close();
    }

    // A box of a loose list is a box too.
    const loose = "- [ ] 松散一\n\n- [ ] 松散二\n";
    const editor = await openEditor(loose);
    const boxes = editor.page.locator("li.task-list-item input[type=checkbox]");
    assert.equal(await boxes.count(), 2);
    await boxes.nth(1).click();
    const [op] = await editor.ops();
    assert.deepEqual([op.op, op.at], ["task", loose.indexOf("松散二")]);
    await editor.close();
});

test("a table cell reports the cell style; a selection in a formula or the front matter shows no bar", async () => {
    const text = "---\ntitle: 笔记\n---\n\n公式 $x^2 + y^2$ 在这里。\n\n| 甲 | 乙 |\n|---|---|\n| 1 | 2 |\n";
    const editor = await openEditor(text);
    const { page } = editor;
    const lastOf = async (type) => (await editor.posted()).filter((m) => m.type === type).pop();
    await editor.select(text.indexOf("| 1") + 2);
    await page.waitForFunction(() => true);
    assert.deepEqual(await lastOf("format"), { type: "format", block: ["cell"], inline: [] });
    // A selection the user drags inside the formula, then inside the front matter's summary.
    for (const selector of [".katex", "details.front-matter summary"]) {
        await editor.select(text.indexOf("在这里"), text.indexOf("在这里") + 2);
        await page.waitForFunction(() => true);
        assert.ok((await lastOf("formatBar")).line, "a selection of text shows the bar");
        await page.evaluate((s) => {
            const holder = document.querySelector(s);
            const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
            const first = walker.nextNode();
            let last = first;
            while (walker.nextNode()) last = walker.currentNode;
            window.getSelection().setBaseAndExtent(first, 0, last, last.length);
        }, selector);
        await page.waitForFunction(() => true);
        assert.deepEqual(await lastOf("formatBar"), { type: "formatBar" }, selector);
    }
    await editor.close();
});

test("the comparison view sets line numbers apart and tells added from removed lines", async () => {
    const { diff } = JSON.parse(execFileSync(process.env.LIVE_PAYLOAD, {
        input: JSON.stringify({ text: "", diff: { old: "一\n二\n三\n", new: "一\n二改\n三\n四\n", title: "笔记" } }),
    }).toString());
    const editor = await openEditor();
    const { page } = editor;
    await page.evaluate((html) => window.quillet.render(html, null), diff);
    const look = await page.evaluate(() => {
        const style = (e) => getComputedStyle(e);
        const row = (name) => document.querySelector(`.diff-line.${name}`);
        const text = (line) => line.lastElementChild.getBoundingClientRect();
        const plain = document.querySelector(".diff-line:not(.diff-add):not(.diff-del)");
        const numbers = [...plain.querySelectorAll(".num")].map((n) => n.getBoundingClientRect());
        return {
            add: style(row("diff-add")).backgroundColor,
            del: style(row("diff-del")).backgroundColor,
            plain: style(plain).backgroundColor,
            // The text starts to the right of both numbers and the sign, on the same line.
            apart: numbers.every((n) => n.right < text(plain).left && Math.abs(n.top - text(plain).top) < 2),
            mono: style(plain).fontFamily,
            mark: style(row("diff-add").querySelector("mark")).backgroundColor,
        };
    });
    const transparent = "rgba(0, 0, 0, 0)";
    assert.notEqual(look.add, transparent);
    assert.notEqual(look.del, transparent);
    assert.notEqual(look.add, look.del);
    assert.equal(look.plain, transparent);
    assert.notEqual(look.mark, look.add);
    assert.ok(look.apart, JSON.stringify(look));
    assert.match(look.mono, /Mono/);
    await page.screenshot({ path: process.env.DIFF_PICTURE || "/tmp/quillet-diff-view.png" });
    await editor.close();
});

test("a click in the blank page below the last block puts the caret at the document's end", async () => {
    // A new note's title alone: the caret waits in a new paragraph after it, whether the click
    // falls just under the title (the content's margin) or far below it (the bare page).
    // After a closing paragraph the caret goes to the end of its text; an empty note takes the
    // caret too.
    const cases = [
        { text: "# 标题\n\n", below: 24, expected: { from: 4, to: 4, phantom: true } },
        { text: "# 标题\n\n", below: 400, expected: { from: 4, to: 4, phantom: true } },
        { text: "# 标题\n\n正文\n", below: 300, expected: { from: 8, to: 8 } },
        { text: "- 一\n- 二\n", below: 300, expected: { from: 7, to: 7, phantom: true } },
        { text: "", below: 300, expected: { from: 0, to: 0, phantom: true } },
    ];
    const editor = await openEditor();
    const { page } = editor;
    for (const { text, below, expected } of cases) {
        await editor.load({ ...live(text).payload, editable: true });
        const bottom = await page.evaluate(() => {
            const last = document.getElementById("content").lastElementChild;
            return last ? last.getBoundingClientRect().bottom : 0;
        });
        await page.mouse.click(450, bottom + below);
        await page.keyboard.type("字");
        const ops = await editor.ops();
        assert.equal(ops.length, 1, `${JSON.stringify(text)} ${below}: ${JSON.stringify(ops)}`);
        const { type, seq, ...op } = ops[0];
        assert.deepEqual(op, { op: "insert", text: "字", ...expected }, `${JSON.stringify(text)} ${below}`);
    }
    await editor.close();
});

test("text copied from the page and pasted back shows exactly what was copied", async () => {
    // Each paragraph shows literal markup characters; copied with the keyboard and pasted at the
    // end of the last paragraph, it must read the same there, not turn into emphasis, code,
    // a heading or an entity. Pasted into a code block it goes in as shown.
    const copied = [
        "\\*星号\\*",
        "a\\_b 与 snake_case 与 \\_下划线\\_",
        "\\# 不是标题",
        "\\`不是代码\\` 和 \\~\\~不是删除线\\~\\~ 和 \\$x\\$",
        "\\[不是链接\\](https://example.com) 与 \\&amp; 与 \\<b>不是标签\\</b>",
        "1\\. 不是列表",
    ];
    const text = copied.join("\n\n") + "\n\n末段\n\n```\n块中\n```\n";
    const editor = await openEditor(text);
    const fresh = await openEditor(text);
    const { page } = editor;
    for (const source of copied) {
        await editor.load();
        const from = text.indexOf(source);
        await editor.select(from, from + source.length);
        const shown = await page.evaluate(() => getSelection().toString());
        await page.keyboard.press("Control+C");
        for (const [target, inCode] of [["末段", false], ["块中", true]]) {
            const end = text.indexOf(target) + target.length;
            await editor.load();
            await editor.select(end);
            await editor.clear();
            await page.keyboard.press("Control+V");
            const ops = await editor.ops();
            assert.equal(ops.length, 1, `${source}: ${JSON.stringify(await editor.posted())}`);
            if (inCode) {
                assert.equal(ops[0].text, shown, source);
                continue;
            }
            const pasted = text.slice(0, end) + ops[0].text + text.slice(end);
            await fresh.load({ ...live(pasted).payload, editable: true });
            const last = await fresh.page.evaluate(
                (t) => [...document.querySelectorAll("#content p")].find((p) => p.textContent.startsWith(t)).textContent,
                target,
            );
            assert.equal(last, target + shown, `${source} → ${ops[0].text}`);
        }
    }
    await fresh.close();
    await editor.close();
});
