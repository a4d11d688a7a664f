// The reader page script in a real browser: Debian's Chromium driven by playwright-core. Each
// case loads the script into a page shaped like the reader's shell, with a stand-in for the
// message channel that keeps what the script posts.
// Usage: READER_SCRIPT=PATH/TO/reader.js node --test tests/Reader/reader_page.test.mjs
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { chromium } from "playwright-core";

const readerScript = readFileSync(process.env.READER_SCRIPT, "utf8");
const shell = `<!doctype html><html lang="zh-Hans"><head><meta charset="utf-8">
<style>body { margin: 0; font: 16px sans-serif; } p, h2 { margin: 0; height: 40px; }</style></head>
<body class="live"><main id="content" class="markdown-body"></main></body></html>`;

// Sixty blocks, each 40 px high, block i on source line 2i + 1; a heading every tenth.
const longDocument = Array.from({ length: 60 }, (_, index) =>
    index % 10 === 0
        ? `<h2 id="part-${index / 10}" data-line="${2 * index + 1}">第 ${index / 10} 部分</h2>`
        : `<p data-line="${2 * index + 1}">第 ${index} 段</p>`,
).join("");

let browser;
before(async () => {
    browser = await chromium.launch({
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        args: ["--no-sandbox", "--disable-gpu"],
    });
});
after(async () => browser && (await browser.close()));

async function openReader({ scale = 1, html = longDocument } = {}) {
    const context = await browser.newContext({ viewport: { width: 600, height: 400 }, deviceScaleFactor: scale });
    const page = await context.newPage();
    await page.setContent(shell);
    await page.evaluate(() => {
        window.posted = [];
        window.quilletBridge = { post: (body) => window.posted.push(body) };
    });
    await page.addScriptTag({ content: readerScript });
    await page.evaluate((content) => window.quillet.render(content, null), html);
    return { page, close: () => context.close() };
}

test("capture and restore give the same place at any zoom", async () => {
    for (const scale of [1, 2]) {
        const { page, close } = await openReader({ scale });
        await page.evaluate(() => window.scrollTo(0, 1010));
        const captured = await page.evaluate(() => window.quillet.capture());
        // The block at 1000 px is block 25, on line 51; the view is 10 px past its top.
        assert.deepEqual(captured, { line: 51, offset: 10 }, `at zoom ${scale}`);
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.evaluate((state) => window.quillet.restore({ ...state, top: 0, atBottom: false }), captured);
        assert.equal(await page.evaluate(() => window.scrollY), 1010, `at zoom ${scale}`);
        await close();
    }
});

test("restoring a line between blocks goes to the block that holds it, and atBottom to the end", async () => {
    const { page, close } = await openReader();
    await page.evaluate(() => window.quillet.restore({ line: 52, offset: 5, top: 0, atBottom: false }));
    assert.equal(await page.evaluate(() => window.scrollY), 1005);
    await page.evaluate(() => window.quillet.restore({ line: 1, offset: 0, top: 0, atBottom: true }));
    assert.equal(await page.evaluate(() => window.scrollY + window.innerHeight), 2400);
    await close();
});

test("scrollToLine and scrollToAnchor put their block at the top and tell whether they found it", async () => {
    const { page, close } = await openReader();
    assert.equal(await page.evaluate(() => window.quillet.scrollToLine(41)), true);
    assert.equal(await page.evaluate(() => window.scrollY), 800);
    assert.equal(await page.evaluate(() => window.quillet.scrollToLine(44)), true);
    assert.equal(await page.evaluate(() => window.scrollY), 840);
    assert.equal(await page.evaluate(() => window.quillet.scrollToAnchor("part-3")), true);
    assert.equal(await page.evaluate(() => window.scrollY), 1200);
    assert.equal(await page.evaluate(() => window.quillet.scrollToAnchor("nowhere")), false);
    assert.equal(await page.evaluate(() => window.scrollY), 1200);
    await close();
});

test("render shows a comparison page from the top and contentHTML gives it back", async () => {
    const { page, close } = await openReader();
    await page.evaluate(() => window.scrollTo(0, 600));
    const comparison =
        '<div class="diff"><h1>对比：旧版 → 新版</h1><div class="line removed">- 旧的一行</div>' +
        '<div class="line added">+ 新的一行</div></div>';
    await page.evaluate((html) => window.quillet.render(html, null), comparison);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    assert.equal(await page.evaluate(() => window.quillet.contentHTML()), comparison);
    assert.equal(await page.locator(".line.added").textContent(), "+ 新的一行");
    // The empty string shows nothing.
    await page.evaluate(() => window.quillet.render("", null));
    assert.equal(await page.evaluate(() => window.quillet.contentHTML()), "");
    await close();
});

test("a clicked link is posted as open, a link within the page scrolls, an edited one needs Ctrl", async () => {
    const html =
        '<p data-line="1"><a id="web" href="https://example.com/路径?q=1">外链</a> ' +
        '<a id="note" href="file:///notes/%E7%AC%94%E8%AE%B0.md#h">笔记</a> <a id="inner" href="#far">跳</a></p>' +
        '<div contenteditable="true"><a id="edited" href="https://example.com/edit">编辑中</a></div>' +
        '<p style="margin-top: 2000px" id="far" data-line="9">远处</p>';
    const { page, close } = await openReader({ html });
    await page.click("#web");
    await page.click("#note");
    await page.click("#inner");
    assert.ok((await page.evaluate(() => window.scrollY)) > 1000, "the fragment link scrolled");
    await page.click("#edited");
    await page.click("#edited", { modifiers: ["Control"] });
    const posted = await page.evaluate(() => window.posted);
    assert.deepEqual(posted, [
        { type: "open", href: "https://example.com/%E8%B7%AF%E5%BE%84?q=1" },
        { type: "open", href: "file:///notes/%E7%AC%94%E8%AE%B0.md#h" },
        { type: "open", href: "https://example.com/edit" },
    ]);
    assert.equal(page.url(), "about:blank", "the page stayed");
    await close();
});

test("errors the script did not catch are posted", async () => {
    const { page, close } = await openReader();
    await page.evaluate(() => {
        setTimeout(() => {
            throw new Error("定时器出错");
        }, 0);
        Promise.reject(new Error("承诺被拒"));
    });
    await page.waitForFunction(() => window.posted.length >= 2);
    const posted = await page.evaluate(() => window.posted);
    const messages = posted.filter((body) => body.type === "error").map((body) => body.message);
    assert.ok(messages.some((message) => message.includes("定时器出错")), JSON.stringify(posted));
    assert.ok(messages.includes("承诺被拒"), JSON.stringify(posted));
    assert.ok(posted.every((body) => typeof body.stack === "string"));
    await close();
});
